#include "process/module_termination.h"

#include <optional>

namespace process {
namespace {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whole-text comparison after upper-casing a..z on both sides, without building upper-cased copies:
// the walk compares every process of the machine.
bool sameUpperCased(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (upperAscii(left[i]) != upperAscii(right[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view fileNamePart(std::string_view programFile) {
    const std::size_t separator = programFile.find_last_of("\\/:");
    return separator == std::string_view::npos ? programFile : programFile.substr(separator + 1);
}

bool isModuleProcess(std::string_view programFile, std::string_view name) {
    // The file-name part and the whole are read on their own: a UTF-8 file name in a folder named
    // with code page 1252 bytes is still its name.
    const std::optional<std::string> part = platform::programFileText(fileNamePart(programFile));
    if (part && sameUpperCased(*part, name)) return true;
    const std::optional<std::string> whole = platform::programFileText(programFile);
    return whole && sameUpperCased(*whole, name);
}

int TerminateModuleProcesses(const std::string& name, platform::ProcessTable& processes) {
    if (name.empty()) return 0;
    const std::uint32_t own = processes.ownProcessId();
    std::optional<platform::ProcessEntry> ownEntry;
    int outcome = 0;
    for (const platform::ProcessEntry& entry : processes.snapshot()) {
        if (!isModuleProcess(entry.programFile, name)) continue;
        // Ending the calling process first would leave the other matches running.
        if (entry.processId == own) {
            ownEntry = entry;
            continue;
        }
        outcome = processes.terminate(entry) ? 1 : 0;
    }
    if (ownEntry) outcome = processes.terminate(*ownEntry) ? 1 : 0;
    return outcome;
}

int TerminateModuleProcesses(const std::string& name) {
    return TerminateModuleProcesses(name, platform::systemProcesses());
}

}  // namespace process
