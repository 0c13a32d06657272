#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The started program in these tests is this test binary itself. With ORV_PROCESS_PROBE_OUT set it
// does not run the tests: before main() it writes what it received (arguments, working directory,
// environment, descriptors, signal state, session) to that file and ends, or with
// ORV_PROCESS_PROBE_STAY=1 waits until it is killed.

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string statusLine(const std::string& status, const std::string& key) {
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            std::string value = line.substr(key.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "";
}

std::string openDescriptors() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "?";
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (std::atoi(entry->d_name) == own) continue;
        list += std::string(entry->d_name) + " ";
    }
    closedir(dir);
    return list;
}

// Args are written one per line, after a line "args"; the other facts as "key=value" lines.
const bool probeRan = [] {
    const char* out = std::getenv("ORV_PROCESS_PROBE_OUT");
    if (out == nullptr) return false;
    std::ostringstream report;
    report << "pid=" << getpid() << "\n";
    char cwd[4096] = {};
    report << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    const char* marker = std::getenv("ORV_PROCESS_PROBE_MARKER");
    report << "marker=" << (marker ? marker : "") << "\n";
    report << "fds=" << openDescriptors() << "\n";
    const std::string status = readWhole("/proc/self/status");
    report << "sigblk=" << statusLine(status, "SigBlk") << "\n";
    report << "sigign=" << statusLine(status, "SigIgn") << "\n";
    report << "ownsession=" << (getsid(0) == getpid() ? "yes" : "no") << "\n";
    // /proc/self/cmdline holds argv exactly, each element ended by a zero byte.
    const std::string cmdline = readWhole("/proc/self/cmdline");
    report << "args\n";
    std::size_t start = cmdline.find('\0');  // skip argv[0]
    while (start != std::string::npos && start + 1 < cmdline.size()) {
        const std::size_t end = cmdline.find('\0', start + 1);
        report << cmdline.substr(start + 1, end - start - 1) << "\n";
        start = end;
    }
    const std::string temporary = std::string(out) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << report.str();
    }
    std::rename(temporary.c_str(), out);
    const char* stay = std::getenv("ORV_PROCESS_PROBE_STAY");
    if (stay != nullptr && std::string(stay) == "1") {
        for (;;) pause();
    }
    _exit(0);
}();

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

struct ProbeReport {
    std::map<std::string, std::string> facts;
    std::vector<std::string> args;
};

// Waits for the probe's report. The bound only keeps a broken start from hanging the run.
ProbeReport waitForReport(const fs::path& out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ProbeReport report;
    std::istringstream lines(readWhole(out.string()));
    std::string line;
    bool inArgs = false;
    while (std::getline(lines, line)) {
        if (inArgs) {
            report.args.push_back(line);
        } else if (line == "args") {
            inArgs = true;
        } else {
            const std::size_t eq = line.find('=');
            report.facts[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return report;
}

// Children of this process that are zombies (state Z in /proc/<pid>/stat, parent = us).
std::vector<int> zombieChildren() {
    std::vector<int> zombies;
    const pid_t self = getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readWhole(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == self && state == 'Z') zombies.push_back(std::stoi(name));
    }
    return zombies;
}

class StartDetached : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orv-process-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        out_ = dir_ / "report.txt";
        setenv("ORV_PROCESS_PROBE_OUT", out_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ORV_PROCESS_PROBE_OUT");
        unsetenv("ORV_PROCESS_PROBE_STAY");
        unsetenv("ORV_PROCESS_PROBE_MARKER");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path out_;
};

TEST_F(StartDetached, PassesEveryArgumentAsItIsAndRunsNothingElse) {
    const std::string touched = (dir_ / "X").string();
    const std::vector<std::string> args = {
        "USUARIO",
        "A;touch " + touched,
        "$(touch " + touched + ")",
        "`touch " + touched + "`",
        "O'BRIEN",
        "\"quoted words\"",
        "two  blanks",
        "|&><*?~",
        "",
        "\xC7\xC3O",  // code page 1252 bytes pass unchanged
    };
    ASSERT_TRUE(platform::startDetached(selfPath(), args));
    const ProbeReport report = waitForReport(out_);
    EXPECT_EQ(report.args, args);
    EXPECT_FALSE(fs::exists(touched));
    EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(StartDetached, InheritsWorkingDirectoryAndEnvironment) {
    const fs::path previous = fs::current_path();
    const fs::path workDir = dir_ / "work dir";
    fs::create_directories(workDir);
    fs::current_path(workDir);
    setenv("ORV_PROCESS_PROBE_MARKER", "inherited value", 1);
    const bool started = platform::startDetached(selfPath(), {});
    fs::current_path(previous);
    ASSERT_TRUE(started);
    const ProbeReport report = waitForReport(out_);
    EXPECT_EQ(report.facts.at("cwd"), workDir.string());
    EXPECT_EQ(report.facts.at("marker"), "inherited value");
    EXPECT_TRUE(report.args.empty());
}

TEST_F(StartDetached, ModuleGetsOnlyStandardDescriptorsAndDefaultSignals) {
    // A descriptor of the shell opened without close-on-exec must still not reach the module.
    const int leaky = open("/proc/self/status", O_RDONLY);
    ASSERT_GE(leaky, 3);
    sigset_t block, previousMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &previousMask);
    struct sigaction ignore {
    }, previousPipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);

    const bool started = platform::startDetached(selfPath(), {"x"});

    sigaction(SIGPIPE, &previousPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    close(leaky);
    ASSERT_TRUE(started);
    const ProbeReport report = waitForReport(out_);
    EXPECT_EQ(report.facts.at("fds"), "0 1 2 ");
    EXPECT_EQ(report.facts.at("sigblk"), "0000000000000000");
    // Signals 32 and 33 lie below SIGRTMIN: the C library keeps them for itself and manages them in
    // the new program. Every other signal must be back to its default handling.
    const unsigned long long ignored = std::stoull(report.facts.at("sigign"), nullptr, 16);
    const unsigned long long libraryOwn = (1ULL << (32 - 1)) | (1ULL << (33 - 1));
    EXPECT_EQ(ignored & ~libraryOwn, 0ULL) << report.facts.at("sigign");
    EXPECT_EQ(report.facts.at("ownsession"), "yes");
}

TEST_F(StartDetached, RunningModuleIsNotAChildOfTheCaller) {
    setenv("ORV_PROCESS_PROBE_STAY", "1", 1);
    ASSERT_TRUE(platform::startDetached(selfPath(), {"stay"}));
    const ProbeReport report = waitForReport(out_);
    const pid_t module = std::stoi(report.facts.at("pid"));
    ASSERT_GT(module, 0);
    // The call has returned while the module still runs; it is not our child, and no zombie is ours.
    const std::string stat = readWhole("/proc/" + std::to_string(module) + "/stat");
    ASSERT_FALSE(stat.empty());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    EXPECT_NE(ppid, getpid());
    EXPECT_TRUE(zombieChildren().empty());
    kill(module, SIGKILL);
}

TEST_F(StartDetached, RefusedStartsReturnFalseAndRunNothing) {
    const fs::path touched = dir_ / "X";
    // A text file marked executable but without "#!": no shell may interpret it.
    const fs::path script = dir_ / "script.exe";
    {
        std::ofstream file(script);
        file << "touch " << touched.string() << "\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const fs::path notExecutable = dir_ / "plain.exe";
    {
        std::ofstream file(notExecutable);
        file << "data\n";
    }
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {(dir_ / "missing.exe").string(), "missing file"},
        {script.string(), "executable text without interpreter line"},
        {notExecutable.string(), "file without execute permission"},
        {dir_.string(), "a folder"},
        {"", "empty path"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(platform::startDetached(c.path, {"arg"})) << c.why;
    }
    // Texts that the system would cut at a NUL byte: a runnable program before it is not started.
    using namespace std::string_literals;
    ASSERT_TRUE(platform::startDetached("/bin/true", {}));
    EXPECT_FALSE(platform::startDetached("/bin/true\0.exe"s, {}));
    EXPECT_FALSE(platform::startDetached("/bin/true", {"USUARIO", "NOME\0RESTO"s}));
    EXPECT_FALSE(fs::exists(touched));
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(StartDetached, ManyStartsLeaveNoZombie) {
    const std::string self = selfPath();
    for (int i = 0; i < 20; ++i) {
        const fs::path out = dir_ / ("report" + std::to_string(i) + ".txt");
        setenv("ORV_PROCESS_PROBE_OUT", out.c_str(), 1);
        ASSERT_TRUE(platform::startDetached(self, {std::to_string(i)}));
        EXPECT_FALSE(platform::startDetached((dir_ / "missing").string(), {}));
    }
    for (int i = 0; i < 20; ++i) {
        const ProbeReport report = waitForReport(dir_ / ("report" + std::to_string(i) + ".txt"));
        EXPECT_EQ(report.args, std::vector<std::string>{std::to_string(i)});
    }
    EXPECT_TRUE(zombieChildren().empty());
}

}  // namespace
