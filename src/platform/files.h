// File-system services. The system names files with Windows path texts
// ("c:\orvalima\Imagem1.bmp", "\\host\share\dados\X.BD", ExeDir + "Interfac\LOGON.LLF");
// nativePath() turns such a text into a path of this machine, at the file-system boundary.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

// Turns a Windows path text into a native path:
//  - the text is read by translateWindowsPath() (windows_path.h) with the roots of this process:
//    drive "X:" lives under the folder named by ORVALIMA_DRIVE_X (drive C defaults to "/"; another
//    drive without its variable, unset or empty, is not mapped), "\\host\share\rest" under
//    ORVALIMA_UNC_ROOT (default "/mnt") as <root>/host/share/rest;
//  - ".." in a drive or share text never climbs above the root of that drive or share; in a relative
//    text or a native absolute one (a text that starts with one separator, as ExeDir) "." and ".."
//    are kept as written;
//  - a text holding a NUL byte, an unmapped drive and a host or share named "." or ".." name nothing:
//    the path lies under /dev/null, where nothing can be found or created, not even by root;
//  - the text is code page 1252 and the file names of this machine are UTF-8: every folder and
//    file name is looked for byte for byte as written first (an installation whose names were made
//    with the code page 1252 bytes keeps working), then in UTF-8, then without regard to letter
//    case; names that do not exist are given in UTF-8;
//  - a separator at the end is kept.
// A written name that is well-formed UTF-8 already (plain ASCII, or a native name such as the program
// folder's, which programFolder() gives as it is on disk) is taken as it is, not converted again.
// Letter case: a name on disk matches when it equals the written one with A..Z and a..z matched
// across case byte for byte, or when, read as code page 1252 (a UTF-8 name converted, one that is
// not UTF-8 taken as code page 1252 bytes), it equals the written one with the letters of code page
// 1252 matched across case as Windows file names are (A..Z, the accented letters such as "Ó" and
// "ó", "Š", "Œ", "Ž", "Ÿ"). When several names match, the smallest in byte order wins.
std::string nativePath(std::string_view windowsPath);

// True when the path names an existing file (not a folder).
bool fileExists(std::string_view windowsPath);

// True when the path names an existing folder.
bool folderExists(std::string_view windowsPath);

// Creates one folder (its parent must exist). False when it exists already or cannot be made.
bool createFolder(std::string_view windowsPath);

// A whole file read into memory. A file longer than `maxBytes` is not read: status Failed, with
// the system's text for a file too large (EFBIG).
enum class FileReadStatus {
    Read,     // `bytes` holds the file
    Missing,  // no file or folder of that name (or a folder on the way does not exist)
    Failed,   // it exists but could not be opened or read (a folder, no rights, too long); see errorText
};
struct FileContents {
    FileReadStatus status = FileReadStatus::Missing;
    std::string bytes;
    std::string errorText;  // the system's description of the failure, when status is Failed
};
FileContents readWholeFile(std::string_view windowsPath,
                           std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// What a change to the file system came to.
struct FileChange {
    bool done = false;
    std::string errorText;  // the system's description of the failure, when not done
};

// Creates the file empty, or truncates it to zero length when it exists, and closes it at once.
// Fails when a folder on the way is missing, the name is a folder, or the file may not be written.
FileChange createEmptyFile(std::string_view windowsPath);

// Deletes one file (never a folder). Not done when there is no such file or it cannot be deleted.
FileChange deleteFile(std::string_view windowsPath);

// The folder of the running program, as a full native path ending with "/".
// Tests that run shells from a prepared installation folder replace it with overrideProgramFolder();
// the folder given gets a trailing "/" when it has none, and an empty text brings back the real one.
std::string programFolder();
void overrideProgramFolder(std::string folder);

}  // namespace platform
