// Reader of the fixed-column configuration file "ORVALIMA.INI".
//
// Each line is a 48-character label (columns 1..48), an ignored column 49 and a value of at most
// 250 characters (columns 50..299). Lines end at CR LF or a lone LF; a CR not followed by LF is a
// character of its line, and a last line without an end is read like any other. Bytes are code
// page 1252 and are taken as they are (NUL included). Reading is linear in the size of the file:
// only the first 299 columns of a line are looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "platform/error_text.h"

namespace config {

// The three readings differ only by the labels they take.
enum class LabelSet {
    DataModule,    // pharmacy name and central server address
    FullShell,     // rows 1..15: pharmacy, industrial and test-environment shells
    PublicHealth,  // rows 1..9, 11 and 13: public-health shell
};

// One setting of the file as the readings know it.
struct ConfigurationLabel {
    std::string_view label;  // the 48 characters of columns 1..48
    std::size_t width;       // characters of the cleaned value kept (0: all of the 250)
    bool stopsReading;       // a value that is not a whole number stops the reading at its line
    unsigned labelSets;      // bits (1 << LabelSet) of the readings that take it

    bool readBy(LabelSet set) const { return (labelSets & (1u << static_cast<unsigned>(set))) != 0; }
};

// Columns of a line.
inline constexpr std::size_t kLabelWidth = 48;
inline constexpr std::size_t kValueStart = 49;   // column 50, counted from 0
inline constexpr std::size_t kValueWidth = 250;  // columns 50..299

// The sixteen settings, in the order a line's label is compared with them.
std::span<const ConfigurationLabel> configurationLabels();

// Raised when the value under "COR DE FUNDO DAS TELAS" is not a whole number; the reading stops there.
// Its text quotes the value, which may hold any byte: text() keeps all of it (platform/error_text.h).
class ConversionError : public platform::TextError {
  public:
    using platform::TextError::TextError;
};

// Raised when the file exists but cannot be opened or read.
class FileSystemError : public platform::TextError {
  public:
    using platform::TextError::TextError;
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
// decimal digits, or hexadecimal digits after "$", "0x" or "0X" (the prefix comes after the sign:
// "-$1F" is -31). Decimal values must fit a signed 32-bit integer. Hexadecimal digits give the 32 bits
// themselves, so "$FFFFFFFF" is -1 and "$8000000F" a negative colour code; after a minus sign the
// hexadecimal magnitude may not exceed 2^31. Nothing else is accepted: no trailing spaces, no
// other characters, no digits-less prefix ("$", "0x"), no empty text. `result` is set on success only.
bool parseWholeNumber(std::string_view text, std::int32_t& result);

// Recomputes ExeDir, then reads ExeDir + "ORVALIMA.INI" into `values` with the labels of `set`.
// A missing file shows the variant's message through hooks.showMessage and returns false.
// Throws ConversionError or FileSystemError as described above; fields stored before stay stored.
// The file's name is matched without regard to letter case. A file that exists but cannot be read
// (a folder of that name, no rights) throws FileSystemError with the system's error text and
// changes no field.
bool readConfiguration(LabelSet set, AppConfigValues& values, const ReadHooks& hooks);

// Reads one configuration text already in memory (the file's bytes). Used by readConfiguration.
void readConfigurationText(std::string_view fileBytes, LabelSet set, AppConfigValues& values,
                           const ReadHooks& hooks);

}  // namespace config
