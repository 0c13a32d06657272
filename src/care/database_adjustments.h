// "Ajustes no BD": the fixed correction of the supplier codes on the main database. Every supplier
// code in the purchases, invoices and suppliers tables becomes the last four characters of "0000"
// followed by the old code (7 -> 0007, 12345 -> 2345, empty -> 0000, null stays null).
#pragma once

#include <array>

#include "care/care_view.h"

namespace data {
class SQLConnection;
}

namespace care {

// One step: the caption `Painel_Fazendo_BKP` shows while the statement runs.
struct AdjustmentStep {
    const char* caption;
    const char* statement;
};

// The three steps, in the order they run.
extern const std::array<AdjustmentStep, 3> kSupplierCodeSteps;

// Shown when all three steps have run (code page 1252).
inline constexpr const char* kAdjustmentsDoneMessage =
    "Procedimento conclu\xED"
    "do.";

// Runs the steps in order, each statement by itself in its own committed transaction on
// `connection` (opened when closed). For each: the panel shows the step's caption, the statement
// runs while the window keeps painting, the panel is hidden. Then the completion message.
// A failing statement throws its DatabaseError (the server's text) out of here: the later steps
// do not run, the earlier ones stay in effect and the panel keeps the failed step's caption.
// When the program is asked to end meanwhile, the running statement is abandoned (rolled back)
// and nothing more is run or shown.
void adjustSupplierCodes(CareView& view, data::SQLConnection& connection);

}  // namespace care
