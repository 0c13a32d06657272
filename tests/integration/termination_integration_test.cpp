// The client library installs signal handlers of its own when it attaches to a database, and its
// handler shuts every connection down. Once the program watches termination requests, an attachment
// leaves the program's handlers in place and a signal neither reaches the library nor disturbs the
// open connection: the program decides what follows.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "data/sql_connection.h"
#include "firebird_fixture.h"
#include "platform/termination.h"

namespace {

constexpr int kChildDone = 7;

void expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken expectation: %s\n", what);
    std::_Exit(1);
}

void (*currentHandler(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// Runs in a process of its own: watching, attaching, the signal, then the connection used again.
[[noreturn]] void attachThenSignal(int signal) {
    expect(platform::watchTerminationRequests(), "watching starts");
    const auto ours = currentHandler(signal);
    data::SQLConnection connection("QORDADOS", data::standardConnectionParams(integration::kMainDatabase));
    connection.open();
    expect(currentHandler(signal) == ours, "the program's handler is in place after attaching");

    ::kill(::getpid(), signal);
    pollfd notice{platform::terminationNoticeDescriptor(), POLLIN, 0};
    expect(::poll(&notice, 1, 5000) == 1, "the request reaches the program");
    expect(platform::terminationSignal() == signal, "as the signal sent");
    // The library did not shut the connection down.
    const auto result = connection.fetchAll("select 1 from RDB$DATABASE");
    expect(result.rows.size() == 1, "the connection still answers");
    connection.close();
    platform::orderlyEndReached();
    std::_Exit(kChildDone);
}

class TerminationAfterAttaching : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child that runs the death test runs this fixture again: the parent holds the lock
        // for it, and taking it there too would wait for the parent without end.
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            lock_ = std::make_unique<integration::DatabaseTestLock>();
    }

    std::unique_ptr<integration::DatabaseTestLock> lock_;
};

TEST_P(TerminationAfterAttaching, TheProgramsHandlingStaysAndTheConnectionIsUntouched) {
    const int signal = GetParam();
    EXPECT_EXIT(attachThenSignal(signal), ::testing::ExitedWithCode(kChildDone), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationAfterAttaching, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

}  // namespace
