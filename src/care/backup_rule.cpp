/*
 * Implements the backup-user rule on three given texts, and again on the session's user name and
 * the configured backup user and login setting, passed to the first form.
 */
#include "care/backup_rule.h"

#include "config/app_config.h"
#include "session/session.h"

namespace care {

bool BackupUserAllowed(std::string_view userName, std::string_view autoBackupUser,
                       std::string_view askPasswordAtStart) {
    if (userName == autoBackupUser) return true;
    return askPasswordAtStart.empty() || askPasswordAtStart.front() != 'S';
}

bool BackupUserAllowed() {
    return BackupUserAllowed(session::Session.UserName, config::AppConfig.AutoBackupUser,
                             config::AppConfig.AskPasswordAtStart);
}

}  // namespace care
