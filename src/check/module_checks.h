// The module programs of the chosen shell's menus and buttons: found in the program's folder,
// executable, and the Windows loader for those that are Windows programs.
#pragma once

#include "check/check_context.h"
#include "check/report.h"

namespace check {

void checkModules(Context& context, Report& report);

}  // namespace check
