// The built program ended by SIGTERM, SIGINT or SIGHUP, as a desktop logout, a service manager or a
// technician's kill ends it, on a virtual X display with the name typed at the login through the
// X test extension: before the login, after a real login on the Firebird server (the client library
// loaded and attached, which installs signal handlers of its own), with a message box open, with the
// test-environment shell shown on top of the pharmacy shell, with the configuration message open
// before the event loop runs, and while the one thread waits for a server that never answers.
// Every time the program ends with status 0, the server no longer lists its connection, and the
// activity files are whole or absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "firebird_fixture.h"
#include "platform/text.h"
#include "program_installation.h"
#include "session/scramble.h"
#include "support/program_process.h"
#include "support/silent_server.h"
#include "support/test_files.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ProgramProcess;
using testing_support::VirtualDisplay;

// The program allows itself under one second from the signal to its end; the tests allow a
// generous margin over that for a loaded machine. Without the program's own handling the end never
// comes (or comes only after the database's connect time-out).
constexpr auto kEndBound = 5s;
const std::string kForcedEndText = "the orderly end did not complete";

using testing_support::namesIn;
using testing_support::readFile;

std::string keyOf(const std::string& name) {
    return session::ScrambleName(platform::upperAscii(name));
}

class Termination : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        lock_ = std::make_unique<integration::DatabaseTestLock>();
        rows_ = std::make_unique<integration::TestRows>();
        const std::string serverDown = rows_->connect();
        ASSERT_TRUE(serverDown.empty()) << serverDown;
        installation_ = std::make_unique<e2e::ProgramInstallation>();
    }

    void TearDown() override {
        installation_.reset();
        rows_.reset();
        lock_.reset();
    }

    ProgramProcess::Options displayOptions() const {
        ProgramProcess::Options options;
        options.env["DISPLAY"] = display_->name();
        options.env["QT_QPA_PLATFORM"] = "xcb";
        return options;
    }

    std::unique_ptr<ProgramProcess> startProgram() const {
        ProgramProcess::Options options = displayOptions();
        options.workingFolder = installation_->folder().string();
        for (const auto& [name, value] : installation_->env()) options.env[name] = value;
        return std::make_unique<ProgramProcess>(installation_->program(), std::vector<std::string>{},
                                                options);
    }

    std::optional<std::string> xdotool(const std::vector<std::string>& arguments) const {
        return testing_support::runToEnd("/usr/bin/xdotool", arguments, displayOptions(), 30s);
    }

    // The id of the first visible window whose name matches the pattern; empty when none came.
    std::string waitForWindow(const std::string& namePattern) const {
        const auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", namePattern});
        if (!found) return {};
        return found->substr(0, found->find('\n'));
    }

    bool typeIntoLogin(const std::string& window, const std::string& name) const {
        return xdotool({"windowfocus", "--sync", window}) && xdotool({"type", "--delay", "30", name}) &&
               xdotool({"key", "Return"});
    }

    bool waitForWindowName(const std::string& window, const std::string& part) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto name = xdotool({"getwindowname", window});
            if (name && name->find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Connections of the process that the server lists.
    long attachmentsOf(pid_t pid) {
        const auto result = rows_->admin().fetchAll(
            "select count(*) from MON$ATTACHMENTS where MON$REMOTE_PID = ?", {std::to_string(pid)});
        return std::stol(result.rows.at(0).at(0).value_or("0"));
    }

    bool noAttachmentsOfWithin(pid_t pid, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (attachmentsOf(pid) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Sends the signal and expects the program's own orderly end: status 0 within the bound.
    void expectOrderlyEnd(ProgramProcess& program, int signal) {
        program.signal(signal);
        ASSERT_TRUE(program.waitForExit(kEndBound)) << program.describe();
        EXPECT_TRUE(program.exitedWithStatusZero()) << program.describe();
        EXPECT_EQ(program.errors().find(kForcedEndText), std::string::npos) << program.describe();
        std::cout
            << "ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(*program.timeFromSignalToEnd()).count()
            << " ms after signal " << signal << '\n';
    }

    void writeIni(const std::string& askPassword, const std::string& server) const {
        installation_->writeIni({{e2e::kAskPasswordLabel, askPassword}, {e2e::kServerLabel, server}});
        installation_->shareDatabases(server);
    }

    fs::path interfac() const { return installation_->folder() / "Interfac"; }

    static VirtualDisplay* display_;
    std::unique_ptr<integration::DatabaseTestLock> lock_;
    std::unique_ptr<integration::TestRows> rows_;
    std::unique_ptr<e2e::ProgramInstallation> installation_;
};

VirtualDisplay* Termination::display_ = nullptr;

class TerminationBySignal : public Termination, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationBySignal, AfterARealLoginTheProgramEndsCleanly) {
    rows_->addUser(keyOf("ITGSIGNAL"));
    rows_->addStation("T41", std::string("ITGSIGNAL"), std::string("C:\\W.BD"));
    writeIni("SIM", "127.0.0.1");
    auto program = startProgram();
    ASSERT_TRUE(program->waitForOutputLine("shown", 30s)) << program->describe();
    const std::string window = waitForWindow("ORVALIMA - Vers");
    ASSERT_FALSE(window.empty()) << program->describe();

    ASSERT_TRUE(typeIntoLogin(window, "itgsignal"));
    ASSERT_TRUE(waitForWindowName(window, "ITGSIGNAL")) << program->describe();
    // The client library is loaded and attached: the server lists the program's connection.
    ASSERT_EQ(attachmentsOf(program->pid()), 1);
    const std::string logon = readFile(interfac() / "LOGON.LLF");

    expectOrderlyEnd(*program, GetParam());
    EXPECT_TRUE(noAttachmentsOfWithin(program->pid(), 5s));
    // The activity files are whole, and nothing else was left beside them.
    EXPECT_EQ(logon.rfind(keyOf("ITGSIGNAL") + "\r\nITGSIGNAL\r\n", 0), 0u) << logon;
    EXPECT_EQ(logon.size(), keyOf("ITGSIGNAL").size() + 2 + 11 + 10 + 10);
    EXPECT_EQ(readFile(interfac() / "LOGON.LLF"), logon);
    EXPECT_EQ(readFile(interfac() / "ultativ.LLF").size(), 20u);
    EXPECT_EQ(namesIn(interfac()), (std::set<std::string>{"LOGON.LLF", "ultativ.LLF"}));
}

TEST_P(TerminationBySignal, BeforeTheLoginTheProgramEndsCleanly) {
    writeIni("SIM", "127.0.0.1");
    auto program = startProgram();
    ASSERT_TRUE(program->waitForOutputLine("shown", 30s)) << program->describe();
    EXPECT_EQ(attachmentsOf(program->pid()), 0);
    expectOrderlyEnd(*program, GetParam());
    EXPECT_TRUE(namesIn(interfac()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST_F(Termination, WithAMessageBoxOpenAfterARefusedNameTheProgramEndsCleanly) {
    writeIni("SIM", "127.0.0.1");
    auto program = startProgram();
    ASSERT_TRUE(program->waitForOutputLine("shown", 30s)) << program->describe();
    const std::string window = waitForWindow("ORVALIMA - Vers");
    ASSERT_FALSE(window.empty()) << program->describe();
    ASSERT_TRUE(typeIntoLogin(window, "itgnobody"));
    // "Usuário itgnobody não autorizado" waits in its box, titled with the application title.
    ASSERT_FALSE(waitForWindow("^ORVALIMA$").empty()) << program->describe();
    ASSERT_EQ(attachmentsOf(program->pid()), 1);

    expectOrderlyEnd(*program, SIGTERM);
    EXPECT_TRUE(noAttachmentsOfWithin(program->pid(), 5s));
}

TEST_F(Termination, WithTheTestEnvironmentShellOnTopOfThePharmacyShellTheProgramEndsCleanly) {
    writeIni("NAO", "127.0.0.1");
    installation_->writeFile("orders_homologacao.exe", "test copy of the orders module");
    auto program = startProgram();
    ASSERT_FALSE(waitForWindow("de homologa").empty()) << program->describe();
    ASSERT_FALSE(waitForWindow(" 23.4").empty()) << program->describe();

    expectOrderlyEnd(*program, SIGTERM);
}

TEST_F(Termination, WithTheConfigurationMessageOpenBeforeTheEventLoopRunsTheProgramEndsCleanly) {
    // No ORVALIMA.INI: the data module's creation step, before the event loop, shows its message.
    auto program = startProgram();
    ASSERT_FALSE(waitForWindow("^ORVALIMA$").empty()) << program->describe();

    expectOrderlyEnd(*program, SIGTERM);
    // Once asked to end, the program shows no shell.
    EXPECT_EQ(program->output().find("shown"), std::string::npos) << program->describe();
}

// The one thread waits for a server that accepted the connection and never answers. The program
// still ends within its bound with status 0, by force, with nothing half-written.
TEST_F(Termination, WhileConnectingToAServerThatNeverAnswersTheProgramStillEnds) {
    testing_support::SilentServer server;
    ASSERT_NE(server.port(), 0);
    writeIni("SIM", server.host());
    auto program = startProgram();
    ASSERT_TRUE(program->waitForOutputLine("shown", 30s)) << program->describe();
    const std::string window = waitForWindow("ORVALIMA - Vers");
    ASSERT_FALSE(window.empty()) << program->describe();
    ASSERT_TRUE(typeIntoLogin(window, "itgsignal"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server.accepted() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(server.accepted(), 1);

    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(kEndBound)) << program->describe();
    EXPECT_TRUE(program->exitedWithStatusZero()) << program->describe();
    EXPECT_NE(program->errors().find(kForcedEndText), std::string::npos) << program->describe();
    EXPECT_TRUE(namesIn(interfac()).empty());
}

}  // namespace
