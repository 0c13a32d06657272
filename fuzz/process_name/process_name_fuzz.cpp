// The matching of module processes by program file name, against a matching of its own and through
// TerminateModuleProcesses over a process table made of the input.
//
// Input: the first line is the module name typed by the user; every further line is the program
// file of one process, in snapshot order. Process i (from 0) has the identifier 100 + i; the
// calling process is the one at index (name length) modulo (lines + 1), none when that is past the
// last line. Terminating a
// process with an even identifier succeeds, with an odd one it is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/process_snapshot.h"
#include "process/module_termination.h"

namespace {

std::string upperCasedLetters(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if ('a' <= c && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return result;
}

// The text after the last "\", "/" or ":", walking back from the end.
std::string_view afterLastSeparator(std::string_view programFile) {
    std::size_t start = programFile.size();
    while (start > 0) {
        const char c = programFile[start - 1];
        if (c == '\\' || c == '/' || c == ':') break;
        --start;
    }
    return programFile.substr(start);
}

bool expectedMatch(std::string_view programFile, std::string_view name) {
    const std::string wanted = upperCasedLetters(name);
    return upperCasedLetters(afterLastSeparator(programFile)) == wanted ||
           upperCasedLetters(programFile) == wanted;
}

class RecordingTable : public platform::ProcessTable {
  public:
    RecordingTable(std::vector<platform::ProcessEntry> entries, std::uint32_t own)
        : entries_(std::move(entries)), own_(own) {}

    std::vector<platform::ProcessEntry> snapshot() override { return entries_; }

    bool terminate(const platform::ProcessEntry& entry) override {
        terminated.push_back(entry);
        return entry.processId % 2 == 0;
    }

    std::uint32_t ownProcessId() const override { return own_; }

    std::vector<platform::ProcessEntry> terminated;

  private:
    std::vector<platform::ProcessEntry> entries_;
    std::uint32_t own_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzzing::bytesOf(data, size);
    const std::string name(fuzzing::takeLine(input));
    std::vector<platform::ProcessEntry> entries;
    while (!input.empty()) {
        const auto id = static_cast<std::uint32_t>(100 + entries.size());
        entries.push_back({id, std::string(fuzzing::takeLine(input))});
    }
    const auto own = static_cast<std::uint32_t>(100 + name.size() % (entries.size() + 1));

    for (const platform::ProcessEntry& entry : entries) {
        FUZZ_CHECK(process::fileNamePart(entry.programFile) == afterLastSeparator(entry.programFile),
                   "the file-name part is the text after the last separator");
        FUZZ_CHECK(
            process::isModuleProcess(entry.programFile, name) == expectedMatch(entry.programFile, name),
            "a program file matches a name exactly when its file-name part or the whole text "
            "equals the name with a..z upper-cased");
    }

    // Every match is ended once, in snapshot order, the calling process last; no other is touched.
    std::vector<platform::ProcessEntry> expected;
    const platform::ProcessEntry* ownMatch = nullptr;
    for (const platform::ProcessEntry& entry : entries) {
        if (name.empty() || !expectedMatch(entry.programFile, name)) continue;
        if (entry.processId == own) {
            ownMatch = &entry;
        } else {
            expected.push_back(entry);
        }
    }
    if (ownMatch != nullptr) expected.push_back(*ownMatch);

    RecordingTable table(entries, own);
    const int outcome = process::TerminateModuleProcesses(name, table);
    FUZZ_CHECK(table.terminated == expected, "exactly the matching processes are ended, the own one last");
    const int lastOutcome = expected.empty() ? 0 : (expected.back().processId % 2 == 0 ? 1 : 0);
    FUZZ_CHECK((outcome != 0) == (lastOutcome != 0), "the outcome is that of the last termination");
    return 0;
}
