// Helpers of the benchmarks that start the shell and its peer as separate programs: start one
// in a folder, wait for the "shown" line it writes (ORVALIMA_REPORT_SHOWN), read its resident
// memory, end it; and the median of a series.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    explicit ShownProgram(pid_t pid) : pid_(pid) {}
    ShownProgram(const ShownProgram&) = delete;
    ShownProgram& operator=(const ShownProgram&) = delete;
    ~ShownProgram() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    double millisecondsToShown() const { return milliseconds_; }
    void setMillisecondsToShown(double milliseconds) { milliseconds_ = milliseconds; }

  private:
    pid_t pid_;
    double milliseconds_ = 0;
};

// How long a program may take to show its window before the benchmark gives up on it: a program
// that waits on a message box instead would otherwise hold the benchmark for ever.
inline constexpr std::chrono::seconds kShowLimit{60};

// Starts `program` with `folder` as its working directory and the current environment, and
// waits for the "shown" line on its standard output. Throws when it ends before showing, or has
// not shown within kShowLimit (it is ended then).
inline std::unique_ptr<ShownProgram> startUntilShown(const std::filesystem::path& program,
                                                     const std::filesystem::path& folder) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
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
    auto running = std::make_unique<ShownProgram>(pid);
    const auto deadline = start + kShowLimit;
    std::string seen;
    char buffer[256];
    while (seen.find("shown") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            close(pipeFds[0]);
            throw std::runtime_error(path + " showed no window within " + std::to_string(kShowLimit.count()) +
                                     " s (a message box waiting?)");
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    if (seen.find("shown") == std::string::npos)
        throw std::runtime_error(path + " ended before showing a window");
    running->setMillisecondsToShown(std::chrono::duration<double, std::milli>(shown - start).count());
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
        // The day's database copy is already made, as on every start after the first of the day:
        // the shell makes it at its activation when due, and no backup folder being configured, it
        // lies in the shell's working folder (one for odd days, one for even days). Should the day
        // change during the run, the central server's share below holds small database files, so
        // that the copy is quick and succeeds.
        for (const char* name :
             {"ORVALIMA1.BD", "ORVALIMA2.BD", "ORVALIMAInterfac1.BD", "ORVALIMAInterfac2.BD"})
            std::ofstream(folder() / name, std::ios::binary) << "daily copy";
        const std::filesystem::path share = root_ / "unc" / "127.0.0.1" / "orvalima";
        for (const char* part : {"dados", "interfac"}) {
            std::filesystem::create_directories(share / part);
            std::ofstream(share / part / "ORVALIMA.BD", std::ios::binary) << "database";
        }
        setenv("ORVALIMA_UNC_ROOT", (root_ / "unc").c_str(), 1);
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
