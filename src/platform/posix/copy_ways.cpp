#include "platform/posix/copy_ways.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace platform::copy_ways {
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

}  // namespace

int Transfer::advance(std::uint64_t bytes) {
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
                if (::sync_file_range(
                        out, static_cast<off64_t>(written), static_cast<off64_t>(upTo - written),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
                    0) {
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

namespace {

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

}  // namespace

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

}  // namespace platform::copy_ways
