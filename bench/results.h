// Machine-readable results of a benchmark, for bench/run to gather into one table: one CSV row per
// measure of this program against its peer, with the goal the measure is held to and whether it
// was met. A benchmark asked for them with "--results FILE" writes the file once it has finished;
// its human output stays as it was.
//
// Columns: benchmark, measure, against, unit, ours, peer, ratio, goal, met
//   ratio  ours / peer (empty when the peer measured nothing)
//   goal   "ratio <= L", "ours <= L unit" or "ours - peer <= L unit"; empty for a measure shown
//          without a goal
//   met    "yes" or "no"; empty without a goal
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// What a measure is held to. Every goal is an upper bound.
struct Goal {
    enum class Kind { none, ratioAtMost, oursAtMost, differenceAtMost };
    Kind kind = Kind::none;
    double limit = 0;

    static Goal none() { return {}; }
    static Goal ratioAtMost(double limit) { return {Kind::ratioAtMost, limit}; }
    static Goal oursAtMost(double limit) { return {Kind::oursAtMost, limit}; }
    static Goal differenceAtMost(double limit) { return {Kind::differenceAtMost, limit}; }

    // The goal as the table shows it, in the measure's unit.
    std::string text(const std::string& unit) const {
        const std::string withUnit = formatNumber(limit) + (unit.empty() ? "" : " " + unit);
        switch (kind) {
            case Kind::ratioAtMost:
                return "ratio <= " + formatNumber(limit);
            case Kind::oursAtMost:
                return "ours <= " + withUnit;
            case Kind::differenceAtMost:
                return "ours - peer <= " + withUnit;
            case Kind::none:
                break;
        }
        return "";
    }

    // "yes" or "no"; empty without a goal. A ratio goal is not met when the peer measured nothing.
    std::string met(double ours, double peer) const {
        bool within = false;
        switch (kind) {
            case Kind::none:
                return "";
            case Kind::ratioAtMost:
                within = peer > 0 && std::isfinite(ours) && ours / peer <= limit;
                break;
            case Kind::oursAtMost:
                within = ours <= limit;
                break;
            case Kind::differenceAtMost:
                within = ours - peer <= limit;
                break;
        }
        return within ? "yes" : "no";
    }

    // Shortest plain decimal text that reads back as the same number ("1.15", "4000", "0.3").
    static std::string formatNumber(double value) {
        char text[64];
        for (int decimals = 0; decimals <= 17; ++decimals) {
            std::snprintf(text, sizeof text, "%.*f", decimals, value);
            if (std::strtod(text, nullptr) == value) break;
        }
        return text;
    }
};

class Results {
  public:
    // `benchmark` names every row. Takes "--results FILE" out of the arguments, so that the
    // benchmark reads the others as before; throws std::invalid_argument when FILE is missing.
    Results(std::string benchmark, int& argc, char** argv) : benchmark_(std::move(benchmark)) {
        int kept = 1;
        for (int k = 1; k < argc; ++k) {
            if (std::strcmp(argv[k], "--results") == 0) {
                if (k + 1 >= argc) throw std::invalid_argument("--results needs a file name");
                file_ = argv[++k];
            } else {
                argv[kept++] = argv[k];
            }
        }
        argc = kept;
        argv[argc] = nullptr;
    }

    const std::string& file() const { return file_; }

    void add(const std::string& measure, const std::string& against, const std::string& unit, double ours,
             double peer, const Goal& goal) {
        rows_.push_back({benchmark_, measure, against, unit, formatValue(ours), formatValue(peer),
                         peer > 0 ? formatValue(ours / peer) : "", goal.text(unit), goal.met(ours, peer)});
    }

    // The header and every row, as CSV.
    std::string csv() const {
        std::string text =
            line({"benchmark", "measure", "against", "unit", "ours", "peer", "ratio", "goal", "met"});
        for (const std::vector<std::string>& row : rows_) text += line(row);
        return text;
    }

    // Writes the CSV to the file named by --results; nothing when none was named. Throws when the
    // file cannot be written, so that the benchmark fails instead of leaving no results.
    void write() const {
        if (file_.empty()) return;
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << csv();
        out.close();
        if (!out) throw std::runtime_error("cannot write " + file_ + ": " + std::strerror(errno));
    }

  private:
    static std::string formatValue(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value);
        return text;
    }

    // One CSV line; a field holding a comma, a quote or a line break is quoted, its quotes doubled.
    static std::string line(const std::vector<std::string>& fields) {
        std::string text;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k > 0) text += ',';
            const std::string& field = fields[k];
            if (field.find_first_of(",\"\r\n") == std::string::npos) {
                text += field;
                continue;
            }
            text += '"';
            for (const char c : field) {
                if (c == '"') text += '"';
                text += c;
            }
            text += '"';
        }
        return text + "\n";
    }

    std::string benchmark_;
    std::string file_;
    std::vector<std::vector<std::string>> rows_;
};

// Whether `option` is one of the program's arguments.
inline bool hasOption(int argc, char** argv, const char* option) {
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], option) == 0) return true;
    return false;
}

// The results asked for by the program's arguments; a "--results" without a file name ends the
// program with status 2, as any other wrong argument would.
inline Results resultsFromArguments(const char* program, std::string benchmark, int& argc, char** argv) {
    try {
        return Results(std::move(benchmark), argc, argv);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        std::exit(2);
    }
}

// Writes the results; prints why and returns false when they cannot be written.
inline bool writeResults(const char* program, const Results& results) {
    try {
        results.write();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return false;
    }
}

}  // namespace bench
