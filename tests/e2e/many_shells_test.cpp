// Many pharmacy shells at once, as on a terminal server: fifty copies of the built program started
// together on one virtual X display from one installation folder, each logging in as a user of its
// own (the name typed through the X test extension) against the one Firebird server and binding
// a workstation of its own. Every login gets in, the activity files that all of them replace in the
// shared Interfac folder are always whole (one login's complete contents, never a mix or a cut),
// and once the shells have ended the server lists none of their connections any more.
// The figures (times, memory, connections) are printed for the record; no time is a pass mark.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firebird_fixture.h"
#include "platform/text.h"
#include "program_installation.h"
#include "session/scramble.h"
#include "support/program_process.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::ProgramProcess;

constexpr int kShells = 50;
// Bounds on waits only, generous for a loaded machine with two cores: never pass marks.
constexpr auto kStartBound = 240s;
constexpr auto kLoginBound = 240s;
constexpr auto kEndBound = 60s;

struct User {
    std::string name;     // as typed, lower case
    std::string upper;    // as the shell keeps it
    std::string key;      // scrambled, as the users table and LOGON.LLF hold it
    std::string station;  // workstation code
};

std::vector<User> makeUsers() {
    std::vector<User> users;
    for (int i = 1; i <= kShells; ++i) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", i);
        User user;
        user.name = std::string("itgmany") + number;
        user.upper = platform::upperAscii(user.name);
        user.key = session::ScrambleName(user.upper);
        user.station = std::string("Z") + number;
        users.push_back(user);
    }
    return users;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool digitsAndSeparators(const std::string& text, char separator) {
    if (text.size() != 8 || text[2] != separator || text[5] != separator) return false;
    for (const std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The whole contents that one login writes into "ultativ.LLF": the date and the time.
bool wholeUltativ(const std::string& text) {
    const auto lines = crlfLines(text);
    return lines.size() == 2 && digitsAndSeparators(lines[0], '/') && digitsAndSeparators(lines[1], ':');
}

// The whole contents that the login of one of `users` writes into "LOGON.LLF": that user's key
// and name, the date and the time.
bool wholeLogon(const std::string& text, const std::map<std::string, std::string>& keyByName) {
    const auto lines = crlfLines(text);
    if (lines.size() != 4) return false;
    const auto user = keyByName.find(lines[1]);
    return user != keyByName.end() && lines[0] == user->second && digitsAndSeparators(lines[2], '/') &&
           digitsAndSeparators(lines[3], ':');
}

// Kibibytes of one /proc/<pid> file's field ("VmRSS:" of status, "Pss:" of smaps_rollup); 0 when
// the process is gone.
long kibibytes(pid_t pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return 0;
}

// Watches the shared activity files and the shells' memory while the shells run: every reading of
// a file must be one login's whole contents (or find no file yet).
class Watcher {
  public:
    Watcher(fs::path interfac, std::map<std::string, std::string> keyByName, std::vector<pid_t> pids)
        : interfac_(std::move(interfac)), keyByName_(std::move(keyByName)), pids_(std::move(pids)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Watcher() { stop(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    long readings = 0;
    long wholeReadings = 0;
    std::vector<std::string> brokenContents;
    long peakRssKiB = 0;
    long peakPssKiB = 0;

  private:
    void run() {
        auto nextSample = Clock::now();
        while (!stopping_) {
            check(interfac_ / "LOGON.LLF", true);
            check(interfac_ / "ultativ.LLF", false);
            if (Clock::now() >= nextSample) {
                long rss = 0;
                long pss = 0;
                for (const pid_t pid : pids_) {
                    rss += kibibytes(pid, "status", "VmRSS:");
                    pss += kibibytes(pid, "smaps_rollup", "Pss:");
                }
                peakRssKiB = std::max(peakRssKiB, rss);
                peakPssKiB = std::max(peakPssKiB, pss);
                nextSample = Clock::now() + 250ms;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    void check(const fs::path& path, bool logon) {
        const auto text = readFile(path);
        if (!text) return;  // not written yet
        ++readings;
        if (logon ? wholeLogon(*text, keyByName_) : wholeUltativ(*text)) {
            ++wholeReadings;
        } else if (brokenContents.size() < 5) {
            brokenContents.push_back(path.filename().string() + ": [" + *text + "]");
        }
    }

    fs::path interfac_;
    std::map<std::string, std::string> keyByName_;
    std::vector<pid_t> pids_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class ManyShells : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        const std::string serverDown = rows_.connect();
        ASSERT_TRUE(serverDown.empty()) << serverDown;
    }

    ProgramProcess::Options displayOptions() const {
        ProgramProcess::Options options;
        options.env["DISPLAY"] = display_.name();
        options.env["QT_QPA_PLATFORM"] = "xcb";
        return options;
    }

    std::optional<std::string> xdotool(const std::vector<std::string>& arguments) const {
        return testing_support::runToEnd("/usr/bin/xdotool", arguments, displayOptions(), 60s);
    }

    // Remote process ids of the server's connections, one entry per connection.
    std::multiset<std::string> attachedProcesses() {
        std::multiset<std::string> pids;
        for (const auto& row : rows_.admin().fetchAll("select MON$REMOTE_PID from MON$ATTACHMENTS").rows)
            pids.insert(row.at(0).value_or(""));
        return pids;
    }

    long attachmentsOf(const std::vector<pid_t>& shells) {
        const auto attached = attachedProcesses();
        long count = 0;
        for (const pid_t pid : shells) count += static_cast<long>(attached.count(std::to_string(pid)));
        return count;
    }

    integration::DatabaseTestLock lock_;
    integration::TestRows rows_;
    testing_support::VirtualDisplay display_{"1280x1024x24"};
    e2e::ProgramInstallation installation_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(ManyShells, FiftyShellsLogInTogetherAndLeaveNothingBehind) {
    const std::vector<User> users = makeUsers();
    std::map<std::string, std::string> keyByName;
    for (const User& user : users) {
        rows_.addUser(user.key);
        rows_.addStation(user.station, user.upper,
                         std::string("C:\\ORVALIMA\\INTERFAC") + user.station + "\\X.BD");
        keyByName[user.upper] = user.key;
    }
    installation_.writeIni({{e2e::kAskPasswordLabel, "SIM"}, {e2e::kServerLabel, "127.0.0.1"}});
    const long attachmentsBefore = static_cast<long>(attachedProcesses().size());

    // All fifty started together.
    ProgramProcess::Options options = displayOptions();
    options.workingFolder = installation_.folder().string();
    for (const auto& [name, value] : installation_.env()) options.env[name] = value;
    options.env["ORVALIMA_INFORMATION_PAGE"] = "";
    const auto started = Clock::now();
    std::vector<std::unique_ptr<ProgramProcess>> shells;
    std::vector<pid_t> pids;
    for (int i = 0; i < kShells; ++i) {
        shells.push_back(
            std::make_unique<ProgramProcess>(installation_.program(), std::vector<std::string>{}, options));
        ASSERT_TRUE(shells.back()->started());
        pids.push_back(shells.back()->pid());
    }
    Watcher watcher(installation_.folder() / "Interfac", keyByName, pids);

    for (const auto& shell : shells)
        ASSERT_TRUE(shell->waitForOutputLine("shown", kStartBound)) << shell->describe();
    const double secondsToAllShown = secondsSince(started);

    // The login panel of each shell, found by the shell's process.
    std::vector<std::string> windows;
    for (const pid_t pid : pids) {
        const auto found = xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid",
                                    std::to_string(pid), "--name", "ORVALIMA - Vers"});
        ASSERT_TRUE(found.has_value()) << "no window of process " << pid;
        windows.push_back(found->substr(0, found->find('\n')));
    }

    // Each name typed into its own shell through the X test extension, into the window given the
    // focus (keys sent to a window directly arrive marked as sent by a program, and the toolkit
    // leaves those alone).
    const auto typing = Clock::now();
    for (int i = 0; i < kShells; ++i) {
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", windows[i]}) &&
                    xdotool({"type", "--delay", "10", users[i].name}) && xdotool({"key", "Return"}))
            << "typing into the shell of " << users[i].name;
    }
    // Every login gets in: the caption names the user and his workstation.
    std::vector<bool> identified(kShells, false);
    int identifiedCount = 0;
    const auto deadline = Clock::now() + kLoginBound;
    while (identifiedCount < kShells && Clock::now() < deadline) {
        for (int i = 0; i < kShells; ++i) {
            if (identified[i]) continue;
            const auto caption = xdotool({"getwindowname", windows[i]});
            if (caption && caption->find("\"" + users[i].upper + "\"") != std::string::npos &&
                caption->find(": " + users[i].station + "\n") != std::string::npos) {
                identified[i] = true;
                ++identifiedCount;
            }
        }
        if (identifiedCount < kShells) std::this_thread::sleep_for(100ms);
    }
    const double secondsForAllLogins = secondsSince(typing);
    for (int i = 0; i < kShells; ++i) {
        EXPECT_TRUE(identified[i]) << users[i].upper << ": "
                                   << xdotool({"getwindowname", windows[i]}).value_or("")
                                   << shells[i]->describe();
    }
    ASSERT_EQ(identifiedCount, kShells);

    // One connection for each shell.
    const long attachmentsDuring = static_cast<long>(attachedProcesses().size());
    EXPECT_EQ(attachmentsOf(pids), kShells);

    // All of them ended, as a logout ends them.
    for (const auto& shell : shells) shell->signal(SIGTERM);
    for (const auto& shell : shells) {
        ASSERT_TRUE(shell->waitForExit(kEndBound)) << shell->describe();
        EXPECT_TRUE(shell->exitedWithStatusZero()) << shell->describe();
    }
    watcher.stop();

    // The server lets go of every connection of the shells.
    const auto released = Clock::now() + 15s;
    while (attachmentsOf(pids) != 0 && Clock::now() < released) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(attachmentsOf(pids), 0);
    const long attachmentsAfter = static_cast<long>(attachedProcesses().size());

    // The activity files: whole at every reading, whole at the end, and nothing else left beside them.
    EXPECT_TRUE(watcher.brokenContents.empty()) << ::testing::PrintToString(watcher.brokenContents);
    EXPECT_GT(watcher.readings, 0);
    EXPECT_EQ(watcher.wholeReadings, watcher.readings);
    const auto logon = readFile(installation_.folder() / "Interfac" / "LOGON.LLF");
    const auto ultativ = readFile(installation_.folder() / "Interfac" / "ultativ.LLF");
    ASSERT_TRUE(logon && ultativ);
    EXPECT_TRUE(wholeLogon(*logon, keyByName)) << *logon;
    EXPECT_TRUE(wholeUltativ(*ultativ)) << *ultativ;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(installation_.folder() / "Interfac"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"LOGON.LLF", "ultativ.LLF"}));

    std::ostringstream figures;
    figures.setf(std::ios::fixed);
    figures.precision(1);
    figures << "shells: " << kShells << "\n"
            << "seconds from the start to every shell shown: " << secondsToAllShown << "\n"
            << "seconds from the first typed name to every login done: " << secondsForAllLogins << "\n"
            << "peak resident memory of all shells together (sum of RSS): " << watcher.peakRssKiB / 1024.0
            << " MiB\n"
            << "peak proportional memory of all shells together (sum of PSS): " << watcher.peakPssKiB / 1024.0
            << " MiB\n"
            << "server connections before / with the shells logged in / after: " << attachmentsBefore << " / "
            << attachmentsDuring << " / " << attachmentsAfter << "\n"
            << "readings of the activity files while the shells ran: " << watcher.readings
            << ", whole: " << watcher.wholeReadings << "\n";
    std::cout << figures.str();
    RecordProperty("figures", figures.str());
}

}  // namespace
