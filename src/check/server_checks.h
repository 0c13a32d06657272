// The Firebird server through the data module's own connection: the server answers, the SYSDBA
// login is taken, the main database opens, and the tables read at the login hold what the shell
// reads.
#pragma once

#include "check/check_context.h"
#include "check/report.h"
#include "data/dm.h"

namespace check {

// Notes in `context` whether the server answered.
void checkServer(Context& context, data::TDM& dm, Report& report);

}  // namespace check
