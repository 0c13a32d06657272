/*
 * Formats and collects check results. Each add prints the formatted line at once when an output
 * stream was given, then stores the line so that anyFailed and summary can be computed at the end.
 */
#include "check/report.h"

#include <algorithm>
#include <utility>

namespace check {

const char* verdictMark(Verdict verdict) {
    switch (verdict) {
        case Verdict::Passed:
            return "[ok]  ";
        case Verdict::Warning:
            return "[warn]";
        case Verdict::Failed:
            return "[FAIL]";
    }
    // Reached only for a value outside the enum; it is padded to the same six characters as the
    // other marks.
    return "[?]   ";
}

std::string formatLine(const CheckLine& line) {
    std::string text = std::string(verdictMark(line.verdict)) + " " + line.subject;
    if (!line.detail.empty()) text += ": " + line.detail;
    // One line per check whatever a value or a server's text holds.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    text += '\n';
    if (!line.remedy.empty()) {
        std::string remedy = line.remedy;
        std::replace(remedy.begin(), remedy.end(), '\n', ' ');
        // Seven spaces line the fix up under the subject, past the six-character mark and its
        // space.
        text += "       fix: " + remedy + "\n";
    }
    return text;
}

void Report::add(CheckLine line) {
    if (out_ != nullptr) {
        const std::string text = formatLine(line);
        std::fwrite(text.data(), 1, text.size(), out_);
        std::fflush(out_);
    }
    lines_.push_back(std::move(line));
}

void Report::passed(std::string subject, std::string detail) {
    add({Verdict::Passed, std::move(subject), std::move(detail), {}});
}

void Report::warning(std::string subject, std::string detail, std::string remedy) {
    add({Verdict::Warning, std::move(subject), std::move(detail), std::move(remedy)});
}

void Report::failed(std::string subject, std::string detail, std::string remedy) {
    add({Verdict::Failed, std::move(subject), std::move(detail), std::move(remedy)});
}

bool Report::anyFailed() const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [](const CheckLine& line) { return line.verdict == Verdict::Failed; });
}

std::string Report::summary() const {
    std::size_t counts[3] = {0, 0, 0};
    // The count is indexed by the enum's value, so Passed, Warning and Failed must stay 0, 1 and 2
    // in that order. Two passes and one failure give "2 passed, 0 warnings, 1 failed".
    for (const CheckLine& line : lines_) ++counts[static_cast<int>(line.verdict)];
    return std::to_string(counts[0]) + " passed, " + std::to_string(counts[1]) +
           (counts[1] == 1 ? " warning, " : " warnings, ") + std::to_string(counts[2]) + " failed";
}

}  // namespace check
