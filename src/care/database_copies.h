// Plain file copies of the two database files of the central server in the backup folder
// (AppConfig.ManualBackupPath): the daily copies under names that alternate between odd and even
// days, and the dated copies of the public-health shell. Texts are code page 1252; paths are
// Windows path texts, mapped to this machine by the platform layer.
#pragma once

#include <string>

#include "care/care_view.h"
#include "platform/clock.h"

namespace care {

// The names of the daily copies, chosen when a shell is activated and kept by the shell.
struct DailyCopyPaths {
    std::string DailyCopyPath;      // ManualBackupPath + "ORVALIMA1.BD" (odd day) or "ORVALIMA2.BD"
    std::string InterfaceCopyPath;  // ManualBackupPath + "ORVALIMAInterfac1.BD" or "ORVALIMAInterfac2.BD"
};

DailyCopyPaths ChooseDailyCopyPaths(const std::string& manualBackupPath, int dayOfMonth);
// From AppConfig.ManualBackupPath and the day of the current local date.
DailyCopyPaths ChooseDailyCopyPaths();

// "\\" + server + "\orvalima\dados\ORVALIMA.BD" and "\\" + server + "\orvalima\interfac\ORVALIMA.BD".
std::string MainDatabaseSource(const std::string& centralServerIp);
std::string InterfaceDatabaseSource(const std::string& centralServerIp);

// "dd.mm.yyyy_hh.nn", the stamp of backup file names.
std::string BackupStamp(const platform::LocalTime& time);
// ManualBackupPath + "ORVALIMA_" + stamp + ".BD".
std::string DatedCopyPath(const std::string& manualBackupPath, const platform::LocalTime& time);

// True unless a file at `dailyCopyPath` was last modified on the current local date ("dd/mm/yy").
// A copy whose time cannot be read is due: the copy is tried, and reports its failure.
bool DailyCopyDue(const std::string& dailyCopyPath);

// The daily check of the activation step: when today's copy is missing, disables the button bar,
// runs CopyDatabaseFiles and enables the bar again.
void DailyCheck(CareView& view, const DailyCopyPaths& paths);

// Copies the main database onto DailyCopyPath, then the interface database onto InterfaceCopyPath,
// each stamped with the current time; a failure of either is told in two messages and the next
// step goes on. When the program is asked to end during a copy, it stops there without a message.
void CopyDatabaseFiles(CareView& view, const DailyCopyPaths& paths);

// Copies the main database under a name carrying the current date and time, keeping the source's
// modification time; silently nothing when the backup-user rule says no.
void CopyDatabaseDated(CareView& view);

}  // namespace care
