// The configuration reader over whole files, against a reading of its own made from the file
// layout: 48-character labels, column 49 ignored, values from column 50 of at most 250 characters,
// cleaned of spaces at both ends, then upper-cased, cut to the field's width or converted as a
// whole number. Each input is read with the three label sets, and also checked for what must hold
// whatever the file: texts within their widths, upper-cased fields without a..z, fields outside the
// set untouched, the conversion error as the only failure.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/ini_reader.h"
#include "fuzz_check.h"

namespace {

using config::AppConfigValues;
using config::LabelSet;

// Kind decides where readTheLongWay stores a matched value. Text and Folder go to a string found
// by textField, and Colour and Interval go to an integer found by numberField. Only a Colour that
// fails to convert ends the reading.
enum class Kind { Text, Folder, Colour, Interval };

// One row of kSettings. The last three flags say which LabelSet accepts the row, as tested by
// takes.
struct Setting {
    std::string_view label;
    Kind kind;
    std::size_t width;  // 0: the whole value
    // Letters a..z are raised after cleaning and before the cut to width.
    bool upperCase;
    bool dataModule;
    bool fullShell;
    bool publicHealth;
};

// The sixteen rows of the file, in the order the reader compares them.
constexpr Setting kSettings[] = {
    {"TIPO DE USUARIO DO SISTEMA.....................:", Kind::Text, 50, false, false, true, true},
    {"IP DO SERVIDOR CENTRAL.........................:", Kind::Text, 50, false, true, true, true},
    {"IP DA ESTACAO DO USUARIO.......................:", Kind::Text, 50, false, false, true, true},
    {"IP DO BACKUP DO BD LOCAL (BKPPED)..............:", Kind::Text, 50, false, false, true, true},
    {"IP DO BACKUP DO BD CENTRAL.....................:", Kind::Text, 50, false, false, true, true},
    {"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:", Kind::Folder, 0, false, false, true, true},
    {"COR DE FUNDO DAS TELAS.........................:", Kind::Colour, 0, false, false, true, true},
    {"LOG DE ATIVIDADES..............................:", Kind::Text, 3, false, false, true, true},
    {"TIT.COL 4 F.FARMACEUTICA..(Preco Min./% Lucro).:", Kind::Text, 20, false, false, true, true},
    {"CAMINHO DO BACKUP AUTOMATICO DO BANCO DE DADOS.:", Kind::Text, 50, false, false, true, false},
    {"TEMPO PARA BACKUP AUTOMATICO...................:", Kind::Interval, 50, false, false, true, true},
    {"PEGAR SENHA NA TELA INICIAL....................:", Kind::Text, 3, true, false, true, false},
    {"NOME DO USUARIO QUE FAZ O BACKUP AUTOMATICO....:", Kind::Text, 30, true, false, true, true},
    {"FAZER BACKUP AUTOMATICO........................:", Kind::Text, 3, true, false, true, false},
    {"SUSPEITA DE EVENTOS ADVERSOS DECORRENTES DO USO:", Kind::Text, 0, false, false, true, false},
    {"NOME DA FARMACIA...............................:", Kind::Text, 0, false, true, false, false},
};

// The fields of AppConfigValues in the order of kSettings.
std::string* textField(AppConfigValues& v, std::size_t row) {
    // Rows 6 and 10 (colour and interval) hold nullptr, which tells callers to use numberField
    // instead. The array must keep kSettings' order and length.
    std::string* fields[] = {&v.UserType,
                             &v.CentralServerIp,
                             &v.StationIp,
                             &v.LocalBackupIp,
                             &v.CentralBackupIp,
                             &v.ManualBackupPath,
                             nullptr,
                             &v.ActivityLog,
                             &v.PriceColumnTitle,
                             &v.AutoBackupPath,
                             nullptr,
                             &v.AskPasswordAtStart,
                             &v.AutoBackupUser,
                             &v.AutoBackupEnabled,
                             &v.AdverseEventsNotice,
                             &v.PharmacyName};
    // The row is not range-checked here. Every caller loops below std::size(kSettings), which is
    // 16.
    return fields[row];
}

std::int32_t& numberField(AppConfigValues& v, std::size_t row) {
    // Only rows 6 and 10 are numeric, so any row that is not Colour maps to AutoBackupInterval.
    return kSettings[row].kind == Kind::Colour ? v.ScreenColor : v.AutoBackupInterval;
}

// Picks the flag of the given label set, so a row missing from a set is never compared by
// readTheLongWay.
bool takes(const Setting& s, LabelSet set) {
    switch (set) {
        case LabelSet::DataModule:
            return s.dataModule;
        case LabelSet::FullShell:
            return s.fullShell;
        case LabelSet::PublicHealth:
            return s.publicHealth;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

// Optional leading spaces, an optional sign, then decimal digits, or hexadecimal ones after "$",
// "0x" or "0X"; decimal within the signed 32-bit range, hexadecimal giving the 32 bits themselves,
// a negative magnitude at most 2^31.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    // For example, " -$80000000" loses its space and sign and reads as hexadecimal. Its magnitude
    // 2147483648 equals 2^31, giving INT32_MIN. "0xFFFFFFFF" gives -1 through the unsigned cast,
    // and decimal "2147483648" fails.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text.remove_prefix(first);
    bool negative = false;
    // The text is not empty here, because a non-space character was found. It may become empty
    // after the sign, which is caught after the prefixes.
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("$")) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // from_chars into an unsigned type rejects a second sign, and it rejects magnitudes above 64
    // bits as out of range. The end test rejects anything left over, such as a trailing space.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        if (magnitude > std::uint64_t{1} << 31) return std::nullopt;
        // Negating in 64 bits lets 2^31 be formed before narrowing to INT32_MIN.
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    // Hexadecimal may use all 32 bits, while decimal stops at INT32_MAX.
    if (magnitude > (base == 16 ? std::uint64_t{0xFFFFFFFF} : std::uint64_t{0x7FFFFFFF})) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
}

// Only ' ' is removed, not tabs or '\r', and an all-space value becomes empty.
std::string_view withoutEndSpaces(std::string_view value) {
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    // For example, "  ab " gives first 2 and last 3, so the length is 2 and the result is "ab".
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

// What readTheLongWay expects. intervalsStored mirrors the hook calls, and conversionError holds
// the colour text that failed.
struct Reading {
    AppConfigValues values;
    std::vector<std::int32_t> intervalsStored;
    std::optional<std::string> conversionError;
};

// Splits the file at line feeds; a line that ends with a line feed loses one carriage return
// before it, the last line (without a line feed) keeps everything.
std::vector<std::string_view> linesOf(std::string_view file) {
    // For example, "a\r\nb\r" gives "a" and "b\r". An empty file gives no lines, and a final line
    // feed adds no empty line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '\n') continue;
        std::string_view line = file.substr(start, i - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = i + 1;
    }
    if (start < file.size()) lines.push_back(file.substr(start));
    return lines;
}

// Every row is compared with every line, so a label repeated later overwrites the earlier value. A
// colour that is not a whole number stops the reading, and later lines stay unread.
void readTheLongWay(std::string_view file, LabelSet set, Reading& r) {
    for (const std::string_view line : linesOf(file)) {
        // A line shorter than 48 characters gives a shorter label, which equals no row's label.
        const std::string_view label = line.substr(0, 48);
        // A line of 49 characters has an empty value. Index 48 is skipped, and substr caps the
        // value at 250 characters.
        const std::string_view raw = line.size() >= 50 ? line.substr(49, 250) : std::string_view();
        for (std::size_t row = 0; row < std::size(kSettings); ++row) {
            const Setting& s = kSettings[row];
            if (!takes(s, set) || label != s.label) continue;
            // Cleaning comes before upper-casing and cutting. So "  abcd" in a 3-wide upper-cased
            // row gives "ABC", not "  A".
            std::string value(withoutEndSpaces(raw));
            if (s.upperCase) {
                for (char& c : value) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                }
            }
            if (s.width != 0 && value.size() > s.width) value.resize(s.width);
            switch (s.kind) {
                case Kind::Text:
                    *textField(r.values, row) = value;
                    break;
                case Kind::Folder:
                    *textField(r.values, row) = value.ends_with('\\') ? value : value + '\\';
                    break;
                case Kind::Colour:
                    if (const auto number = wholeNumber(value)) {
                        numberField(r.values, row) = *number;
                    } else {
                        // The whole cleaned value is kept so the error text can be compared with
                        // it.
                        r.conversionError = value;
                        return;
                    }
                    break;
                case Kind::Interval:
                    // An interval that is not a whole number becomes 300 without an error.
                    numberField(r.values, row) = wholeNumber(value).value_or(300);
                    // Only the PublicHealth set records each stored interval, matching what
                    // readWithSet's hook collects.
                    if (set == LabelSet::PublicHealth)
                        r.intervalsStored.push_back(numberField(r.values, row));
                    break;
            }
        }
    }
}

// Values that no reading produces by itself, so that a field written where it should not be shows.
AppConfigValues presetValues() {
    // Text fields get "preset N" and the numbers get negative values. A field neither reading
    // touches then stays equal on both sides.
    AppConfigValues v;
    for (std::size_t row = 0; row < std::size(kSettings); ++row) {
        // Numeric rows have no text field and are skipped.
        if (std::string* field = textField(v, row)) *field = "preset " + std::to_string(row);
    }
    v.ScreenColor = -77;
    v.AutoBackupInterval = -88;
    return v;
}

// Numeric rows compare through numberField. The parameters are not const because textField takes a
// non-const reference.
void checkSameValues(AppConfigValues& read, AppConfigValues& expected) {
    for (std::size_t row = 0; row < std::size(kSettings); ++row) {
        if (std::string* field = textField(read, row)) {
            FUZZ_CHECK(*field == *textField(expected, row), kSettings[row].label.data());
        } else {
            FUZZ_CHECK(numberField(read, row) == numberField(expected, row), kSettings[row].label.data());
        }
    }
}

void checkWidths(AppConfigValues& v) {
    for (std::size_t row = 0; row < std::size(kSettings); ++row) {
        const std::string* field = textField(v, row);
        // A field still starting with "preset " counts as unwritten and is not checked.
        if (field == nullptr || field->starts_with("preset ")) continue;
        const Setting& s = kSettings[row];
        // Width 0 means the 250-character cap from the line, plus one for a folder's added
        // backslash.
        const std::size_t width = s.width != 0 ? s.width : (s.kind == Kind::Folder ? 251 : 250);
        FUZZ_CHECK(field->size() <= width, "a text within the width of its field");
        if (s.upperCase)
            FUZZ_CHECK(field->find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
                       "an upper-cased field holds no a..z");
        if (s.kind == Kind::Folder) FUZZ_CHECK(field->ends_with('\\'), "a folder ends with a backslash");
        // Only uncut values are checked for end spaces: a cut can leave one, as "ab cd" cut to 3
        // gives "ab ".
        if (s.width == 0 && s.kind == Kind::Text) {
            FUZZ_CHECK(!field->starts_with(' ') && !field->ends_with(' '), "a whole value is cleaned");
        }
    }
}

// Runs the real reader and the long way from the same presets, then compares fields, widths,
// interval notices and the error.
void readWithSet(std::string_view file, LabelSet set) {
    AppConfigValues read = presetValues();
    std::vector<std::int32_t> intervalsStored;
    config::ReadHooks hooks;
    // The text of a file is given, so any message fails the check.
    hooks.showMessage = [](const std::string&) { FUZZ_CHECK(false, "no message for a file that exists"); };
    hooks.autoBackupIntervalStored = [&](std::int32_t minutes) { intervalsStored.push_back(minutes); };
    std::optional<std::string> errorText;
    // Only ConversionError is caught. Any other exception escapes and is reported as a crash.
    try {
        config::readConfigurationText(file, set, read, hooks);
    } catch (const config::ConversionError& error) {
        errorText = error.text();
    }

    Reading expected{presetValues(), {}, {}};
    readTheLongWay(file, set, expected);
    checkSameValues(read, expected.values);
    checkWidths(read);
    FUZZ_CHECK(intervalsStored == expected.intervalsStored, "the public-health timer is told every interval");
    FUZZ_CHECK(errorText.has_value() == expected.conversionError.has_value(),
               "a conversion error exactly when a colour is no whole number");
    if (errorText) {
        // The error must start with the value in single quotes. Whatever follows is not checked.
        FUZZ_CHECK(errorText->starts_with("'" + *expected.conversionError + "'"),
                   "the conversion error quotes the whole value");
    }
}

}  // namespace

// Each input is read once per LabelSet, each time from fresh presets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file = fuzzing::bytesOf(data, size);
    readWithSet(file, LabelSet::DataModule);
    readWithSet(file, LabelSet::FullShell);
    readWithSet(file, LabelSet::PublicHealth);

    // The whole-number conversion on its own, with the text taken as it is.
    std::int32_t number = 12345;
    // The start value 12345 shows whether a failed conversion wrote to number.
    const bool converted = config::parseWholeNumber(file, number);
    // The file is passed whole, line feeds included, so multi-line inputs fail on both sides.
    const std::optional<std::int32_t> expected = wholeNumber(file);
    FUZZ_CHECK(converted == expected.has_value(), "a whole number exactly when the rule says so");
    FUZZ_CHECK(converted ? number == *expected : number == 12345, "its value, and nothing set on failure");
    return 0;
}
