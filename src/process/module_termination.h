// Termination of module processes: a module program of the suite that hangs is ended from the
// pharmacy shell by its program file name, without the operating system's task tools.
#pragma once

#include <string>
#include <string_view>

#include "platform/process_snapshot.h"

namespace process {

// The file-name part of a program file: the text after the last "\", "/" or ":", the whole text
// when there is none.
std::string_view fileNamePart(std::string_view programFile);

// True when the program file is the module `name`: its file-name part equals the name, or else the
// whole program file does. The name is a code page 1252 text and the program file is read as one by
// platform::programFileText() (a UTF-8 name converted; a name that code page 1252 cannot hold matches
// nothing). Only a..z are upper-cased for the comparison; whole texts are compared, with no trimming
// and no wildcard.
bool isModuleProcess(std::string_view programFile, std::string_view name);

// Ends, at once and without asking or telling anyone, every process of the machine whose program
// file is the module `name` (a code page 1252 text such as "Orders.exe", or a full path). Processes
// that may not be ended (another user's) are passed over. When the calling process matches too it
// is ended last, after every other match. Returns the outcome of the last termination attempted:
// non-zero when it ended its process, 0 when it did not or when no process matched. An empty name
// matches nothing.
int TerminateModuleProcesses(const std::string& name, platform::ProcessTable& processes);
int TerminateModuleProcesses(const std::string& name);

}  // namespace process
