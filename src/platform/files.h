// File-system services. The system names files with Windows path texts
// ("c:\orvalima\Imagem1.bmp", "\\host\share\dados\X.BD", ExeDir + "Interfac\LOGON.LLF");
// nativePath() turns such a text into a path of this machine, at the file-system boundary.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Turns a Windows path text into a native path:
//  - "\" and "/" both separate folders;
//  - "X:\rest" lives under the folder named by ORVALIMA_DRIVE_X (drive C defaults to "/");
//  - "\\host\share\rest" lives under ORVALIMA_UNC_ROOT (default "/mnt") as <root>/host/share/rest;
//  - every folder and file name that exists is matched without regard to letter case
//    (an exact match first, then the case-insensitive one); names that do not exist stay as written;
//  - a relative text stays relative to the current directory.
std::string nativePath(std::string_view windowsPath);

// True when the path names an existing file (not a folder).
bool fileExists(std::string_view windowsPath);

// True when the path names an existing folder.
bool folderExists(std::string_view windowsPath);

// Creates one folder (its parent must exist). False when it exists already or cannot be made.
bool createFolder(std::string_view windowsPath);

// The folder of the running program, as a full native path ending with "/".
// Tests that run shells from a prepared installation folder replace it with overrideProgramFolder().
std::string programFolder();
void overrideProgramFolder(std::string folder);

}  // namespace platform
