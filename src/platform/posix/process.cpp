// Starting a program on POSIX systems: fork an intermediate child, which posix_spawn()s the module
// and exits at once with the spawn's result as its exit status. The caller reaps the intermediate
// child right away, so the module is adopted by the system's reaper and never becomes a zombie of
// the shell; the shell never waits for the module itself.
//
// The shell is a multi-threaded Qt program. In the intermediate child only posix_spawn() and
// _exit() run: everything they need (argument vector, attributes, descriptor actions) is prepared
// before fork(). glibc's posix_spawn() makes the new process with clone() on a stack of its own and
// runs no fork handlers, so it cannot block on a lock that another thread of the shell held at the
// moment of the fork (a second fork() could, through the handlers libraries register). It reports a
// refused start (missing file, not a program, no rights) as its result, and it never hands a file
// to a shell: a text without "#!" is refused, not interpreted.

#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

// Attributes of the module's process: default handling of every signal and an empty signal mask
// (the shell's own settings are not the module's), and a session of its own, so that a hang-up or
// interrupt aimed at the shell's terminal does not end the modules it started.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        ok_ = posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
              posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
              posix_spawnattr_setflags(
                  &attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID) == 0;
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

// The module keeps the standard descriptors 0, 1 and 2 and nothing else of the shell's.
class SpawnDescriptors {
  public:
    SpawnDescriptors() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (ok_) ok_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    ~SpawnDescriptors() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnDescriptors(const SpawnDescriptors&) = delete;
    SpawnDescriptors& operator=(const SpawnDescriptors&) = delete;
    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

bool spawnDetached(const std::string& programPath, const std::vector<std::string>& arguments,
                   char* const* envp) {
    if (programPath.empty()) return false;
    // The system would take a text only up to a NUL byte in it: such a start is refused whole.
    if (programPath.find('\0') != std::string::npos) return false;
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return false;
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(programPath.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const SpawnAttributes attributes;
    const SpawnDescriptors descriptors;
    if (!attributes.ok() || !descriptors.ok()) return false;

    const pid_t intermediate = fork();
    if (intermediate < 0) return false;
    if (intermediate == 0) {
        pid_t module = 0;
        const int result =
            posix_spawn(&module, programPath.c_str(), descriptors.get(), attributes.get(), argv.data(), envp);
        // The spawn's error number (small, below 256) is the exit status; 0 is success.
        _exit(result == 0 ? 0 : (result > 0 && result < 256 ? result : 255));
    }

    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = waitpid(intermediate, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped == intermediate && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool startDetached(const std::string& programPath, const std::vector<std::string>& arguments) {
    return spawnDetached(programPath, arguments, environ);
}

bool startDetached(const std::string& programPath, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    return spawnDetached(programPath, arguments, envp.data());
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

}  // namespace platform
