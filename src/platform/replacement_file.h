// A new file written beside a destination that takes the destination's name only once it is whole.
//
// The order of the steps is the one that works on local disks and on Windows file sharing alike,
// where a file that is open can be neither renamed nor deleted, and where no file without a name
// (O_TMPFILE) can be made: the data is written to a hidden temporary name in the destination
// folder, flushed, the file closed, and only then renamed over the destination; a failed file is
// closed before it is removed.
//
// Temporary names say who writes them: "." + destination name + "-" + machine + "-" + process +
// "-" + six letters + ".tmp", the machine being a short token of this installation of the system
// (from /etc/machine-id, else the host name). Before a new file is made, the temporaries that dead
// writers left in the folder are removed without being opened:
//   - of this machine: when their process is gone, or, for this process, when it no longer writes
//     them (a removal that failed, say while a share was away, is retried this way);
//   - of another machine (several workstations keep their copies in one folder on a share), and the
//     names of earlier versions of the program: when they have not been touched for
//     `kAbandonedAfter`. A writer touches its file at least every `kTouchInterval`, and a share
//     refuses to delete a file that its writer still holds open in any case.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A temporary of another machine unchanged for this long belongs to a writer that is gone. Far
// above the touch interval, so that clocks of workstations that disagree by minutes do no harm.
inline constexpr std::chrono::seconds kAbandonedAfter{3600};
// How often a writer marks its temporary as alive (its modification time), at the most.
inline constexpr std::chrono::seconds kTouchInterval{30};

class ReplacementFile {
  public:
    // How the new file is made before it takes its name: a file without a name where the file
    // system makes one (nothing is left behind by a process killed while it writes), else a hidden
    // temporary name; or always a hidden temporary name.
    enum class Temporary { UnnamedWherePossible, Named };

    ReplacementFile() = default;
    ~ReplacementFile();  // discards a file not yet committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the new file (open for reading and writing, with `mode` before the umask) beside
    // `destination`, a native path, after removing the temporaries that dead writers left in its
    // folder. 0 or the system's error number.
    int create(const std::string& destination, Temporary temporary, unsigned mode = 0666);

    int fd() const { return fd_; }

    // Marks the file as being written (its modification time), when the last mark is older than
    // `kTouchInterval`. Cheap to call after every chunk.
    void touch();

    // Flushes the data, gives the file a name if it has none, closes it and renames it over the
    // destination; then flushes the folder. On failure the file is closed and removed and the
    // destination is as it was. 0 or the system's error number.
    int commit();

    // Closes the file and removes it. Nothing remains of a file without a name.
    void discard();

  private:
    int giveName();
    // Tries new temporary names with `make` (0, EEXIST for a name taken, or another error) until one
    // is made; the name it made becomes the temporary's. 0 or the error.
    int takeTemporaryName(const std::function<int(const std::string&)>& make);
    void forget();

    std::string name_;       // the destination's file name
    std::string temporary_;  // the temporary's file name in the folder; empty while it has none
    int folderFd_ = -1;
    int fd_ = -1;
    std::chrono::steady_clock::time_point touched_{};
};

// What a file name in a folder is to the clean-up, for the tests: not a temporary, or a temporary
// that may be removed, or one that must stay. `destinationName` is the name the caller is about to
// replace: temporaries of earlier program versions are recognised for it alone.
enum class TemporaryState { NotTemporary, Abandoned, Live };
TemporaryState temporaryState(std::string_view folder, std::string_view name,
                              std::string_view destinationName);

// Gives the descriptor direct I/O when it is a file on a FUSE file system, and says whether it did.
// Through the page cache, FUSE hands written data to the file system one page (4 KiB) per request
// unless the mount allows big writes, and a share mounted with smbnetfs does not: each request is a
// round trip to the server (about 38 MB/s on a share served from this machine). Direct I/O hands
// over the program's own blocks in requests of the mount's largest size (128 KiB), several at a
// time (about 300 MB/s). FUSE asks no alignment of direct I/O; writers keep their blocks large. A
// file system that refuses it keeps the page cache.
bool useDirectIoOnFuse(int fd);

// This machine's token in temporary names.
const std::string& machineToken();

// Removes the temporaries in `folder` (native path) that `temporaryState` calls abandoned.
void removeAbandonedTemporaries(const std::string& folder, std::string_view destinationName);

}  // namespace platform
