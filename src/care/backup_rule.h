// The backup-user rule: who may make a dated copy of the database or a zipped backup.
#pragma once

#include <string_view>

namespace care {

// Yes when the identified user is the configured backup user (both upper-case texts compared
// exactly; two empty texts are equal), or when the installation does not ask for a login at start
// (the setting does not begin with "S"; an empty setting does not).
bool BackupUserAllowed(std::string_view userName, std::string_view autoBackupUser,
                       std::string_view askPasswordAtStart);

// The rule applied to Session.UserName, AppConfig.AutoBackupUser and AppConfig.AskPasswordAtStart.
bool BackupUserAllowed();

}  // namespace care
