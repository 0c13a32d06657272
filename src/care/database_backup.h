// The zipped backup of the main database: the pharmacy shell's "Backup do Banco de Dados" writes
// the central server's database file as the one entry "ORVALIMA.BD" of a zip archive in the backup
// folder (AppConfig.ManualBackupPath), named after the minute the backup started. Texts are code
// page 1252; paths are Windows path texts, mapped to this machine by the platform layer.
#pragma once

#include <string>

#include "care/care_view.h"
#include "platform/clock.h"

namespace care {

// ManualBackupPath + "ORVALIMA_" + "dd.mm.yyyy_hh.nn" + ".zip".
std::string BackupArchivePath(const std::string& manualBackupPath, const platform::LocalTime& time);

// What the user reads when the archive could not be written: the files involved and the archive
// writer's own words for the cause.
std::string ZipFailureMessage(const std::string& source, const std::string& archive,
                              const std::string& errorText);

// Adds the main database to the archive of the current minute (creating it, or replacing its
// entry), behind the progress panel, and tells the user the outcome. Silently nothing when the
// backup-user rule says no; nothing shown when the program is asked to end meanwhile. A failure
// leaves the previous archive of that name as it was.
void ZipDatabaseBackup(CareView& view);

}  // namespace care
