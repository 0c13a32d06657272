// Starting a program on POSIX systems: fork an intermediate child, which forks the module's process
// and exits at once. The caller reaps the intermediate child right away, so the module is adopted
// by the system's reaper and never becomes a zombie of the shell; the shell never waits for it.
//
// The shell is a multi-threaded Qt program, so between fork() and execve() only async-signal-safe
// calls are made (fork, execve, sigaction, sigprocmask, setsid, close_range, fcntl, write, _exit);
// everything else (the argument vector, the descriptor limit) is prepared before the first fork.
//
// Whether the start succeeded travels back through a close-on-exec pipe: a successful execve()
// closes it without a word, a failed one writes its errno.

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace platform {
namespace {

// Highest descriptor the fallback marks close-on-exec when close_range() is unavailable.
int descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    return limit.rlim_cur > 65536 ? 65536 : static_cast<int>(limit.rlim_cur);
}

void writeErrno(int fd, int error) {
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t done = 0;
    while (done < sizeof error) {
        const ssize_t n = write(fd, bytes + done, sizeof error - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// In the module's process, before execve(): the module starts with default signal handling and an
// empty signal mask (the shell's own settings are not the module's), in a session of its own (a
// hang-up or interrupt aimed at the shell's terminal does not end it), and with only the standard
// descriptors 0, 1 and 2: every other descriptor of the shell is closed by execve().
[[noreturn]] void execModule(const char* path, char* const argv[], char* const envp[], int reportFd,
                             int fdLimit) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaultAction, nullptr);  // KILL, STOP fail: fine
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    setsid();

    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < fdLimit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    execve(path, argv, envp);
    writeErrno(reportFd, errno);
    _exit(127);
}

}  // namespace

bool startDetached(const std::string& programPath, const std::vector<std::string>& arguments) {
    if (programPath.empty()) return false;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(programPath.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* const* envp = environ;
    const int fdLimit = descriptorLimit();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;

    const pid_t intermediate = fork();
    if (intermediate < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (intermediate == 0) {
        close(report[0]);
        const pid_t module = fork();
        if (module == 0) execModule(programPath.c_str(), argv.data(), envp, report[1], fdLimit);
        if (module < 0) {
            writeErrno(report[1], errno);
            _exit(1);
        }
        _exit(0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    // The read ends when every copy of the write end is gone: the intermediate has exited and the
    // module's process has either replaced itself (close-on-exec) or written its errno and exited.
    int error = 0;
    std::size_t received = 0;
    char* bytes = reinterpret_cast<char*>(&error);
    while (received < sizeof error) {
        const ssize_t n = read(report[0], bytes + received, sizeof error - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    close(report[0]);
    return received == 0;
}

}  // namespace platform
