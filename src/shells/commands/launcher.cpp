#include "shells/commands/launcher.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "session/session.h"

namespace shells {
namespace {

// The launch buffer holds 2000 characters and a terminating zero. The shell never builds a longer
// command line (ExeDir of at most 260 characters, a module file, " USUARIO " and a name of at most
// 30); a longer one is cut at 2000 characters as the buffer cuts it, and a zero character inside
// the text ends it there.
constexpr std::size_t kLaunchBufferSize = 2000;

std::string_view throughLaunchBuffer(std::string_view commandLine) {
    commandLine = commandLine.substr(0, kLaunchBufferSize);
    const std::size_t zero = commandLine.find('\0');
    if (zero != std::string_view::npos) commandLine = commandLine.substr(0, zero);
    return commandLine;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits on runs of blanks; no character has any other meaning (no quoting, no escapes): a name
// holding quotes, semicolons or "$(...)" reaches the module as the plain words it is made of.
std::vector<std::string> splitOnBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        std::size_t end = pos;
        while (end < text.size() && !isBlank(text[end])) ++end;
        if (end > pos) words.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

std::string_view startedFileOf(const CommandRow& row) {
    return row.startedFile.empty() ? row.moduleFile : row.startedFile;
}

std::string_view messageFileOf(const CommandRow& row) {
    return row.messageName.empty() ? row.moduleFile : row.messageName;
}

bool asksPasswordAtStart() {
    return config::AppConfig.AskPasswordAtStart == "SIM";
}

// The line written to standard error when `program` is a Windows program file and its Wine loader
// is not there: it names both, on one line ended by a newline.
std::string missingLoaderLine(std::string_view program, std::string_view loader) {
    std::string line = "ORVALIMA: \"" + std::string(program) +
                       "\" not started: a Windows program, and its loader \"" + std::string(loader) +
                       "\" was not found (install Wine, or name the loader in ORVALIMA_WINE)";
    // One line whatever the names hold.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = '?';
    }
    return line + "\n";
}

}  // namespace

ModuleStart splitCommandLine(std::string_view commandLine, std::string_view exeDir) {
    const std::string_view line = throughLaunchBuffer(commandLine);
    // ExeDir may hold blanks, so it is taken off before the line is split.
    const bool inExeDir = !exeDir.empty() && line.substr(0, exeDir.size()) == exeDir;
    std::vector<std::string> words = splitOnBlanks(inExeDir ? line.substr(exeDir.size()) : line);
    ModuleStart start;
    if (words.empty()) return start;
    start.program = inExeDir ? std::string(exeDir) + words.front() : words.front();
    start.arguments.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    return start;
}

void RunModule(const std::string& commandLine) {
    const ModuleStart start = splitCommandLine(commandLine, config::ExeDir);
    if (start.program.empty()) return;
    // The module file is found in its folder without regard to letter case. Whatever the system
    // answers is not looked at: a start that fails, fails silently. Only a Windows module whose
    // Wine loader is missing leaves a line on standard error, for the technician.
    const std::string program = platform::nativePath(start.program);
    const platform::ProgramStart result = platform::startProgram(program, start.arguments);
    if (result.status == platform::ProgramStart::Status::LoaderMissing) {
        const std::string line = missingLoaderLine(program, result.loader);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

std::string testedModulePath(const CommandRow& row, std::string_view exeDir) {
    return std::string(exeDir) + std::string(row.moduleFile);
}

std::string startedModulePath(const CommandRow& row, std::string_view exeDir) {
    return std::string(exeDir) + std::string(startedFileOf(row));
}

void launchModule(const CommandRow& row, const ShowMessageFn& showMessage) {
    if (row.action != Action::Launch) return;
    const std::string& exeDir = config::ExeDir;
    const std::string& userName = session::Session.UserName;

    switch (row.kind) {
        case LaunchKind::A:
            break;
        case LaunchKind::B:
            // The identification gate comes before the file test.
            if (userName.empty() && asksPasswordAtStart()) {
                showMessage(identificationGateMessage());
                return;
            }
            break;
        case LaunchKind::None:
            return;
    }

    if (!platform::fileExists(testedModulePath(row, exeDir))) {
        showMessage(notFoundMessage(messageFileOf(row), row.variant));
        return;
    }

    std::string commandLine = startedModulePath(row, exeDir);
    if (row.kind == LaunchKind::B && asksPasswordAtStart()) {
        commandLine += " USUARIO " + userName;
    } else {
        commandLine += row.argumentText;
    }
    RunModule(commandLine);
}

std::string identificationGateMessage() {
    return platform::utf8ToCp1252("Favor identificar-se antes de continuar.");
}

std::string notFoundMessage(std::string_view messageFileName, MessageVariant variant) {
    // The file names of the tables are plain ASCII, the same in UTF-8 and code page 1252.
    std::string text = "Atenção: \"" + std::string(messageFileName) + "\" não encontrado";
    text += variant == MessageVariant::Short ? "." : ", favor entrar em contato com a QOR Sistemas";
    return platform::utf8ToCp1252(text);
}

}  // namespace shells
