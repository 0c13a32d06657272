// Start-up benchmark: time from process start to the pharmacy shell shown, and resident memory
// of the idle shell, each against a minimal Qt Widgets program showing an empty main window,
// measured in the same run under the same window platform. Prints medians and their ratios.
//
//   startup_bench [rounds]      (default 9; QT_QPA_PLATFORM defaults to offscreen)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
    double milliseconds = 0;
    long residentKb = 0;
};

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Starts `program` in `folder`, waits for its "shown" line, lets it settle, reads its memory
// and ends it.
Sample measure(const fs::path& program, const fs::path& folder) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + path);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string seen;
    char buffer[256];
    while (seen.find("shown") == std::string::npos) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    if (seen.find("shown") == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error(path + " ended before showing a window");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // idle
    Sample sample;
    sample.milliseconds = std::chrono::duration<double, std::milli>(shown - start).count();
    sample.residentKb = residentKb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return sample;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const fs::path binFolder = fs::canonical("/proc/self/exe").parent_path();

    // A demo installation of the shell, without login, in a temporary folder.
    const fs::path root = fs::temp_directory_path() / ("orvalima-bench-" + std::to_string(getpid()));
    const fs::path install = root / "installation";
    fs::create_directories(install / "Interfac");
    fs::create_directories(root / "drive-c" / "orvalima");
    fs::create_directories(root / "config");
    fs::copy_file(binFolder / "orvalima", install / "orvalima", fs::copy_options::overwrite_existing);
    writeFile(install / "ORVALIMA.INI",
              "PEGAR SENHA NA TELA INICIAL....................: NAO\r\n"
              "IP DO SERVIDOR CENTRAL.........................: 127.0.0.1\r\n");
    setenv("ORVALIMA_DRIVE_C", (root / "drive-c").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("ORVALIMA_REPORT_SHOWN", "1", 1);
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") != nullptr ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);

    std::vector<double> shellTimes, peerTimes;
    std::vector<long> shellMemory, peerMemory;
    try {
        // Alternate the two programs so that both meet the same machine conditions.
        for (int round = 0; round < rounds; ++round) {
            const Sample peer = measure(binFolder / "minimal_window", root);
            const Sample shell = measure(install / "orvalima", install);
            peerTimes.push_back(peer.milliseconds);
            peerMemory.push_back(peer.residentKb);
            shellTimes.push_back(shell.milliseconds);
            shellMemory.push_back(shell.residentKb);
        }
    } catch (const std::exception& error) {
        std::cerr << "startup_bench: " << error.what() << "\n";
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);

    const double shellTime = median(shellTimes), peerTime = median(peerTimes);
    const long shellKb = median(shellMemory), peerKb = median(peerMemory);
    std::printf("platform %s, %d rounds, medians\n", getenv("QT_QPA_PLATFORM"), rounds);
    std::printf("time to shown window: shell %.1f ms, minimal Qt window %.1f ms, ratio %.2f (goal <= 1.5)\n",
                shellTime, peerTime, shellTime / peerTime);
    std::printf("resident memory idle: shell %ld kB, minimal Qt window %ld kB, ratio %.2f (goal <= 1.5)\n", shellKb,
                peerKb, static_cast<double>(shellKb) / static_cast<double>(peerKb));
    return 0;
}
