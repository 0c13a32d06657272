// Daily-copy benchmark: copyFileAtomically of a large file onto an existing copy (written to a new
// file, flushed, renamed over the copy, folder flushed) against the same durable work done with
// the system's tools, `cp` to a temporary name, `sync` of that file and `mv` over the copy, and
// against a plain `cp` onto the copy (which leaves its data unflushed in memory). The contenders run
// in alternating order in each round, each onto a copy of its own; the dirty data of a round is
// flushed before the next measurement. Prints every round, the medians and the ratios, and the way
// the kernel moved the data for copyFileAtomically.
//
// With --share the copy goes over a Windows share as a workstation meets it: ROOT is the share's
// folder in the mount (e.g. /run/orvalima-samba/unc/127.0.0.1/orvalima, see scripts/samba-share);
// the source lies in ROOT/dados/bench-PID, the copies in ROOT/backup/bench-PID, both removed at the
// end. Only `cp` + `sync` + `mv` is held against it there (a plain `cp` is no backup). The share is
// used under an exclusive lock of /tmp/orvalima-samba-tests.lock, which the tests that stop its
// server take too.
//
//   copy_bench [--rounds N] [--size-mib N] [--folder PATH | --share ROOT] [--results FILE]
//              (defaults: 5, 1024, a new folder in /tmp)
#include <fcntl.h>
#include <spawn.h>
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
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "results.h"
#include "support/samba_share.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kFuseMagic = 0x65735546;

// Runs a program (found on PATH) and waits for it; throws when it fails.
void run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> copy = arguments;
    for (std::string& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
}

bool onFuse(const fs::path& path) {
    struct statfs info {};
    return statfs(path.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kFuseMagic;
}

// Flushes everything written to the folder's file system, so that a measurement does not pay for
// the dirty data of the one before. Behind a share the data lands on the server's disk, which the
// mount cannot flush: on a share served from this machine, a sync of every file system does.
void settle(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    if (onFuse(folder)) sync();
}

// Writes `size` bytes of random data to `path`. On a share it writes directly (page-sized requests
// would make the setting up take longer than the measurements).
void makeSource(const fs::path& path, std::uint64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    if (onFuse(path)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_DIRECT);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::mt19937_64 random(20241209);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - written, block.size() * 8));
        if (write(fd, block.data(), piece) != static_cast<ssize_t>(piece))
            throw std::runtime_error("write failed");
        written += piece;
    }
    fsync(fd);
    close(fd);
}

// Processor time (user and system) of this process and of its ended children, in seconds.
double processorSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string fileSystemOf(const fs::path& folder) {
    struct statfs info {};
    if (statfs(folder.c_str(), &info) != 0) return "?";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:
            return "ext4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x01021994:
            return "tmpfs";
        case 0xFF534D42:
            return "cifs";
        case kFuseMagic:
            return "share through FUSE";
        default: {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
            return hex;
        }
    }
}

// Makes the source file in `sourceFolder`, times the contenders copying it into `folder` in
// alternating order and prints each round, the medians and the ratios; the ratios of the medians go
// to `results`. On a share only the durable peer runs.
void compare(const fs::path& sourceFolder, const fs::path& folder, bool share, int rounds,
             std::uint64_t sizeMib, bench::Results& results) {
    const fs::path source = sourceFolder / "ORVALIMA.BD";
    std::printf("copy_bench: %llu MiB from %s to %s (%s), %d rounds\n",
                static_cast<unsigned long long>(sizeMib), sourceFolder.c_str(), folder.c_str(),
                fileSystemOf(folder).c_str(), rounds);
    makeSource(source, sizeMib << 20);
    // Each contender replaces a copy of its own, as the daily copy replaces the copy of two days ago.
    // On a share they are written directly: a copy through its page cache would take longer than the
    // measurements.
    if (share) {
        for (const char* name : {"ours.BD", "durable.BD"}) makeSource(folder / name, sizeMib << 20);
    } else {
        for (const char* name : {"ours.BD", "durable.BD", "plain.BD"})
            fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
    }
    settle(sourceFolder);
    settle(folder);

    std::string method;
    const std::map<std::string, std::function<void()>> contenders{
        {"copyFileAtomically",
         [&] {
             const platform::CopyResult result =
                 platform::copyFileAtomically(source.string(), (folder / "ours.BD").string());
             if (!result.copied()) throw std::runtime_error("copy failed: " + result.errorText);
             method = platform::copyMethodName(result.method);
         }},
        {"cp + sync + mv",
         [&] {
             const std::string temporary = (folder / "durable.BD.tmp").string();
             run({"cp", source.string(), temporary});
             run({"sync", temporary});
             run({"mv", temporary, (folder / "durable.BD").string()});
         }},
        {"cp",
         [&] {
             run({"cp", source.string(), (folder / "plain.BD").string()});
         }},
    };
    std::vector<std::string> order{"copyFileAtomically", "cp + sync + mv", "cp"};
    if (share) order.pop_back();

    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> processor;
    std::printf("\n%-6s %-20s %10s %10s\n", "round", "contender", "seconds", "cpu s");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::string& name = order[(k + static_cast<std::size_t>(round)) % order.size()];
            settle(folder);
            const double cpuBefore = processorSeconds();
            const auto start = Clock::now();
            contenders.at(name)();
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const double cpu = processorSeconds() - cpuBefore;
            seconds[name].push_back(elapsed);
            processor[name].push_back(cpu);
            std::printf("%-6d %-20s %10.3f %10.3f\n", round + 1, name.c_str(), elapsed, cpu);
        }
    }
    settle(folder);

    // The machine may be shared: the median shows the usual case, the best round what each does when
    // nothing else gets in its way.
    auto best = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    const std::string ours = "copyFileAtomically";
    std::printf(
        "\n| contender | median s | best s | median cpu s | ratio of medians | ratio of bests | goal |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| copyFileAtomically (%s) | %.3f | %.3f | %.3f | | | |\n", method.c_str(),
                median(seconds[ours]), best(seconds[ours]), median(processor[ours]));
    const std::string measure = "daily copy of " + std::to_string(sizeMib) + " MiB (" +
                                (share ? "share to share, " + method : fileSystemOf(folder) + ", " + method) +
                                ")";
    for (const auto& [name, goal] : {std::pair<std::string, double>{"cp + sync + mv", 1.00},
                                     std::pair<std::string, double>{"cp", 1.15}}) {
        if (seconds[name].empty()) continue;
        std::printf("| %s | %.3f | %.3f | %.3f | %.2f | %.2f | <= %.2f |\n", name.c_str(),
                    median(seconds[name]), best(seconds[name]), median(processor[name]),
                    median(seconds[ours]) / median(seconds[name]), best(seconds[ours]) / best(seconds[name]),
                    goal);
        results.add(measure, name, "s", median(seconds[ours]), median(seconds[name]),
                    bench::Goal::ratioAtMost(goal));
    }
}

// The copy over the share under `root`: from dados/bench-PID to backup/bench-PID, both removed at
// the end, under the share's lock.
int copyOverShare(const fs::path& root, int rounds, std::uint64_t sizeMib, bench::Results& results) {
    const testing_support::ShareTestLock lock;
    if (!lock.held()) {
        std::fprintf(stderr, "copy_bench: cannot lock %s: %s\n", testing_support::ShareTestLock::kPath,
                     std::strerror(errno));
        return 1;
    }
    const std::string own = "bench-" + std::to_string(getpid());
    const fs::path sourceFolder = root / "dados" / own;
    const fs::path folder = root / "backup" / own;
    int status = 0;
    try {
        if (!fs::is_directory(root / "dados") || !fs::is_directory(root / "backup"))
            throw std::runtime_error(root.string() +
                                     " is no share with dados and backup (see scripts/samba-share)");
        fs::create_directories(sourceFolder);
        fs::create_directories(folder);
        compare(sourceFolder, folder, true, rounds, sizeMib, results);
        status = bench::writeResults("copy_bench", results) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "copy_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(sourceFolder, ignored);
    fs::remove_all(folder, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The copy over a share makes rows of a benchmark of its own in bench/run's table.
    const bool overShare = bench::hasOption(argc, argv, "--share");
    bench::Results results =
        bench::resultsFromArguments("copy_bench", overShare ? "share_copy" : "copy", argc, argv);
    int rounds = 5;
    std::uint64_t sizeMib = 1024;
    fs::path folder;
    fs::path share;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[k + 1]));
        } else if (option == "--size-mib") {
            sizeMib = std::max(1, std::atoi(argv[k + 1]));
        } else if (option == "--folder") {
            folder = argv[k + 1];
        } else if (option == "--share") {
            share = argv[k + 1];
        }
    }
    if (!share.empty()) return copyOverShare(share, rounds, sizeMib, results);
    bool ownFolder = false;
    if (folder.empty()) {
        char name[] = "/tmp/orv-copy-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) return 1;
        folder = name;
        ownFolder = true;
    }

    int status = 0;
    try {
        compare(folder, folder, false, rounds, sizeMib, results);
        status = bench::writeResults("copy_bench", results) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "copy_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    if (ownFolder) fs::remove_all(folder, ignored);
    return status;
}
