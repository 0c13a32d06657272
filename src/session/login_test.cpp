#include "session/login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "data/database_error.h"
#include "data/dm.h"
#include "platform/text.h"
#include "session/fake_login_view.h"
#include "session/session.h"

namespace session {
namespace {

namespace fs = std::filesystem;

// A data module whose main database lies behind a port where nothing listens: any attempt to use
// it fails at once, so a test sees whether the login touched the database.
class LoginWithoutServer : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("orv-login-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
        config::ExeDir = folder_.string() + "/";
        Session = SessionState{};
        dm_.SQLConnection1.setParam("Database", "127.0.0.1/1:C:\\orvalima\\dados\\orvalima.bd");
        data::DM = &dm_;
    }
    void TearDown() override {
        data::DM = nullptr;
        Session = SessionState{};
        fs::remove_all(folder_);
    }

    fs::path folder_;
    data::TDM dm_;
};

TEST_F(LoginWithoutServer, AnEmptyFieldIsRefusedBeforeTheUsersAreRead) {
    Session.UserName = "EARLIER";  // an empty field changes nothing
    FakeLoginView view("");

    ConfirmLogin(view);

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(platform::cp1252ToUtf8(view.messages[0]), "Não foi informado o Nome do Usuário.");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"showMessage", "focusName"}));
    EXPECT_FALSE(dm_.Usuarios.active());
    EXPECT_FALSE(dm_.SQLConnection1.connected());
    EXPECT_EQ(Session.UserName, "EARLIER");
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));  // made even for an empty field
}

TEST_F(LoginWithoutServer, TheLogFolderIsMadeSureOfWhetherItExistsOrCannotBeMade) {
    struct Case {
        std::string exeDir;
        bool logExpected;
    };
    fs::create_directories(folder_ / "has-log" / "LOG");
    const std::vector<Case> cases = {
        {(folder_ / "has-log").string() + "/", true},              // already there
        {(folder_ / "missing" / "parent").string() + "/", false},  // cannot be made
    };
    for (const auto& c : cases) {
        config::ExeDir = c.exeDir;
        FakeLoginView view("");
        EXPECT_NO_THROW(ConfirmLogin(view)) << c.exeDir;
        EXPECT_EQ(view.messages.size(), 1u) << c.exeDir;
        EXPECT_EQ(fs::is_directory(c.exeDir + "LOG"), c.logExpected) << c.exeDir;
    }
}

TEST_F(LoginWithoutServer, AServerThatCannotBeReachedStopsTheLoginWithItsError) {
    FakeLoginView view("balcao");
    try {
        ConfirmLogin(view);
        FAIL() << "expected a database error";
    } catch (const data::DatabaseError& error) {
        EXPECT_NE(std::string(error.what()), "");
    }
    EXPECT_TRUE(view.calls.empty());  // no message of the login, the panel stays as it was
    EXPECT_EQ(Session.UserName, "");  // the users were never read
    EXPECT_FALSE(dm_.Usuarios.active());
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));
}

}  // namespace
}  // namespace session
