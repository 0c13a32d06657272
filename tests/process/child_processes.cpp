/*
 * Starts test programs as children, optionally with stdin/stdout pipes and optionally as another
 * user, and keeps their pids and the parent's pipe ends so that the destructor kills, reaps and
 * closes them. Each child's environment holds only ORVALIMA_TEST_STAY=1. start returns once the
 * exec has happened and the new command line is readable in /proc. endedByKill and stillRunning
 * reap a child that has ended and drop it from the list, so the destructor does not wait on it
 * again.
 */
#include "child_processes.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace testprocesses {
namespace {

// Returns true only when waitpid reports this pid. With wait false, a running child gives 0 and so
// false; EINTR is retried; ECHILD for a child already reaped also gives false.
bool reap(pid_t pid, int& status, bool wait) {
    for (;;) {
        const pid_t got = waitpid(pid, &status, wait ? 0 : WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

// The exec has happened when start() learns of it, but the new program's arguments become readable
// in /proc a moment later, when the kernel has laid them out: until then the process has no command
// line and no snapshot lists it. Waits for them (bounded).
void waitForCommandLine(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;  // ended already
        char first = 0;
        const ssize_t n = read(fd, &first, 1);
        close(fd);
        // Any byte read means the kernel has laid out the arguments.
        if (n > 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

ChildProcesses::~ChildProcesses() {
    // Every child is sent SIGKILL before any is waited on, so the blocking waits that follow end
    // quickly.
    for (const pid_t pid : children_) kill(pid, SIGKILL);
    for (const pid_t pid : children_) {
        int status = 0;
        reap(pid, status, true);
    }
    for (const int fd : descriptors_) close(fd);
}

Child ChildProcesses::start(const std::string& program, const std::vector<std::string>& argv,
                            const StartOptions& options) {
    std::vector<char*> args;
    // execve and posix_spawn take char*; the strings belong to argv, which outlives the start.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char stay[] = "ORVALIMA_TEST_STAY=1";
    char* env[] = {stay, nullptr};

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // O_CLOEXEC closes the original pipe ends in the child on exec; the dup2 copies on stdin and
    // stdout do not carry the flag and survive.
    if (options.pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe");

    Child child;
    if (!options.user) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.pipes) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        }
        const int error = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, args.data(), env);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number instead of setting errno.
        if (error != 0) throw std::runtime_error("cannot start " + program);
    } else {
        // Another user's process: fork, change the user, exec. The pipe closes on exec, which
        // tells the parent that the program runs (or carries the errno of a failed start).
        int started[2];
        if (pipe2(started, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        child.pid = fork();
        if (child.pid < 0) throw std::runtime_error("fork");
        if (child.pid == 0) {
            if (options.pipes) {
                dup2(in[0], STDIN_FILENO);
                dup2(out[1], STDOUT_FILENO);
            }
            const uid_t user = *options.user;
            // Groups and gid are dropped before setuid, because once the uid is changed the
            // process may no longer change them. The gid gets the same number as the uid.
            if (setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0)
                execve(program.c_str(), args.data(), env);
            const int error = errno;
            (void)!write(started[1], &error, sizeof error);
            // _exit keeps the forked copy from running the parent's exit handlers or flushing its
            // copied stdio buffers.
            _exit(127);
        }
        // The parent's write end must be closed, or read would never see end of file after the
        // exec.
        close(started[1]);
        int error = 0;
        // got 0 means the exec happened; a positive count carries the child's errno, and that
        // child is reaped before throwing.
        const ssize_t got = read(started[0], &error, sizeof error);
        close(started[0]);
        if (got > 0) {
            int status = 0;
            reap(child.pid, status, true);
            throw std::runtime_error("cannot start " + program + " as user " + std::to_string(*options.user));
        }
    }
    children_.push_back(child.pid);
    waitForCommandLine(child.pid);
    if (options.pipes) {
        // The parent closes the child's ends, so a reader of output sees end of file when the
        // child exits, and the child sees end of file on stdin once input is closed.
        close(in[0]);
        close(out[1]);
        child.input = in[1];
        child.output = out[0];
        descriptors_.push_back(in[1]);
        descriptors_.push_back(out[0]);
    }
    return child;
}

// Polls every 2 ms without blocking. Returns false if the child has not ended by the bound,
// leaving it listed. Otherwise the child is reaped and unlisted, and the result is true only if
// SIGKILL ended it.
bool ChildProcesses::endedByKill(pid_t pid, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (!reap(pid, status, false)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The do-while checks at least once even with a zero settle time. A child found ended is reaped
// and unlisted.
bool ChildProcesses::stillRunning(pid_t pid, std::chrono::milliseconds settle) {
    const auto deadline = std::chrono::steady_clock::now() + settle;
    int status = 0;
    do {
        if (reap(pid, status, false)) {
            children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return true;
}

std::string ChildProcesses::readAll(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        // Blocks until the writer closes its end; the descriptor itself is left open for the
        // destructor.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string uniqueName(const std::string& stem, const std::string& extension) {
    static std::atomic<unsigned> counter{0};
    // Example: stem "f", pid 1234567, third call, extension ".txt" gives "f34567x2.txt". Names
    // repeat after 100 calls in one process.
    return stem + std::to_string(getpid() % 100000) + "x" + std::to_string(counter++ % 100) + extension;
}

}  // namespace testprocesses
