// The technician's installation check: what a morning start of a shell meets, in that order, each
// checked through the shell's own code (configuration reader, path mapping, data module, launcher
// lookup, picture loading, page test). It changes nothing but a trial file in the backup folder,
// which it writes and removes.
#pragma once

#include "check/report.h"

namespace check {

enum class ShellKind { Pharmacy, PublicHealth, Industrial };

// Runs every check into `report`. The configuration is read into config::AppConfig as the shell
// reads it, the data module (data::DM) is made and ended here.
void runInstallationCheck(ShellKind shell, Report& report);

}  // namespace check
