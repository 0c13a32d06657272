// The reachability test and the page fetch against a real HTTP server on the loopback address.
#include "platform/internet.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/loopback_http_server.h"

using testing_support::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

// Answers by path: /status/<code> with that code, /moved with a 302 to /gone (a 404), /silent
// never, /slow after a long pause, /page with a small HTML page, anything else 404.
LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Response response;
    const std::string& path = request.target;
    // rfind with start position 0 can only match at the beginning, so this is a prefix test. For
    // "/status/404", substr(8) skips the eight characters of "/status/" and stoi reads 404; a tail
    // that is not a number makes stoi throw.
    if (path.rfind("/status/", 0) == 0) {
        response.status = std::stoi(path.substr(8));
        // Every status gets the same reason text, so the differing verdicts in the status test
        // come from the numeric code alone.
        response.reason = "Whatever";
        response.body = "status body";
    } else if (path == "/moved") {
        response.status = 302;
        response.reason = "Found";
        // The Location is relative; the fetch test expects the final address to be
        // server_.url("/gone"), which this function answers with 404.
        response.headers = {{"Location", "/gone"}};
    } else if (path == "/silent") {
        // The server takes the request and sends nothing back, so only the client's own time bound
        // can end the check.
        response.silent = true;
    } else if (path == "/slow") {
        // Twenty seconds is twice the ten-second limit in the cancellation test, so a fetch ending
        // under that limit cannot have been ended by the answer arriving.
        response.delay = 20s;
    } else if (path == "/page" || path == "/other/page") {
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = "<html><body><p>Informativo QOR</p></body></html>";
    } else if (path == "/big") {
        // The body is 1000 bytes over the limit, so a cut shows up as an exact body size of
        // kMaxPageBytes.
        response.body.assign(platform::kMaxPageBytes + 1000, 'x');
    } else {
        response.status = 404;
        response.reason = "Not Found";
    }
    return response;
}

// Google Test builds a new fixture for each test, so each test gets its own server_ and the
// request logs it reads hold only that test's requests.
class Internet : public ::testing::Test {
  protected:
    void SetUp() override {
        // Requests to the loopback server never go through a proxy configured on the machine.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
    LoopbackHttpServer server_{answer};
};

TEST(WithHttpScheme, PutsHttpInFrontOnlyWhenNoSchemeAppearsAnywhere) {
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"www.example.com.br/info", "http://www.example.com.br/info"},
        {"http://a.b/c", "http://a.b/c"},
        {"https://a.b/c", "https://a.b/c"},
        {"HTTPS://A.B/C", "HTTPS://A.B/C"},
        {"Http://a.b", "Http://a.b"},
        {"a.b/x?back=http://c.d", "a.b/x?back=http://c.d"},
        {"ftp://a.b/c", "http://ftp://a.b/c"},
        {"http:/a.b", "http://http:/a.b"},
        {"", "http://"},
    };
    // Streaming the address makes a failing case name itself in the report.
    for (const Case& c : cases) EXPECT_EQ(platform::withHttpScheme(c.address), c.expected) << c.address;
}

TEST_F(Internet, OnlyTheStatuses200And302AreReachable) {
    struct Case {
        int status;
        bool reachable;
    };
    // Only 200 and 302 count as reachable. Other redirects (301, 303), other successes (201, 204)
    // and 4xx/5xx answers all count as no.
    const Case cases[] = {{200, true},  {302, true},  {301, false}, {303, false}, {204, false},
                          {201, false}, {404, false}, {500, false}, {503, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsPageReachable(server_.url("/status/" + std::to_string(c.status))), c.reachable)
            << c.status;
    }
}

TEST_F(Internet, A302IsTheAnswerAndIsNotFollowed) {
    EXPECT_TRUE(platform::IsPageReachable(server_.url("/moved")));
    // The server saw exactly one request, to /moved. Following the redirect would have added a
    // second request for /gone.
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/moved");
}

TEST_F(Internet, OneGetFromTheServerEachTimeWithTheAgentAndNoCache) {
    EXPECT_TRUE(platform::IsPageReachable(server_.url("/page")));
    EXPECT_TRUE(platform::IsPageReachable(server_.url("/page")));
    const auto requests = server_.requests();
    // Two calls produce two requests, so no answer is reused between calls.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/page");
        // at() throws when the header is absent, which Google Test reports as a failure of this
        // test.
        EXPECT_EQ(request.headers.at("user-agent"), "InetURL:/1.0");
        EXPECT_EQ(request.headers.at("cache-control"), "no-cache");
        EXPECT_EQ(request.headers.at("pragma"), "no-cache");
    }
}

TEST_F(Internet, AnAddressWithoutSchemeIsAskedOverHttp) {
    EXPECT_TRUE(platform::IsPageReachable(server_.hostAndPort() + "/page"));
    // The 404 stays no even when the scheme was added, matching the status test.
    EXPECT_FALSE(platform::IsPageReachable(server_.hostAndPort() + "/status/404"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/page");
    EXPECT_EQ(requests[1].target, "/status/404");
}

TEST_F(Internet, UnreachableAndMalformedAddressesAreNo) {
    // This uses the same closed-port address the unreachable-fetch test relies on to receive
    // nothing.
    const std::string closed = "127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort());
    for (const std::string& address :
         {"http://" + closed + "/", closed + "/page", std::string(), std::string("http://"),
          std::string("file:///etc/hostname"), "ftp://" + server_.hostAndPort() + "/page?x=http://y",
          std::string("http://no-such-host.invalid/")}) {
        EXPECT_FALSE(platform::IsPageReachable(address)) << address;
    }
    // The ftp case names the server's own host and port, so an empty log shows it was never sent
    // there as HTTP.
    EXPECT_TRUE(server_.requests().empty());
}

// A host that takes the connection and never answers is given up within the bound.
TEST_F(Internet, AHostThatNeverAnswersIsNoWithinTheBound) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::IsPageReachable(server_.url("/silent")));
    const auto spent = std::chrono::steady_clock::now() - start;
    // Exactly one request reached the server, so the time was spent waiting for an answer, not
    // connecting.
    EXPECT_EQ(server_.requests().size(), 1u);
    // Generous margin over the total bound for a loaded machine; never minutes.
    EXPECT_LT(spent, platform::kReachabilityTotalTimeout + 5s);
    // The lower bound shows the check waited out the full bound instead of giving up early; 100 ms
    // allows for clock granularity.
    EXPECT_GE(spent, platform::kReachabilityTotalTimeout - 100ms);
}

// A name server that never answers: the check still ends within its bound, the time the look-up
// would have taken (two tries of five seconds) notwithstanding. Run in a child process given a
// network namespace of its own (only its loopback interface) and a private view of
// /etc/resolv.conf naming a name server on that loopback address which reads the questions and
// never answers them. Needs root, to make the namespaces.
TEST(InternetResolver, ANameServerThatNeverAnswersLeavesTheBoundIntact) {
    if (geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
    struct Outcome {
        // Failure step codes: 1 unshare, 2 making mounts private, 3 temporary file, 4 bind mount,
        // 5 raising the loopback interface, 6 binding port 53.
        int setUp = 0;  // 0 when the namespace was made; else the step that failed
        bool reachable = true;
        long long milliseconds = 0;
        int questions = 0;
    };
    // The pipe carries the Outcome struct as raw bytes from child to parent; both run the same
    // binary, so the layout matches.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    // The namespace and mount changes are made only in the forked child; the test process keeps
    // its own network and file view.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        Outcome outcome;
        // _exit ends the child right after reporting, without running exit handlers or Google
        // Test's teardown in this copy of the process.
        const auto report = [&](int failedStep) {
            outcome.setUp = failedStep;
            (void)!write(channel[1], &outcome, sizeof outcome);
            _exit(0);
        };
        // A new network namespace holds only a loopback interface, and the new mount namespace
        // keeps the resolv.conf bind visible to the child alone.
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) report(1);
        // Marking every mount recursively private stops the bind below from propagating back to
        // the parent's mount namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report(2);
        char resolv[] = "/tmp/orvalima-resolv-XXXXXX";
        const int file = mkstemp(resolv);
        if (file < 0) report(3);
        // Five seconds per try and two tries means the look-up alone could take about ten seconds
        // if the check waited on it.
        const std::string settings = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
        if (write(file, settings.data(), settings.size()) != static_cast<ssize_t>(settings.size())) report(3);
        close(file);
        const bool bound = mount(resolv, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
        // The bind mount keeps the file's contents reachable at /etc/resolv.conf after its
        // temporary name is removed.
        unlink(resolv);
        if (!bound) report(4);
        // The loopback interface of the new namespace starts down.
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        // The current flags are read first so that setting IFF_UP keeps the others unchanged.
        if (ioctl(control, SIOCGIFFLAGS, &loopback) != 0) report(5);
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0) report(5);
        close(control);
        // This socket takes the name-server port but reads nothing until the check is over, so
        // every question goes unanswered.
        const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) report(6);
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            unsetenv(proxy);

        const auto start = std::chrono::steady_clock::now();
        outcome.reachable = platform::IsPageReachable("http://informativo.orvalima.test/orvalima.html");
        outcome.milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        char question[512];
        while (recv(server, question, sizeof question, MSG_DONTWAIT) > 0) ++outcome.questions;
        report(0);
    }
    close(channel[1]);
    Outcome outcome;
    // If the child ended without writing, read returns 0 and the size assertion below fails.
    const ssize_t got = read(channel[0], &outcome, sizeof outcome);
    close(channel[0]);
    int status = 0;
    // The child is reaped before the assertions, so a failed assertion does not leave it unreaped.
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof outcome));
    ASSERT_EQ(outcome.setUp, 0) << "the namespaces could not be made (step " << outcome.setUp << ")";
    EXPECT_GT(outcome.questions, 0) << "the name server was never asked";
    EXPECT_FALSE(outcome.reachable);
    // The bound is a promise (the shell is shown no later); a little room for a loaded machine.
    EXPECT_LT(outcome.milliseconds, (platform::kReachabilityTotalTimeout + 500ms).count());
}

TEST_F(Internet, FetchFollowsRedirectionsAndKeepsTheBody) {
    std::atomic<bool> cancel{false};
    // fetchPage takes the cancel flag by reference; here it never changes.
    const platform::FetchedPage page = platform::fetchPage(server_.url("/page"), cancel);
    EXPECT_TRUE(page.received);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html><body><p>Informativo QOR</p></body></html>");
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.finalAddress, server_.url("/page"));

    // Unlike IsPageReachable, fetchPage follows the 302. received means an answer arrived, not
    // success: the final answer is the 404 for /gone.
    const platform::FetchedPage moved = platform::fetchPage(server_.hostAndPort() + "/moved", cancel);
    EXPECT_TRUE(moved.received);
    EXPECT_EQ(moved.status, 404);
    EXPECT_EQ(moved.finalAddress, server_.url("/gone"));
}

TEST_F(Internet, FetchCutsAPageLargerThanTheLimit) {
    std::atomic<bool> cancel{false};
    const platform::FetchedPage page = platform::fetchPage(server_.url("/big"), cancel);
    EXPECT_TRUE(page.received);
    // A too-large page is cut to exactly kMaxPageBytes, not refused; received stays true.
    EXPECT_EQ(page.body.size(), platform::kMaxPageBytes);
}

TEST_F(Internet, FetchEndsSoonAfterItIsCancelled) {
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        // Waiting until the server has logged the request makes the cancellation land while the
        // fetch waits for the 20-second answer, not before it connects.
        server_.waitForRequests(1, 10s);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const platform::FetchedPage page = platform::fetchPage(server_.url("/slow"), cancel);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The thread is joined before the assertions, so it never outlives cancel or server_, which it
    // captures by reference.
    canceller.join();
    EXPECT_FALSE(page.received);
    // A cancelled fetch reports received false and carries no partial body.
    EXPECT_TRUE(page.body.empty());
    EXPECT_LT(spent, 10s);  // the answer would come only after 20 s
}

TEST_F(Internet, FetchOfAnUnreachableAddressReceivesNothing) {
    std::atomic<bool> cancel{false};
    const platform::FetchedPage page = platform::fetchPage(
        "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/", cancel);
    // A refused connection yields received false, with no status to read.
    EXPECT_FALSE(page.received);
}

}  // namespace
