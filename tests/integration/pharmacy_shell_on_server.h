// Test helper for the window tests against the Firebird server: the data module and the pharmacy
// shell made as the program makes them at its start, shown, and waited for until the shell's
// activation is done; and both ended again, so that every connection to a test database closes.
#pragma once

#include <QTest>
#include <memory>
#include <string>

#include "data/dm.h"
#include "shells/pharmacy_shell.h"

namespace integration {

// Makes the data module (`database`, when given, replaces its main database) and the pharmacy
// shell from the ORVALIMA.INI already written; false when the activation did not end in time.
inline bool startPharmacyShell(std::unique_ptr<data::TDM>& dm, std::unique_ptr<shells::TForm1>& window,
                               const std::string& database = {}) {
    dm = std::make_unique<data::TDM>();
    data::DM = dm.get();
    dm->runCreationStep({});
    if (!database.empty()) dm->SQLConnection1.setParam("Database", database);
    window = std::make_unique<shells::TForm1>();
    window->show();
    return QTest::qWaitFor([&window] { return window->activationDone(); }, 10000);
}

// Ends the shell, then the data module with its connections.
inline void endPharmacyShell(std::unique_ptr<data::TDM>& dm, std::unique_ptr<shells::TForm1>& window) {
    window.reset();
    dm.reset();
    data::DM = nullptr;
}

}  // namespace integration
