#include "platform/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/files.h"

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

// Names of the new copy while it is written: "." + destination name + "-" + 6 letters + ".tmp".
constexpr std::string_view kTemporaryInfix = "-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryRandomLength = 6;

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

std::string randomLetters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTemporaryRandomLength];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet: the time and the process make the name; a clash is retried anyway.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u ^
                            static_cast<std::uint64_t>(::getpid()) << 20 ^
                            static_cast<std::uint64_t>(now.tv_sec);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::string letters;
    for (const unsigned char byte : bytes) letters.push_back(kLetters[byte % (sizeof kLetters - 1)]);
    return letters;
}

std::string temporaryName(const std::string& destinationName) {
    return "." + destinationName + std::string(kTemporaryInfix) + randomLetters() +
           std::string(kTemporarySuffix);
}

bool isTemporaryNameOf(std::string_view name, const std::string& destinationName) {
    const std::size_t prefix = 1 + destinationName.size() + kTemporaryInfix.size();
    if (name.size() != prefix + kTemporaryRandomLength + kTemporarySuffix.size()) return false;
    return name[0] == '.' && name.substr(1, destinationName.size()) == destinationName &&
           name.substr(1 + destinationName.size(), kTemporaryInfix.size()) == kTemporaryInfix &&
           name.substr(prefix + kTemporaryRandomLength) == kTemporarySuffix;
}

// Removes the temporary files of `destinationName` that a copy which died left in the folder. A copy
// that is running holds a lock on its file, and its file is left alone.
void removeAbandonedTemporaries(int folder, const std::string& destinationName) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryNameOf(entry->d_name, destinationName)) continue;
        const Descriptor file(
            ::openat(folder, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!file.valid()) continue;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// The new copy while it is written: a file without a name, or with a hidden temporary name.
class NewCopy {
  public:
    NewCopy(int folder, std::string destinationName)
        : folder_(folder), destination_(std::move(destinationName)) {}
    ~NewCopy() { discard(); }
    NewCopy(const NewCopy&) = delete;
    NewCopy& operator=(const NewCopy&) = delete;

    // Creates the file; 0 or the error.
    int create(bool unnamed) {
        removeAbandonedTemporaries(folder_, destination_);
        if (unnamed) {
            file_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (file_.valid()) return lock();
            // Only a file system (or a kernel) without such files makes the named way worth a try.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(destination_);
            file_.reset(
                ::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (file_.valid()) {
                name_ = std::move(name);
                return lock();
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int fd() const { return file_.get(); }

    // Puts the file under the destination's name, replacing what is there; 0 or the error.
    int publish() {
        if (name_.empty()) {
            const int error = giveName();
            if (error != 0) return error;
        }
        if (::renameat(folder_, name_.c_str(), folder_, destination_.c_str()) != 0) return errno;
        name_.clear();
        file_.reset();
        return 0;
    }

    // Removes the file (nothing remains of an unnamed one once it is closed).
    void discard() {
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
        name_.clear();
        file_.reset();
    }

  private:
    int lock() {
        // Marks the file as being written, so that no other copy takes it for abandoned. File systems
        // without locks still copy.
        ::flock(file_.get(), LOCK_EX | LOCK_NB);
        return 0;
    }

    // Links the unnamed file into the folder under a temporary name (a name cannot be given over an
    // existing one, so the rename follows).
    int giveName() {
        const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(destination_);
            int linked = ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(file_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                name_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int folder_;
    std::string destination_;
    Descriptor file_;
    std::string name_;  // empty while the file has no name
};

// One copy in progress: both files and how far it got (the same offset in both).
struct Transfer {
    int in = -1;
    int out = -1;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    const CopyOptions* options = nullptr;
    std::uint64_t writeStarted = 0;  // the disk writes of the copy are started up to here
    std::uint64_t written = 0;       // and finished up to here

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

// The folder and the name of a native path ("." for a bare name).
void splitFolder(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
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
    std::string folderPath;
    std::string destinationName;
    splitFolder(nativePath(destination), folderPath, destinationName);
    if (destinationName.empty() || destinationName == "." || destinationName == "..")
        return failure(systemText(EISDIR));

    // O_NONBLOCK: a FIFO under the source's name must not hang the copy waiting for a writer.
    const Descriptor in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) return failure(systemText(errno));
    struct stat sourceInfo {};
    if (::fstat(in.get(), &sourceInfo) != 0) return failure(systemText(errno));
    if (S_ISDIR(sourceInfo.st_mode)) return failure(systemText(EISDIR));
    if (!S_ISREG(sourceInfo.st_mode)) return failure(systemText(EINVAL));
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return failure(systemText(errno));
    NewCopy copy(folder.get(), destinationName);
    if (const int error = copy.create(options.unnamedTemporary); error != 0)
        return failure(systemText(error));

    Transfer transfer;
    transfer.in = in.get();
    transfer.out = copy.fd();
    transfer.total = static_cast<std::uint64_t>(sourceInfo.st_size);
    transfer.options = &options;
    transfer.report();

    CopyMethod method = options.firstMethod;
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

    // The time is set before the flush, so that the copy appears with it. A failure here leaves the
    // copy's own time, which is no reason to lose the copy.
    const timespec modified =
        options.modificationTime == CopiedFileTime::KeepSource ? endInfo.st_mtim : toTimespec(now());
    const timespec times[2] = {timespec{0, UTIME_OMIT}, modified};
    ::futimens(copy.fd(), times);

    if (transfer.stopRequested()) return stopped();
    if (::fsync(copy.fd()) != 0) return failed(systemText(errno));
    ::posix_fadvise(copy.fd(), 0, 0, POSIX_FADV_DONTNEED);
    if (const int error = copy.publish(); error != 0) return failed(systemText(error));
    // The rename is durable only once the folder is flushed. File systems that cannot flush a folder
    // say so with EINVAL or similar; only an I/O error means the new name may be lost.
    if (::fsync(folder.get()) != 0 && errno == EIO) return failed(systemText(EIO));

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
