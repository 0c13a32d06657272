// The module launcher: RunModule and the launch kinds A and B of a command row.
// Kind C rows are resolved by the caller (the shell), which runs the target row instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shells/commands/command_table.h"

namespace shells {

// Shows one modal message (code page 1252 text) titled "ORVALIMA" with one OK button.
using ShowMessageFn = std::function<void(const std::string& text)>;

// Starts the program named by a command line (code page 1252) and returns at once. The program
// is ExeDir + the module file, found without regard to letter case; the arguments are the rest
// of the line split on blanks. A Windows program file (first bytes "MZ") starts through the Wine
// loader with the same words. Nothing is shown: a start that fails, fails silently; only a missing
// Wine loader is named on standard error.
void RunModule(const std::string& commandLine);

// A command line taken apart as RunModule does: the text passes through the 2000-character launch
// buffer (cut there, and at a zero character); when it begins with `exeDir` the word after it is
// the module file and `program` is exeDir + that word; otherwise the first word is the program. The
// remaining text, split on runs of blanks, gives the arguments. Nothing is quoted or escaped.
struct ModuleStart {
    std::string program;  // path text, before it is resolved to a native path
    std::vector<std::string> arguments;
};
ModuleStart splitCommandLine(std::string_view commandLine, std::string_view exeDir);

// The module file a launch of `row` tests for (the not-found message when it is not there) and the
// program text it then starts, as Windows path texts in `exeDir`; the file is found on disk without
// regard to letter case.
std::string testedModulePath(const CommandRow& row, std::string_view exeDir);
std::string startedModulePath(const CommandRow& row, std::string_view exeDir);

// Runs the launch of a row whose action is Action::Launch (kind A or B), reading ExeDir,
// AppConfig.AskPasswordAtStart and Session.UserName: the identification gate, the file test,
// the not-found message, the start.
void launchModule(const CommandRow& row, const ShowMessageFn& showMessage);

// Message texts, code page 1252.
std::string identificationGateMessage();
std::string notFoundMessage(std::string_view messageFileName, MessageVariant variant);

}  // namespace shells
