#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "platform/windows_path.h"

namespace platform {
namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// The small letter of a code page 1252 letter, as Windows file names are compared: A..Z, the
// accented capitals 0xC0..0xDE (not 0xD7, the multiplication sign), and the capitals S, OE and Z
// with caron and Y with diaeresis; every other byte stays.
char lowerCp1252(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return static_cast<char>(byte + 0x20);
    switch (byte) {
        case 0x8A:  // S caron
        case 0x8C:  // OE
        case 0x8E:  // Z caron
            return static_cast<char>(byte + 0x10);
        case 0x9F:  // Y diaeresis
            return static_cast<char>(0xFF);
        default:
            return c;
    }
}

bool equalIgnoringCp1252Case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerCp1252(a[i]) != lowerCp1252(b[i])) return false;
    }
    return true;
}

// A name of this machine as a code page 1252 text: a UTF-8 name converted (nothing when it holds a
// character code page 1252 has not), any other name taken as code page 1252 bytes already.
std::optional<std::string> cp1252FormOf(std::string_view nativeName) {
    if (isUtf8(nativeName)) return utf8ToCp1252Exactly(nativeName);
    return std::string(nativeName);
}

// The file name a name of a path text is given on this machine: a code page 1252 name in UTF-8. A
// name that is well-formed UTF-8 already is kept: plain ASCII, and native names such as those of
// the program folder, which the system reads as they are on disk.
std::string nativeNameOf(std::string_view name) {
    return isUtf8(name) ? std::string(name) : cp1252ToUtf8(name);
}

// True when the name on disk is the written name up to letter case: byte for byte with A..Z and
// a..z matched across case, or read as code page 1252 with accented letters matched across case
// as well.
bool sameNameIgnoringCase(std::string_view onDisk, std::string_view written) {
    if (equalIgnoringAsciiCase(onDisk, written)) return true;
    const std::optional<std::string> text = cp1252FormOf(onDisk);
    return text && equalIgnoringCp1252Case(*text, written);
}

// The value of an environment variable, or `fallback` when it is unset or empty.
std::string environmentOr(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::string(fallback);
    return value;
}

// The roots a text can need: the folder of the drive it names (drive C defaults to "/") and the
// folder the shares are mounted under (default "/mnt"). The other drives are left unmapped here:
// the text does not name them.
PathRoots environmentRootsFor(std::string_view text) {
    PathRoots roots;
    roots.shares = environmentOr("ORVALIMA_UNC_ROOT", "/mnt");
    if (text.size() >= 2 && text[1] == ':') {
        const char letter = static_cast<char>(text[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z') {
            const std::string variable = std::string("ORVALIMA_DRIVE_") + letter;
            roots.drives[static_cast<std::size_t>(letter - 'A')] =
                environmentOr(variable.c_str(), letter == 'C' ? "/" : "");
        }
    }
    return roots;
}

bool entryExists(const std::string& nativeName) {
    struct stat info {};
    return ::lstat(nativeName.c_str(), &info) == 0;
}

// Looks in `folder` for an entry whose name is `name` without regard to letter case
// (sameNameIgnoringCase). When several are ("Foo" and "FOO" looked up as "foo"), the smallest name in
// byte order is taken, so the answer does not depend on the order of the directory listing.
bool findIgnoringCase(const std::string& folder, std::string_view name, std::string& found) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (!sameNameIgnoringCase(candidate, name)) continue;
        if (!any || candidate < found) found.assign(candidate);
        any = true;
    }
    ::closedir(dir);
    return any;
}

std::string join(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path = folder;
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::string& overriddenProgramFolder() {
    static std::string folder;
    return folder;
}

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace

std::string nativePath(std::string_view windowsPath) {
    const TranslatedPath split = translateWindowsPath(windowsPath, environmentRootsFor(windowsPath));

    // The usual case: every name is written as it is on disk. One lstat answers it.
    std::string plain = joinedPath(split);
    if (plain.empty() || entryExists(plain)) return plain;

    // Each name is looked for as written (an installation whose names were made byte for byte as
    // the code page 1252 texts give them), then in UTF-8, then without regard to letter case.
    std::string path = split.root;
    bool parentExists = true;
    for (const std::string& name : split.names) {
        if (!parentExists || name == "." || name == "..") {
            path = join(path, nativeNameOf(name));
            continue;
        }
        std::string exact = join(path, name);
        if (entryExists(exact)) {
            path = std::move(exact);
            continue;
        }
        const std::string native = nativeNameOf(name);
        std::string converted = join(path, native);
        if (native != name && entryExists(converted)) {
            path = std::move(converted);
            continue;
        }
        std::string found;
        if (findIgnoringCase(path, name, found)) {
            path = join(path, found);
        } else {
            // Nothing below a missing name can exist: the rest is named in UTF-8, unscanned.
            parentExists = false;
            path = std::move(converted);
        }
    }
    if (split.trailingSeparator) path.push_back('/');
    return path;
}

bool fileExists(std::string_view windowsPath) {
    struct stat info {};
    return ::stat(nativePath(windowsPath).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool folderExists(std::string_view windowsPath) {
    struct stat info {};
    return ::stat(nativePath(windowsPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createFolder(std::string_view windowsPath) {
    return ::mkdir(nativePath(windowsPath).c_str(), 0777) == 0;
}

FileContents readWholeFile(std::string_view windowsPath, std::size_t maxBytes) {
    FileContents contents;
    // O_NONBLOCK: a FIFO under the name must not hang the program waiting for a writer.
    const int fd = ::open(nativePath(windowsPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        contents.status =
            (error == ENOENT || error == ENOTDIR) ? FileReadStatus::Missing : FileReadStatus::Failed;
        if (contents.status == FileReadStatus::Failed) contents.errorText = std::strerror(error);
        return contents;
    }
    auto fail = [&contents](int error) {
        contents.status = FileReadStatus::Failed;
        contents.errorText = std::strerror(error);
        contents.bytes.clear();
    };
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
            fail(EFBIG);
            ::close(fd);
            return contents;
        }
        contents.bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            // A file that grows while it is read, or one whose length is not known beforehand.
            if (static_cast<std::size_t>(got) > maxBytes - contents.bytes.size()) {
                fail(EFBIG);
                break;
            }
            contents.bytes.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            contents.status = FileReadStatus::Read;
            break;
        } else if (errno != EINTR) {
            fail(errno);
            break;
        }
    }
    ::close(fd);
    return contents;
}

FileChange createEmptyFile(std::string_view windowsPath) {
    FileChange change;
    // O_NONBLOCK: opening a FIFO that nobody reads fails at once instead of waiting for a reader.
    const int fd = ::open(nativePath(windowsPath).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        change.errorText = std::strerror(errno);
        return change;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        change.errorText = std::strerror(errno);
        return change;
    }
    change.done = true;
    return change;
}

FileChange deleteFile(std::string_view windowsPath) {
    FileChange change;
    if (::unlink(nativePath(windowsPath).c_str()) != 0) {
        change.errorText = std::strerror(errno);
        return change;
    }
    change.done = true;
    return change;
}

std::string programFolder() {
    if (!overriddenProgramFolder().empty()) return overriddenProgramFolder();
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) break;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            const std::string exe(buffer.data(), static_cast<std::size_t>(length));
            return exe.substr(0, exe.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
    // No /proc: the current directory is the best remaining guess.
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return "./";
        cwd.resize(cwd.size() * 2);
    }
    return withTrailingSlash(cwd.data());
}

void overrideProgramFolder(std::string folder) {
    overriddenProgramFolder() = folder.empty() ? std::string() : withTrailingSlash(std::move(folder));
}

}  // namespace platform
