// Reader of the fixed-column configuration file "ORVALIMA.INI".
//
// Each line is a 48-character label (columns 1..48), an ignored column 49 and a value of at most
// 250 characters (columns 50..299). Lines end at CR LF or a lone LF; bytes are code page 1252.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace config {

// The three readings differ only by the labels they take.
enum class LabelSet {
    DataModule,    // pharmacy name and central server address
    FullShell,     // rows 1..15: pharmacy, industrial and test-environment shells
    PublicHealth,  // rows 1..9, 11 and 13: public-health shell
};

// Raised when the value under "COR DE FUNDO DAS TELAS" is not a whole number; the reading stops there.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when the file exists but cannot be opened or read.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ReadHooks {
    // Shows a message to the user (code page 1252 text); used for the missing-file messages.
    std::function<void(const std::string&)> showMessage;
    // Public-health reading only: called right after "TEMPO PARA BACKUP AUTOMATICO" is stored,
    // with AutoBackupInterval in minutes, so that the caller sets and starts its timer.
    std::function<void(std::int32_t minutes)> autoBackupIntervalStored;
};

// The missing-file messages, in code page 1252.
std::string missingFileMessageShell();
std::string missingFileMessageDataModule();

// Whole-number conversion of the configuration: optional leading spaces, an optional sign, then
// decimal digits, or hexadecimal digits after "$" or "0x"; must fit a signed 32-bit integer.
bool parseWholeNumber(std::string_view text, std::int32_t& result);

// Recomputes ExeDir, then reads ExeDir + "ORVALIMA.INI" into `values` with the labels of `set`.
// A missing file shows the variant's message through hooks.showMessage and returns false.
// Throws ConversionError or FileSystemError as described above; fields stored before stay stored.
bool readConfiguration(LabelSet set, AppConfigValues& values, const ReadHooks& hooks);

// Reads one configuration text already in memory (the file's bytes). Used by readConfiguration.
void readConfigurationText(std::string_view fileBytes, LabelSet set, AppConfigValues& values,
                           const ReadHooks& hooks);

}  // namespace config
