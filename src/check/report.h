// The installation check's report: one line per check, its verdict first, and for a failure what
// the technician does about it. Texts are UTF-8 (configuration values are converted when added).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace check {

enum class Verdict { Passed, Warning, Failed };

struct CheckLine {
    Verdict verdict = Verdict::Passed;
    std::string subject;  // what was checked: "ORVALIMA.INI line ends", "backup folder"...
    std::string detail;   // what was found, with the Windows path and the path it maps to
    std::string remedy;   // what to do: a command or a setting (failures; warnings may have one too)
};

// "[ok]  ", "[warn]", "[FAIL]".
const char* verdictMark(Verdict verdict);

// The line as printed: the mark, the subject, the detail, and the remedy on a line of its own.
std::string formatLine(const CheckLine& line);

class Report {
  public:
    // Writes each line as soon as it is added, so that a check that takes its time shows where.
    explicit Report(std::FILE* out) : out_(out) {}

    void add(CheckLine line);
    void passed(std::string subject, std::string detail);
    void warning(std::string subject, std::string detail, std::string remedy = {});
    void failed(std::string subject, std::string detail, std::string remedy);

    const std::vector<CheckLine>& lines() const { return lines_; }
    bool anyFailed() const;
    // "12 passed, 1 warning, 0 failed".
    std::string summary() const;

  private:
    std::FILE* out_;
    std::vector<CheckLine> lines_;
};

}  // namespace check
