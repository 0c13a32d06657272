// Test helpers for the shell windows: each shell by the number of its form, and a command chosen
// as the user chooses it.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QString>
#include <memory>

#include "shells/industrial_shell.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "shells/test_environment_shell.h"

namespace testing_support {

enum Shell { Pharmacy = 1, PublicHealth = 2, Industrial = 4, TestEnvironment = 5 };

// A new window of the shell numbered `shell` (one of Shell), not shown yet.
inline std::unique_ptr<shells::ShellWindow> makeShell(int shell) {
    switch (shell) {
        case Pharmacy:
            return std::make_unique<shells::TForm1>();
        case PublicHealth:
            return std::make_unique<shells::TForm2>();
        case Industrial:
            return std::make_unique<shells::TForm4>();
        default:
            return std::make_unique<shells::TForm5>();
    }
}

// Chooses a command as the user would: clicks the button or triggers the menu entry of that name;
// false when the window has neither.
inline bool choose(shells::ShellWindow& shell, const QString& component) {
    if (auto* button = shell.findChild<QAbstractButton*>(component)) {
        button->click();
        return true;
    }
    if (auto* action = shell.findChild<QAction*>(component)) {
        action->trigger();
        return true;
    }
    return false;
}

}  // namespace testing_support
