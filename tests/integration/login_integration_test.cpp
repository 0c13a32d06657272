// The login and the workstation binding against the real Firebird server: a program folder of its
// own with ORVALIMA.INI and Interfac, the data module made as the program's start makes it, and
// users and workstations inserted for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "data/database_error.h"
#include "data/dm.h"
#include "firebird_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "session/fake_login_view.h"
#include "session/login.h"
#include "session/scramble.h"
#include "session/session.h"
#include "session/workstation.h"
#include "support/test_files.h"

namespace integration {
namespace {

namespace fs = std::filesystem;
using session::FakeLoginView;
using session::Session;

// The line of ORVALIMA.INI from which the data module's creation step takes the central server's
// address; the value follows after one space.
const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";

using testing_support::readFile;

// Captions and messages come back in CP1252, so they are converted before being compared with the
// UTF-8 literals in this file.
std::string utf8(const std::string& cp1252) {
    return platform::cp1252ToUtf8(cp1252);
}

// The login upper-cases the typed name before scrambling it, so this key matches the one the login
// computes for any letter case.
std::string keyOf(const std::string& name) {
    return session::ScrambleName(platform::upperAscii(name));
}

// Each test gets a program folder, clock, configuration and session of its own, and also the lock
// and rows_ of the data-module tests.
class Login : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random suffix keeps this folder apart from those of other runs.
        folder_ = fs::temp_directory_path() / ("orv-login-it-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_ / "Interfac");
        platform::overrideProgramFolder(folder_.string() + "/");
        // The fixed time 2024-02-03 09:05:07 is what the activity files write as "03/02/24" and
        // "09:05:07".
        platform::setClockForTesting([] { return platform::LocalTime{2024, 2, 3, 9, 5, 7}; });
        config::AppConfig = config::AppConfigValues{};
        // Config and Session are globals, so they are reset to keep values from leaking out of an
        // earlier test.
        Session = session::SessionState{};
        const std::string serverDown = rows_.connect();
        ASSERT_TRUE(serverDown.empty()) << serverDown;
    }
    void TearDown() override {
        // The data module is destroyed and the global pointer cleared, so the next test starts
        // with no data module.
        dm_.reset();
        data::DM = nullptr;
        platform::setClockForTesting({});
        Session = session::SessionState{};
        // This also removes the Interfac and LOG folders that the login created.
        fs::remove_all(folder_);
    }

    // Makes the data module as the program's start does, reading the central server's address.
    void startDataModule(const std::string& centralServer = "127.0.0.1") {
        // Binary mode writes the \r\n exactly as given.
        std::ofstream(folder_ / "ORVALIMA.INI", std::ios::binary)
            << kServerLabel << ' ' << centralServer << "\r\n";
        dm_ = std::make_unique<data::TDM>();
        // ConfirmLogin takes only the view, so it reaches the data module through this global.
        data::DM = dm_.get();
        config::ReadHooks hooks;
        // Any message, such as one about a missing INI value, fails the test.
        hooks.showMessage = [](const std::string& text) { ADD_FAILURE() << "unexpected message: " << text; };
        // This step reads the INI and sets the connection's Database to the address, a colon, and
        // the database path.
        dm_->runCreationStep(hooks);
    }

    fs::path interfac() const { return folder_ / "Interfac"; }

    // Neither activity file exists when the login stopped before writing them.
    void expectNothingWritten() const {
        EXPECT_FALSE(fs::exists(interfac() / "LOGON.LLF"));
        EXPECT_FALSE(fs::exists(interfac() / "ultativ.LLF"));
    }

    DatabaseTestLock lock_;
    TestRows rows_;
    fs::path folder_;
    std::unique_ptr<data::TDM> dm_;
};

TEST_F(Login, AStoredUserWithAWorkstationIsIdentified) {
    rows_.addUser(keyOf("ITGBALCAO"));
    rows_.addStation("T01", std::string("ITGBALCAO"), std::string("C:\\ORVALIMA\\INTERFACT01\\ORVALIMA.BD"));
    startDataModule();
    FakeLoginView view("ITGBALCAO");

    session::ConfirmLogin(view);

    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.closeRequested);
    // The call order shows that the panel is hidden and the field emptied before the caption is
    // set, and that login mode is left last.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hideLoginPanel", "setNameText:", "setCaption",
                                                    "setCaption", "leaveLoginMode"}));
    EXPECT_EQ(utf8(view.caption), "  ORVALIMA  -  Usuário: \"ITGBALCAO\"   Estação: T01");
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(Session.UserName, "ITGBALCAO");
    EXPECT_EQ(Session.StationCode, "T01");
    // Written before the binding, so into Interfac itself and not InterfacT01.
    EXPECT_EQ(readFile(interfac() / "LOGON.LLF"),
              keyOf("ITGBALCAO") + "\r\nITGBALCAO\r\n03/02/24\r\n09:05:07\r\n");
    // Unlike LOGON.LLF, this file holds only the date and time.
    EXPECT_EQ(readFile(interfac() / "ultativ.LLF"), "03/02/24\r\n09:05:07\r\n");
    EXPECT_FALSE(fs::exists(folder_ / "InterfacT01"));
    // LOG exists in every test that starts the data module, even where the login stops early.
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));
    // Both datasets are closed again; the connection stays open until the data module goes.
    EXPECT_FALSE(dm_->Usuarios.active());
    EXPECT_FALSE(dm_->Estacoes.active());
    EXPECT_TRUE(dm_->SQLConnection1.connected());
    // The in-use marks are not stored: the row keeps its values.
    EXPECT_EQ(rows_.stationColumn("T01", "EMUSO"), data::SqlValue("N"));
    EXPECT_EQ(rows_.stationColumn("T01", "ATCAIXA"), data::SqlValue("antes"));
}

TEST_F(Login, TheNameMayBeTypedInAnyLetterCase) {
    rows_.addUser(keyOf("ITGCASE"));
    rows_.addStation("T02", std::string("ITGCASE"), std::string("C:\\B.BD"));
    startDataModule();
    // Each pass clears the session; the same stored key is found, and LOGON.LLF is overwritten
    // each time with the upper-cased name.
    for (const std::string typed : {"itgcase", "ItgCase", "ITGCASE"}) {
        Session = session::SessionState{};
        FakeLoginView view(typed);
        session::ConfirmLogin(view);
        EXPECT_TRUE(view.messages.empty()) << typed;
        EXPECT_EQ(Session.UserName, "ITGCASE") << typed;
        EXPECT_EQ(Session.StationCode, "T02") << typed;
        EXPECT_EQ(readFile(interfac() / "LOGON.LLF"),
                  keyOf("ITGCASE") + "\r\nITGCASE\r\n03/02/24\r\n09:05:07\r\n");
    }
}

TEST_F(Login, AnUnknownNameIsRefusedWithTheTextAsTyped) {
    rows_.addUser(keyOf("ITGKNOWN"));
    // A stored key made of the first 30 letters of a long name's key: the whole key must match.
    const std::string longName = "ITGKNOWN-WITH-A-NAME-OF-FORTY-CHARACTERS";
    ASSERT_EQ(longName.size(), 40u);
    rows_.addUser(keyOf(longName).substr(0, 30));
    startDataModule();
    const std::vector<std::string> refused = {
        "itgnobody",  // lower case stays lower case in the message
        "   ",        // spaces are a name like any other
        "ITGKNOW",    // a prefix of a stored name
        "ITGKNOWN ",  // a trailing space counts
        longName,     // longer than the column: found by nobody, without a database error
        std::string(16, 'Q'),
        platform::utf8ToCp1252("itgknówn"),
    };
    // Session.UserName is preset so that each refusal shows it is cleared to empty.
    for (const auto& typed : refused) {
        Session.UserName = "BEFORE";
        FakeLoginView view(typed);
        // The 40-character name must be refused without a database error escaping.
        ASSERT_NO_THROW(session::ConfirmLogin(view)) << typed;
        ASSERT_EQ(view.messages.size(), 1u) << typed;
        // The typed bytes are placed unchanged between the CP1252 parts of the message.
        EXPECT_EQ(view.messages[0],
                  platform::utf8ToCp1252("Usuário ") + typed + platform::utf8ToCp1252(" não autorizado"));
        EXPECT_EQ(view.calls, (std::vector<std::string>{"showMessage", "focusName"})) << typed;
        EXPECT_EQ(view.text, typed);  // the panel keeps the typed text
        EXPECT_EQ(Session.UserName, "") << typed;
        // The users dataset is closed again after a refusal.
        EXPECT_FALSE(dm_->Usuarios.active());
        expectNothingWritten();
    }
}

TEST_F(Login, AnEmptyFieldNeverReadsTheUsers) {
    startDataModule();
    FakeLoginView view("");
    session::ConfirmLogin(view);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(utf8(view.messages[0]), "Não foi informado o Nome do Usuário.");
    // The empty field is refused before any dataset opens, so no connection is made.
    EXPECT_FALSE(dm_->SQLConnection1.connected());
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));
    expectNothingWritten();
}

TEST_F(Login, AUserWithoutAWorkstationRowIsToldAndTheShellCloses) {
    rows_.addUser(keyOf("ITGNOSTATION"));
    startDataModule();
    FakeLoginView view("ITGNOSTATION");

    session::ConfirmLogin(view);

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], session::noWorkstationMessage("ITGNOSTATION"));
    // The message's \r\r breaks are part of the text the user sees.
    EXPECT_NE(utf8(view.messages[0]).find("para o usuário \"ITGNOSTATION\". \r\rCausas prováveis: \r\r"),
              std::string::npos);
    EXPECT_TRUE(view.closeRequested);
    // After the message and the close request, the login still sets the caption and leaves login
    // mode.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hideLoginPanel", "setNameText:", "showMessage",
                                                    "requestClose", "setCaption", "leaveLoginMode"}));
    EXPECT_EQ(utf8(view.caption), "  ORVALIMA  -  Usuário: \"ITGNOSTATION\"   Estação: ");
    EXPECT_EQ(Session.UserName, "ITGNOSTATION");
    EXPECT_EQ(Session.StationCode, "");
    // The activity files are written even though the binding fails.
    EXPECT_EQ(readFile(interfac() / "LOGON.LLF"),
              keyOf("ITGNOSTATION") + "\r\nITGNOSTATION\r\n03/02/24\r\n09:05:07\r\n");
}

// A null DATBASNAM and an empty one are handled the same: the shell closes, no message appears,
// and the station code is still set.
TEST_F(Login, AWorkstationRowWithoutDatabaseNameClosesTheShellWithoutMessage) {
    rows_.addUser(keyOf("ITGNODB1"));
    rows_.addUser(keyOf("ITGNODB2"));
    rows_.addStation("T03", std::string("ITGNODB1"), std::nullopt);     // null
    rows_.addStation("T04", std::string("ITGNODB2"), std::string(""));  // empty
    startDataModule();
    for (const auto& [name, code] : {std::pair{"ITGNODB1", "T03"}, std::pair{"ITGNODB2", "T04"}}) {
        Session = session::SessionState{};
        FakeLoginView view(name);
        session::ConfirmLogin(view);
        EXPECT_TRUE(view.messages.empty()) << name;
        EXPECT_TRUE(view.closeRequested) << name;
        EXPECT_EQ(Session.StationCode, code);
        EXPECT_EQ(utf8(view.caption),
                  std::string("  ORVALIMA  -  Usuário: \"") + name + "\"   Estação: " + code);
    }
}

// The ESTACOES rows store the user in lower and mixed case, and the login finds them by
// upper-casing both sides.
TEST_F(Login, WorkstationUsersAreComparedUpperCased) {
    rows_.addUser(keyOf("ITGLOWER"));
    rows_.addUser(keyOf("ITGMIXED"));
    rows_.addStation("T05", std::string("itglower"), std::string("C:\\L.BD"));
    rows_.addStation("T06", std::string("ItgMixed"), std::string("C:\\M.BD"));
    startDataModule();
    for (const auto& [name, code] : {std::pair{"ITGLOWER", "T05"}, std::pair{"itgmixed", "T06"}}) {
        Session = session::SessionState{};
        FakeLoginView view(name);
        session::ConfirmLogin(view);
        EXPECT_TRUE(view.messages.empty()) << name;
        EXPECT_FALSE(view.closeRequested) << name;
        EXPECT_EQ(Session.StationCode, code) << name;
    }
}

TEST_F(Login, ANameWithAnApostropheBindsLikeAnyOther) {
    const std::string name = "ITG D'AVILA";
    rows_.addUser(keyOf(name));
    // The workstation row stores the upper-cased name, apostrophe included.
    rows_.addStation("T07", name, std::string("C:\\A.BD"));
    // A row that a name spliced into the statement text would also select.
    rows_.addStation("T08", std::string("ITGOTHER"), std::string("C:\\O.BD"));
    startDataModule();
    FakeLoginView view("itg d'avila");
    session::ConfirmLogin(view);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.closeRequested);
    EXPECT_EQ(Session.UserName, name);
    EXPECT_EQ(Session.StationCode, "T07");

    // A name built to change a spliced statement finds no row.
    const std::string injected = "X' OR 'A'='A";
    // This user row exists, so the name passes the user check and fails only at the workstation
    // lookup.
    rows_.addUser(keyOf(injected));
    Session = session::SessionState{};
    FakeLoginView injectedView(injected);
    session::ConfirmLogin(injectedView);
    ASSERT_EQ(injectedView.messages.size(), 1u);
    // The injected text reaches the lookup as a value, so ITGOTHER's row is not picked up.
    EXPECT_EQ(injectedView.messages[0], session::noWorkstationMessage(injected));
    EXPECT_EQ(Session.StationCode, "");
}

TEST_F(Login, AServerThatRefusesStopsTheLoginWithTheServersText) {
    startDataModule("127.0.0.1/3999");  // nothing listens there
    ASSERT_EQ(dm_->SQLConnection1.param("Database"), "127.0.0.1/3999:C:\\orvalima\\dados\\orvalima.bd");
    FakeLoginView view("ITGBALCAO");
    try {
        session::ConfirmLogin(view);
        FAIL() << "expected a database error";
    } catch (const data::DatabaseError& error) {
        const std::string text = error.what();
        // The server's text names the host that refused.
        EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
    }
    // The error leaves before the view is touched, the session is changed, or the activity files
    // are written.
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(Session.UserName, "");
    EXPECT_FALSE(dm_->SQLConnection1.connected());
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));
    expectNothingWritten();
}

TEST_F(Login, AMissingInterfacFolderStopsTheLoginAndKeepsWhatWasDone) {
    rows_.addUser(keyOf("ITGNOFOLDER"));
    rows_.addStation("T09", std::string("ITGNOFOLDER"), std::string("C:\\N.BD"));
    fs::remove_all(interfac());
    startDataModule();
    FakeLoginView view("ITGNOFOLDER");

    // Writing LOGON.LLF into the missing folder throws, and the exception leaves ConfirmLogin.
    EXPECT_THROW(session::ConfirmLogin(view), session::ActivityFileError);

    // Done before the error and not undone: panel hidden, field emptied, user name set.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hideLoginPanel", "setNameText:"}));
    EXPECT_EQ(Session.UserName, "ITGNOFOLDER");
    EXPECT_EQ(Session.StationCode, "");  // the binding never ran
    // The login does not create the missing folder again.
    EXPECT_FALSE(fs::exists(interfac()));
    // The users dataset is closed even though the login ended with an exception.
    EXPECT_FALSE(dm_->Usuarios.active());
}

}  // namespace
}  // namespace integration
