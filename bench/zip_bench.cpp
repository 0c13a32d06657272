// zip_bench: the zipped database backup against Info-ZIP `zip -6` on the same database file, in the
// same run. Each writer runs as a program of its own, several times, alternating which goes first;
// the table shows the median wall time, the CPU time, the archive size and the peak resident memory,
// and the ratios against zip.
//
//   zip_bench [--runs N] [--level N] [--results FILE] [DATABASE]
//
// DATABASE defaults to the file that bench/make-database makes (a real Firebird database of over
// 500 MB filled with rows); run that script first. Not a test: it never runs in CI.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "results.h"

namespace {

namespace fs = std::filesystem;

const char* const kDefaultDatabase = "/var/tmp/orvalima-bench/orvalima-bench.fdb";

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakResidentKiB = 0;
    bool ok = false;
};

// Runs a program (no shell) with its output discarded and measures it.
Measure measure(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakResidentKiB = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Reads the file once so that every writer finds it in the page cache alike.
void warm(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::vector<char> buffer(1 << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
    }
    std::fclose(file);
}

template <typename T, typename Get>
double median(const std::vector<T>& values, Get get) {
    std::vector<double> numbers;
    for (const T& v : values) numbers.push_back(static_cast<double>(get(v)));
    std::sort(numbers.begin(), numbers.end());
    const std::size_t n = numbers.size();
    return n % 2 != 0 ? numbers[n / 2] : (numbers[n / 2 - 1] + numbers[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Results results = bench::resultsFromArguments("zip_bench", "zip", argc, argv);
    int runs = 5;
    std::string level = "6";
    std::string database = kDefaultDatabase;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--level" && i + 1 < argc) {
            level = argv[++i];
        } else {
            database = argument;
        }
    }
    std::error_code error;
    const auto size = fs::file_size(database, error);
    if (error) {
        std::fprintf(stderr, "zip_bench: %s: %s (make it with bench/make-database)\n", database.c_str(),
                     error.message().c_str());
        return 1;
    }

    char pattern[] = "/tmp/orv-zip-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string ours = folder + "/ORVALIMA_ours.zip";
    const std::string theirs = folder + "/ORVALIMA_zip.zip";
    warm(database);

    std::vector<Measure> oursRuns;
    std::vector<Measure> zipRuns;
    std::uintmax_t oursSize = 0;
    std::uintmax_t zipSize = 0;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (run + turn) % 2 == 0;
            if (oursNow) {
                fs::remove(ours);
                oursRuns.push_back(
                    measure({ORVALIMA_ZIP_FILE_TOOL, "--level", level, database, ours, "ORVALIMA.BD"}));
                oursSize = fs::file_size(ours, error);
            } else {
                fs::remove(theirs);
                zipRuns.push_back(measure({"zip", "-6", "-q", "-j", theirs, database}));
                zipSize = fs::file_size(theirs, error);
            }
        }
        std::fprintf(stderr, "run %d of %d: ours %.2f s, zip -6 %.2f s\n", run + 1, runs,
                     oursRuns.back().seconds, zipRuns.back().seconds);
    }
    const bool allOk = std::all_of(oursRuns.begin(), oursRuns.end(), [](const Measure& m) { return m.ok; }) &&
                       std::all_of(zipRuns.begin(), zipRuns.end(), [](const Measure& m) { return m.ok; });
    const Measure check = measure({"unzip", "-tq", ours});

    const auto seconds = [](const Measure& m) { return m.seconds; };
    const auto cpu = [](const Measure& m) { return m.cpuSeconds; };
    const auto peak = [](const Measure& m) { return m.peakResidentKiB; };
    const double oursTime = median(oursRuns, seconds);
    const double zipTime = median(zipRuns, seconds);
    const auto highestPeakMiB = [](const std::vector<Measure>& runs) {
        long highest = 0;
        for (const Measure& m : runs) highest = std::max(highest, m.peakResidentKiB);
        return static_cast<double>(highest) / 1024;
    };
    const double oursPeak = highestPeakMiB(oursRuns);

    const unsigned cores = std::max(1u, static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("Zipped backup of %s (%.1f MB), %d runs each, medians; %u cores\n", database.c_str(),
                static_cast<double>(size) / 1e6, runs, cores);
    std::printf("| writer                      | time (s) | CPU (s) | archive (bytes) | peak RSS (MiB) |\n");
    std::printf("|-----------------------------|---------:|--------:|----------------:|---------------:|\n");
    std::printf("| orvalima-zip-file, level %-2s | %8.2f | %7.2f | %15ju | %14.1f |\n", level.c_str(),
                oursTime, median(oursRuns, cpu), oursSize, median(oursRuns, peak) / 1024);
    std::printf("| zip -6                      | %8.2f | %7.2f | %15ju | %14.1f |\n", zipTime,
                median(zipRuns, cpu), zipSize, median(zipRuns, peak) / 1024);
    std::printf(
        "time ratio %.3f (goal <= 0.3), size ratio %.4f (goal <= 1.0), highest peak RSS %.1f MiB (goal <= "
        "64)\n",
        oursTime / zipTime, static_cast<double>(oursSize) / static_cast<double>(zipSize), oursPeak);
    std::printf("CPU time ratio %.3f (the work each one did, whatever else ran on the machine)\n",
                median(oursRuns, cpu) / median(zipRuns, cpu));
    std::printf("every run succeeded: %s; unzip -t of our archive: %s\n", allOk ? "yes" : "NO",
                check.ok ? "passed" : "FAILED");
    fs::remove_all(folder);
    if (!allOk || !check.ok) return 1;

    const std::string against = "zip -6";
    const std::string megabytes = std::to_string((size + 500000) / 1000000);
    results.add(
        "backup time (" + megabytes + " MB, level " + level + ", " + std::to_string(cores) + " cores)",
        against, "s", oursTime, zipTime, bench::Goal::ratioAtMost(0.3));
    results.add("backup CPU time", against, "s", median(oursRuns, cpu), median(zipRuns, cpu),
                bench::Goal::none());
    results.add("archive size", against, "bytes", static_cast<double>(oursSize), static_cast<double>(zipSize),
                bench::Goal::ratioAtMost(1.0));
    results.add("highest peak resident memory", against, "MiB", oursPeak, highestPeakMiB(zipRuns),
                bench::Goal::oursAtMost(64));
    return bench::writeResults("zip_bench", results) ? 0 : 1;
}
