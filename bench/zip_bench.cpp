// zip_bench: the zipped database backup against Info-ZIP `zip -6` on the same database file, in the
// same run. Each writer runs as a program of its own, several times, alternating which goes first;
// the table shows the median wall time, the CPU time, the archive size and the peak resident memory,
// and the ratios against zip.
//
//   zip_bench [--runs N] [--level N] [--results FILE] [DATABASE]
//   zip_bench --share ROOT [--size-mib N] [--runs N] [--level N] [--results FILE] [DATABASE]
//
// DATABASE defaults to the file that bench/make-database makes (a real Firebird database of over
// 500 MB filled with rows); run that script first.
//
// With --share both writers read the database over a Windows share, as a workstation backs up the
// central database: ROOT is the share's folder in the mount (e.g.
// /run/orvalima-samba/unc/127.0.0.1/orvalima, see scripts/samba-share). A copy of DATABASE, or
// without one a database-like file of --size-mib MiB (default 256), is put in ROOT/dados/bench-PID,
// removed at the end. The archives are written to a local folder, so that the times compare the
// reading over the share and the compression, not the writing of the archive (which the copy
// benchmark measures on the share). The share is used under an exclusive lock of
// /tmp/orvalima-samba-tests.lock, which the tests that stop its server take too.
//
// Not a test: it never runs in CI.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "results.h"
#include "support/samba_share.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

const char* const kDefaultDatabase = "/var/tmp/orvalima-bench/orvalima-bench.fdb";
constexpr long kFuseMagic = 0x65735546;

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

// Writes a database-like file of `size` bytes (rows of text among binary pages) to `path`, in
// pieces; directly on a share, where page-sized requests would make it slow to set up.
void writeDatabaseLike(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    struct statfs info {};
    if (::fstatfs(fd, &info) == 0 && static_cast<long>(info.f_type) == kFuseMagic)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_DIRECT);
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    for (std::uint64_t written = 0; written < size;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - written));
        const std::string data =
            testing_support::databaseLike(piece, static_cast<unsigned>(written / kPiece) + 1);
        if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        written += piece;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

template <typename T, typename Get>
double median(const std::vector<T>& values, Get get) {
    std::vector<double> numbers;
    for (const T& v : values) numbers.push_back(static_cast<double>(get(v)));
    std::sort(numbers.begin(), numbers.end());
    const std::size_t n = numbers.size();
    return n % 2 != 0 ? numbers[n / 2] : (numbers[n / 2 - 1] + numbers[n / 2]) / 2;
}

// Runs both writers on `database` in turn, prints the table and adds the rows to `results`; 0 when
// every run succeeded and our archive passed `unzip -t`. `where` names the database's place in the
// first row's measure ("" for a local file).
int compare(const std::string& database, std::uintmax_t size, const std::string& where, int runs,
            const std::string& level, bool share, bench::Results& results) {
    std::error_code error;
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
    std::printf("Zipped backup of %s (%.1f MB%s), %d runs each, medians; %u cores\n", database.c_str(),
                static_cast<double>(size) / 1e6,
                share ? ", read over the share, archive in a local folder" : "", runs, cores);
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
    results.add("backup time (" + megabytes + " MB" + where + ", level " + level + ", " +
                    std::to_string(cores) + " cores)",
                against, "s", oursTime, zipTime, bench::Goal::ratioAtMost(0.3));
    results.add("backup CPU time", against, "s", median(oursRuns, cpu), median(zipRuns, cpu),
                bench::Goal::none());
    // The size and the memory do not depend on where the file lies: the local run shows them.
    if (share) return bench::writeResults("zip_bench", results) ? 0 : 1;
    results.add("archive size", against, "bytes", static_cast<double>(oursSize), static_cast<double>(zipSize),
                bench::Goal::ratioAtMost(1.0));
    results.add("highest peak resident memory", against, "MiB", oursPeak, highestPeakMiB(zipRuns),
                bench::Goal::oursAtMost(64));
    return bench::writeResults("zip_bench", results) ? 0 : 1;
}

// The database read over the share under `root`: a copy of `database` (or a database-like file of
// `sizeMib` when there is none) in dados/bench-PID, removed at the end, under the share's lock.
int compareOverShare(const fs::path& root, const std::string& database, std::uint64_t sizeMib, int runs,
                     const std::string& level, bench::Results& results) {
    const testing_support::ShareTestLock lock;
    if (!lock.held()) {
        std::fprintf(stderr, "zip_bench: cannot lock %s: %s\n", testing_support::ShareTestLock::kPath,
                     std::strerror(errno));
        return 1;
    }
    const fs::path folder = root / "dados" / ("bench-" + std::to_string(::getpid()));
    const std::string source = (folder / "ORVALIMA.BD").string();
    int status = 1;
    try {
        if (!fs::is_directory(root / "dados"))
            throw std::runtime_error(root.string() + " is no share with dados (see scripts/samba-share)");
        fs::create_directories(folder);
        std::string what;
        if (!database.empty()) {
            const platform::CopyResult copied = platform::copyFileAtomically(database, source);
            if (!copied.copied())
                throw std::runtime_error("cannot copy " + database + ": " + copied.errorText);
            what = ", database";
        } else {
            writeDatabaseLike(source, sizeMib << 20);
            what = ", database-like";
        }
        std::printf("zip_bench: %s on the share as %s\n",
                    database.empty() ? "a database-like file" : database.c_str(), source.c_str());
        status =
            compare(source, fs::file_size(source), what + ", over the share", runs, level, true, results);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zip_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The backup over a share makes rows of a benchmark of its own in bench/run's table.
    const bool overShare = bench::hasOption(argc, argv, "--share");
    bench::Results results =
        bench::resultsFromArguments("zip_bench", overShare ? "share_zip" : "zip", argc, argv);
    int runs = 5;
    std::string level = "6";
    std::string database;
    fs::path share;
    std::uint64_t sizeMib = 256;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--level" && i + 1 < argc) {
            level = argv[++i];
        } else if (argument == "--share" && i + 1 < argc) {
            share = argv[++i];
        } else if (argument == "--size-mib" && i + 1 < argc) {
            sizeMib = static_cast<std::uint64_t>(std::max(1, std::atoi(argv[++i])));
        } else {
            database = argument;
        }
    }
    if (!share.empty()) return compareOverShare(share, database, sizeMib, runs, level, results);
    if (database.empty()) database = kDefaultDatabase;
    std::error_code error;
    const auto size = fs::file_size(database, error);
    if (error) {
        std::fprintf(stderr, "zip_bench: %s: %s (make it with bench/make-database)\n", database.c_str(),
                     error.message().c_str());
        return 1;
    }
    return compare(database, size, "", runs, level, false, results);
}
