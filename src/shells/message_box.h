// The program's message box: modal, titled with the application title "ORVALIMA", one OK button.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace shells {

// Converts a code page 1252 text of the program for display: a carriage return alone, which the
// system's long messages use to break lines, becomes a line break.
QString displayText(const std::string& cp1252Text);

// Shows a code page 1252 text and waits until the user closes the box.
void ShowMessage(const std::string& cp1252Text);

// The program-wide error report: shows the text of an error that a step did not handle.
// `what` is the error's own text (UTF-8 when valid, otherwise taken as code page 1252).
void ShowError(const std::string& what);

// Runs one handler or step; an error it does not handle ends it and is reported, and the
// program goes on.
void runGuarded(const std::function<void()>& step);

}  // namespace shells
