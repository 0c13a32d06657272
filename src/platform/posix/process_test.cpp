/*
 * Tests the POSIX process starter: detached starts, Windows program detection, loader lookup,
 * loader locale and loader-mediated starts. Every started program is this test binary, whose
 * static initializer `probeRan` checks ORV_PROCESS_PROBE_OUT before main and, if set, writes a
 * report of what it received and exits instead of running tests. The fixture sets that variable in
 * this process so each started child inherits it. `waitForReport` polls for the report file and
 * parses it into facts and arguments. `zombieChildren` scans /proc afterwards to show the starter
 * left no unreaped child behind.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The started program in these tests is this test binary itself. With ORV_PROCESS_PROBE_OUT set it
// does not run the tests: before main() it writes what it received (arguments, working directory,
// environment, descriptors, signal state, session, the locale its environment selects) to that
// file and ends, or with ORV_PROCESS_PROBE_STAY=1 waits until it is killed.

const char* const kLocaleCategories[] = {
    "LC_CTYPE", "LC_NUMERIC", "LC_TIME",    "LC_COLLATE",   "LC_MONETARY",    "LC_MESSAGES",
    "LC_PAPER", "LC_NAME",    "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
// Parallel to kLocaleCategories index by index: the probe loop takes its count from the names
// array and indexes both, so the two arrays must keep the same order and length.
const int kLocaleCategoryIds[] = {LC_CTYPE,    LC_NUMERIC,   LC_TIME,        LC_COLLATE,
                                  LC_MONETARY, LC_MESSAGES,  LC_PAPER,       LC_NAME,
                                  LC_ADDRESS,  LC_TELEPHONE, LC_MEASUREMENT, LC_IDENTIFICATION};

// Reads to end of stream rather than by file size, which matters for /proc files that report size
// zero; an unreadable file gives an empty string, because inserting an empty buffer yields no
// characters.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches only at the start of a line and includes the colon, so "SigBlk" cannot match a longer
// key; e.g. "SigBlk:\t0000000000000000" gives "0000000000000000". A missing key gives "".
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

// Each descriptor number is followed by one space, in readdir order. The "." and ".." entries and
// the descriptor that opendir itself holds are skipped, so only descriptors the process had before
// the call are listed; "?" means /proc could not be read.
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
    // Runs during static initialization, before main and before gtest sees its arguments; without
    // the variable it yields false and the binary is an ordinary test runner.
    const char* out = std::getenv("ORV_PROCESS_PROBE_OUT");
    if (out == nullptr) return false;
    std::ostringstream report;
    report << "pid=" << getpid() << "\n";
    char cwd[4096] = {};
    // A working directory longer than the 4096-byte buffer makes getcwd fail and is reported as
    // "?".
    report << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    const char* marker = std::getenv("ORV_PROCESS_PROBE_MARKER");
    report << "marker=" << (marker ? marker : "") << "\n";
    report << "fds=" << openDescriptors() << "\n";
    const std::string status = readWhole("/proc/self/status");
    report << "sigblk=" << statusLine(status, "SigBlk") << "\n";
    report << "sigign=" << statusLine(status, "SigIgn") << "\n";
    // Session id equals the pid only when this process is a session leader, i.e. it called setsid
    // itself.
    report << "ownsession=" << (getsid(0) == getpid() ? "yes" : "no") << "\n";
    // The locale as a program that calls setlocale(LC_ALL, "") gets it from this environment.
    const bool localeSet = setlocale(LC_ALL, "") != nullptr;
    report << "setlocale=" << (localeSet ? "ok" : "failed") << "\n";
    // After setlocale, CODESET names the character set of the LC_CTYPE locale just loaded; a null
    // argument to setlocale in the loop below only queries a category.
    report << "codeset=" << nl_langinfo(CODESET) << "\n";
    for (std::size_t i = 0; i < std::size(kLocaleCategories); ++i)
        report << "locale." << kLocaleCategories[i] << "=" << setlocale(kLocaleCategoryIds[i], nullptr)
               << "\n";
    // Only LANG and LC_* entries are copied, as "env.NAME=value"; the parser splits at the first
    // '=', so the key becomes e.g. "env.LC_ALL".
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("LC_", 0) == 0 || variable.rfind("LANG=", 0) == 0)
            report << "env." << variable << "\n";
    }
    // /proc/self/cmdline holds argv exactly, each element ended by a zero byte.
    const std::string cmdline = readWhole("/proc/self/cmdline");
    report << "args\n";
    std::size_t start = cmdline.find('\0');  // skip argv[0]
    // Each argument runs from after one zero byte to the next. For "prog\0a\0\0b\0": start 4, end
    // 6 gives "a"; start 6, end 7 gives ""; start 7, end 9 gives "b"; start 9 is the last byte, so
    // the loop ends. Empty arguments therefore survive as empty lines.
    while (start != std::string::npos && start + 1 < cmdline.size()) {
        const std::size_t end = cmdline.find('\0', start + 1);
        report << cmdline.substr(start + 1, end - start - 1) << "\n";
        start = end;
    }
    // Written under another name and renamed in the same folder, so waitForReport, which waits
    // only for the final name, never reads a half-written report.
    const std::string temporary = std::string(out) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << report.str();
    }
    std::rename(temporary.c_str(), out);
    const char* stay = std::getenv("ORV_PROCESS_PROBE_STAY");
    // Stay mode keeps the process alive for tests that inspect a running probe; pause returns only
    // on a handled signal, so the loop ends only when the process is killed.
    if (stay != nullptr && std::string(stay) == "1") {
        for (;;) pause();
    }
    // _exit ends at once with status 0, skipping static destructors, atexit handlers and the test
    // runner.
    _exit(0);
}();

// The absolute path of the running binary, so a child started with it runs the probe regardless of
// the current directory.
std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// `facts` holds the "key=value" lines keyed by the text before the first '='; `args` holds, in
// order, every line after the "args" line.
struct ProbeReport {
    std::map<std::string, std::string> facts;
    std::vector<std::string> args;
};

// Waits for the probe's report. The bound only keeps a broken start from hanging the run.
ProbeReport waitForReport(const fs::path& out) {
    // After the deadline the file is read anyway; a missing report parses as empty, so a later
    // facts.at throws and the test fails instead of hanging.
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
            // Only the first '=' splits, so values that contain '=' (an environment entry or a
            // path) stay whole.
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
        // Only all-digit entries of /proc are processes; the others are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readWhole(entry.path().string() + "/stat");
        // The command name sits in parentheses and may itself contain spaces or ')', so parsing
        // starts after the last ')': "1234 (a b) Z 999 ..." leaves "Z 999 ...", i.e. state then
        // parent pid. A process that vanished mid-scan reads empty and is skipped.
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

// Each test gets its own folder named after this pid and the test, so parallel runs and successive
// tests never share a report file.
class StartDetached : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orv-process-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that had the same pid.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        out_ = dir_ / "report.txt";
        // Set in this process so every child started with the inherited environment runs as a
        // probe and reports here.
        setenv("ORV_PROCESS_PROBE_OUT", out_.c_str(), 1);
    }
    void TearDown() override {
        // Unset so later tests and this process's own children do not act as probes unless a test
        // asks for it.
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
    // The shell-command arguments would create `touched` if any argument passed through a shell;
    // the empty string must still arrive as its own empty argument.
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
    // A folder name containing a space, entered before the call so the child inherits it.
    fs::current_path(workDir);
    setenv("ORV_PROCESS_PROBE_MARKER", "inherited value", 1);
    const bool started = platform::startDetached(selfPath(), {});
    // Restored right after the call and before any ASSERT, so a failing assertion cannot leave the
    // runner in the test folder.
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
    // A blocked mask and ignored dispositions both survive exec, so the child can report default
    // state only if the starter resets them; both are restored right after the call.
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
    // Signal n is bit n-1 of the SigIgn mask: signals 32 and 33 are bits 31 and 32, a mask of
    // 0x180000000.
    const unsigned long long libraryOwn = (1ULL << (32 - 1)) | (1ULL << (33 - 1));
    EXPECT_EQ(ignored & ~libraryOwn, 0ULL) << report.facts.at("sigign");
    EXPECT_EQ(report.facts.at("ownsession"), "yes");
}

TEST_F(StartDetached, RunningModuleIsNotAChildOfTheCaller) {
    setenv("ORV_PROCESS_PROBE_STAY", "1", 1);
    // Stay mode: the probe writes its report and keeps running, so its parent can be inspected
    // while it lives.
    ASSERT_TRUE(platform::startDetached(selfPath(), {"stay"}));
    const ProbeReport report = waitForReport(out_);
    const pid_t module = std::stoi(report.facts.at("pid"));
    ASSERT_GT(module, 0);
    // The call has returned while the module still runs; it is not our child, and no zombie is ours.
    const std::string stat = readWhole("/proc/" + std::to_string(module) + "/stat");
    ASSERT_FALSE(stat.empty());
    // Same parse as zombieChildren: after the last ')' come the state and then the parent pid.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    EXPECT_NE(ppid, getpid());
    EXPECT_TRUE(zombieChildren().empty());
    // The probe never exits on its own in stay mode.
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
    // owner_all includes execute, so only the missing "#!" line keeps this file from being a
    // runnable script.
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
    // Each case must be refused by the call itself and create nothing.
    for (const Case& c : cases) {
        EXPECT_FALSE(platform::startDetached(c.path, {"arg"})) << c.why;
    }
    // Texts that the system would cut at a NUL byte: a runnable program before it is not started.
    using namespace std::string_literals;
    // Starting /bin/true works, so the two refusals below come from the NUL byte alone; the "s"
    // literals keep the NUL inside the std::string, which a plain char pointer would cut off.
    ASSERT_TRUE(platform::startDetached("/bin/true", {}));
    EXPECT_FALSE(platform::startDetached("/bin/true\0.exe"s, {}));
    EXPECT_FALSE(platform::startDetached("/bin/true", {"USUARIO", "NOME\0RESTO"s}));
    EXPECT_FALSE(fs::exists(touched));
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(StartDetached, ManyStartsLeaveNoZombie) {
    const std::string self = selfPath();
    // Each round points the variable at its own report before starting, which the child inherits
    // at that moment, then adds a refused start; reports are read only after all 20 starts, so the
    // probes run side by side.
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

// Windows program files and the Wine loader. The loader here is a stand-in: this test binary, whose
// probe reports the argument vector and the environment it was given. Real Wine runs in the tests
// under tests/modules and tests/commands.

void writeFile(const fs::path& path, const std::string& bytes,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    {
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }
    // Permissions are applied after the bytes are written, so a mode without write permission
    // still gets its content.
    fs::permissions(path, perms);
}

// Sets or unsets environment variables for one scope and puts the former values back after it.
class EnvironmentScope {
  public:
    // The former value is saved only on the first set of a name, so several sets in one scope
    // still restore the value from before the scope. A null value unsets the variable.
    void set(const std::string& name, const char* value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // Restores every touched name: saved values are set back, names that were absent are unset
    // again.
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    // nullopt marks a variable that did not exist before the scope.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(StartDetached, WindowsProgramFilesAreKnownByTheirFirstTwoBytes) {
    struct Case {
        const char* why;
        std::string bytes;
        bool windows;
    };
    const Case cases[] = {
        {"program file", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\0'), true},
        {"the mark alone", "MZ", true},
        {"one byte of it", "M", false},
        {"the mark in small letters", "mz\x90\0", false},
        {"the bytes swapped", "ZM\x90\0", false},
        {"a program of this machine",
         "\x7F"
         "ELF\x02\x01",
         false},
        {"a script", "#!/bin/sh\nMZ\n", false},
        {"empty", "", false},
    };
    // Every case rewrites the same file, so each judgement sees only that case's bytes.
    for (const Case& c : cases) {
        const fs::path file = dir_ / "module.exe";
        writeFile(file, c.bytes);
        EXPECT_EQ(platform::isWindowsProgram(file.string()), c.windows) << c.why;
    }
    EXPECT_FALSE(platform::isWindowsProgram((dir_ / "missing.exe").string()));
    EXPECT_FALSE(platform::isWindowsProgram(dir_.string()));
    EXPECT_FALSE(platform::isWindowsProgram(""));
}

TEST_F(StartDetached, WineLoaderIsOrvalimaWineElseWineOnThePath) {
    const fs::path first = dir_ / "first";
    const fs::path second = dir_ / "second";
    const fs::path custom = dir_ / "custom dir";
    fs::create_directories(first);
    fs::create_directories(second);
    fs::create_directories(custom);
    const fs::perms executable = fs::perms::owner_all;
    // Without execute permission this file must be passed over, leaving second/wine as the first
    // executable match.
    writeFile(first / "wine", "#!/bin/sh\n");  // not executable: skipped
    writeFile(second / "wine", "#!/bin/sh\n", executable);
    writeFile(custom / "loader", "#!/bin/sh\n", executable);
    // Makes custom contain a "wine" that is a folder, so the "no wine on PATH" case also checks
    // that a folder is not accepted.
    fs::create_directories(custom / "wine");  // a folder named wine is no loader

    struct Case {
        const char* why;
        const char* orvalimaWine;  // nullptr: unset
        std::string path;
        std::string wanted;
        std::string found;
    };
    // Folders are listed first then second, so the expected result also checks lookup order along
    // PATH.
    const std::string firstThenSecond = first.string() + ":" + second.string();
    const std::string customLoader = (custom / "loader").string();
    const std::string notExecutable = (first / "wine").string();
    const std::string folder = (custom / "wine").string();
    const Case cases[] = {
        {"unset: wine in the first folder of PATH that has it executable", nullptr, firstThenSecond, "wine",
         (second / "wine").string()},
        {"empty counts as unset", "", firstThenSecond, "wine", (second / "wine").string()},
        {"unset, no wine on PATH", nullptr, first.string() + ":" + custom.string(), "wine", ""},
        {"a path, taken as it is", customLoader.c_str(), second.string(), customLoader, customLoader},
        {"a path that does not exist", "/nonexistent/wine", second.string(), "/nonexistent/wine", ""},
        {"a path to a file that is not executable", notExecutable.c_str(), second.string(), notExecutable,
         ""},
        {"a path to a folder", folder.c_str(), second.string(), folder, ""},
        {"a name, looked up in PATH", "loader", first.string() + ":" + custom.string(), "loader",
         customLoader},
    };
    for (const Case& c : cases) {
        // A fresh scope per case restores ORVALIMA_WINE and PATH before the next case and after
        // the test.
        EnvironmentScope environment;
        environment.set("ORVALIMA_WINE", c.orvalimaWine);
        environment.set("PATH", c.path.c_str());
        const platform::WineLoader loader = platform::findWineLoader();
        EXPECT_EQ(loader.wanted, c.wanted) << c.why;
        EXPECT_EQ(loader.path, c.found) << c.why;
    }
}

TEST_F(StartDetached, WineEnvironmentSelectsAUtf8LocaleThatLoads) {
    struct Case {
        const char* why;
        std::vector<std::string> locale;  // the locale variables of the environment
        bool unchanged;                   // the environment is handed over as it is
        std::string ctype;                // the loader's LC_CTYPE locale
        std::string time;                 // and its LC_TIME locale, standing for the other categories
    };
    const Case cases[] = {
        {"UTF-8 locale from LANG", {"LANG=C.UTF-8"}, true, "C.UTF-8", "C.UTF-8"},
        {"UTF-8 locale from LC_ALL", {"LANG=C", "LC_ALL=C.UTF-8"}, true, "C.UTF-8", "C.UTF-8"},
        {"only LC_CTYPE is UTF-8", {"LC_CTYPE=C.UTF-8"}, true, "C.UTF-8", "C"},
        {"no locale variable at all", {}, false, "C.UTF-8", "C"},
        {"POSIX locale (which the C library calls C)", {"LANG=POSIX"}, false, "C.UTF-8", "C"},
        {"LC_ALL overrides a UTF-8 LANG", {"LANG=C.UTF-8", "LC_ALL=C"}, false, "C.UTF-8", "C"},
        {"LC_CTYPE overrides a UTF-8 LANG", {"LANG=C.UTF-8", "LC_CTYPE=C"}, false, "C.UTF-8", "C.UTF-8"},
        {"a locale that is not installed", {"LANG=xx_YY.UTF-8"}, false, "C.UTF-8", "C"},
        {"one category not installed", {"LANG=C.UTF-8", "LC_TIME=xx_YY.UTF-8"}, false, "C.UTF-8", "C"},
        {"empty values count as unset", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, true, "C.UTF-8", "C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The environment is built from scratch, so the caller's own locale variables cannot
        // affect any case; the report variable is included so the child still runs as a probe.
        std::vector<std::string> environment = {"ORV_PROCESS_PROBE_OUT=" + out_.string(),
                                                "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), c.locale.begin(), c.locale.end());
        const std::vector<std::string> adjusted = platform::wineEnvironment(environment);
        if (c.unchanged) {
            EXPECT_EQ(adjusted, environment);
        }
        // Nothing but the locale variables changes.
        std::vector<std::string> kept;
        for (const std::string& entry : adjusted) {
            if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG=", 0) != 0) kept.push_back(entry);
        }
        EXPECT_EQ(kept,
                  (std::vector<std::string>{"ORV_PROCESS_PROBE_OUT=" + out_.string(), "PATH=/usr/bin:/bin"}));
        // A program started in it, as Wine's loader is, gets a locale that loads, in UTF-8.
        fs::remove(out_);
        // The previous case's report was removed just before this start, because waitForReport
        // returns as soon as the file exists and would otherwise read that older report.
        ASSERT_TRUE(platform::startDetached(selfPath(), {}, adjusted));
        const ProbeReport report = waitForReport(out_);
        EXPECT_EQ(report.facts.at("setlocale"), "ok");
        EXPECT_EQ(report.facts.at("codeset"), "UTF-8");
        EXPECT_EQ(report.facts.at("locale.LC_CTYPE"), c.ctype);
        EXPECT_EQ(report.facts.at("locale.LC_TIME"), c.time);
    }
}

TEST_F(StartDetached, WindowsProgramStartsThroughTheLoaderWithItsWordsInUtf8) {
    const fs::path module = dir_ / "Customers.exe";
    // The two-byte mark is what the detection tested above keys on, so this file counts as a
    // Windows program.
    writeFile(module, std::string("MZ\x90\0", 4));
    EnvironmentScope environment;
    // The loader is this binary, so its probe reports exactly the arguments and environment the
    // loader gets.
    environment.set("ORVALIMA_WINE", selfPath().c_str());
    environment.set("LC_ALL", "C");  // a locale in which code page 1252 bytes would not pass Wine
    const std::vector<std::string> words = {"USUARIO", "JO\xC3O",     "D'AVILA",
                                            "\"ZE\"",  "C:\\PASTA\\", "\x80\x81\xFF"};
    const platform::ProgramStart start = platform::startProgram(module.string(), words);
    EXPECT_EQ(start.status, platform::ProgramStart::Status::Started);
    // The status reports the loader path that was used.
    EXPECT_EQ(start.loader, selfPath());
    const ProbeReport report = waitForReport(out_);
    // The loader's arguments: the module's path, then the words in UTF-8.
    EXPECT_EQ(report.args,
              (std::vector<std::string>{module.string(), "USUARIO", "JO\xC3\x83O", "D'AVILA", "\"ZE\"",
                                        "C:\\PASTA\\", "\xE2\x82\xAC\xC2\x81\xC3\xBF"}));
    EXPECT_EQ(report.facts.at("setlocale"), "ok");
    EXPECT_EQ(report.facts.at("codeset"), "UTF-8");
    // The caller's LC_ALL=C does not reach the loader's environment.
    EXPECT_EQ(report.facts.count("env.LC_ALL"), 0u);
    EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(StartDetached, OtherProgramsStartDirectlyWithTheirBytesWhateverTheLoader) {
    EnvironmentScope environment;
    environment.set("ORVALIMA_WINE", "/nonexistent/wine");
    const std::vector<std::string> words = {"USUARIO", "JO\xC3O"};
    // This binary lacks the Windows mark, so it starts directly even though ORVALIMA_WINE names
    // nothing; the empty loader shows no loader was involved.
    const platform::ProgramStart start = platform::startProgram(selfPath(), words);
    EXPECT_EQ(start.status, platform::ProgramStart::Status::Started);
    EXPECT_EQ(start.loader, "");
    EXPECT_EQ(waitForReport(out_).args, words);

    // A missing file is refused without any loader lookup, so `loader` stays empty here too.
    const platform::ProgramStart refused = platform::startProgram((dir_ / "missing.exe").string(), words);
    EXPECT_EQ(refused.status, platform::ProgramStart::Status::Refused);
    EXPECT_EQ(refused.loader, "");
}

TEST_F(StartDetached, WindowsProgramWithoutItsLoaderStartsNothing) {
    const fs::path module = dir_ / "Customers.exe";
    writeFile(module, "MZ");
    const fs::path emptyFolder = dir_ / "empty";
    fs::create_directories(emptyFolder);
    struct Case {
        const char* why;
        const char* orvalimaWine;
        std::string wanted;
    };
    const Case cases[] = {
        {"ORVALIMA_WINE names no file", "/nonexistent/wine", "/nonexistent/wine"},
        {"no wine on PATH", nullptr, "wine"},
    };
    for (const Case& c : cases) {
        EnvironmentScope environment;
        environment.set("ORVALIMA_WINE", c.orvalimaWine);
        // A PATH holding only an empty folder guarantees that no "wine" can be found there.
        environment.set("PATH", emptyFolder.c_str());
        const platform::ProgramStart start = platform::startProgram(module.string(), {"USUARIO", "ANA"});
        EXPECT_EQ(start.status, platform::ProgramStart::Status::LoaderMissing) << c.why;
        // The status carries the loader name that was looked for but not found.
        EXPECT_EQ(start.loader, c.wanted) << c.why;
    }
    // Gives any process that was wrongly started time to write its report before its absence is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(zombieChildren().empty());
}

}  // namespace
