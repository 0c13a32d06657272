// The matching of module processes by program file name, against a matching of its own and through
// TerminateModuleProcesses over a process table made of the input.
//
// Program files are read as code page 1252 texts: a UTF-8 one converted (by the C library's iconv
// here), one holding a character code page 1252 has not matching nothing, any other taken as bytes.
//
// Input: the first line is the module name typed by the user; every further line is the program
// file of one process, in snapshot order. Process i (from 0) has the identifier 100 + i; the
// calling process is the one at index (name length) modulo (lines + 1), none when that is past the
// last line. Terminating a
// process with an even identifier succeeds, with an odd one it is refused.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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

// Converts with iconv; nothing when the text is not valid in `from` or not representable in `to`.
std::optional<std::string> converted(std::string_view text, const char* from, const char* to) {
    const iconv_t cd = ::iconv_open(to, from);
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1), "iconv knows the character sets");
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The program file as a code page 1252 text. iconv leaves out the five bytes code page 1252 does not
// define; they stand for the C1 controls of the same value.
std::optional<std::string> asCp1252(std::string_view programFile) {
    const std::optional<std::string> wide = converted(programFile, "UTF-8", "UTF-32LE");
    if (!wide) return std::string(programFile);
    std::string text;
    for (std::size_t i = 0; i + 4 <= wide->size(); i += 4) {
        std::uint32_t cp = 0;
        std::memcpy(&cp, wide->data() + i, 4);
        if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) {
            text.push_back(static_cast<char>(cp));
            continue;
        }
        const std::optional<std::string> byte = converted(wide->substr(i, 4), "UTF-32LE", "CP1252");
        if (!byte) return std::nullopt;
        text += *byte;
    }
    return text;
}

bool sameUpperCased(const std::optional<std::string>& programFile, const std::string& wanted) {
    return programFile && upperCasedLetters(*programFile) == wanted;
}

bool expectedMatch(std::string_view programFile, std::string_view name) {
    const std::string wanted = upperCasedLetters(name);
    return sameUpperCased(asCp1252(afterLastSeparator(programFile)), wanted) ||
           sameUpperCased(asCp1252(programFile), wanted);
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
