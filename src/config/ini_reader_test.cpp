/*
 * Checks the configuration reader through its public functions. readConfigurationText runs on
 * bytes built in memory and covers the line format, treatments, label sets, hooks and line ends;
 * parseWholeNumber is tested on its own; readConfiguration runs against a temporary program
 * folder. Lines are assembled by line() from the same labels the reader's table holds, and fields
 * are read back through Getter closures, so one case table covers text and integer fields alike.
 * The fixture points the platform's program folder at a fresh directory and starts from a known
 * record, so each file test can check both what changed and what stayed.
 */
#include "config/ini_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/files.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// The labels as the suite's other programs write them.
const std::string kUserType = "TIPO DE USUARIO DO SISTEMA.....................:";
const std::string kServerIp = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kStationIp = "IP DA ESTACAO DO USUARIO.......................:";
const std::string kLocalBackupIp = "IP DO BACKUP DO BD LOCAL (BKPPED)..............:";
const std::string kCentralBackupIp = "IP DO BACKUP DO BD CENTRAL.....................:";
const std::string kManualBackup = "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:";
const std::string kColor = "COR DE FUNDO DAS TELAS.........................:";
const std::string kActivityLog = "LOG DE ATIVIDADES..............................:";
const std::string kPriceTitle = "TIT.COL 4 F.FARMACEUTICA..(Preco Min./% Lucro).:";
const std::string kAutoBackupPath = "CAMINHO DO BACKUP AUTOMATICO DO BANCO DE DADOS.:";
const std::string kInterval = "TEMPO PARA BACKUP AUTOMATICO...................:";
const std::string kAskPassword = "PEGAR SENHA NA TELA INICIAL....................:";
const std::string kBackupUser = "NOME DO USUARIO QUE FAZ O BACKUP AUTOMATICO....:";
const std::string kBackupEnabled = "FAZER BACKUP AUTOMATICO........................:";
const std::string kAdverseEvents = "SUSPEITA DE EVENTOS ADVERSOS DECORRENTES DO USO:";
const std::string kPharmacyName = "NOME DA FARMACIA...............................:";

// One configuration line: label, column 49, value, CR LF.
std::string line(const std::string& label, const std::string& value, char column49 = ' ') {
    // Puts the value at column 50, after the one-character column 49 that the reader skips; the CR
    // LF ending is the one the reader strips.
    return label + column49 + value + "\r\n";
}

using Getter = std::function<std::string(const AppConfigValues&)>;

// Getter for a string field, returned unchanged.
Getter text(std::string AppConfigValues::*field) {
    return [field](const AppConfigValues& v) { return v.*field; };
}
// Getter for an integer field, rendered with std::to_string so it compares with a case's expected
// text.
Getter number(std::int32_t AppConfigValues::*field) {
    return [field](const AppConfigValues& v) { return std::to_string(v.*field); };
}

// Every field as text, to compare whole records.
std::vector<std::string> allFields(const AppConfigValues& v) {
    // Follows the reader's table order, with ScreenColor and AutoBackupInterval as decimal text;
    // two records compare equal here only when all sixteen fields do.
    return {v.UserType,
            v.CentralServerIp,
            v.StationIp,
            v.LocalBackupIp,
            v.CentralBackupIp,
            v.ManualBackupPath,
            std::to_string(v.ScreenColor),
            v.ActivityLog,
            v.PriceColumnTitle,
            v.AutoBackupPath,
            std::to_string(v.AutoBackupInterval),
            v.AskPasswordAtStart,
            v.AutoBackupUser,
            v.AutoBackupEnabled,
            v.AdverseEventsNotice,
            v.PharmacyName};
}

// Starts from a default record, so fields the bytes do not set keep the defaults of
// AppConfigValues.
AppConfigValues readText(const std::string& bytes, LabelSet set, const ReadHooks& hooks = {}) {
    AppConfigValues values;
    readConfigurationText(bytes, set, values, hooks);
    return values;
}

// Each case is a single line read alone into a fresh record; the expected text shows that row's
// trimming, cutting, upper-casing, path ending or conversion.
TEST(IniReaderTest, EachLabelStoresItsFieldWithItsTreatment) {
    struct Case {
        std::string label;
        std::string value;  // from column 50 on
        LabelSet set;
        Getter field;
        std::string expected;
    };
    // Sixty digits, longer than every cut width, so cases show the 50-character limit and the
    // uncut folder path.
    const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
    // 260 characters: 245 'n', "FIM<>" and 10 'z'. The 250 value columns keep the 'n' run and
    // "FIM<>" and drop the 'z' tail.
    const std::string twoHundredSixty = std::string(245, 'n') + "FIM<>" + std::string(10, 'z');
    // Tabs are kept because only spaces are trimmed, and the price title cut to 20 ends in a space
    // because the cut follows the trim. $8000000F, 2147483663 as bits, reads back as -2147483633.
    // 2147483648 is too big for the interval and gives 300, while 0x3C gives 60. Upper-casing
    // leaves bytes above 127 alone.
    const std::vector<Case> cases = {
        {kUserType, "  Farmaceutico  ", LabelSet::FullShell, text(&AppConfigValues::UserType),
         "Farmaceutico"},
        {kUserType, sixty, LabelSet::FullShell, text(&AppConfigValues::UserType), sixty.substr(0, 50)},
        {kServerIp, "10.0.0.5", LabelSet::FullShell, text(&AppConfigValues::CentralServerIp), "10.0.0.5"},
        {kServerIp, sixty, LabelSet::DataModule, text(&AppConfigValues::CentralServerIp),
         sixty.substr(0, 50)},
        {kServerIp, "\t10.0.0.5", LabelSet::FullShell, text(&AppConfigValues::CentralServerIp), "\t10.0.0.5"},
        {kServerIp, "10.0.0.5 \t ", LabelSet::FullShell, text(&AppConfigValues::CentralServerIp),
         "10.0.0.5 \t"},
        {kServerIp, "   ", LabelSet::FullShell, text(&AppConfigValues::CentralServerIp), ""},
        {kStationIp, "10.0.0.9", LabelSet::PublicHealth, text(&AppConfigValues::StationIp), "10.0.0.9"},
        {kLocalBackupIp, sixty, LabelSet::FullShell, text(&AppConfigValues::LocalBackupIp),
         sixty.substr(0, 50)},
        {kCentralBackupIp, "a b c", LabelSet::FullShell, text(&AppConfigValues::CentralBackupIp), "a b c"},
        {kManualBackup, "D:\\COPIAS", LabelSet::FullShell, text(&AppConfigValues::ManualBackupPath),
         "D:\\COPIAS\\"},
        {kManualBackup, "X\\", LabelSet::FullShell, text(&AppConfigValues::ManualBackupPath), "X\\"},
        {kManualBackup, "  d:\\copias  ", LabelSet::PublicHealth, text(&AppConfigValues::ManualBackupPath),
         "d:\\copias\\"},
        {kManualBackup, "   ", LabelSet::FullShell, text(&AppConfigValues::ManualBackupPath), "\\"},
        {kManualBackup, sixty, LabelSet::FullShell, text(&AppConfigValues::ManualBackupPath), sixty + "\\"},
        {kColor, "$FF", LabelSet::FullShell, number(&AppConfigValues::ScreenColor), "255"},
        {kColor, " -16777201 ", LabelSet::PublicHealth, number(&AppConfigValues::ScreenColor), "-16777201"},
        {kColor, "$8000000F", LabelSet::FullShell, number(&AppConfigValues::ScreenColor), "-2147483633"},
        {kActivityLog, "sim", LabelSet::FullShell, text(&AppConfigValues::ActivityLog), "sim"},
        {kActivityLog, "abcdef", LabelSet::FullShell, text(&AppConfigValues::ActivityLog), "abc"},
        {kPriceTitle, "Preco Minimo / % de Lucro", LabelSet::FullShell,
         text(&AppConfigValues::PriceColumnTitle), "Preco Minimo / % de "},
        {kAutoBackupPath, sixty, LabelSet::FullShell, text(&AppConfigValues::AutoBackupPath),
         sixty.substr(0, 50)},
        {kInterval, " 15 ", LabelSet::FullShell, number(&AppConfigValues::AutoBackupInterval), "15"},
        {kInterval, "abc", LabelSet::FullShell, number(&AppConfigValues::AutoBackupInterval), "300"},
        {kInterval, "", LabelSet::PublicHealth, number(&AppConfigValues::AutoBackupInterval), "300"},
        {kInterval, "2147483648", LabelSet::FullShell, number(&AppConfigValues::AutoBackupInterval), "300"},
        {kInterval, "0x3C", LabelSet::FullShell, number(&AppConfigValues::AutoBackupInterval), "60"},
        // Cut to 50 characters before the conversion: 48 zeros and "15" are 15, 49 zeros and "15" are 1.
        {kInterval, std::string(48, '0') + "15", LabelSet::FullShell,
         number(&AppConfigValues::AutoBackupInterval), "15"},
        {kInterval, std::string(49, '0') + "15", LabelSet::FullShell,
         number(&AppConfigValues::AutoBackupInterval), "1"},
        {kAskPassword, "sim", LabelSet::FullShell, text(&AppConfigValues::AskPasswordAtStart), "SIM"},
        {kAskPassword, "Simples", LabelSet::FullShell, text(&AppConfigValues::AskPasswordAtStart), "SIM"},
        {kAskPassword, " n\xE3o ", LabelSet::FullShell, text(&AppConfigValues::AskPasswordAtStart), "N\xE3O"},
        {kBackupUser, "jos\xE9 da silva sauro de oliveira e souza", LabelSet::PublicHealth,
         text(&AppConfigValues::AutoBackupUser), "JOS\xE9 DA SILVA SAURO DE OLIVEIR"},
        {kBackupEnabled, "sim", LabelSet::FullShell, text(&AppConfigValues::AutoBackupEnabled), "SIM"},
        {kAdverseEvents, "Notifique a vigil\xE2ncia", LabelSet::FullShell,
         text(&AppConfigValues::AdverseEventsNotice), "Notifique a vigil\xE2ncia"},
        // Columns 50 to 299 only: 250 characters of a longer value.
        {kAdverseEvents, twoHundredSixty, LabelSet::FullShell, text(&AppConfigValues::AdverseEventsNotice),
         twoHundredSixty.substr(0, 250)},
        {kPharmacyName,
         "Farm\xE1"
         "cia Modelo",
         LabelSet::DataModule, text(&AppConfigValues::PharmacyName),
         "Farm\xE1"
         "cia Modelo"},
    };
    // The label and value are printed so a failure names its case.
    for (const Case& c : cases) {
        const AppConfigValues values = readText(line(c.label, c.value), c.set);
        EXPECT_EQ(c.field(values), c.expected) << c.label << " [" << c.value << "]";
    }
}

// The second line has no ending at all, showing that a last line is read too; the empty folder
// value still becomes a lone backslash.
TEST(IniReaderTest, LineOfExactlyTheLabelStoresAnEmptyValue) {
    AppConfigValues values;
    values.CentralServerIp = "antes";
    values.ManualBackupPath = "antes";
    readConfigurationText(kServerIp + "\r\n" + kManualBackup, LabelSet::FullShell, values, {});
    EXPECT_EQ(values.CentralServerIp, "");
    EXPECT_EQ(values.ManualBackupPath, "\\");
}

// Column 49 may hold anything: 'X' or '1' is dropped, and a 49-character line has no value, so it
// stores an empty one.
TEST(IniReaderTest, ColumnFortyNineIsNeverPartOfTheValue) {
    EXPECT_EQ(readText(line(kServerIp, "10.0.0.5", 'X'), LabelSet::FullShell).CentralServerIp, "10.0.0.5");
    EXPECT_EQ(readText(kServerIp + "X", LabelSet::FullShell).CentralServerIp, "");
    EXPECT_EQ(readText(line(kServerIp, "   10.0.0.5", '1'), LabelSet::FullShell).CentralServerIp, "10.0.0.5");
}

// None of these lines has the exact 48 bytes of a label at column 1. They are in lower case, one
// dot short with and without the skipped column, shifted by a leading space, or only 47 characters
// long. The field must keep "antes".
TEST(IniReaderTest, LabelsMustMatchWholeAndInTheirCase) {
    std::string lower = kServerIp;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string oneDotFewer = "IP DO SERVIDOR CENTRAL........................:";
    const std::vector<std::string> ignored = {
        line(lower, "10.0.0.5"),           line(oneDotFewer, "10.0.0.5"),    oneDotFewer + "10.0.0.5\r\n",
        " " + line(kServerIp, "10.0.0.5"), kServerIp.substr(0, 47) + "\r\n",
    };
    for (const std::string& bytes : ignored) {
        AppConfigValues values;
        values.CentralServerIp = "antes";
        readConfigurationText(bytes, LabelSet::FullShell, values, {});
        EXPECT_EQ(values.CentralServerIp, "antes") << bytes;
    }
}

// Both the shell and the data module take the server row, and in each the second occurrence
// overwrites the first.
TEST(IniReaderTest, TheLastOfRepeatedLabelsWins) {
    const std::string bytes =
        line(kServerIp, "10.0.0.1") + line(kUserType, "x") + line(kServerIp, "10.0.0.2");
    EXPECT_EQ(readText(bytes, LabelSet::FullShell).CentralServerIp, "10.0.0.2");
    EXPECT_EQ(readText(bytes, LabelSet::DataModule).CentralServerIp, "10.0.0.2");
}

// Writes all sixteen rows once and reads them with each label set; a row outside the set must
// leave its field at the default.
TEST(IniReaderTest, EachLabelSetTakesItsRows) {
    struct Row {
        std::string label;
        std::string value;
        Getter field;
        std::string stored;
    };
    const std::vector<Row> rows = {
        {kUserType, "t", text(&AppConfigValues::UserType), "t"},
        {kServerIp, "ip", text(&AppConfigValues::CentralServerIp), "ip"},
        {kStationIp, "st", text(&AppConfigValues::StationIp), "st"},
        {kLocalBackupIp, "lb", text(&AppConfigValues::LocalBackupIp), "lb"},
        {kCentralBackupIp, "cb", text(&AppConfigValues::CentralBackupIp), "cb"},
        {kManualBackup, "m", text(&AppConfigValues::ManualBackupPath), "m\\"},
        {kColor, "7", number(&AppConfigValues::ScreenColor), "7"},
        {kActivityLog, "log", text(&AppConfigValues::ActivityLog), "log"},
        {kPriceTitle, "pt", text(&AppConfigValues::PriceColumnTitle), "pt"},
        {kAutoBackupPath, "ap", text(&AppConfigValues::AutoBackupPath), "ap"},
        {kInterval, "9", number(&AppConfigValues::AutoBackupInterval), "9"},
        {kAskPassword, "sim", text(&AppConfigValues::AskPasswordAtStart), "SIM"},
        {kBackupUser, "bu", text(&AppConfigValues::AutoBackupUser), "BU"},
        {kBackupEnabled, "sim", text(&AppConfigValues::AutoBackupEnabled), "SIM"},
        {kAdverseEvents, "ae", text(&AppConfigValues::AdverseEventsNotice), "ae"},
        {kPharmacyName, "ph", text(&AppConfigValues::PharmacyName), "ph"},
    };
    std::string bytes;
    for (const Row& row : rows) bytes += line(row.label, row.value);

    struct SetCase {
        LabelSet set;
        std::vector<int> taken;  // rows counted from 1
    };
    // Row numbers follow the reader's table. The data module takes only the server address and the
    // pharmacy name; the public-health shell takes the full shell's rows except 10, 12, 14 and 15.
    const std::vector<SetCase> sets = {
        {LabelSet::DataModule, {2, 16}},
        {LabelSet::FullShell, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {LabelSet::PublicHealth, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13}},
    };
    const AppConfigValues defaults;
    for (const SetCase& s : sets) {
        const AppConfigValues values = readText(bytes, s.set);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool taken =
                std::find(s.taken.begin(), s.taken.end(), static_cast<int>(i + 1)) != s.taken.end();
            // Untaken rows compare with a default record rather than a fixed text, so the test
            // holds whatever AppConfigValues starts with.
            EXPECT_EQ(rows[i].field(values), taken ? rows[i].stored : rows[i].field(defaults))
                << "set " << static_cast<int>(s.set) << ", row " << i + 1;
        }
    }
}

// The hook must fire once per stored interval line, with the fallback 300 for bad text, and never
// for other labels or other label sets.
TEST(IniReaderTest, IntervalHookRunsInThePublicHealthSetOnly) {
    struct Case {
        std::string bytes;
        LabelSet set;
        std::vector<std::int32_t> calls;
    };
    const std::vector<Case> cases = {
        {line(kInterval, " 15 "), LabelSet::PublicHealth, {15}},
        {line(kInterval, "abc"), LabelSet::PublicHealth, {300}},
        {line(kInterval, "5") + line(kInterval, "20"), LabelSet::PublicHealth, {5, 20}},
        {line(kServerIp, "10.0.0.5"), LabelSet::PublicHealth, {}},
        {line(kInterval, " 15 "), LabelSet::FullShell, {}},
        {line(kInterval, " 15 "), LabelSet::DataModule, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> calls;
        AppConfigValues values;
        ReadHooks hooks;
        // Captures values by reference to check the order inside store: field first, hook second.
        hooks.autoBackupIntervalStored = [&](std::int32_t minutes) {
            // The field is already stored when the hook runs.
            EXPECT_EQ(values.AutoBackupInterval, minutes);
            calls.push_back(minutes);
        };
        readConfigurationText(c.bytes, c.set, values, hooks);
        EXPECT_EQ(calls, c.calls) << c.bytes;
    }
    // Without a hook the public-health reading still stores the interval.
    EXPECT_EQ(readText(line(kInterval, "15"), LabelSet::PublicHealth).AutoBackupInterval, 15);
}

// Each bad colour must throw at the third line: an empty or all-space value, letters, a bare
// prefix, one past the signed maximum, or digits around a space. The lines before it stay stored
// and ScreenColor keeps 42. The later user-type and second server lines are never read.
TEST(IniReaderTest, BadColourStopsTheReadingAndKeepsEarlierLines) {
    const std::vector<std::string> badValues = {"", "   ", "abc", "12a", "$", "2147483648", "1 2"};
    for (const std::string& bad : badValues) {
        const std::string bytes = line(kServerIp, "10.0.0.5") + line(kActivityLog, "sim") +
                                  line(kColor, bad) + line(kUserType, "depois") + line(kServerIp, "10.0.0.6");
        AppConfigValues values;
        values.ScreenColor = 42;
        EXPECT_THROW(readConfigurationText(bytes, LabelSet::FullShell, values, {}), ConversionError) << bad;
        EXPECT_EQ(values.CentralServerIp, "10.0.0.5");
        EXPECT_EQ(values.ActivityLog, "sim");
        EXPECT_EQ(values.ScreenColor, 42);
        EXPECT_EQ(values.UserType, "");

        // The data module's reading does not take the colour and reads on.
        EXPECT_EQ(readText(bytes, LabelSet::DataModule).CentralServerIp, "10.0.0.6");
    }
    // The 48-character line alone is an empty value, too.
    EXPECT_THROW(readText(kColor + "\r\n", LabelSet::PublicHealth), ConversionError);
}

// Each case reads the same two labels through a different line ending, expecting the server
// address and the user type.
TEST(IniReaderTest, LineEnds) {
    struct Case {
        std::string bytes;
        std::string serverIp;
        std::string userType;
    };
    const std::vector<Case> cases = {
        {kServerIp + " 10.0.0.5\r\n" + kUserType + " u\r\n", "10.0.0.5", "u"},
        {kServerIp + " 10.0.0.5\n" + kUserType + " u\n", "10.0.0.5", "u"},
        {kServerIp + " 10.0.0.5\r\n" + kUserType + " u", "10.0.0.5", "u"},
        {kServerIp + " 10.0.0.5\n\n\r\n" + kUserType + " u\r", "10.0.0.5", "u\r"},
        // A CR without LF belongs to its line: the next label is then part of this value.
        {kServerIp + " 10.0.0.5\r" + kUserType + " u\r\n", "10.0.0.5\r" + kUserType.substr(0, 41), ""},
        {kServerIp + " 10.0.0.5\r\r\n", "10.0.0.5\r", ""},
        {"", "", ""},
        {"\r\n\n\r", "", ""},
    };
    for (const Case& c : cases) {
        const AppConfigValues values = readText(c.bytes, LabelSet::FullShell);
        EXPECT_EQ(values.CentralServerIp, c.serverIp);
        EXPECT_EQ(values.UserType, c.userType);
    }
}

// A NUL at the start of a line pushes the user-type label to column 2, so it does not match and
// UserType stays empty. The two-NUL line is too short to matter, and a trailing NUL is not
// trimmed.
TEST(IniReaderTest, NulBytesAreOrdinaryCharacters) {
    const std::string nul(1, '\0');
    const std::string bytes = line(kServerIp, "10" + nul + ".0.0.5") + nul + line(kUserType, "ignorada") +
                              nul + nul + "\r\n" + line(kStationIp, "st" + nul);
    const AppConfigValues values = readText(bytes, LabelSet::FullShell);
    EXPECT_EQ(values.CentralServerIp, "10" + nul + ".0.0.5");
    EXPECT_EQ(values.UserType, "");
    EXPECT_EQ(values.StationIp, "st" + nul);
}

// A one-megabyte value is cut to the 250 value columns, which the width-0 pharmacy name keeps
// whole. The server address is cut to 50: 8 characters of address plus 42 'x'. The unlabelled
// megabyte line matches no label and is skipped.
TEST(IniReaderTest, HugeLinesAndFilesAreReadThrough) {
    const std::string megabyte(1 << 20, 'x');
    const std::string bytes =
        line(kPharmacyName, megabyte) + megabyte + "\r\n" + line(kServerIp, "10.0.0.5" + megabyte);
    const AppConfigValues values = readText(bytes, LabelSet::DataModule);
    EXPECT_EQ(values.PharmacyName, std::string(250, 'x'));
    EXPECT_EQ(values.CentralServerIp, "10.0.0.5" + std::string(42, 'x'));

    // 100000 alternating lines: the last even index, 99998, is the last server address, and the
    // last odd index, 99999, the last user type.
    std::string many;
    for (int i = 0; i < 100000; ++i) {
        many += (i % 2 == 0) ? line(kServerIp, std::to_string(i)) : line(kUserType, "u" + std::to_string(i));
    }
    const AppConfigValues last = readText(many, LabelSet::FullShell);
    EXPECT_EQ(last.CentralServerIp, "99998");
    EXPECT_EQ(last.UserType, "u99999");
}

// value starts at 12345 in each case, so failures can be checked to leave result untouched.
TEST(ParseWholeNumberTest, AcceptsWhatAWholeNumberIsAndNothingElse) {
    struct Case {
        std::string text;
        bool ok;
        std::int32_t value;
    };
    // 2147483647 is the decimal maximum and 2147483648 is one past it. Hexadecimal accepts up to
    // $FFFFFFFF, read as -1, and rejects $100000000. After a minus sign the magnitude may reach
    // 2^31, so -$80000000 passes and -$80000001 fails. Tabs, trailing spaces, a sign after the
    // prefix, a second prefix, letters without a prefix and a NUL all fail.
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"15", true, 15},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"0x1f", true, 31},
        {"0X1F", true, 31},
        {"-$1F", true, -31},
        {"+0x10", true, 16},
        {"-5", true, -5},
        {"  7", true, 7},
        {"+3", true, 3},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"00000000000000000000000000002147483647", true, 2147483647},
        {"$7FFFFFFF", true, 2147483647},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, -2147483647 - 1},
        {"-$80000000", true, -2147483647 - 1},
        {"$000000000FF", true, 255},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"$100000000", false, 0},
        {"-$80000001", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"1 ", false, 0},
        {"12a", false, 0},
        {"0x", false, 0},
        {"$", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"+-3", false, 0},
        {"- 3", false, 0},
        {"\t3", false, 0},
        {"x1F", false, 0},
        {"0x0x1", false, 0},
        {"$-1", false, 0},
        {"$G", false, 0},
        {"1F", false, 0},
        {"1.5", false, 0},
        {"1,5", false, 0},
        {std::string("1\0", 2), false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 12345;
        EXPECT_EQ(parseWholeNumber(c.text, value), c.ok) << "[" << c.text << "]";
        EXPECT_EQ(value, c.ok ? c.value : 12345) << "[" << c.text << "]";
    }
}

// Reads through an installation folder of its own.
class ReadConfigurationTest : public ::testing::Test {
  protected:
    // Each test gets a unique folder from mkdtemp, which the platform then reports as the program
    // folder. ExeDir is set to a marker so tests can see readConfiguration recompute it, and
    // before_ fills a few fields so writes can be detected.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orv_ini_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        platform::overrideProgramFolder(folder_.string());
        ExeDir = "antes";
        hooks_.showMessage = [this](const std::string& message) { messages_.push_back(message); };
        before_.UserType = "u";
        before_.CentralServerIp = "ip";
        before_.ScreenColor = 3;
        before_.AskPasswordAtStart = "NAO";
        before_.PharmacyName = "ph";
    }
    // Clears the override so later tests see the real program folder, then deletes the folder and
    // anything a test created, ignoring errors.
    void TearDown() override {
        platform::overrideProgramFolder("");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Writes the bytes unchanged in binary mode, so CR LF and NUL reach the reader as given.
    void writeIni(const std::string& name, const std::string& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out << bytes;
    }

    fs::path folder_;
    ReadHooks hooks_;
    std::vector<std::string> messages_;
    AppConfigValues before_;
};

// All three label sets with no file present: one message each, with the two shells sharing theirs.
// No field changes, and ExeDir is still set to the folder with a trailing slash.
TEST_F(ReadConfigurationTest, MissingFileShowsTheVariantsMessageAndChangesNothing) {
    struct Case {
        LabelSet set;
        std::string message;
    };
    const std::vector<Case> cases = {
        {LabelSet::DataModule,
         "Arquivo de configura\xE7\xE3o inicial ORVALIMA.INI n\xE3o encontrado. Execute o programa "
         "ORVALIMA.EXE "
         "para cri\xE1-lo."},
        {LabelSet::FullShell,
         "O arquivo ORVALIMA.INI n\xE3o foi encontrado. Execute o programa Schemabuild.exe para cri\xE1-lo."},
        {LabelSet::PublicHealth,
         "O arquivo ORVALIMA.INI n\xE3o foi encontrado. Execute o programa Schemabuild.exe para cri\xE1-lo."},
    };
    for (const Case& c : cases) {
        messages_.clear();
        AppConfigValues values = before_;
        EXPECT_FALSE(readConfiguration(c.set, values, hooks_));
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
        EXPECT_EQ(allFields(values), allFields(before_));
        EXPECT_EQ(ExeDir, folder_.string() + "/");
    }
    // The public message functions return the same texts the hook received.
    EXPECT_EQ(missingFileMessageShell(), cases[1].message);
    EXPECT_EQ(missingFileMessageDataModule(), cases[0].message);

    // Nobody to show the message to: still no reading and no failure.
    AppConfigValues values = before_;
    EXPECT_FALSE(readConfiguration(LabelSet::FullShell, values, {}));
    EXPECT_EQ(allFields(values), allFields(before_));
}

// The file is written as Orvalima.ini and still found. The full shell stores the server address
// and the upper-cased password answer and ignores the pharmacy name it does not take; fields
// absent from the file keep their values.
TEST_F(ReadConfigurationTest, ReadsTheFileBesideTheProgramWhateverItsLetterCase) {
    writeIni("Orvalima.ini",
             line(kServerIp, "10.0.0.5") + line(kAskPassword, "sim") + line(kPharmacyName, "F"));
    AppConfigValues values = before_;
    EXPECT_TRUE(readConfiguration(LabelSet::FullShell, values, hooks_));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ExeDir, folder_.string() + "/");
    EXPECT_EQ(values.CentralServerIp, "10.0.0.5");
    EXPECT_EQ(values.AskPasswordAtStart, "SIM");
    EXPECT_EQ(values.PharmacyName, "ph");
    EXPECT_EQ(values.UserType, "u");
}

// The public-health reading throws at the colour line: the server address before it is stored, the
// user type after it is not, and ScreenColor keeps 3.
TEST_F(ReadConfigurationTest, ColourErrorPropagatesFromTheFile) {
    writeIni("ORVALIMA.INI", line(kServerIp, "10.0.0.5") + line(kColor, "azul") + line(kUserType, "x"));
    AppConfigValues values = before_;
    EXPECT_THROW(readConfiguration(LabelSet::PublicHealth, values, hooks_), ConversionError);
    EXPECT_EQ(values.CentralServerIp, "10.0.0.5");
    EXPECT_EQ(values.UserType, "u");
    EXPECT_EQ(values.ScreenColor, 3);
}

// The error text must carry both the system's message for a directory and the file's name; no
// message is shown and the record is unchanged.
TEST_F(ReadConfigurationTest, UnreadableFileIsAFileSystemError) {
    // Tests run as root, where permissions do not stop a reading: a folder of that name does.
    fs::create_directory(folder_ / "ORVALIMA.INI");
    AppConfigValues values = before_;
    try {
        readConfiguration(LabelSet::FullShell, values, hooks_);
        ADD_FAILURE() << "no FileSystemError";
    } catch (const FileSystemError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find(std::strerror(EISDIR)), std::string::npos) << what;
        EXPECT_NE(what.find("ORVALIMA.INI"), std::string::npos) << what;
    }
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(allFields(values), allFields(before_));
}

// Reads a prepared input whose colour value holds a NUL among other bytes. text() must keep all
// six bytes of the value, while what() writes the NUL as a backslash and a zero. Afterwards the
// data module's reading skips the colour row and returns true.
TEST_F(ReadConfigurationTest, ColourValueWithANulByteKeepsTheWholeValueInTheError) {
    std::ifstream fixture(std::string(ORVALIMA_TEST_INPUTS) + "/colour-value-with-NUL.ini", std::ios::binary);
    writeIni("ORVALIMA.INI", std::string(std::istreambuf_iterator<char>(fixture), {}));
    AppConfigValues values = before_;
    try {
        readConfiguration(LabelSet::FullShell, values, hooks_);
        ADD_FAILURE() << "no ConversionError";
    } catch (const ConversionError& error) {
        const std::string value("\x01\xFF\xFE\0zz", 6);
        EXPECT_EQ(error.text(), "'" + value + "' n\xE3o \xE9 um valor inteiro v\xE1lido");
        EXPECT_EQ(std::string(error.what()), "'\x01\xFF\xFE\\0zz' n\xE3o \xE9 um valor inteiro v\xE1lido");
    }
    // The data module's reading does not take the colour and reads on to the pharmacy's name.
    EXPECT_TRUE(readConfiguration(LabelSet::DataModule, values, hooks_));
    EXPECT_EQ(values.PharmacyName, "Farm");
}

}  // namespace
}  // namespace config
