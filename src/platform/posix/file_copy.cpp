#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/posix/copy_ways.h"
#include "platform/replacement_file.h"

namespace platform {
namespace {

using copy_ways::Outcome;
using copy_ways::runWay;
using copy_ways::StepResult;
using copy_ways::Transfer;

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
    const bool sourceDirect = useDirectIoOnFuse(in.get());
    const bool copyDirect = useDirectIoOnFuse(copy.fd());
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
