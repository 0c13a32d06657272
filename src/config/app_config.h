// AppConfig: the sixteen values read from the installation's configuration file "ORVALIMA.INI",
// and ExeDir, the folder of the running program. Written only by the configuration readings.
#pragma once

#include <cstdint>
#include <string>

namespace config {

struct AppConfigValues {
    std::string UserType;             // text 50
    std::string CentralServerIp;      // text 50
    std::string StationIp;            // text 50
    std::string LocalBackupIp;        // text 50
    std::string CentralBackupIp;      // text 50
    std::string ManualBackupPath;     // whole value, always ends with "\" once read
    std::int32_t ScreenColor = 0;
    std::string ActivityLog;          // text 3
    std::string PriceColumnTitle;     // text 20
    std::string AutoBackupPath;       // text 50
    std::int32_t AutoBackupInterval = 0;  // minutes
    std::string AskPasswordAtStart;   // text 3, upper case
    std::string AutoBackupUser;       // text 30, upper case
    std::string AutoBackupEnabled;    // text 3, upper case
    std::string AdverseEventsNotice;  // whole value
    std::string PharmacyName;         // whole value
};

// The program's one record, shared by every window.
extern AppConfigValues AppConfig;

// The folder of the running program with a trailing separator; recomputed by every reading.
extern std::string ExeDir;

}  // namespace config
