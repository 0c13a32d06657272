// Termination requests on POSIX systems. SIGTERM, SIGINT and SIGHUP are blocked in the main thread
// before any other thread exists, so every thread inherits the block and no handler, ours or a
// library's, ever runs for them; a watcher thread takes them with sigwaitinfo(). Should a library
// make a thread of its own that unblocks them, the handlers put back by
// reassertTerminationHandling() hand the signal on to the watcher.
//
// The watcher only touches atomics and descriptors: it may still run while the process is exiting.

#include "platform/termination.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> watching{false};
std::atomic<int> firstSignal{0};
std::atomic<bool> orderlyEnd{false};
std::atomic<int> deferrals{0};
int noticePipe[2] = {-1, -1};
pthread_t watcher;
sigset_t taken;     // blocked in every thread and waited for by the watcher
sigset_t honoured;  // those of `taken` that were not ignored at the start: they end the program

// Runs only in a thread that has the signal unblocked: the watcher takes it from there.
void handOnToWatcher(int signal) {
    const int savedErrno = errno;
    pthread_kill(watcher, signal);
    errno = savedErrno;
}

void installHandlers() {
    for (const int signal : kSignals) {
        struct sigaction action {};
        action.sa_handler = sigismember(&honoured, signal) ? handOnToWatcher : SIG_IGN;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

void note(int signal) {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    const char byte = 1;
    // A full pipe already wakes the event loop; nothing is lost by not writing more.
    [[maybe_unused]] const ssize_t written = ::write(noticePipe[1], &byte, 1);
}

void sleepMilliseconds(long milliseconds) {
    timespec pause{0, milliseconds * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Waits for the orderly end; past the delay, and once no deferral is alive, ends the process.
void endByForceUnlessOrderly(int signal) {
    const auto deadline = std::chrono::steady_clock::now() + kForcedEndDelay;
    while (!orderlyEnd.load()) {
        if (std::chrono::steady_clock::now() >= deadline && deferrals.load() == 0) {
            char text[160];
            const int length =
                std::snprintf(text, sizeof text,
                              "orvalima: signal %d: the orderly end did not complete within %lld ms; "
                              "ending now\n",
                              signal, static_cast<long long>(kForcedEndDelay.count()));
            if (length > 0) {
                [[maybe_unused]] const ssize_t written = ::write(2, text, static_cast<size_t>(length));
            }
            _exit(0);
        }
        sleepMilliseconds(10);
    }
}

void* watch(void*) {
    for (;;) {
        siginfo_t info;
        const int signal = sigwaitinfo(&taken, &info);
        if (signal < 0 || !sigismember(&honoured, signal)) continue;
        note(signal);
        endByForceUnlessOrderly(signal);
    }
    return nullptr;
}

}  // namespace

bool watchTerminationRequests() {
    if (watching.load()) return true;
    sigemptyset(&taken);
    sigemptyset(&honoured);
    for (const int signal : kSignals) {
        sigaddset(&taken, signal);
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&honoured, signal);
    }
    if (pipe2(noticePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &taken, &previous);
    if (pthread_create(&watcher, nullptr, watch, nullptr) != 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(noticePipe[0]);
        ::close(noticePipe[1]);
        noticePipe[0] = noticePipe[1] = -1;
        return false;
    }
    pthread_detach(watcher);
    installHandlers();
    watching.store(true);
    return true;
}

int terminationNoticeDescriptor() {
    return watching.load() ? noticePipe[0] : -1;
}

void drainTerminationNotice() {
    if (!watching.load()) return;
    char bytes[64];
    while (::read(noticePipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool terminationRequested() {
    return firstSignal.load() != 0;
}

int terminationSignal() {
    return firstSignal.load();
}

void reassertTerminationHandling() {
    if (!watching.load()) return;
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    installHandlers();
}

void orderlyEndReached() {
    orderlyEnd.store(true);
}

TerminationDeferral::TerminationDeferral() {
    deferrals.fetch_add(1);
}

TerminationDeferral::~TerminationDeferral() {
    deferrals.fetch_sub(1);
}

}  // namespace platform
