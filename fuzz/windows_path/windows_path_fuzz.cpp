// Windows path texts: whatever a text holds, a drive or share text must stay under the folder its
// drive or share is mapped to, and a text holding a NUL byte must name nothing.
//
// Input: the first byte picks the roots (bit 0: drive C mapped to "/" or to a folder, bit 1: shares
// mapped or not, bit 2: roots written with trailing slashes); the rest is the path text. The text is
// read by translateWindowsPath with those roots, and by nativePath, which also matches the names on
// disk (as written, in UTF-8, then without regard to letter case), against a small tree made once
// under a temporary folder, which holds accented names in UTF-8 and in code page 1252 bytes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace {

namespace fs = std::filesystem;

// The temporary tree that nativePath reads: drives C and D and the shares, with names that differ
// only by letter case, and files beside the roots that no text may reach.
struct Tree {
    std::string top;
    std::string driveC;
    std::string driveD;
    std::string shares;

    Tree() {
        std::string pattern = (fs::temp_directory_path() / "orvalima-fuzz-paths.XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        top = pattern;
        driveC = top + "/c";
        driveD = top + "/d";
        shares = top + "/unc";
        for (const char* folder :
             {"/c/Orvalima/Dados", "/c/ORVALIMA/Interfac", "/d/Copias", "/d/C\xC3\xB3pias", "/d/C\xD3PIAS",
              "/unc/Host/Share/Dados", "/unc/host/SHARE", "/unc/Host/C\xC3\xB3pias",
              "/unc/S\xC3\xA3o/C\xF3pias"}) {
            fs::create_directories(top + folder);
        }
        for (const char* file : {"/SECRET.TXT", "/c/Orvalima/Dados/ORVALIMA.BD", "/unc/SECRET.TXT"}) {
            std::ofstream(top + file) << "x";
        }
        ::setenv("ORVALIMA_DRIVE_C", driveC.c_str(), 1);
        ::setenv("ORVALIMA_DRIVE_D", (driveD + "//").c_str(), 1);
        ::setenv("ORVALIMA_UNC_ROOT", shares.c_str(), 1);
        for (char letter = 'E'; letter <= 'Z'; ++letter)
            ::unsetenv((std::string("ORVALIMA_DRIVE_") + letter).c_str());
    }

    ~Tree() {
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
};

const Tree& tree() {
    static const Tree made;
    return made;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Letters of code page 1252 in small letters, from the code page's table of capitals.
char lowerCp1252(char c) {
    const auto byte = static_cast<unsigned char>(c);
    static const std::string_view kCapitals =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8A\x8C\x8E\x9F"
        "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
        "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD8\xD9\xDA\xDB\xDC\xDD\xDE";
    static const std::string_view kSmall =
        "abcdefghijklmnopqrstuvwxyz\x9A\x9C\x9E\xFF"
        "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
        "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF8\xF9\xFA\xFB\xFC\xFD\xFE";
    const std::size_t at = kCapitals.find(static_cast<char>(byte));
    return at == std::string_view::npos ? c : kSmall[at];
}

bool equalBy(std::string_view a, std::string_view b, char (*lower)(char)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [lower](char x, char y) { return lower(x) == lower(y); });
}

// A name found on disk is the written one: byte for byte up to a..z, or read as code page 1252 (a
// UTF-8 name converted) up to the letters of code page 1252; a missing one is its UTF-8 form, which
// reads back as the written name.
bool isTheWrittenName(const std::string& found, const std::string& written) {
    if (equalBy(found, written, lowerAscii)) return true;
    const std::optional<std::string> text =
        platform::isUtf8(found) ? platform::utf8ToCp1252Exactly(found) : std::optional<std::string>(found);
    return text && equalBy(*text, written, lowerCp1252);
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The names of a text between separators, as written.
std::vector<std::string> writtenNames(std::string_view text) {
    std::vector<std::string> names;
    std::string name;
    for (const char c : text) {
        if (!isSeparator(c)) {
            name.push_back(c);
        } else if (!name.empty()) {
            names.push_back(name);
            name.clear();
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// True when `path`, with "." and ".." resolved as written, is `root` or lies below it.
bool liesWithin(const std::string& path, const std::string& root) {
    const fs::path normal = fs::path(path).lexically_normal();
    const fs::path top = fs::path(withoutTrailingSlashes(root)).lexically_normal();
    return std::mismatch(top.begin(), top.end(), normal.begin(), normal.end()).first == top.end();
}

enum class TextKind { Drive, Share, Native, Relative };

TextKind kindOf(std::string_view text) {
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) return TextKind::Share;
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return TextKind::Drive;
    }
    return !text.empty() && isSeparator(text[0]) ? TextKind::Native : TextKind::Relative;
}

// The folder a drive or share text must stay under: the drive's root, or the share's own folder
// when the text names a host and a share; empty when the text names nothing at all.
std::string placeOf(std::string_view text, const std::string& driveRoot, const std::string& sharesRoot) {
    if (kindOf(text) == TextKind::Drive) return driveRoot;
    const std::vector<std::string> names = writtenNames(text);
    std::string place = sharesRoot;
    for (std::size_t i = 0; i < 2 && i < names.size(); ++i) {
        if (names[i] == "." || names[i] == "..") return {};
        place += "/" + names[i];
    }
    return place;
}

void checkTranslation(std::string_view text, const platform::PathRoots& roots) {
    const platform::TranslatedPath path = platform::translateWindowsPath(text, roots);
    const std::string native = platform::joinedPath(path);
    for (const std::string& name : path.names) {
        FUZZ_CHECK(!name.empty() && name.find_first_of(std::string("\\/\0", 3)) == std::string::npos,
                   "names are whole names without separators or NUL");
    }
    FUZZ_CHECK(!path.trailingSeparator || !path.names.empty(), "a trailing separator follows a name");
    if (text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(native == "/dev/null/NUL", "a text holding a NUL byte names nothing");
        return;
    }
    const TextKind kind = kindOf(text);
    if (kind == TextKind::Native || kind == TextKind::Relative) {
        FUZZ_CHECK(path.names == writtenNames(text), "a native or relative text keeps its names as written");
        FUZZ_CHECK(path.root == (kind == TextKind::Native ? "/" : ""), "a native text is absolute");
        return;
    }
    std::string mapped;
    if (kind == TextKind::Drive) {
        mapped = roots.drives[static_cast<std::size_t>((text[0] & ~0x20) - 'A')];
    } else {
        mapped = roots.shares;
    }
    const std::string place = placeOf(text, withoutTrailingSlashes(mapped), withoutTrailingSlashes(mapped));
    if (mapped.empty() || place.empty()) {
        FUZZ_CHECK(native.starts_with("/dev/null/"), "an unmapped drive or share names nothing");
        return;
    }
    FUZZ_CHECK(path.root == withoutTrailingSlashes(mapped), "a drive or share text starts at its root");
    for (const std::string& name : path.names) FUZZ_CHECK(name != "." && name != "..", "dots are resolved");
    FUZZ_CHECK(liesWithin(native, place), "a drive or share text stays under its drive or share");
}

void checkNativePath(std::string_view text) {
    const Tree& t = tree();
    const std::string native = platform::nativePath(text);
    if (text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(native == "/dev/null/NUL", "a text holding a NUL byte names no file");
        return;
    }
    const char letter = static_cast<char>(text[0] & ~0x20);
    const std::string driveRoot = letter == 'C' ? t.driveC : letter == 'D' ? t.driveD : "";
    const std::string place = placeOf(text, driveRoot, t.shares);
    if (place.empty()) {
        FUZZ_CHECK(native.starts_with("/dev/null/"), "an unmapped drive or share names no file");
        return;
    }
    // The names found on disk may differ in letter case from those written: compare the folders
    // that exist by what they are.
    FUZZ_CHECK(liesWithin(native, driveRoot.empty() ? t.shares : driveRoot),
               "a drive or share text stays under its root on disk too");
    if (kindOf(text) == TextKind::Share && writtenNames(text).size() >= 2) {
        const std::vector<std::string> names = writtenNames(text);
        const fs::path below = fs::path(native).lexically_normal().lexically_relative(t.shares);
        auto part = below.begin();
        for (std::size_t i = 0; i < 2; ++i, ++part) {
            FUZZ_CHECK(part != below.end(), "the host and the share stay in the path");
            FUZZ_CHECK(isTheWrittenName(part->string(), names[i]),
                       "the host and the share are those written, up to letter case and encoding");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const std::string_view text = fuzzing::bytesOf(data + 1, size - 1);

    const std::string slashes = (choice & 4) != 0 ? "//" : "";
    platform::PathRoots roots;
    roots.drives['C' - 'A'] = (choice & 1) != 0 ? "/" : "/srv/drive-c" + slashes;
    roots.drives['D' - 'A'] = "/srv/drive-d" + slashes;
    roots.drives['Z' - 'A'] = "/" + slashes;
    if ((choice & 2) != 0) roots.shares = "/srv/unc" + slashes;
    checkTranslation(text, roots);

    const TextKind kind = kindOf(text);
    if (kind == TextKind::Drive || kind == TextKind::Share || text.find('\0') != std::string_view::npos) {
        checkNativePath(text);
    }
    return 0;
}
