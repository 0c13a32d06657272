// The program's message box: modal, titled with the application title "ORVALIMA", one OK button.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>

namespace shells {

// Converts a code page 1252 text of the program for display: a carriage return alone, which the
// system's long messages use to break lines, becomes a line break, and a NUL byte is shown as "\0"
// so that the text after it is shown too.
QString displayText(const std::string& cp1252Text);

// Shows a code page 1252 text and waits until the user closes the box.
void ShowMessage(const std::string& cp1252Text);

// The program-wide error report: shows the text of an error that a step did not handle.
// `what` is the error's own text (UTF-8 when valid, otherwise taken as code page 1252); a NUL byte
// in it is shown as "\0" and the text goes on after it.
void ShowError(const std::string& what);

// Shows the whole text of an error: all of a platform::TextError's text, NUL bytes included,
// and what() of any other.
void ShowError(const std::exception& error);

// Runs one handler or step; an error it does not handle ends it and is reported, and the
// program goes on.
void runGuarded(const std::function<void()>& step);

}  // namespace shells
