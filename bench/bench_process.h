// Helpers of the benchmarks that start the shell and its peer as separate programs: start one
// in a folder, wait for the "shown" line it writes (ORVALIMA_REPORT_SHOWN), read its resident
// memory, end it; and the median of a series.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Resident memory of a running process, in kB.
inline long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// A program started by startUntilShown(); ended (SIGKILL) and reaped when it goes.
class ShownProgram {
  public:
    ShownProgram(pid_t pid, double millisecondsToShown) : pid_(pid), milliseconds_(millisecondsToShown) {}
    ShownProgram(const ShownProgram&) = delete;
    ShownProgram& operator=(const ShownProgram&) = delete;
    ~ShownProgram() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    double millisecondsToShown() const { return milliseconds_; }

  private:
    pid_t pid_;
    double milliseconds_;
};

// Starts `program` with `folder` as its working directory and the current environment, and
// waits for the "shown" line on its standard output. Throws when it ends before showing.
inline std::unique_ptr<ShownProgram> startUntilShown(const std::filesystem::path& program,
                                                     const std::filesystem::path& folder) {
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
    const int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (started != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + path);
    }
    std::string seen;
    char buffer[256];
    while (seen.find("shown") == std::string::npos) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    auto running =
        std::make_unique<ShownProgram>(pid, std::chrono::duration<double, std::milli>(shown - start).count());
    if (seen.find("shown") == std::string::npos)
        throw std::runtime_error(path + " ended before showing a window");
    return running;
}

// A demo installation of the shell, without login, in a temporary folder removed at the end:
// the built program beside ORVALIMA.INI, a drive C and a settings folder of its own, all made
// current through the environment the started programs inherit (offscreen unless the caller's
// QT_QPA_PLATFORM says otherwise; "shown" reported).
class BenchInstallation {
  public:
    explicit BenchInstallation(const std::string& name) {
        const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
        binFolder_ = bin;
        root_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder() / "Interfac");
        std::filesystem::create_directories(root_ / "drive-c" / "orvalima");
        std::filesystem::create_directories(root_ / "config");
        std::filesystem::copy_file(bin / "orvalima", program(),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder() / "ORVALIMA.INI", std::ios::binary)
            << "PEGAR SENHA NA TELA INICIAL....................: NAO\r\n"
               "IP DO SERVIDOR CENTRAL.........................: 127.0.0.1\r\n";
        setenv("ORVALIMA_DRIVE_C", (root_ / "drive-c").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("ORVALIMA_REPORT_SHOWN", "1", 1);
        setenv("QT_QPA_PLATFORM",
               getenv("QT_QPA_PLATFORM") != nullptr ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    }
    BenchInstallation(const BenchInstallation&) = delete;
    BenchInstallation& operator=(const BenchInstallation&) = delete;
    ~BenchInstallation() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root() const { return root_; }
    std::filesystem::path folder() const { return root_ / "installation"; }
    std::filesystem::path program() const { return folder() / "orvalima"; }
    // The peer: a minimal Qt Widgets program showing an empty main window.
    std::filesystem::path minimalWindow() const { return binFolder_ / "minimal_window"; }

  private:
    std::filesystem::path binFolder_;
    std::filesystem::path root_;
};

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
