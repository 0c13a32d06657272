#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/termination.h"

namespace platform {
namespace {

std::atomic<unsigned> temporaryCounter{0};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A name beside the file that no other writer of this or another process picks at the same time.
std::string temporaryName(const std::string& path, unsigned attempt) {
    return path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter.fetch_add(1)) +
           "-" + std::to_string(attempt);
}

bool writeAll(int fd, std::string_view bytes, int& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileReplacement replaceFileContents(const std::string& nativePath, std::string_view bytes) {
    using Stage = FileReplacement::Stage;
    // A forced end of the program waits until the file is whole and the temporary name gone.
    const TerminationDeferral wholeOrAbsent;

    // The file that is there must be writable, as for an opening that truncates it.
    bool keepMode = false;
    mode_t mode = 0;
    const int existing = ::open(nativePath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (existing >= 0) {
        struct stat status {};
        keepMode = ::fstat(existing, &status) == 0;
        mode = status.st_mode & 07777;
        ::close(existing);
    } else if (errno != ENOENT) {
        return {Stage::Creating, errno};
    }

    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(nativePath, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return {Stage::Creating, errno};
    }
    if (fd < 0) return {Stage::Creating, EEXIST};

    int error = 0;
    bool ok = writeAll(fd, bytes, error);
    // The permissions of the file replaced; a failure (another owner's file) leaves the usual ones.
    if (ok && keepMode) (void)::fchmod(fd, mode);
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), nativePath.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return {Stage::Creating, error};
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return {Stage::Writing, error};
    }
    // The new name reaches the disk with the folder.
    const int folder = ::open(folderOf(nativePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

}  // namespace platform
