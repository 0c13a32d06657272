// The ways a file copy moves its data (internal to the POSIX file copy): the clone of extents,
// copy_file_range, sendfile and a read/write loop, each going on from where the previous way
// stopped, and the Transfer they share, which starts the disk writes while the copy goes on.
#pragma once

#include <cstdint>

#include "platform/file_copy.h"
#include "platform/replacement_file.h"

namespace platform::copy_ways {

// One copy in progress: both files and how far it got (the same offset in both).
struct Transfer {
    int in = -1;
    int out = -1;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    const CopyOptions* options = nullptr;
    ReplacementFile* file = nullptr;  // marked as alive while the data goes in
    std::uint64_t writeStarted = 0;   // the disk writes of the copy are started up to here
    std::uint64_t written = 0;        // and finished up to here

    void report() const {
        if (options->progress) options->progress(done, total);
    }
    bool stopRequested() const { return options->stop.stop_requested(); }

    // `bytes` more were copied: starts their way to the disk, waits for what lies further back than
    // the window and drops it from the cache, and tells the progress. The writes overlap the copy
    // instead of following it in the final flush; a file system that cannot do this here leaves it
    // all to that flush. Returns 0 or the error of a write to the disk, which must fail the copy
    // here: once waited for, the final flush no longer reports it.
    int advance(std::uint64_t bytes);
    bool earlyWrites = true;
};

enum class Outcome { Finished, Refused, Failed, Stopped };

struct StepResult {
    Outcome outcome;
    int error = 0;
};

// Moves the data of `transfer` from where it got to the end of the source in the given way. A way
// that the file systems or the kernel refuse reports Refused, and the caller tries the next one.
StepResult runWay(CopyMethod method, Transfer& transfer);

}  // namespace platform::copy_ways
