#include "care/backup_rule.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "session/session.h"

namespace care {
namespace {

struct RuleCase {
    const char* userName;
    const char* autoBackupUser;
    const char* askPasswordAtStart;
    bool allowed;
};

// When the installation asks for a login at start, only the configured backup user may; otherwise
// everybody may.
const RuleCase kRuleCases[] = {
    {"JOAO", "JOAO", "SIM", true},    // the backup user
    {"JOAO", "MARIA", "SIM", false},  // another user
    {"", "MARIA", "SIM", false},      // nobody identified
    {"", "", "SIM", true},            // nobody identified and no backup user: two empty texts are equal
    {"JOAO", "", "SIM", false},       // no backup user configured
    {"JOAO", "JOAO ", "SIM", false},  // compared exactly
    {"JOAO", "MARIA", "S", false},    // only the first character counts
    {"JOAO", "MARIA", "SN", false},  {"JOAO", "MARIA", "NAO", true},  // no login at start
    {"JOAO", "MARIA", "", true},                                      // an empty setting has no "S"
    {"JOAO", "MARIA", "XSI", true},  {"", "MARIA", "NAO", true},
};

TEST(BackupUserRule, Table) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(std::string(c.userName) + " / " + c.autoBackupUser + " / " + c.askPasswordAtStart);
        EXPECT_EQ(BackupUserAllowed(c.userName, c.autoBackupUser, c.askPasswordAtStart), c.allowed);
    }
}

// The rule without arguments reads the session and the configuration of the running program.
TEST(BackupUserRule, ReadsTheSessionAndTheConfiguration) {
    const config::AppConfigValues savedConfig = config::AppConfig;
    const session::SessionState savedSession = session::Session;
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(std::string(c.userName) + " / " + c.autoBackupUser + " / " + c.askPasswordAtStart);
        session::Session.UserName = c.userName;
        config::AppConfig.AutoBackupUser = c.autoBackupUser;
        config::AppConfig.AskPasswordAtStart = c.askPasswordAtStart;
        EXPECT_EQ(BackupUserAllowed(), c.allowed);
    }
    config::AppConfig = savedConfig;
    session::Session = savedSession;
}

}  // namespace
}  // namespace care
