// The configuration file ORVALIMA.INI: found and readable, the layout of its bytes (ini_checks.h),
// and the readings the program makes of it at its start.
#pragma once

#include "check/check_context.h"
#include "check/report.h"
#include "data/dm.h"

namespace check {

// ORVALIMA.INI in the program's folder and the check of its bytes; notes in `context` whether it
// was found.
void checkConfiguration(Context& context, Report& report);

// The readings the program makes at its start: the data module's, then the shell's.
void readLikeTheShell(Context& context, data::TDM& dm);

}  // namespace check
