// The reading of a Windows path text ("c:\orvalima\Imagem1.bmp", "\\host\share\dados\X.BD",
// "Interfac\LOGON.LLF") into the native folder it starts from and the names below it. It touches
// neither the file system nor the environment: nativePath() (files.h) feeds it the mapped roots
// and then matches the names on disk, in UTF-8 and without regard to letter case.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The native folders that drives and network shares are mapped to.
struct PathRoots {
    std::array<std::string, 26> drives;  // drive A..Z; empty: the drive is not mapped
    std::string shares;                  // \\host\share lives at <shares>/host/share; empty: not mapped
};

// A path text read into its parts.
struct TranslatedPath {
    std::string root;  // a native folder without trailing "/" ("/" stays "/"); "" when relative
    // Folder and file names below root, in order, none of them empty: the bytes of the text as
    // written (code page 1252); nativePath() gives them their UTF-8 names on disk.
    std::vector<std::string> names;
    bool trailingSeparator = false;  // the text ended with a separator after a name
};

// Folder of the texts that name no file: nothing below /dev/null can be found or created, not even
// by root. An unmapped drive X lies under <kNoFileFolder>/X:, and the other texts that name nothing
// are <kNoFileFolder>/NUL.
inline constexpr std::string_view kNoFileFolder = "/dev/null";

// Reads a Windows path text:
//  - "\" and "/" both separate names; empty names (doubled separators) are dropped;
//  - "X:rest" and "X:\rest" lie under drives[X];
//  - "\\host\share\rest" lies under <shares>/host/share;
//  - in drive and share texts "." is dropped and ".." takes back the name before it, but never
//    climbs above the root of the drive or the share ("C:..\..\x" is "C:\x", "\\h\s\..\x" is
//    "\\h\s\x"), as on Windows; a host or share named "." or ".." names nothing;
//  - a text that starts with one separator is a native absolute path (ExeDir is one) and a text
//    with neither drive nor separator at its start is relative to the current directory: both keep
//    "." and ".." as written for the system to resolve, so ".." in a relative text may lead out of
//    the current directory, as it does on Windows;
//  - a text that holds a NUL byte names nothing (a system call would see only the part before it);
//  - an unmapped drive or share names nothing (under kNoFileFolder).
TranslatedPath translateWindowsPath(std::string_view text, const PathRoots& roots);

// The root and the names joined with "/", with the trailing separator when there is one.
std::string joinedPath(const TranslatedPath& path);

}  // namespace platform
