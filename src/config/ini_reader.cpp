/*
 * Parses the fixed-column configuration text line by line and stores each recognised value into an
 * AppConfigValues record. readConfiguration locates and loads the file, and readConfigurationText
 * splits the bytes into lines. readLine then compares each line's first 48 characters with the
 * kRows entries of the chosen label set, and store cleans and converts the value by the row's
 * treatment. Fields are written in place as lines are read, so a bad colour's exception leaves
 * earlier lines' fields stored and skips the rest. The same table feeds configurationLabels, which
 * turns its private bits into the header's ConfigurationLabel form.
 */
#include "config/ini_reader.h"

#include <array>
#include <cstdint>
#include <limits>

#include "platform/files.h"
#include "platform/text.h"

namespace config {
namespace {

// Minutes stored for the interval row when its value, cut to 50 characters, does not parse; in
// that case it is also the number passed to the public-health hook.
constexpr std::int32_t kIntervalWhenInvalid = 300;

// How a cleaned value is stored.
enum class Treatment {
    Text,          // upper-cased when the row says so, then cut to its width (0: whole value)
    FolderPath,    // whole value, always ending with "\"
    StrictNumber,  // whole number; anything else stops the reading
    Interval,      // cut to 50, whole number; anything else gives 300 minutes
};

// Bits of the label sets that take a row.
constexpr unsigned kDataModule = 1u << 0;
constexpr unsigned kFullShell = 1u << 1;
constexpr unsigned kPublicHealth = 1u << 2;

// One table entry. Exactly one of text and number is set, matching the treatment: Text and
// FolderPath write a string field, StrictNumber and Interval an integer field. width applies to
// the cleaned value, and sets holds the kDataModule, kFullShell and kPublicHealth bits.
struct Row {
    std::string_view label;
    Treatment treatment;
    std::string AppConfigValues::*text;
    std::int32_t AppConfigValues::*number;
    std::size_t width;
    bool upperCase;
    unsigned sets;
};

// Rows read by both shells; kDataModule is added only on the server-address row, and the
// pharmacy-name row carries it alone.
constexpr unsigned kShells = kFullShell | kPublicHealth;

// The sixteen settings of the file, in the order they are compared.
const std::array<Row, 16> kRows = {{
    {"TIPO DE USUARIO DO SISTEMA.....................:", Treatment::Text, &AppConfigValues::UserType, nullptr,
     50, false, kShells},
    {"IP DO SERVIDOR CENTRAL.........................:", Treatment::Text, &AppConfigValues::CentralServerIp,
     nullptr, 50, false, kShells | kDataModule},
    {"IP DA ESTACAO DO USUARIO.......................:", Treatment::Text, &AppConfigValues::StationIp,
     nullptr, 50, false, kShells},
    {"IP DO BACKUP DO BD LOCAL (BKPPED)..............:", Treatment::Text, &AppConfigValues::LocalBackupIp,
     nullptr, 50, false, kShells},
    {"IP DO BACKUP DO BD CENTRAL.....................:", Treatment::Text, &AppConfigValues::CentralBackupIp,
     nullptr, 50, false, kShells},
    {"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:", Treatment::FolderPath,
     &AppConfigValues::ManualBackupPath, nullptr, 0, false, kShells},
    {"COR DE FUNDO DAS TELAS.........................:", Treatment::StrictNumber, nullptr,
     &AppConfigValues::ScreenColor, 0, false, kShells},
    {"LOG DE ATIVIDADES..............................:", Treatment::Text, &AppConfigValues::ActivityLog,
     nullptr, 3, false, kShells},
    {"TIT.COL 4 F.FARMACEUTICA..(Preco Min./% Lucro).:", Treatment::Text, &AppConfigValues::PriceColumnTitle,
     nullptr, 20, false, kShells},
    {"CAMINHO DO BACKUP AUTOMATICO DO BANCO DE DADOS.:", Treatment::Text, &AppConfigValues::AutoBackupPath,
     nullptr, 50, false, kFullShell},
    {"TEMPO PARA BACKUP AUTOMATICO...................:", Treatment::Interval, nullptr,
     &AppConfigValues::AutoBackupInterval, 50, false, kShells},
    {"PEGAR SENHA NA TELA INICIAL....................:", Treatment::Text,
     &AppConfigValues::AskPasswordAtStart, nullptr, 3, true, kFullShell},
    {"NOME DO USUARIO QUE FAZ O BACKUP AUTOMATICO....:", Treatment::Text, &AppConfigValues::AutoBackupUser,
     nullptr, 30, true, kShells},
    {"FAZER BACKUP AUTOMATICO........................:", Treatment::Text, &AppConfigValues::AutoBackupEnabled,
     nullptr, 3, true, kFullShell},
    {"SUSPEITA DE EVENTOS ADVERSOS DECORRENTES DO USO:", Treatment::Text,
     &AppConfigValues::AdverseEventsNotice, nullptr, 0, false, kFullShell},
    {"NOME DA FARMACIA...............................:", Treatment::Text, &AppConfigValues::PharmacyName,
     nullptr, 0, false, kDataModule},
}};

// Maps a LabelSet to this file's private bit. A value outside the three enumerators gives 0, so
// readLine then matches no row.
unsigned bitOf(LabelSet set) {
    switch (set) {
        case LabelSet::DataModule:
            return kDataModule;
        case LabelSet::FullShell:
            return kFullShell;
        case LabelSet::PublicHealth:
            return kPublicHealth;
    }
    return 0;
}

// Removes spaces (code 32 only) from both ends; tabs and every other byte stay.
std::string_view cleaned(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return value;
}

// Width 0 means no limit; substr also accepts a width larger than the value, so short values come
// back whole.
std::string_view cutTo(std::string_view value, std::size_t width) {
    return width == 0 ? value : value.substr(0, width);
}

// Writes one value into the field the row points at. Only spaces at both ends are removed first,
// and the value is already at most 250 characters because readLine cut it.
void store(const Row& row, std::string_view rawValue, LabelSet set, AppConfigValues& values,
           const ReadHooks& hooks) {
    const std::string_view value = cleaned(rawValue);
    switch (row.treatment) {
        case Treatment::Text:
            // Upper-casing happens before the cut, so "Simples" with width 3 becomes "SIM".
            values.*row.text = std::string(
                cutTo(row.upperCase ? platform::upperAscii(value) : std::string(value), row.width));
            break;
        case Treatment::FolderPath:
            values.*row.text = std::string(value);
            // An empty value still gets the separator and is stored as a lone backslash.
            if ((values.*row.text).empty() || (values.*row.text).back() != '\\') values.*row.text += '\\';
            break;
        case Treatment::StrictNumber: {
            std::int32_t number = 0;
            // On failure the field keeps its old value and the exception leaves
            // readConfigurationText's loop, so no later line is read.
            if (!parseWholeNumber(value, number)) {
                throw ConversionError("'" + std::string(value) + "'" +
                                      platform::utf8ToCp1252(" não é um valor inteiro válido"));
            }
            values.*row.number = number;
            break;
        }
        case Treatment::Interval: {
            std::int32_t minutes = 0;
            // The cut comes before conversion: 49 zeros followed by "15" keep only the zeros and a
            // "1", giving 1. Out-of-range or non-numeric text falls back to 300 without throwing.
            if (!parseWholeNumber(cutTo(value, row.width), minutes)) minutes = kIntervalWhenInvalid;
            values.*row.number = minutes;
            // The hook runs after the field is written, so it sees the same number as
            // AutoBackupInterval. Other label sets never call it, and a repeated label calls it
            // once per line.
            if (set == LabelSet::PublicHealth && hooks.autoBackupIntervalStored) {
                hooks.autoBackupIntervalStored(minutes);
            }
            break;
        }
    }
}

void readLine(std::string_view line, LabelSet set, AppConfigValues& values, const ReadHooks& hooks) {
    // Every label is 48 characters long, so a shorter line names none.
    if (line.size() < kLabelWidth) return;
    const std::string_view labelPart = line.substr(0, kLabelWidth);
    // A line of 48 or 49 characters has no value part and stores an empty value. Column 49 is
    // always skipped, and substr limits the value to 250 characters however long the line is.
    const std::string_view rawValue =
        line.size() > kValueStart ? line.substr(kValueStart, kValueWidth) : std::string_view();
    const unsigned bit = bitOf(set);
    // Every row is tested, not just up to the first match, but the sixteen labels all differ, so
    // at most one row stores. A later line with the same label overwrites an earlier one.
    for (const Row& row : kRows) {
        if ((row.sets & bit) != 0 && labelPart == row.label) store(row, rawValue, set, values, hooks);
    }
}

// Returns the digit's value in base 10 or 16, or -1. digit starts at base, so any unrecognised
// character fails the final check; letters count only in base 16.
int digitValue(char c, int base) {
    int digit = base;
    if (c >= '0' && c <= '9') {
        digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
    }
    return digit < base ? digit : -1;
}

// The rows as the installation check and the tests see them.
std::array<ConfigurationLabel, kRows.size()> describedRows() {
    std::array<ConfigurationLabel, kRows.size()> labels{};
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row& row = kRows[i];
        // Translates the private bits into the header's layout, 1 shifted by the LabelSet's
        // enumerator value, so the public form does not depend on how kDataModule and its peers
        // are numbered.
        unsigned sets = 0;
        for (const LabelSet set : {LabelSet::DataModule, LabelSet::FullShell, LabelSet::PublicHealth}) {
            if ((row.sets & bitOf(set)) != 0) sets |= 1u << static_cast<unsigned>(set);
        }
        // Folder paths and strict numbers keep the whole value. The interval row reports its 50
        // even though what it stores is a number.
        const std::size_t width =
            row.treatment == Treatment::FolderPath || row.treatment == Treatment::StrictNumber ? 0
                                                                                               : row.width;
        labels[i] = ConfigurationLabel{row.label, width, row.treatment == Treatment::StrictNumber, sets};
    }
    return labels;
}

}  // namespace

std::span<const ConfigurationLabel> configurationLabels() {
    // Built once on the first call; the span refers to this static array and stays valid for the
    // rest of the program.
    static const std::array<ConfigurationLabel, kRows.size()> labels = describedRows();
    return labels;
}

std::string missingFileMessageShell() {
    return platform::utf8ToCp1252(
        "O arquivo ORVALIMA.INI não foi encontrado. Execute o programa Schemabuild.exe para criá-lo.");
}

std::string missingFileMessageDataModule() {
    return platform::utf8ToCp1252(
        "Arquivo de configuração inicial ORVALIMA.INI não encontrado. Execute o programa ORVALIMA.EXE "
        "para criá-lo.");
}

// Only leading spaces are skipped here, so a trailing space or a tab makes the text fail; store
// passes values already trimmed of spaces.
bool parseWholeNumber(std::string_view text, std::int32_t& result) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, a bare sign or a bare prefix ends here.
    if (i == text.size()) return false;

    // Hexadecimal digits spell the 32 bits themselves ($FFFFFFFF is -1, as colours are written);
    // with a minus sign, and in decimal, the magnitude must fit the signed range.
    const std::uint64_t limit = negative     ? std::uint64_t{1} << 31
                                : base == 16 ? std::numeric_limits<std::uint32_t>::max()
                                             : std::numeric_limits<std::int32_t>::max();
    // Checking the limit after each digit keeps magnitude at most limit times 16 plus 15, far
    // under 2^64, so long runs of digits cannot overflow. Leading zeros leave it at 0.
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0) return false;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (magnitude > limit) return false;
    }
    if (negative) {
        // Negating in 64 bits lets a magnitude of 2^31 become -2147483648 without overflow.
        result = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    } else {
        // Positive hexadecimal above 2^31 - 1 wraps through uint32: $8000000F is 2147483663,
        // stored as -2147483633.
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    }
    return true;
}

void readConfigurationText(std::string_view fileBytes, LabelSet set, AppConfigValues& values,
                           const ReadHooks& hooks) {
    std::size_t pos = 0;
    while (pos < fileBytes.size()) {
        const std::size_t newline = fileBytes.find('\n', pos);
        const std::size_t end = newline == std::string_view::npos ? fileBytes.size() : newline;
        std::size_t lineEnd = end;
        // A CR is dropped only when the LF follows it, so a last line without an LF keeps a
        // trailing CR. The lineEnd > pos test covers the empty line before a lone LF.
        if (newline != std::string_view::npos && lineEnd > pos && fileBytes[lineEnd - 1] == '\r') --lineEnd;
        readLine(fileBytes.substr(pos, lineEnd - pos), set, values, hooks);
        // Moves past the LF; after the last line pos is past the end and the loop stops.
        pos = end + 1;
    }
}

bool readConfiguration(LabelSet set, AppConfigValues& values, const ReadHooks& hooks) {
    // ExeDir is updated before the file is opened, so it changes even when the file is missing or
    // unreadable.
    ExeDir = platform::programFolder();
    const std::string fileName = ExeDir + "ORVALIMA.INI";
    const platform::FileContents contents = platform::readWholeFile(fileName);
    switch (contents.status) {
        case platform::FileReadStatus::Missing:
            // Without a showMessage hook a missing file is silent; either way false is returned
            // and no field is touched.
            if (hooks.showMessage) {
                hooks.showMessage(set == LabelSet::DataModule ? missingFileMessageDataModule()
                                                              : missingFileMessageShell());
            }
            return false;
        case platform::FileReadStatus::Failed:
            // Thrown before any parsing, so values is unchanged.
            throw FileSystemError(platform::utf8ToCp1252("Não foi possível ler o arquivo ") + fileName +
                                  ": " + contents.errorText);
        case platform::FileReadStatus::Read:
            break;
    }
    readConfigurationText(contents.bytes, set, values, hooks);
    return true;
}

}  // namespace config
