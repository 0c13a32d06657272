// Test helper: a program started the way a user or a service manager starts it (no shell, default
// signal handling, the test's environment with some variables changed), its standard output and
// error collected in files, waited for with bounds, and killed if the test ends while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

class ProgramProcess {
  public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::string workingFolder;                              // empty: the test's
        std::map<std::string, std::optional<std::string>> env;  // set, or removed when no value
        int descriptorAsThree = -1;                             // handed to the program as descriptor 3
    };

    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const Options& options)
        : outputFolder_(makeOutputFolder()) {
        std::vector<std::string> argvText{program};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : argvText) argv.push_back(text.data());
        argv.push_back(nullptr);

        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const std::size_t equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : options.env) {
            if (value) {
                variables[name] = *value;
            } else {
                variables.erase(name);
            }
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& text : envText) envp.push_back(text.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (outputFolder_ / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (outputFolder_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (options.descriptorAsThree >= 0)
            posix_spawn_file_actions_adddup2(&actions, options.descriptorAsThree, 3);
        if (!options.workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ProgramProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            waitForExit(std::chrono::seconds(10));
        }
        keepSanitizerReport();
        std::error_code ignored;
        std::filesystem::remove_all(outputFolder_, ignored);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }

    // Sends the signal and notes the moment, from which endedWithin() counts.
    void signal(int number) {
        signalledAt_ = Clock::now();
        ::kill(pid_, number);
    }

    // Waits at most `bound` for the program to end; its wait status, or nothing while it runs.
    std::optional<int> waitForExit(Clock::duration bound) {
        const auto deadline = Clock::now() + bound;
        while (!status_) {
            int status = 0;
            const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_) {
                status_ = status;
                endedAt_ = Clock::now();
                break;
            }
            if (reaped < 0 || Clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

    // True when the program ended by itself with status 0.
    bool exitedWithStatusZero() const { return status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0; }

    // Time from the last signal() to the end, once both happened.
    std::optional<Clock::duration> timeFromSignalToEnd() const {
        if (!signalledAt_ || !endedAt_) return std::nullopt;
        return *endedAt_ - *signalledAt_;
    }

    std::string output() const { return readFile(outputFolder_ / "stdout"); }
    std::string errors() const { return readFile(outputFolder_ / "stderr"); }

    // Waits at most `bound` until the standard output holds the line.
    bool waitForOutputLine(const std::string& line, Clock::duration bound) const {
        const auto deadline = Clock::now() + bound;
        for (;;) {
            const std::string text = "\n" + output();
            if (text.find("\n" + line + "\n") != std::string::npos) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // A description of how the program ended, for failure messages.
    std::string describe() const {
        std::string text;
        if (!status_) {
            text = "still running";
        } else if (WIFEXITED(*status_)) {
            text = "exited with status " + std::to_string(WEXITSTATUS(*status_));
        } else if (WIFSIGNALED(*status_)) {
            text = "killed by signal " + std::to_string(WTERMSIG(*status_));
        }
        return text + "; stdout: " + output() + "; stderr: " + errors();
    }

  private:
    // In a sanitizer build the undefined-behaviour checker writes its report to the program's
    // standard error whatever log file it is given; a program whose end no test looks at would
    // hide it. Its output is kept in the run's report folder (ORVALIMA_SANITIZER_REPORTS), which
    // the test run reads at its end.
    void keepSanitizerReport() const {
        const char* folder = std::getenv("ORVALIMA_SANITIZER_REPORTS");
        if (folder == nullptr || *folder == '\0') return;
        const std::string text = output() + errors();
        if (text.find("runtime error:") == std::string::npos && text.find("Sanitizer") == std::string::npos)
            return;
        std::ofstream(std::filesystem::path(folder) / ("report.output." + std::to_string(pid_)),
                      std::ios::binary)
            << text;
    }

    static std::filesystem::path makeOutputFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-process-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        return pattern;
    }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path outputFolder_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::optional<Clock::time_point> signalledAt_;
    std::optional<Clock::time_point> endedAt_;
};

// Runs a helper program to its end (bounded) and gives back its standard output, or nothing when it
// failed or did not end.
inline std::optional<std::string> runToEnd(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           const ProgramProcess::Options& options,
                                           std::chrono::seconds bound = std::chrono::seconds(30)) {
    ProgramProcess process(program, arguments, options);
    if (!process.started() || !process.waitForExit(bound) || !process.exitedWithStatusZero())
        return std::nullopt;
    return process.output();
}

}  // namespace testing_support
