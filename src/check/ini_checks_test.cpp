/*
 * Tests checkConfigurationText on ORVALIMA.INI texts built from the reader's labels with the line
 * helper, which puts each value in column 50. failuresOf and warningsOf run the whole check and
 * keep only lines of one verdict, so each assertion looks at one verdict kind. A sound file gives
 * neither kind, and each planted fault gives exactly one failure naming it. Other tests cover
 * repeated, unknown and cut values, the chosen shell's label set, code page 1252 text and the edit
 * distance.
 */
#include "check/ini_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each constant is spelt as a known label, dots and colon included, so a line built from it is a
// setting line.
const std::string kServer = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kColour = "COR DE FUNDO DAS TELAS.........................:";
const std::string kBackup = "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:";
const std::string kPharmacy = "NOME DA FARMACIA...............................:";
const std::string kAsk = "PEGAR SENHA NA TELA INICIAL....................:";

// One blank after the label puts the value in column 50. end defaults to CR LF, and cases pass
// "\n" or "\r" to plant line-end faults.
std::string line(const std::string& label, const std::string& value, const char* end = "\r\n") {
    return label + " " + value + end;
}

// The path only appears inside remedies. FullShell is the default label set.
std::vector<check::CheckLine> failuresOf(const std::string& text,
                                         config::LabelSet set = config::LabelSet::FullShell) {
    std::vector<check::CheckLine> failed;
    for (const auto& found : check::checkConfigurationText(text, set, "/opt/orvalima/ORVALIMA.INI")) {
        if (found.verdict == check::Verdict::Failed) failed.push_back(found);
    }
    return failed;
}

std::vector<check::CheckLine> warningsOf(const std::string& text) {
    std::vector<check::CheckLine> warned;
    for (const auto& found :
         check::checkConfigurationText(text, config::LabelSet::FullShell, "/opt/orvalima/ORVALIMA.INI")) {
        if (found.verdict == check::Verdict::Warning) warned.push_back(found);
    }
    return warned;
}

// The literal is split after \xE1 because a hex escape takes every hex digit that follows, and "c"
// would join it. What remains is one code page 1252 byte in plain text, which the code page check
// must count as an accented character.
const std::string kSound = line(kServer, "192.168.0.10") + line(kBackup, "C:\\orvalima\\backup\\") +
                           line(kColour, "0") +
                           line(kPharmacy,
                                "Farm\xE1"
                                "cia Modelo");

TEST(IniChecks, ASoundFileHasNeitherFailureNorWarning) {
    EXPECT_TRUE(failuresOf(kSound).empty());
    EXPECT_TRUE(warningsOf(kSound).empty());
}

// One fault planted in the sound file: the one failed line, its subject and words of its detail.
TEST(IniChecks, EachPlantedFaultGivesOneFailedLineThatNamesIt) {
    struct Case {
        const char* name;
        std::string text;
        std::string subject;
        std::vector<std::string> detailWords;
    };
    // 260 bytes reach 10 past the 250 columns that are read, so the width check fails instead of
    // warning.
    const std::string longValue(260, 'x');
    // Each text plants one fault. In "column 49 filled", the first line ends right after its
    // blank, and "00" follows the colour label directly, putting '0' in column 49. In "one dot
    // more", the colon moves to index 48.
    const std::vector<Case> cases = {
        {"lf line ends",
         line(kServer, "1.2.3.4", "\n") + line(kColour, "0", "\r\n"),
         "ORVALIMA.INI line ends",
         {"1 of 2 lines end with LF alone", "line 1"}},
        {"cr without lf",
         line(kServer, "1.2.3.4", "\r") + line(kColour, "0"),
         "ORVALIMA.INI line ends",
         {"CR without LF", "line 1"}},
        {"utf-8 text",
         kSound + line(kAsk, "N\xC3\xA3o"),
         "ORVALIMA.INI code page 1252",
         {"1 UTF-8 character", "line 5", "saved as UTF-8"}},
        {"column 49 filled",
         line(kServer, "") + kColour + "00\r\n",
         "ORVALIMA.INI columns",
         {"column 49 is not blank in line 2"}},
        {"one dot more",
         "IP DO SERVIDOR CENTRAL..........................: 1.2.3.4\r\n",
         "ORVALIMA.INI label",
         {"line 1", "nearest: \"" + kServer + "\"", "1 character too many"}},
        {"one dot less",
         "IP DO SERVIDOR CENTRAL........................: 1.2.3.4\r\n",
         "ORVALIMA.INI label",
         {"nearest: \"" + kServer + "\"", "1 character short"}},
        {"misspelt word",
         "IP DO SERVIDRO CENTRAL.........................: 1.2.3.4\r\n",
         "ORVALIMA.INI label",
         {"nearest: \"" + kServer + "\""}},
        {"value past 250",
         line(kPharmacy, longValue),
         "ORVALIMA.INI value width",
         {"260 characters", "(250)"}},
        {"colour stops the reading",
         line(kServer, "1.2.3.4") + line(kColour, "azul") + line(kBackup, "C:\\b\\") + line(kAsk, "SIM") +
             line(kPharmacy, "X"),
         "ORVALIMA.INI reading",
         {"line 2", "'azul'",
          "left unread: CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA, PEGAR SENHA NA TELA INICIAL"}},
        {"empty colour",
         line(kColour, ""),
         "ORVALIMA.INI reading",
         {"line 1", "left unread: no setting after it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = failuresOf(c.text);
        // When the count is wrong, the message shows failed[1], the failure beyond the expected
        // one, when there are two or more, and an empty text when there are none.
        ASSERT_EQ(failed.size(), 1u) << (failed.empty() ? "" : failed[1 % failed.size()].detail);
        EXPECT_EQ(failed[0].subject, c.subject);
        for (const std::string& word : c.detailWords) {
            // Detail words are matched as substrings, so other text around or between them does
            // not matter.
            EXPECT_NE(failed[0].detail.find(word), std::string::npos)
                << failed[0].detail << " lacks " << word;
        }
        EXPECT_FALSE(failed[0].remedy.empty());
    }
}

TEST(IniChecks, TheReadingStopsOnlyWhereTheChosenShellReadsTheColour) {
    // The public-health reading takes no PEGAR SENHA: it is not listed among the settings left unread.
    const auto failed = failuresOf(line(kColour, "x") + line(kAsk, "SIM") + line(kServer, "1"),
                                   config::LabelSet::PublicHealth);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].detail.find("left unread: IP DO SERVIDOR CENTRAL"), std::string::npos)
        << failed[0].detail;
    EXPECT_EQ(failed[0].detail.find("PEGAR SENHA"), std::string::npos) << failed[0].detail;
    // A colour in hexadecimal is a whole number for the reader.
    EXPECT_TRUE(failuresOf(line(kColour, "$00FF00") + line(kServer, "1")).empty());
}

TEST(IniChecks, RepeatedAndUnknownLabelsAndCutValuesAreWarnings) {
    const std::string text = line(kServer, "1.1.1.1") + "; comentario do tecnico\r\n" +
                             line(kServer, "2.2.2.2") + line(kAsk, "SIMMM");
    EXPECT_TRUE(failuresOf(text).empty());
    const auto warned = warningsOf(text);
    ASSERT_EQ(warned.size(), 3u);
    EXPECT_EQ(warned[0].subject, "ORVALIMA.INI labels");
    EXPECT_NE(warned[0].detail.find("line 2 name no setting"), std::string::npos) << warned[0].detail;
    EXPECT_EQ(warned[1].subject, "ORVALIMA.INI repeated label");
    EXPECT_NE(warned[1].detail.find("lines 1, 3: the last one (line 3) counts"), std::string::npos)
        << warned[1].detail;
    EXPECT_EQ(warned[2].subject, "ORVALIMA.INI value width");
    EXPECT_NE(warned[2].detail.find("keeps the first 3: \"SIM\""), std::string::npos) << warned[2].detail;
}

// 0xE1 followed by 'c' starts a three-byte form whose next byte is not a continuation byte, so
// utf8SequenceAt gives 0. 0xC0 is below the lowest accepted lead byte, and ED A0 80 computes to
// 0xD800, a surrogate.
TEST(IniChecks, AccentedTextInCodePage1252IsNotTakenForUtf8) {
    // "Farmácia São João" in code page 1252: single high bytes, no UTF-8 sequence among them.
    EXPECT_TRUE(failuresOf(line(kPharmacy,
                                "Farm\xE1"
                                "cia S\xE3o Jo\xE3o"))
                    .empty());
    // Overlong and surrogate forms are not UTF-8 either.
    EXPECT_TRUE(failuresOf(line(kPharmacy, "\xC0\xAF \xED\xA0\x80")).empty());
}

// The swapped "RO" costs 2 because the distance has no transposition step. The shortened pharmacy
// label's nearest known label is kPharmacy.
TEST(EditDistance, CountsInsertionsDeletionsAndReplacements) {
    EXPECT_EQ(check::editDistance("", ""), 0u);
    EXPECT_EQ(check::editDistance("abc", ""), 3u);
    EXPECT_EQ(check::editDistance("kitten", "sitting"), 3u);
    EXPECT_EQ(check::editDistance("SERVIDRO", "SERVIDOR"), 2u);
    EXPECT_EQ(check::nearestLabel("NOME DA FARMACIA..............................:").label, kPharmacy);
}

}  // namespace
