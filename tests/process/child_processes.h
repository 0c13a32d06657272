// Test helper: programs started as children of the test, so that the test can tell for certain
// how each one ended (waitpid) and ends every one it started when it goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testprocesses {

struct StartOptions {
    // Run the program as this user (the test must run as root); the caller's user when unset.
    std::optional<uid_t> user;
    // Give the program a pipe on its standard input and one on its standard output.
    bool pipes = false;
};

struct Child {
    pid_t pid = -1;
    int input = -1;   // write end of the child's standard input, with StartOptions::pipes
    int output = -1;  // read end of the child's standard output, with StartOptions::pipes
};

class ChildProcesses {
  public:
    ChildProcesses() = default;
    // Kills and collects every child not collected yet.
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts `program` with the argument vector `argv` (argv[0] as given, which need not be the
    // program's path) and ORVALIMA_TEST_STAY=1 as its only environment, so that the test module
    // stays running. Returns once the program runs with its arguments in place, where a snapshot of
    // the processes sees it.
    Child start(const std::string& program, const std::vector<std::string>& argv,
                const StartOptions& options = {});

    // Waits for the child to end (bounded, so that a child that is never ended fails the test
    // instead of hanging it) and collects it. True when SIGKILL ended it.
    bool endedByKill(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(30));

    // True when the child has not ended within `settle` (it is not collected).
    bool stillRunning(pid_t pid, std::chrono::milliseconds settle = std::chrono::milliseconds(200));

    // Reads the child's standard output to its end.
    static std::string readAll(int fd);

  private:
    std::vector<pid_t> children_;
    std::vector<int> descriptors_;
};

// A name no other program of the machine has: tests end processes by name, and only the ones they
// started may be ended. `stem` must be short enough for the whole name to stay under 16 characters
// when the test compares with tools that see only the first 15.
std::string uniqueName(const std::string& stem, const std::string& extension = ".exe");

}  // namespace testprocesses
