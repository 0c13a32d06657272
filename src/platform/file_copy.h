// Copies of whole files that replace an existing copy only once the new one is complete and on
// disk, and the modification time of a file. Paths are Windows path texts (see files.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

// The ways the data is moved, best first. Each one that the file systems refuse hands over to the
// next, which goes on from where the previous one stopped.
enum class CopyMethod {
    Clone,          // the destination shares the source's extents (instant where the file system can)
    CopyFileRange,  // the kernel copies in chunks (a server-side copy on network shares that offer it)
    Sendfile,       // the kernel copies through the page cache
    ReadWrite,      // read and write through a large buffer of this process
};

// "clone", "copy_file_range", "sendfile", "read/write".
const char* copyMethodName(CopyMethod method);

enum class CopiedFileTime {
    Now,         // the copy's modification time is the current local time (platform::now())
    KeepSource,  // the copy keeps the source's modification time
};

struct CopyOptions {
    CopiedFileTime modificationTime = CopiedFileTime::Now;
    // Once requested, the copy stops between two chunks and leaves the destination as it was.
    std::stop_token stop;
    // Called from the copying thread after each chunk: bytes copied so far, of the source's size
    // when the copy started (a source that grows meanwhile is copied to its end).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // The first way tried; tests and benchmarks start further down the list.
    CopyMethod firstMethod = CopyMethod::Clone;
    // Writes the new copy as a file without a name (O_TMPFILE) where the file system offers it, so
    // that nothing is left behind when the process dies before the copy is complete. When false, or
    // where the file system has no such files (a share), a hidden temporary name in the destination
    // folder is used; such names left by a writer that is gone are removed by the next copy into
    // that folder (see replacement_file.h).
    bool unnamedTemporary = true;
};

enum class CopyStatus {
    Copied,   // the destination holds the whole source, flushed to disk
    Failed,   // the destination is as it was; errorText says why
    Stopped,  // the stop was requested; the destination is as it was
};

struct CopyResult {
    CopyStatus status = CopyStatus::Failed;
    std::string errorText;                  // the system's description of the failure
    CopyMethod method = CopyMethod::Clone;  // the way that moved the data (the last one tried)
    std::uint64_t bytes = 0;                // bytes copied
    bool copied() const { return status == CopyStatus::Copied; }
};

// Copies `source` onto `destination`, replacing a file of that name. The data goes to a new file in
// the destination folder, which is flushed to disk, closed and only then renamed over the
// destination; the folder is flushed after the rename (the order that Windows file sharing needs). A failure or a stop removes the new file and leaves the
// destination untouched. A source that is shorter at the end of the copy than at its start fails.
CopyResult copyFileAtomically(std::string_view source, std::string_view destination,
                              const CopyOptions& options = {});

// The local time of the file's last modification; nothing when the file cannot be examined.
std::optional<LocalTime> fileModificationTime(std::string_view windowsPath);

}  // namespace platform
