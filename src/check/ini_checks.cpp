/*
 * Checks the bytes of ORVALIMA.INI in seven passes over one shared split into lines. Each pass
 * appends its verdict lines to one output vector, in this order: line ends, code page, columns,
 * labels, repeated labels, value widths, then a trial of the shell's own reading. From the column
 * pass on, a line's label is looked up by exact match of its first kLabelWidth bytes against the
 * reader's label list. The label pass falls back to the edit distance to the nearest known label
 * to tell a misspelt label from a foreign line. The Line views point into the caller's bytes,
 * which must stay alive for the whole call.
 */
#include "check/ini_checks.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "platform/text.h"

namespace check {
namespace {

// One line of the file as a view into the caller's bytes. Numbers count from 1 in file order, and
// end records how the line was terminated so the line-end check can report lines that end with LF
// alone.
struct Line {
    std::size_t number = 0;  // from 1
    std::string_view text;   // without its line end
    // None is used only for a last line with no LF after it, and neither line-end finding reports
    // such a line.
    enum class End { CrLf, LfAlone, None } end = End::None;
};

// The lines as the reader splits them: at LF, a CR right before the LF belonging to the line end.
std::vector<Line> splitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    // Empty input gives no lines, and a final LF ends the last line without adding an empty one.
    // Example: "A\r\nB\n" gives two lines, 1 as CrLf and 2 as LfAlone. A CR that does not sit
    // right before an LF stays inside the text, which is how the line-end check finds lone CRs.
    while (pos < bytes.size()) {
        const std::size_t newline = bytes.find('\n', pos);
        Line line;
        line.number = lines.size() + 1;
        if (newline == std::string_view::npos) {
            line.text = bytes.substr(pos);
            pos = bytes.size();
        } else {
            std::size_t end = newline;
            line.end = Line::End::LfAlone;
            // The end > pos test keeps an empty line from looking back into the previous line's
            // bytes. Only the one CR right before the LF is taken, so "x\r\r\n" keeps one CR in
            // its text.
            if (end > pos && bytes[end - 1] == '\r') {
                --end;
                line.end = Line::End::CrLf;
            }
            line.text = bytes.substr(pos, end - pos);
            pos = newline + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

// Also true for empty text. CR counts as blank because a lone CR may be left inside a line's text.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Exact, case-sensitive match of the label part against each label the reader knows, in list
// order. Returns null when none matches, and callers then treat the line as naming no setting.
const config::ConfigurationLabel* knownLabel(std::string_view labelPart) {
    for (const config::ConfigurationLabel& known : config::configurationLabels()) {
        if (known.label == labelPart) return &known;
    }
    return nullptr;
}

// The label a line names: its first 48 columns.
std::string_view labelPartOf(std::string_view text) {
    // substr clips at the text's end, so a shorter line yields its whole text. Callers that need a
    // full label test the length first.
    return text.substr(0, config::kLabelWidth);
}

// What a line holding no known label was meant to be named: the text up to its first ":" (where the
// label ends when a dot too many or too few moved it), else its first 48 columns, trailing blanks off.
std::string_view writtenLabel(std::string_view text) {
    // The colon counts only before index kLabelWidth + 8, so a colon further into a value is not
    // taken as the label's end, and the colon itself is kept. Example: a label with one dot too
    // many has its colon at index 48 and yields a 49-byte label, one byte longer than the known
    // one.
    const std::size_t colon = text.find(':');
    std::string_view label = colon != std::string_view::npos && colon < config::kLabelWidth + 8
                                 ? text.substr(0, colon + 1)
                                 : labelPartOf(text);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
    return label;
}

std::string lineList(const std::vector<std::size_t>& numbers) {
    std::string text = numbers.size() == 1 ? "line " : "lines ";
    const std::size_t shown = std::min<std::size_t>(numbers.size(), 8);
    for (std::size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    if (numbers.size() > shown) text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

// The file's bytes are code page 1252, so they are converted to UTF-8 before being quoted into a
// report line.
std::string quoted(std::string_view cp1252) {
    return "\"" + platform::cp1252ToUtf8(cp1252) + "\"";
}

// The length of a valid multi-byte UTF-8 sequence starting at `i` (2 to 4), or 0.
std::size_t utf8SequenceAt(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char first = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms,
    // and leads above 0xF4 would exceed 0x10FFFF.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        value = first & 0x1Fu;
        minimum = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        value = first & 0x0Fu;
        minimum = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        value = first & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the line is not counted.
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms fall below minimum, and surrogates fall in 0xD800-0xDFFF; both give 0.
    // Example: C3 A3 gives (0x03 << 6) | 0x23 = 0xE3, which is at least 0x80, so the length is 2.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// Reports exactly one line. LF-alone lines take precedence, so a file with both faults gets only
// the LF finding. A lone CR is any CR left in a line's text, because splitLines already stripped
// the CR before each LF.
void checkLineEnds(const std::vector<Line>& lines, const std::string& filePath, std::vector<CheckLine>& out) {
    std::vector<std::size_t> lfAlone;
    std::vector<std::size_t> loneCr;
    for (const Line& line : lines) {
        if (line.end == Line::End::LfAlone) lfAlone.push_back(line.number);
        if (line.text.find('\r') != std::string_view::npos) loneCr.push_back(line.number);
    }
    const std::string subject = "ORVALIMA.INI line ends";
    if (!lfAlone.empty()) {
        out.push_back({Verdict::Failed, subject,
                       std::to_string(lfAlone.size()) + " of " + std::to_string(lines.size()) +
                           " lines end with LF alone, not CR LF (" + lineList(lfAlone) + ")",
                       "sed -i 's/\\r*$/\\r/' " + filePath + "   (or save it with Windows line ends)"});
    } else if (!loneCr.empty()) {
        out.push_back(
            {Verdict::Failed, subject,
             "a CR without LF inside " + lineList(loneCr) + " joins two settings in one line",
             "sed -i 's/\\r\\([^\\r]\\)/\\r\\n\\1/g' " + filePath + "   (or save it with CR LF line ends)"});
    } else {
        out.push_back({Verdict::Passed, subject, "CR LF (" + std::to_string(lines.size()) + " lines)", {}});
    }
}

// Walks every byte of every line. A byte below 0x80 is skipped. A valid multi-byte sequence counts
// once as a UTF-8 character and its bytes are jumped over. Any other high byte is taken as one
// code page 1252 character. One UTF-8 sequence is enough to fail the file.
void checkCodePage(std::string_view bytes, const std::vector<Line>& lines, const std::string& filePath,
                   std::vector<CheckLine>& out) {
    std::vector<std::size_t> utf8Lines;
    std::size_t sequences = 0;
    std::size_t highBytes = 0;
    for (const Line& line : lines) {
        bool found = false;
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            if (static_cast<unsigned char>(line.text[i]) < 0x80) continue;
            ++highBytes;
            const std::size_t length = utf8SequenceAt(line.text, i);
            if (length == 0) continue;
            ++sequences;
            found = true;
            // Adds the sequence's remaining bytes. highBytes is shown only when no sequence was
            // found, so this sum never reaches a report.
            highBytes += length - 1;
            i += length - 1;
        }
        if (found) utf8Lines.push_back(line.number);
    }
    const std::string subject = "ORVALIMA.INI code page 1252";
    const bool byteOrderMark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (sequences > 0) {
        std::string detail = std::to_string(sequences) + " UTF-8 character" + (sequences == 1 ? "" : "s") +
                             " (" + lineList(utf8Lines) + "): the file was saved as UTF-8";
        if (byteOrderMark) detail += ", with a byte order mark that hides the first line's label";
        out.push_back({Verdict::Failed, subject, detail,
                       "iconv -f UTF-8 -t CP1252 " + filePath +
                           " > /tmp/ORVALIMA.INI && cat /tmp/ORVALIMA.INI > " + filePath +
                           "   (or save it as Windows-1252)"});
    } else {
        out.push_back({Verdict::Passed,
                       subject,
                       highBytes == 0
                           ? "plain ASCII"
                           : std::to_string(highBytes) +
                                 (highBytes == 1 ? " accented character" : " accented characters") +
                                 " in code page 1252",
                       {}});
    }
}

// Only lines longer than kLabelWidth whose label part is known are checked, and a non-blank byte
// at index kLabelWidth (column 49) fails. Example: a known label followed directly by "00" puts
// '0' in column 49. The quoted example is the first such line's label plus that byte.
void checkColumns(const std::vector<Line>& lines, std::vector<CheckLine>& out) {
    std::vector<std::size_t> filled;
    std::string example;
    for (const Line& line : lines) {
        if (line.text.size() <= config::kLabelWidth || knownLabel(labelPartOf(line.text)) == nullptr)
            continue;
        if (line.text[config::kLabelWidth] != ' ') {
            filled.push_back(line.number);
            if (example.empty()) example = quoted(line.text.substr(0, config::kLabelWidth + 1));
        }
    }
    const std::string subject = "ORVALIMA.INI columns";
    if (!filled.empty()) {
        out.push_back({Verdict::Failed, subject,
                       "column 49 is not blank in " + lineList(filled) + " (" + example +
                           "): the value must start in column 50, its first character is lost",
                       "put one blank after the label's \":\" (column 49) and the value from column 50"});
    } else {
        out.push_back({Verdict::Passed, subject, "labels in columns 1-48, column 49 blank", {}});
    }
}

// Skips blank lines and lines that start with a known label. Every other line has its written
// label compared with the nearest known one. At kMisspeltDistance or less, the line fails on its
// own as a misspelt label; lines farther off are gathered into one warning. The passed line
// appears only when neither case occurred.
void checkLabels(const std::vector<Line>& lines, std::vector<CheckLine>& out) {
    std::vector<std::size_t> unknown;
    bool misspelt = false;
    for (const Line& line : lines) {
        if (blank(line.text)) continue;
        if (line.text.size() >= config::kLabelWidth && knownLabel(labelPartOf(line.text)) != nullptr)
            continue;
        const std::string_view written = writtenLabel(line.text);
        const NearestLabel nearest = nearestLabel(written);
        if (nearest.distance <= kMisspeltDistance) {
            misspelt = true;
            std::string what =
                "line " + std::to_string(line.number) + ": " + quoted(written) +
                " is not a label of the shell, so its setting is ignored; nearest: " + quoted(nearest.label);
            // Example: one dot too many gives a 49-byte written label against 48, a difference of
            // 1, reported as "1 character too many".
            if (written.size() != nearest.label.size()) {
                const bool longer = written.size() > nearest.label.size();
                const std::size_t difference =
                    longer ? written.size() - nearest.label.size() : nearest.label.size() - written.size();
                what += " (" + std::to_string(difference) +
                        (difference == 1 ? " character " : " characters ") +
                        (longer ? "too many)" : "short)");
            }
            out.push_back(
                {Verdict::Failed, "ORVALIMA.INI label", what,
                 "write the label exactly as " + quoted(nearest.label) + " (48 columns, then a blank)"});
        } else {
            unknown.push_back(line.number);
        }
    }
    if (!unknown.empty()) {
        out.push_back({Verdict::Warning,
                       "ORVALIMA.INI labels",
                       lineList(unknown) + " name no setting of the shell and are ignored",
                       {}});
    } else if (!misspelt) {
        out.push_back(
            {Verdict::Passed, "ORVALIMA.INI labels", "every line names a setting of the shell", {}});
    }
}

void checkRepeats(const std::vector<Line>& lines, std::vector<CheckLine>& out) {
    // The map keys are views of the label bytes, and the map orders labels by those bytes. So
    // repeated-label warnings come in label order, not line order, and each label on two or more
    // lines gets one warning listing all its lines.
    std::map<std::string_view, std::vector<std::size_t>> seen;
    for (const Line& line : lines) {
        if (line.text.size() < config::kLabelWidth) continue;
        const std::string_view label = labelPartOf(line.text);
        if (knownLabel(label) != nullptr) seen[label].push_back(line.number);
    }
    bool any = false;
    for (const auto& [label, numbers] : seen) {
        if (numbers.size() < 2) continue;
        any = true;
        out.push_back({Verdict::Warning, "ORVALIMA.INI repeated label",
                       quoted(label) + " on " + lineList(numbers) + ": the last one (line " +
                           std::to_string(numbers.back()) + ") counts",
                       "keep one line of " + quoted(label)});
    }
    if (!any) out.push_back({Verdict::Passed, "ORVALIMA.INI repeated labels", "none", {}});
}

// Trims only spaces, not tabs, from both ends.
std::string_view cleaned(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return value;
}

// For each known-label line, the value is everything from index kValueStart on. Non-blank text
// past kValueWidth bytes fails and skips the narrower check. Otherwise the trimmed first
// kValueWidth bytes are compared with the label's own width, where 0 means no limit of its own.
// Example: a 260-byte value leaves 10 non-blank bytes past 250, so it fails as 260 characters.
void checkWidths(const std::vector<Line>& lines, std::vector<CheckLine>& out) {
    bool any = false;
    for (const Line& line : lines) {
        if (line.text.size() < config::kLabelWidth) continue;
        const config::ConfigurationLabel* known = knownLabel(labelPartOf(line.text));
        if (known == nullptr) continue;
        const std::string_view whole = line.text.size() > config::kValueStart
                                           ? line.text.substr(config::kValueStart)
                                           : std::string_view();
        const std::string label = quoted(known->label);
        if (cleaned(whole).size() > 0 && whole.size() > config::kValueWidth &&
            cleaned(whole.substr(config::kValueWidth)).size() > 0) {
            any = true;
            out.push_back({Verdict::Failed, "ORVALIMA.INI value width",
                           "line " + std::to_string(line.number) + ": the value of " + label + " is " +
                               std::to_string(cleaned(whole).size()) + " characters; only columns 50-299 (" +
                               std::to_string(config::kValueWidth) + ") are read",
                           "shorten the value to at most 250 characters"});
            continue;
        }
        const std::string_view value = cleaned(whole.substr(0, config::kValueWidth));
        // Example: "SIMMM" under a label of width 3 warns that the shell keeps "SIM".
        if (known->width != 0 && value.size() > known->width) {
            any = true;
            out.push_back({Verdict::Warning,
                           "ORVALIMA.INI value width",
                           "line " + std::to_string(line.number) + ": the value of " + label + " is " +
                               std::to_string(value.size()) + " characters; the shell keeps the first " +
                               std::to_string(known->width) + ": " + quoted(value.substr(0, known->width)),
                           {}});
        }
    }
    if (!any)
        out.push_back({Verdict::Passed, "ORVALIMA.INI value widths", "every value within its width", {}});
}

// Runs the shell's reading one line at a time, so that the line where it stops is known.
void checkReading(const std::vector<Line>& lines, config::LabelSet set, std::vector<CheckLine>& out) {
    // values and the default hooks are shared by every line's call, so later lines read into what
    // earlier lines left. Only the first ConversionError is reported, and the check returns there.
    config::AppConfigValues values;
    const config::ReadHooks hooks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            config::readConfigurationText(lines[i].text, set, values, hooks);
        } catch (const config::ConversionError& error) {
            // Gathers, as names, the known labels after the failing line that the chosen set
            // reads. Each name is the label up to its first "..", less trailing dots and colons,
            // kept once in file order. Example: "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:"
            // becomes "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA".
            std::vector<std::string> unread;
            for (std::size_t k = i + 1; k < lines.size(); ++k) {
                if (lines[k].text.size() < config::kLabelWidth) continue;
                const config::ConfigurationLabel* known = knownLabel(labelPartOf(lines[k].text));
                if (known == nullptr || !known->readBy(set)) continue;
                std::string name(known->label.substr(0, known->label.find("..")));
                while (!name.empty() && (name.back() == '.' || name.back() == ':')) name.pop_back();
                if (std::find(unread.begin(), unread.end(), name) == unread.end()) unread.push_back(name);
            }
            std::string left = unread.empty() ? "no setting after it" : "";
            for (std::size_t k = 0; k < unread.size(); ++k) left += (k == 0 ? "" : ", ") + unread[k];
            const config::ConfigurationLabel* stopper = knownLabel(labelPartOf(lines[i].text));
            // If the failing line holds no known label, the remedy names "the colour" instead. The
            // remedy always asks for a whole number.
            const std::string label = stopper != nullptr ? quoted(stopper->label) : "the colour";
            out.push_back({Verdict::Failed, "ORVALIMA.INI reading",
                           "line " + std::to_string(lines[i].number) + ": " +
                               platform::cp1252ToUtf8(error.text()) +
                               " - the shell stops reading there; left unread: " + left,
                           "write a whole number after " + label + " (0 is the default colour)"});
            return;
        }
    }
    out.push_back({Verdict::Passed, "ORVALIMA.INI reading", "read to its end", {}});
}

}  // namespace

// Levenshtein distance with two rows: previous holds row i - 1 and current holds row i, and they
// are swapped after each row, so the result ends up in previous. Memory grows only with b's
// length. An empty a returns b.size() straight from the iota row. Example: "kitten" to "sitting"
// is 3, two replacements and one insertion.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Compares text with every known label. On a tie the earlier label in list order is kept, because
// only a strictly smaller distance replaces the current nearest.
NearestLabel nearestLabel(std::string_view text) {
    NearestLabel nearest;
    bool first = true;
    for (const config::ConfigurationLabel& known : config::configurationLabels()) {
        const std::size_t distance = editDistance(text, known.label);
        if (first || distance < nearest.distance) {
            nearest = NearestLabel{known.label, distance};
            first = false;
        }
    }
    return nearest;
}

// Each pass appends at least one line, even for empty input, so the result always has lines from
// all seven checks in the order called.
std::vector<CheckLine> checkConfigurationText(std::string_view bytes, config::LabelSet set,
                                              const std::string& filePath) {
    const std::vector<Line> lines = splitLines(bytes);
    std::vector<CheckLine> out;
    checkLineEnds(lines, filePath, out);
    checkCodePage(bytes, lines, filePath, out);
    checkColumns(lines, out);
    checkLabels(lines, out);
    checkRepeats(lines, out);
    checkWidths(lines, out);
    checkReading(lines, set, out);
    return out;
}

}  // namespace check
