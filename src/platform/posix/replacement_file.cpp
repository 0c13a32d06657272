#include "platform/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>

namespace platform {
namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kMaxTokenLength = 16;

// The temporaries this process is writing now, by file name (the random letters make them unique).
std::mutex& writingMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<std::string>& writing() {
    static std::set<std::string> names;
    return names;
}
void startWriting(const std::string& name) {
    const std::lock_guard lock(writingMutex());
    writing().insert(name);
}
void stopWriting(const std::string& name) {
    const std::lock_guard lock(writingMutex());
    writing().erase(name);
}
bool isWriting(const std::string& name) {
    const std::lock_guard lock(writingMutex());
    return writing().count(name) != 0;
}

std::string randomLetters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLength];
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

bool isAlphanumeric(std::string_view text) {
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
    return !text.empty();
}

bool isDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

std::string readToken() {
    char text[64] = {};
    if (FILE* file = std::fopen("/etc/machine-id", "re")) {
        const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        const std::string id(text, got);
        std::string token;
        for (const char c : id) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) break;
            token.push_back(c);
            if (token.size() == 8) return token;
        }
    }
    if (::gethostname(text, sizeof text - 1) == 0) {
        std::string token;
        for (const char* c = text; *c != '\0' && token.size() < kMaxTokenLength; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)) != 0) token.push_back(*c);
        if (!token.empty()) return token;
    }
    return "local";
}

// The parts of a temporary name of this program: ".<base>-<machine>-<process>-<letters>.tmp".
struct TemporaryName {
    std::string_view base;
    std::string_view machine;
    long process = 0;
};

bool parseTemporaryName(std::string_view name, TemporaryName& parts) {
    if (name.size() < 2 + kSuffix.size() || name[0] != '.' ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    std::string_view middle = name.substr(1, name.size() - 1 - kSuffix.size());
    auto takeLast = [&middle](std::string_view& part) {
        const std::size_t dash = middle.rfind('-');
        if (dash == std::string_view::npos) return false;
        part = middle.substr(dash + 1);
        middle = middle.substr(0, dash);
        return true;
    };
    std::string_view letters;
    std::string_view process;
    if (!takeLast(letters) || letters.size() != kRandomLength || !isAlphanumeric(letters)) return false;
    if (!takeLast(process) || !isDigits(process) || process.size() > 9) return false;
    if (!takeLast(parts.machine) || parts.machine.size() > kMaxTokenLength || !isAlphanumeric(parts.machine))
        return false;
    if (middle.empty()) return false;
    parts.base = middle;
    parts.process = std::stol(std::string(process));
    return true;
}

// The names that earlier versions gave their temporaries of `destinationName`:
// ".<name>-<six letters>.tmp" for copies, ".<name>.<six letters>" for archives.
bool isEarlierTemporaryName(std::string_view name, std::string_view destinationName) {
    if (destinationName.empty() || name.size() < 1 + destinationName.size() + 1 + kRandomLength) return false;
    if (name[0] != '.' || name.substr(1, destinationName.size()) != destinationName) return false;
    const std::string_view rest = name.substr(1 + destinationName.size());
    if (rest.size() == 1 + kRandomLength + kSuffix.size() && rest[0] == '-' &&
        rest.substr(1 + kRandomLength) == kSuffix)
        return isAlphanumeric(rest.substr(1, kRandomLength));
    if (rest.size() == 1 + kRandomLength && rest[0] == '.') return isAlphanumeric(rest.substr(1));
    return false;
}

bool processIsAlive(long process) {
    if (process <= 0) return true;  // no process of ours has such a number: not ours to judge
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

TemporaryState stateAt(int folder, std::string_view name, std::string_view destinationName) {
    TemporaryName parts;
    const bool ours = parseTemporaryName(name, parts);
    if (!ours && !isEarlierTemporaryName(name, destinationName)) return TemporaryState::NotTemporary;
    struct stat info {};
    if (::fstatat(folder, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return TemporaryState::NotTemporary;
    if (ours && parts.machine == machineToken()) {
        if (parts.process == static_cast<long>(::getpid()))
            return isWriting(std::string(name)) ? TemporaryState::Live : TemporaryState::Abandoned;
        return processIsAlive(parts.process) ? TemporaryState::Live : TemporaryState::Abandoned;
    }
    // Another machine's, or an earlier version's: its writer touches it while it writes.
    const std::time_t now = std::time(nullptr);
    return info.st_mtime + kAbandonedAfter.count() < now ? TemporaryState::Abandoned : TemporaryState::Live;
}

void removeAbandonedAt(int folder, std::string_view destinationName) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    std::set<std::string> abandoned;
    while (const dirent* entry = ::readdir(dir)) {
        if (stateAt(folder, entry->d_name, destinationName) == TemporaryState::Abandoned)
            abandoned.insert(entry->d_name);
    }
    ::closedir(dir);
    // Removed by name, never opened: a share refuses to delete a file that anyone holds open.
    for (const std::string& name : abandoned) ::unlinkat(folder, name.c_str(), 0);
}

bool flushRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EROFS;
}

}  // namespace

bool useDirectIoOnFuse(int fd) {
    constexpr long kFuseMagic = 0x65735546;  // f_type of a FUSE file system
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0 || static_cast<long>(info.f_type) != kFuseMagic) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

const std::string& machineToken() {
    static const std::string token = readToken();
    return token;
}

TemporaryState temporaryState(std::string_view folder, std::string_view name,
                              std::string_view destinationName) {
    const int fd = ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return TemporaryState::NotTemporary;
    const TemporaryState state = stateAt(fd, name, destinationName);
    ::close(fd);
    return state;
}

void removeAbandonedTemporaries(const std::string& folder, std::string_view destinationName) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    removeAbandonedAt(fd, destinationName);
    ::close(fd);
}

ReplacementFile::~ReplacementFile() {
    discard();
    if (folderFd_ >= 0) ::close(folderFd_);
}

int ReplacementFile::create(const std::string& destination, Temporary temporary, unsigned mode) {
    discard();
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : destination.substr(0, slash);
    name_ = slash == std::string::npos ? destination : destination.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return EISDIR;

    folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return errno;
    removeAbandonedAt(folderFd_, name_);

    touched_ = std::chrono::steady_clock::now();
    if (temporary == Temporary::UnnamedWherePossible) {
        fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) return 0;
        // Only a file system (or a kernel) without such files makes the named way worth a try.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    return takeTemporaryName([&](const std::string& name) {
        fd_ = ::openat(folderFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        return fd_ >= 0 ? 0 : errno;
    });
}

int ReplacementFile::takeTemporaryName(const std::function<int(const std::string&)>& make) {
    const std::string prefix = "." + name_ + "-" + machineToken() + "-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + randomLetters() + std::string(kSuffix);
        // Known as written before it exists, so that no clean-up of this process takes it.
        startWriting(name);
        const int error = make(name);
        if (error == 0) {
            temporary_ = std::move(name);
            return 0;
        }
        stopWriting(name);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

void ReplacementFile::touch() {
    if (fd_ < 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - touched_ < kTouchInterval) return;
    touched_ = now;
    ::futimens(fd_, nullptr);
}

int ReplacementFile::giveName() {
    // A name cannot be given over an existing one, so a temporary name comes first and the rename
    // follows.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return takeTemporaryName([&](const std::string& name) {
        int linked = ::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH);
        return linked == 0 ? 0 : errno;
    });
}

int ReplacementFile::commit() {
    if (fd_ < 0) return EBADF;
    int error = 0;
    if (::fsync(fd_) != 0 && !flushRefused(errno)) error = errno;
    if (error == 0 && temporary_.empty()) error = giveName();
    if (error != 0) {
        discard();
        return error;
    }
    // Closed before the rename: a share refuses to rename a file that is open. A network file system
    // may report a failed write only here.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        error = errno;
        discard();
        return error;
    }
    if (::renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) != 0) {
        error = errno;
        discard();
        return error;
    }
    forget();
    // The rename is durable only once the folder is flushed. File systems that cannot flush a folder
    // say so; only an I/O error means the new name may be lost.
    if (::fsync(folderFd_) != 0 && errno == EIO) return EIO;
    return 0;
}

void ReplacementFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Removed only once closed. Should the removal fail (a share that went away), the name is no
    // longer this process's to write, and its next clean-up in this folder removes it.
    if (!temporary_.empty() && folderFd_ >= 0) ::unlinkat(folderFd_, temporary_.c_str(), 0);
    forget();
}

void ReplacementFile::forget() {
    if (!temporary_.empty()) stopWriting(temporary_);
    temporary_.clear();
}

}  // namespace platform
