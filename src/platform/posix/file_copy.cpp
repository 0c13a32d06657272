#include "platform/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/files.h"
#include "platform/replacement_file.h"

namespace platform {
namespace {

// Bytes moved by one call of the kernel paths: small enough that a stop and the progress are seen
// often (a fraction of a second on a local disk), large enough that the calls cost nothing.
constexpr std::size_t kKernelChunk = 8u << 20;
// The buffer of the read/write path.
constexpr std::size_t kBufferSize = 4u << 20;
// Written data is sent to the disk while the copy goes on; at most this much of it is left waiting
// in memory, so that the final flush finds little to do. What is on the disk is dropped from the
// memory cache: nobody reads a backup copy soon, and the copy of a large database would otherwise
// push out what the workstation uses.
constexpr std::uint64_t kUnflushedWindow = 64u << 20;

// The f_type of a FUSE file system, the way a workstation reaches a Windows share (smbnetfs).
constexpr long kFuseMagic = 0x65735546;

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

std::string systemText(int error) {
    return std::strerror(error);
}

CopyResult failure(std::string text, CopyMethod method = CopyMethod::Clone, std::uint64_t bytes = 0) {
    CopyResult result;
    result.status = CopyStatus::Failed;
    result.errorText = std::move(text);
    result.method = method;
    result.bytes = bytes;
    return result;
}

// Errors by which a file system or the kernel refuses a way of copying (rather than failing the
// copy): the next way is tried then.
bool refusedWay(int error) {
    switch (error) {
        case EXDEV:
        case EINVAL:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case ENOSYS:
        case ENOTTY:
        case EBADF:
            return true;
        default:
            return false;
    }
}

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
    int advance(std::uint64_t bytes) {
        done += bytes;
        if (earlyWrites) {
            int error = 0;
            if (::sync_file_range(out, static_cast<off64_t>(writeStarted),
                                  static_cast<off64_t>(done - writeStarted), SYNC_FILE_RANGE_WRITE) != 0) {
                error = errno;
            } else {
                writeStarted = done;
                if (done - written > kUnflushedWindow) {
                    const std::uint64_t upTo = done - kUnflushedWindow;
                    if (::sync_file_range(out, static_cast<off64_t>(written),
                                          static_cast<off64_t>(upTo - written),
                                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                              SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
                        error = errno;
                    } else {
                        ::posix_fadvise(out, static_cast<off_t>(written), static_cast<off_t>(upTo - written),
                                        POSIX_FADV_DONTNEED);
                        written = upTo;
                    }
                }
            }
            if (error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP) {
                earlyWrites = false;
            } else if (error != 0) {
                return error;
            }
        }
        file->touch();
        report();
        return 0;
    }
    bool earlyWrites = true;
};

enum class Outcome { Finished, Refused, Failed, Stopped };

struct StepResult {
    Outcome outcome;
    int error = 0;
};

StepResult cloneExtents(Transfer& transfer) {
    if (transfer.done != 0) return {Outcome::Refused};
    if (::ioctl(transfer.out, FICLONE, transfer.in) != 0) return {Outcome::Refused, errno};
    struct stat info {};
    if (::fstat(transfer.out, &info) != 0) return {Outcome::Failed, errno};
    transfer.done = static_cast<std::uint64_t>(info.st_size);
    transfer.report();
    return {Outcome::Finished};
}

StepResult copyFileRange(Transfer& transfer) {
    for (;;) {
        if (transfer.stopRequested()) return {Outcome::Stopped};
        loff_t inOffset = static_cast<loff_t>(transfer.done);
        loff_t outOffset = static_cast<loff_t>(transfer.done);
        const ssize_t moved =
            ::copy_file_range(transfer.in, &inOffset, transfer.out, &outOffset, kKernelChunk, 0);
        if (moved > 0) {
            if (const int error = transfer.advance(static_cast<std::uint64_t>(moved)); error != 0)
                return {Outcome::Failed, error};
        } else if (moved == 0) {
            return {Outcome::Finished};
        } else if (errno != EINTR) {
            return {refusedWay(errno) ? Outcome::Refused : Outcome::Failed, errno};
        }
    }
}

StepResult sendFile(Transfer& transfer) {
    // sendfile writes at the destination's file position.
    if (::lseek(transfer.out, static_cast<off_t>(transfer.done), SEEK_SET) < 0)
        return {Outcome::Failed, errno};
    for (;;) {
        if (transfer.stopRequested()) return {Outcome::Stopped};
        off_t inOffset = static_cast<off_t>(transfer.done);
        const ssize_t moved = ::sendfile(transfer.out, transfer.in, &inOffset, kKernelChunk);
        if (moved > 0) {
            if (const int error = transfer.advance(static_cast<std::uint64_t>(moved)); error != 0)
                return {Outcome::Failed, error};
        } else if (moved == 0) {
            return {Outcome::Finished};
        } else if (errno != EINTR && errno != EAGAIN) {
            const bool refused = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
            return {refused ? Outcome::Refused : Outcome::Failed, errno};
        }
    }
}

StepResult readWrite(Transfer& transfer) {
    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
        if (transfer.stopRequested()) return {Outcome::Stopped};
        const ssize_t got =
            ::pread(transfer.in, buffer.get(), kBufferSize, static_cast<off_t>(transfer.done));
        if (got == 0) return {Outcome::Finished};
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {Outcome::Failed, errno};
        }
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            const ssize_t put =
                ::pwrite(transfer.out, buffer.get() + written, static_cast<std::size_t>(got) - written,
                         static_cast<off_t>(transfer.done + written));
            if (put < 0) {
                if (errno == EINTR) continue;
                return {Outcome::Failed, errno};
            }
            written += static_cast<std::size_t>(put);
        }
        if (const int error = transfer.advance(written); error != 0) return {Outcome::Failed, error};
    }
}

StepResult runWay(CopyMethod method, Transfer& transfer) {
    switch (method) {
        case CopyMethod::Clone:
            return cloneExtents(transfer);
        case CopyMethod::CopyFileRange:
            return copyFileRange(transfer);
        case CopyMethod::Sendfile:
            return sendFile(transfer);
        case CopyMethod::ReadWrite:
            return readWrite(transfer);
    }
    return {Outcome::Refused};
}

timespec toTimespec(const LocalTime& local) {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    return timespec{std::mktime(&parts), 0};
}

// The current time as a file time. Times are always given in pairs, never as UTIME_OMIT for the access
// time: a share mounted with smbnetfs ignores a change of the modification time alone.
timespec currentTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Gives the file `modified` as its modification time once it has its name: a server may set a time
// of its own when the file is closed, and a network file system's cached attributes may still show
// the time set before, so the time is set again without asking. A failure leaves the copy's own
// time, which is no reason to lose the copy.
void setModificationTime(const std::string& path, const timespec& modified) {
    const timespec times[2] = {currentTime(), modified};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Gives the descriptor direct I/O when it is a file on a FUSE file system, and says whether it did.
// Through the page cache, FUSE hands the written data to the file system one page (4 KiB) per
// request unless the mount allows big writes, and a share mounted with smbnetfs does not: each
// request is a round trip to the server (about 38 MB/s on a share served from this machine).
// Direct I/O hands over the program's own blocks in requests of the mount's largest size (128 KiB),
// several at a time (about 300 MB/s written and read on the same share). FUSE asks no
// alignment of direct I/O. A file system that refuses it keeps the page cache.
bool directOnFuse(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0 || static_cast<long>(info.f_type) != kFuseMagic) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

}  // namespace

const char* copyMethodName(CopyMethod method) {
    switch (method) {
        case CopyMethod::Clone:
            return "clone";
        case CopyMethod::CopyFileRange:
            return "copy_file_range";
        case CopyMethod::Sendfile:
            return "sendfile";
        case CopyMethod::ReadWrite:
            return "read/write";
    }
    return "?";
}

CopyResult copyFileAtomically(std::string_view source, std::string_view destination,
                              const CopyOptions& options) {
    const std::string sourcePath = nativePath(source);
    const std::string destinationPath = nativePath(destination);

    // O_NONBLOCK: a FIFO under the source's name must not hang the copy waiting for a writer.
    const Descriptor in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) return failure(systemText(errno));
    struct stat sourceInfo {};
    if (::fstat(in.get(), &sourceInfo) != 0) return failure(systemText(errno));
    if (S_ISDIR(sourceInfo.st_mode)) return failure(systemText(EISDIR));
    if (!S_ISREG(sourceInfo.st_mode)) return failure(systemText(EINVAL));
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    ReplacementFile copy;
    const auto temporary = options.unnamedTemporary ? ReplacementFile::Temporary::UnnamedWherePossible
                                                    : ReplacementFile::Temporary::Named;
    if (const int error = copy.create(destinationPath, temporary); error != 0)
        return failure(systemText(error));

    Transfer transfer;
    transfer.in = in.get();
    transfer.out = copy.fd();
    transfer.total = static_cast<std::uint64_t>(sourceInfo.st_size);
    transfer.options = &options;
    transfer.file = &copy;
    transfer.report();

    // On a FUSE file system the kernel's ways copy nothing themselves: FUSE clones no extents, and
    // copy_file_range and sendfile go through a pipe, a few pages per request to the file system.
    // Where either file does direct I/O there, this process's large buffer moves the data.
    CopyMethod method = options.firstMethod;
    const bool sourceDirect = directOnFuse(in.get());
    const bool copyDirect = directOnFuse(copy.fd());
    if ((sourceDirect || copyDirect) && method < CopyMethod::ReadWrite) method = CopyMethod::ReadWrite;
    StepResult step{Outcome::Refused};
    for (;;) {
        step = runWay(method, transfer);
        if (step.outcome != Outcome::Refused || method == CopyMethod::ReadWrite) break;
        method = static_cast<CopyMethod>(static_cast<int>(method) + 1);
    }
    auto failed = [&](std::string text) { return failure(std::move(text), method, transfer.done); };
    auto stopped = [&] {
        CopyResult result;
        result.status = CopyStatus::Stopped;
        result.method = method;
        result.bytes = transfer.done;
        return result;
    };
    if (step.outcome == Outcome::Stopped) return stopped();
    if (step.outcome != Outcome::Finished) return failed(systemText(step.error));

    // A source that lost data while it was read must not pass for a copy of it.
    struct stat endInfo {};
    if (::fstat(in.get(), &endInfo) != 0) return failed(systemText(errno));
    const auto endSize = static_cast<std::uint64_t>(endInfo.st_size);
    if (transfer.done < transfer.total || endSize < transfer.total) {
        return failed("the source shrank during the copy: " + std::to_string(transfer.done) +
                      " bytes copied of " + std::to_string(transfer.total));
    }
    struct stat copyInfo {};
    if (::fstat(copy.fd(), &copyInfo) != 0) return failed(systemText(errno));
    if (static_cast<std::uint64_t>(copyInfo.st_size) != transfer.done) {
        return failed("the copy holds " + std::to_string(copyInfo.st_size) + " bytes instead of " +
                      std::to_string(transfer.done));
    }

    // The copy's time is set while the file is open (a share keeps a time set this way through the
    // close) and once more after the rename, which a share may take as a change. Until the rename a
    // copy that keeps the source's time looks new: the temporary must look alive to the clean-up of
    // other workstations.
    const timespec modified =
        options.modificationTime == CopiedFileTime::KeepSource ? endInfo.st_mtim : toTimespec(now());
    const timespec whileOpen[2] = {
        currentTime(), options.modificationTime == CopiedFileTime::Now ? modified : currentTime()};
    ::futimens(copy.fd(), whileOpen);

    if (transfer.stopRequested()) return stopped();
    ::posix_fadvise(copy.fd(), 0, 0, POSIX_FADV_DONTNEED);
    if (const int error = copy.commit(); error != 0) return failed(systemText(error));
    setModificationTime(destinationPath, modified);

    CopyResult result;
    result.status = CopyStatus::Copied;
    result.method = method;
    result.bytes = transfer.done;
    return result;
}

std::optional<LocalTime> fileModificationTime(std::string_view windowsPath) {
    struct stat info {};
    if (::stat(nativePath(windowsPath).c_str(), &info) != 0) return std::nullopt;
    std::tm parts{};
    if (::localtime_r(&info.st_mtime, &parts) == nullptr) return std::nullopt;
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace platform
