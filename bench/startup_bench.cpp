// Start-up benchmark: time from process start to the pharmacy shell shown, and resident memory
// of the idle shell, each against a minimal Qt Widgets program showing an empty main window,
// measured in the same run under the same window platform. Prints medians and their ratios.
//
//   startup_bench [rounds] [--results FILE]    (default 9; QT_QPA_PLATFORM defaults to offscreen)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "results.h"

namespace {

namespace fs = std::filesystem;
using bench::median;

struct Sample {
    double milliseconds = 0;
    long residentKb = 0;
};

// Starts `program` in `folder`, waits for its "shown" line, lets it settle, reads its memory
// and ends it.
Sample measure(const fs::path& program, const fs::path& folder) {
    const auto running = bench::startUntilShown(program, folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // idle
    return Sample{running->millisecondsToShown(), bench::residentKb(running->pid())};
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::Results results = bench::resultsFromArguments("startup_bench", "startup", argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const bench::BenchInstallation installation("orvalima-bench");
    // The shell starts without an information page here; info_page_bench measures that step.
    setenv("ORVALIMA_INFORMATION_PAGE", "", 1);

    std::vector<double> shellTimes, peerTimes;
    std::vector<long> shellMemory, peerMemory;
    try {
        // Alternate the two programs so that both meet the same machine conditions.
        for (int round = 0; round < rounds; ++round) {
            const Sample peer = measure(installation.minimalWindow(), installation.root());
            const Sample shell = measure(installation.program(), installation.folder());
            peerTimes.push_back(peer.milliseconds);
            peerMemory.push_back(peer.residentKb);
            shellTimes.push_back(shell.milliseconds);
            shellMemory.push_back(shell.residentKb);
        }
    } catch (const std::exception& error) {
        std::cerr << "startup_bench: " << error.what() << "\n";
        return 1;
    }

    const double shellTime = median(shellTimes), peerTime = median(peerTimes);
    const long shellKb = median(shellMemory), peerKb = median(peerMemory);
    std::printf("platform %s, %d rounds, medians\n", getenv("QT_QPA_PLATFORM"), rounds);
    std::printf("time to shown window: shell %.1f ms, minimal Qt window %.1f ms, ratio %.2f (goal <= 1.5)\n",
                shellTime, peerTime, shellTime / peerTime);
    std::printf("resident memory idle: shell %ld kB, minimal Qt window %ld kB, ratio %.2f (goal <= 1.5)\n",
                shellKb, peerKb, static_cast<double>(shellKb) / static_cast<double>(peerKb));

    results.add("time to shown window", "minimal Qt window", "ms", shellTime, peerTime,
                bench::Goal::ratioAtMost(1.5));
    results.add("idle resident memory", "minimal Qt window", "kB", static_cast<double>(shellKb),
                static_cast<double>(peerKb), bench::Goal::ratioAtMost(1.5));
    return bench::writeResults("startup_bench", results) ? 0 : 1;
}
