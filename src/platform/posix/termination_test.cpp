#include "platform/termination.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// Every case runs in a process of its own (the watcher blocks signals for the whole process). The
// child reports a broken expectation on stderr and ends with status 1; a child that reached its end
// by its own decision ends with kChildDone, so that status 0 can only come from the forced end.
constexpr int kChildDone = 7;
constexpr int kLibraryDecided = 42;

void expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken expectation: %s\n", what);
    std::_Exit(1);
}

bool noticeArrivesWithin(std::chrono::milliseconds bound) {
    pollfd watched{terminationNoticeDescriptor(), POLLIN, 0};
    return ::poll(&watched, 1, static_cast<int>(bound.count())) == 1 && (watched.revents & POLLIN) != 0;
}

// What a library that takes the signals for itself installs: its handler ends the process.
void libraryHandler(int) {
    _exit(kLibraryDecided);
}

void installLibraryHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = libraryHandler;
    sigaction(signal, &action, nullptr);
}

// A thread of a library that unblocks the signals for itself and then waits. The signals are sent to
// it directly: of the threads that do not block a signal sent to the process, the system picks one.
pthread_t startLibraryThreadWithSignalsUnblocked() {
    std::thread thread([] {
        sigset_t all;
        sigemptyset(&all);
        sigaddset(&all, SIGTERM);
        sigaddset(&all, SIGINT);
        sigaddset(&all, SIGHUP);
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        for (;;) ::pause();
    });
    const pthread_t handle = thread.native_handle();
    thread.detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return handle;
}

class TerminationRequests : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A request is noted for the event loop and for every thread; the process goes on until the
// program itself ends, and no forced end follows an orderly one.
TEST_P(TerminationRequests, ASignalBecomesANoticeAndTheProgramDecidesWhenToEnd) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            expect(!terminationRequested(), "no request before a signal");
            expect(watchTerminationRequests(), "watching starts");
            expect(terminationNoticeDescriptor() >= 0, "a descriptor to watch");
            ::kill(::getpid(), signal);
            expect(noticeArrivesWithin(std::chrono::seconds(5)), "the descriptor becomes readable");
            expect(terminationRequested(), "the request is noted");
            expect(terminationSignal() == signal, "the signal is the one sent");
            drainTerminationNotice();
            expect(!noticeArrivesWithin(std::chrono::milliseconds(0)), "drained");
            orderlyEndReached();
            std::this_thread::sleep_for(kForcedEndDelay * 2);
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(kChildDone), "");
}

// A handler that a library installs after the program began watching never sees the signal: the
// signal is blocked in every thread and the watcher takes it.
TEST_P(TerminationRequests, AHandlerALibraryInstallsLaterNeverDecides) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            expect(watchTerminationRequests(), "watching starts");
            installLibraryHandler(signal);
            ::kill(::getpid(), signal);
            expect(noticeArrivesWithin(std::chrono::seconds(5)), "request noted");
            expect(terminationSignal() == signal, "the signal is the one sent");
            orderlyEndReached();
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(kChildDone), "");
}

// Not even from a thread of the library that has unblocked the signal, once the program has taken
// the signals back.
TEST_P(TerminationRequests, TakenBackTheSignalsReachTheProgramFromALibrarysOwnThread) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            expect(watchTerminationRequests(), "watching starts");
            installLibraryHandler(signal);
            const pthread_t libraryThread = startLibraryThreadWithSignalsUnblocked();
            reassertTerminationHandling();
            pthread_kill(libraryThread, signal);  // the handler that runs there is ours again
            expect(noticeArrivesWithin(std::chrono::seconds(5)), "request noted");
            expect(terminationSignal() == signal, "the signal is the one sent");
            orderlyEndReached();
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(kChildDone), "");
}

// The same library thread without the handlers taken back: the library decides. This shows that the
// case above reaches the library's thread at all.
TEST_P(TerminationRequests, WithoutTakingTheSignalsBackTheLibrarysThreadWouldDecide) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            expect(watchTerminationRequests(), "watching starts");
            installLibraryHandler(signal);
            const pthread_t libraryThread = startLibraryThreadWithSignalsUnblocked();
            pthread_kill(libraryThread, signal);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(kLibraryDecided), "");
}

// The one thread is held up and never reaches its orderly end: the process ends with status 0.
TEST_P(TerminationRequests, WithoutAnOrderlyEndTheProcessEndsWithStatusZero) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            expect(watchTerminationRequests(), "watching starts");
            ::kill(::getpid(), signal);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(0), "the orderly end did not complete");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationRequests, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST(TerminationDeferral, TheForcedEndWaitsUntilTheLastDeferralEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            expect(watchTerminationRequests(), "watching starts");
            {
                const TerminationDeferral outer;
                {
                    const TerminationDeferral inner;
                    ::kill(::getpid(), SIGTERM);
                    std::this_thread::sleep_for(kForcedEndDelay * 2);
                    std::fputs("both deferrals outlived the delay\n", stderr);
                }
                std::this_thread::sleep_for(kForcedEndDelay);
                std::fputs("one deferral outlived the delay\n", stderr);
                std::fflush(stderr);
            }
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(0),
        "both deferrals outlived the delay\none deferral outlived the delay\n.*orderly end did not complete");
}

// A signal that the program was started with ignored (nohup) stays ignored, also after a library
// installed a handler for it; the other signals still end the program.
TEST(TerminationRequestsIgnored, ASignalIgnoredAtTheStartStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            expect(watchTerminationRequests(), "watching starts");
            ::kill(::getpid(), SIGHUP);
            expect(!noticeArrivesWithin(std::chrono::milliseconds(300)), "no notice for an ignored signal");
            installLibraryHandler(SIGHUP);
            reassertTerminationHandling();
            ::kill(::getpid(), SIGHUP);
            expect(!noticeArrivesWithin(std::chrono::milliseconds(300)), "still no notice");
            expect(!terminationRequested(), "no request");
            ::kill(::getpid(), SIGTERM);
            expect(noticeArrivesWithin(std::chrono::seconds(5)), "SIGTERM is a request");
            expect(terminationSignal() == SIGTERM, "the request is SIGTERM's");
            orderlyEndReached();
            std::_Exit(kChildDone);
        },
        ::testing::ExitedWithCode(kChildDone), "");
}

TEST(TerminationRequestsUnwatched, NothingIsWatchedUntilAsked) {
    EXPECT_EQ(terminationNoticeDescriptor(), -1);
    EXPECT_FALSE(terminationRequested());
    EXPECT_EQ(terminationSignal(), 0);
    reassertTerminationHandling();  // does nothing: the default effect of the signals stays
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace platform
