// The user's regional number format: the decimal and thousands separators.
// On Windows these are items of the user's locale; here they are kept in a per-user file,
// $XDG_CONFIG_HOME/orvalima/regional (default ~/.config/orvalima/regional), which the suite's
// programs read at start.
#pragma once

#include <string>

namespace platform {

struct NumberSeparators {
    char decimal = '.';
    char thousands = ',';
};

// Path of the per-user file.
std::string regionalSettingsFile();

// The user's separators: from the per-user file when it holds them, otherwise those of the
// environment's locale (LC_NUMERIC), otherwise "." and ",".
NumberSeparators readUserSeparators();

// Writes the user's separators to the per-user file (folder created when missing).
// Throws std::runtime_error with the system's text when the file cannot be written.
void writeUserSeparators(NumberSeparators separators);

// The separators this program works with, read from the user's settings at start.
NumberSeparators& programSeparators();

}  // namespace platform
