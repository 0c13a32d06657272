// Starting programs. No shell is ever involved: the program path and its arguments are handed
// to the operating system as they are.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at the native path with the given arguments (argv[0] is the path itself).
// The new process inherits the working directory and the environment. The start is detached:
// the caller never waits for it and no zombie is left behind. Returns false when the operating
// system refused the start (missing file, not a program, no rights), and without asking it when the
// path or an argument holds a NUL byte, which the system would take as the end of that text.
bool startDetached(const std::string& programPath, const std::vector<std::string>& arguments);

// The same with the environment given as "NAME=value" entries instead of the caller's own.
bool startDetached(const std::string& programPath, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment);

// True when the file at the native path begins with the two bytes "MZ", the mark of a Windows
// program file. Such a file runs on this machine through the Wine loader.
bool isWindowsProgram(const std::string& nativePath);

// The Wine loader: the program named by ORVALIMA_WINE when that variable is set and not empty,
// else "wine". A name without "/" is looked up in the folders of PATH, as a command name is;
// a name with "/" is taken as the path it is.
struct WineLoader {
    std::string wanted;  // what was looked for: the value of ORVALIMA_WINE, or "wine"
    std::string path;    // the executable file found; empty when there is none
};
WineLoader findWineLoader();

// The environment the Wine loader runs in, made from the caller's. Wine turns the argument vector
// into a Windows command line through the character set of the locale its environment selects, so
// the module's arguments (handed over in UTF-8) arrive unchanged only when that locale is a UTF-8
// one. An environment whose locale is such is returned as it is. Otherwise LC_ALL is taken away,
// every locale category the C library knows is named in its own LC_ variable (its value as the
// environment selected it, or "C" when that locale is not installed), and LC_CTYPE names the UTF-8
// form of the selected locale when installed, else "C.UTF-8".
std::vector<std::string> wineEnvironment(const std::vector<std::string>& environment);

// The caller's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// How the start of a module program went.
struct ProgramStart {
    enum class Status {
        Started,        // the operating system accepted the start
        Refused,        // missing file, not a program, no rights
        LoaderMissing,  // a Windows program file, and the Wine loader is not there
    };
    Status status = Status::Refused;
    std::string loader;  // the Wine loader looked for (WineLoader::wanted), for a Windows program
};

// Starts a module program, detached as startDetached() does. The arguments are code page 1252
// texts. A Windows program file starts through the Wine loader, whose arguments are the program's
// path followed by the module's arguments in UTF-8, in the environment of wineEnvironment(): the
// module's Windows command line then holds exactly these words in its own code page. Any other
// file starts directly with the arguments' bytes unchanged.
ProgramStart startProgram(const std::string& programPath, const std::vector<std::string>& arguments);

}  // namespace platform
