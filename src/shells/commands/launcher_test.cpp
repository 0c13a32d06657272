// Launcher logic that needs no running module: messages, the identification gate, the not-found
// answers and the taking apart of command lines. Starts of real programs are tested under
// tests/modules.
#include "shells/commands/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/files.h"
#include "session/session.h"

namespace fs = std::filesystem;

namespace {

using shells::MessageVariant;

// The expected texts use byte escapes because both functions return code page 1252 bytes, and the
// same words typed as UTF-8 in this source would not compare equal. The Standard variant goes on
// after the file-name clause with a closing sentence. The Short variant stops at its first full
// stop.
TEST(LauncherMessages, ExactTextsInCodePage1252) {
    EXPECT_EQ(shells::identificationGateMessage(), "Favor identificar-se antes de continuar.");
    EXPECT_EQ(
        shells::notFoundMessage("customers.exe", MessageVariant::Standard),
        "Aten\xE7\xE3o: \"customers.exe\" n\xE3o encontrado, favor entrar em contato com a QOR Sistemas");
    EXPECT_EQ(shells::notFoundMessage("Orvalimaini.exe", MessageVariant::Short),
              "Aten\xE7\xE3o: \"Orvalimaini.exe\" n\xE3o encontrado.");
}

// One row of the table below. `why` is only a label, which SCOPED_TRACE prints when a check in
// that case fails.
struct SplitCase {
    const char* why;
    std::string line;
    std::string exeDir;
    std::string program;
    std::vector<std::string> arguments;
};

TEST(SplitCommandLine, TakesExeDirOffThenSplitsOnBlanks) {
    // Sized so the line overflows the 2000-character launch buffer: "/x/m.exe " takes 9 characters
    // and the name 1990, so the line is 2004 long. The cut keeps 2000 - 9 = 1991 of the N's and
    // drops " TAIL" whole, which is what the last case expects.
    const std::string longName(1990, 'N');
    // With ExeDir "/home/a b/my dir/" the blanks stay in the program, because ExeDir is taken off
    // before any splitting. "/opt/orvalima2/x.exe" does not begin with "/opt/orvalima/", since the
    // character after "orvalima" is '2' and not '/'. The zero-character line needs an explicit
    // length of 14, because the const char* constructor would stop at the zero.
    const SplitCase cases[] = {
        {"plain start", "/opt/orvalima/customers.exe", "/opt/orvalima/", "/opt/orvalima/customers.exe", {}},
        {"user's name",
         "/opt/orvalima/customers.exe USUARIO MARIA DA SILVA",
         "/opt/orvalima/",
         "/opt/orvalima/customers.exe",
         {"USUARIO", "MARIA", "DA", "SILVA"}},
        {"ExeDir with blanks",
         "/home/a b/my dir/orders.exe PMB",
         "/home/a b/my dir/",
         "/home/a b/my dir/orders.exe",
         {"PMB"}},
        {"runs of blanks and tabs",
         "/x/Tagprint.exe  USUARIO \t JOSE   ",
         "/x/",
         "/x/Tagprint.exe",
         {"USUARIO", "JOSE"}},
        {"metacharacters and quotes stay plain",
         "/x/m.exe USUARIO A;TOUCH X $(TOUCH X) O'BRIEN \"Q\"",
         "/x/",
         "/x/m.exe",
         {"USUARIO", "A;TOUCH", "X", "$(TOUCH", "X)", "O'BRIEN", "\"Q\""}},
        {"line not in ExeDir", "/other/prog.exe a b", "/opt/orvalima/", "/other/prog.exe", {"a", "b"}},
        {"no ExeDir known", "prog.exe a", "", "prog.exe", {"a"}},
        {"a neighbouring folder is not ExeDir",
         "/opt/orvalima2/x.exe a",
         "/opt/orvalima/",
         "/opt/orvalima2/x.exe",
         {"a"}},
        {"empty line", "", "/x/", "", {}},
        {"blanks only", "   ", "", "", {}},
        {"a zero character ends the line", std::string("/x/m.exe A\0B C", 14), "/x/", "/x/m.exe", {"A"}},
        {"cut at 2000 characters",
         "/x/m.exe " + longName + " TAIL",
         "/x/",
         "/x/m.exe",
         {longName.substr(0, 2000 - 9)}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Every case checks both the program and the full argument list, so an extra empty
        // argument left by trailing blanks would also fail.
        const shells::ModuleStart start = shells::splitCommandLine(c.line, c.exeDir);
        EXPECT_EQ(start.program, c.program);
        EXPECT_EQ(start.arguments, c.arguments);
    }
}

// launchModule against an empty ExeDir: no module exists, so nothing can start, and the message
// shown tells which branch was taken.
class LaunchWithoutModules : public ::testing::Test {
  protected:
    // Saves the three globals launchModule reads, so each test may set them freely and TearDown
    // can restore them. The process id in the folder name keeps test processes running at once
    // apart. ExeDir ends in '/' because module paths are ExeDir followed directly by the file
    // name.
    void SetUp() override {
        savedExeDir_ = config::ExeDir;
        savedAsk_ = config::AppConfig.AskPasswordAtStart;
        savedUser_ = session::Session.UserName;
        dir_ = fs::temp_directory_path() / ("orv-launcher-unit-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        config::ExeDir = dir_.string() + "/";
    }
    void TearDown() override {
        config::ExeDir = savedExeDir_;
        config::AppConfig.AskPasswordAtStart = savedAsk_;
        session::Session.UserName = savedUser_;
        // Removes the folder together with anything a test made in it, such as the customers.exe
        // folder.
        fs::remove_all(dir_);
    }
    // Records each text handed to showMessage, in order. An empty vector means launchModule showed
    // nothing at all.
    std::vector<std::string> launch(const shells::CommandRow& row) {
        std::vector<std::string> shown;
        shells::launchModule(row, [&](const std::string& text) { shown.push_back(text); });
        return shown;
    }
    fs::path dir_;
    std::string savedExeDir_, savedAsk_, savedUser_;
};

shells::CommandRow launchRow(shells::LaunchKind kind, std::string_view module,
                             std::string_view message = {}) {
    shells::CommandRow row;
    row.component = "Test1";
    row.action = shells::Action::Launch;
    row.kind = kind;
    row.moduleFile = module;
    row.messageName = message;
    return row;
}

// Exactly one message is expected in every case. When the gate fires it takes the place of the
// file test and is not shown alongside it; otherwise the empty folder gives the not-found text.
// Only kind B with AskPasswordAtStart equal to "SIM" and an empty user name reaches the gate.
TEST_F(LaunchWithoutModules, GateComesBeforeTheFileTestOnlyForKindBWithSimAndNobody) {
    struct Case {
        shells::LaunchKind kind;
        const char* ask;
        const char* user;
        bool gate;
    };
    const Case cases[] = {
        {shells::LaunchKind::B, "SIM", "", true},
        {shells::LaunchKind::B, "SIM", "MARIA", false},
        {shells::LaunchKind::B, "NAO", "", false},
        {shells::LaunchKind::B, "S", "", false},  // the whole value must equal "SIM"
        {shells::LaunchKind::B, "", "", false},
        {shells::LaunchKind::B, "sim", "", false},  // compared with letter case (the reader upper-cases)
        {shells::LaunchKind::B, "SIMX", "", false},
        {shells::LaunchKind::A, "SIM", "", false},  // kind A never looks at the user
    };
    // Names "Orders.exe", the row's message name, while the module launched is "orders.exe", so
    // this also checks that the message name is the one shown.
    const std::string notFound = shells::notFoundMessage("Orders.exe", MessageVariant::Standard);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ask=") + c.ask + " user=" + c.user);
        config::AppConfig.AskPasswordAtStart = c.ask;
        session::Session.UserName = c.user;
        const auto shown = launch(launchRow(c.kind, "orders.exe", "Orders.exe"));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], c.gate ? shells::identificationGateMessage() : notFound);
    }
}

TEST_F(LaunchWithoutModules, NotFoundNamesTheMessageFileInTheRowsVariant) {
    config::AppConfig.AskPasswordAtStart = "NAO";
    shells::CommandRow shortRow = launchRow(shells::LaunchKind::A, "Orvalimaini.exe");
    shortRow.variant = MessageVariant::Short;
    EXPECT_EQ(launch(shortRow),
              std::vector<std::string>{"Aten\xE7\xE3o: \"Orvalimaini.exe\" n\xE3o encontrado."});
    // Without a message name the module file itself is named.
    EXPECT_EQ(launch(launchRow(shells::LaunchKind::B, "customers.exe")),
              std::vector<std::string>{shells::notFoundMessage("customers.exe", MessageVariant::Standard)});
}

// A directory named like the module must not pass the file test, so the not-found message still
// appears.
TEST_F(LaunchWithoutModules, AFolderUnderTheModuleNameIsNotAModule) {
    fs::create_directories(dir_ / "customers.exe");
    config::AppConfig.AskPasswordAtStart = "NAO";
    EXPECT_EQ(launch(launchRow(shells::LaunchKind::A, "customers.exe")),
              std::vector<std::string>{shells::notFoundMessage("customers.exe", MessageVariant::Standard)});
}

// Kind B, "SIM" and no user would show the gate if these rows got that far. The empty result
// therefore shows that rows of every other action return before the gate.
TEST_F(LaunchWithoutModules, RowsThatAreNoLaunchDoNothing) {
    config::AppConfig.AskPasswordAtStart = "SIM";
    shells::CommandRow row = launchRow(shells::LaunchKind::B, "orders.exe");
    for (shells::Action action : {shells::Action::Submenu, shells::Action::AsTarget, shells::Action::OwnTask,
                                  shells::Action::Nothing}) {
        row.action = action;
        EXPECT_TRUE(launch(row).empty());
    }
}

}  // namespace
