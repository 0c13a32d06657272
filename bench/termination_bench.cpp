// Termination benchmark: ending every copy of a module among 2,000 running processes, against
// `pkill -KILL -x` in the same run. Each round starts the copies, then times one tool from its
// start until it returns and until every copy has ended and been collected; the tools alternate so
// that all meet the same machine. Prints medians and their ratios.
//
//   termination_bench [rounds] [copies] [processes] [--results FILE]     (defaults 21, 20, 2000)
//
// Both tools see the copies the same way. The copies are one program file, <folder>/ob<pid>.exe,
// started with that path as argv[0]. pkill -x compares the process name, which the system takes
// from the program file's name and keeps only the first 15 characters of; the termination compares
// the file-name part of argv[0]. The name has at most 11 characters, so both compare all of it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process/module_termination.h"
#include "results.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t start(const std::string& program, const std::vector<std::string>& argv, bool usePath = false) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = usePath ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args.data(), environ)
                              : posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    return pid;
}

int collect(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid");
    }
    return status;
}

// A process is listed by a snapshot once its arguments are in place, a moment after its exec.
void waitUntilListed(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    for (;;) {
        std::ifstream cmdline(path);
        if (!cmdline) return;
        if (cmdline.get() != std::char_traits<char>::eof()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::size_t processesOfTheMachine() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) ++count;
    }
    return count;
}

// One timed round: until the tool returned (every kill sent), and until every copy was collected.
struct Round {
    double returned = 0;
    double ended = 0;
};

class Bench {
  public:
    Bench(fs::path folder, std::string name, int copies)
        : folder_(std::move(folder)), name_(std::move(name)), copies_(copies) {}

    // Starts the copies of the module and waits until a snapshot would list them all.
    void startCopies() {
        copyPids_.clear();
        const std::string program = (folder_ / name_).string();
        for (int i = 0; i < copies_; ++i) copyPids_.push_back(start(program, {program}));
        for (const pid_t pid : copyPids_) waitUntilListed(pid);
    }

    // Times `run` (which sends the kills) until it returns and until every copy has ended and been
    // collected.
    template <typename Run>
    Round time(Run run) {
        const auto begin = Clock::now();
        run();
        const auto returned = Clock::now();
        for (const pid_t pid : copyPids_) {
            const int status = collect(pid);
            if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
                throw std::runtime_error("a copy of the module ended otherwise than by SIGKILL");
        }
        const auto end = Clock::now();
        // No other process of the benchmark may have been ended.
        int status = 0;
        if (waitpid(-1, &status, WNOHANG) > 0)
            throw std::runtime_error("a process of another name was ended");
        return Round{std::chrono::duration<double, std::milli>(returned - begin).count(),
                     std::chrono::duration<double, std::milli>(end - begin).count()};
    }

  private:
    fs::path folder_;
    std::string name_;
    int copies_;
    std::vector<pid_t> copyPids_;
};

double median(const std::vector<Round>& rounds, double Round::*field) {
    std::vector<double> values;
    for (const Round& round : rounds) values.push_back(round.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::Results results = bench::resultsFromArguments("termination_bench", "termination", argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int processes = argc > 3 ? std::max(copies, std::atoi(argv[3])) : 2000;
    const fs::path binFolder = fs::canonical("/proc/self/exe").parent_path();
    const fs::path folder =
        fs::temp_directory_path() / ("orvalima-termination-bench-" + std::to_string(getpid()));
    // Unique on the machine, and short enough for the process name to hold all of it.
    const std::string name = "ob" + std::to_string(getpid()) + ".exe";

    std::vector<pid_t> others;
    int result = 0;
    try {
        fs::create_directories(folder);
        fs::copy_file(binFolder / "idle_process", folder / name);
        fs::copy_file(binFolder / "idle_process", folder / "filler.exe");
        const std::string filler = (folder / "filler.exe").string();
        for (int i = copies; i < processes; ++i) others.push_back(start(filler, {filler}));
        for (const pid_t pid : others) waitUntilListed(pid);
        const std::size_t machine = processesOfTheMachine();

        const std::string terminator = (binFolder / "orv-terminate-module").string();
        Bench bench(folder, name, copies);
        std::vector<Round> program, pkill, inProcess;
        for (int round = 0; round < rounds; ++round) {
            bench.startCopies();
            pkill.push_back(bench.time([&] {
                const int status = collect(start("pkill", {"pkill", "-KILL", "-x", name}, true));
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    throw std::runtime_error("pkill found nothing");
            }));
            bench.startCopies();
            program.push_back(bench.time([&] {
                const int status = collect(start(terminator, {terminator, name}));
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    throw std::runtime_error("orv-terminate-module failed");
            }));
            bench.startCopies();
            inProcess.push_back(bench.time([&] {
                if (process::TerminateModuleProcesses(name) == 0)
                    throw std::runtime_error("nothing was ended");
            }));
        }

        std::printf(
            "Ending every copy of a module among %zu running processes (%d copies of \"%s\", %d idle\n"
            "processes of other names started by the benchmark, the rest the machine's own).\n",
            machine + static_cast<std::size_t>(copies), copies, name.c_str(), processes - copies);
        std::printf(
            "Medians of %d rounds, the tools alternating: time from the start of the tool until it\n"
            "returned (every kill sent), and until every copy had ended and been collected. Both match\n"
            "the whole name \"%s\": pkill -x on the process name (the program file's first 15\n"
            "characters), the termination on the file-name part of argv[0] (the program's full path).\n\n",
            rounds, name.c_str());
        std::printf("| %-46s | %11s | %11s |\n", "tool", "returned ms", "ended ms");
        std::printf("|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(13, '-').c_str(),
                    std::string(13, '-').c_str());
        auto row = [](const char* tool, const std::vector<Round>& values) {
            std::printf("| %-46s | %11.2f | %11.2f |\n", tool, median(values, &Round::returned),
                        median(values, &Round::ended));
        };
        row("orv-terminate-module NAME (a program)", program);
        row("pkill -KILL -x NAME", pkill);
        row("TerminateModuleProcesses(NAME) in the process", inProcess);
        const double ours = median(program, &Round::ended), peer = median(pkill, &Round::ended);
        std::printf("\nratio orv-terminate-module / pkill, until every copy ended: %.2f (goal <= 1.5)\n",
                    ours / peer);
        std::printf("ratio orv-terminate-module / pkill, until the tool returned: %.2f\n",
                    median(program, &Round::returned) / median(pkill, &Round::returned));
        std::printf("ratio in-process call / pkill, until every copy ended: %.2f\n",
                    median(inProcess, &Round::ended) / peer);

        // Ours is orv-terminate-module, the shell's termination as a program of its own.
        const std::string among = "every copy ended (" + std::to_string(copies) + " of " +
                                  std::to_string(machine + static_cast<std::size_t>(copies)) + " processes)";
        results.add(among, "pkill -KILL -x", "ms", ours, peer, bench::Goal::ratioAtMost(1.5));
        results.add("tool returned", "pkill -KILL -x", "ms", median(program, &Round::returned),
                    median(pkill, &Round::returned), bench::Goal::none());
        results.add("every copy ended, called in-process", "pkill -KILL -x", "ms",
                    median(inProcess, &Round::ended), peer, bench::Goal::none());
        results.write();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "termination_bench: %s\n", error.what());
        result = 1;
    }
    for (const pid_t pid : others) kill(pid, SIGKILL);
    for (const pid_t pid : others) waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
