// The files and folders a shell reaches: drive C, the central server's share with the database
// files, the backup folder (with a trial copy and its free space), the Interfac folder with its
// activity files and the failure list of the shells that keep one.
#pragma once

#include "check/check_context.h"
#include "check/report.h"

namespace check {

void checkDriveC(Report& report);

// The folder network paths lie under, the share and the two database files on it; notes in
// `context` their size when both are read.
void checkShare(Context& context, Report& report);

// The folder of the manual backup and the daily copies: set, there, a trial copy written, renamed
// over another and removed, and room for two copies of the database files.
void checkBackupFolder(Context& context, Report& report);

// The Interfac folder and the activity files in it, writable by this account.
void checkInterfac(Context& context, Report& report);

// Erros_SQL.txt, writable by this account, for the shells that keep it.
void checkFailureList(Context& context, Report& report);

}  // namespace check
