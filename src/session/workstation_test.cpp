/*
 * Tests WriteActivityFiles, noWorkstationMessage and identifiedCaption. The ActivityFiles fixture
 * gives each test its own temporary program folder as config::ExeDir, an empty Session and a clock
 * fixed at one moment, so file contents can be compared byte for byte. Session.StationCode stays
 * empty, so the activity folder is plain "Interfac". The file tests create that folder themselves
 * because WriteActivityFiles does not create it.
 */
#include "session/workstation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "session/scramble.h"
#include "session/session.h"
#include "support/test_files.h"

namespace session {
namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::writeFile;

// A program folder of its own for each test, with the session and the clock reset around it.
class ActivityFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random number in the name keeps folders of separate runs apart, so leftovers of one
        // run do not decide another.
        folder_ = fs::temp_directory_path() / ("orv-activity-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
        config::ExeDir = folder_.string() + "/";
        Session = SessionState{};
        // This moment is written as the date "03/02/24" and the time "09:05:07" in every file of
        // these tests.
        platform::setClockForTesting([] { return platform::LocalTime{2024, 2, 3, 9, 5, 7}; });
    }
    void TearDown() override {
        platform::setClockForTesting({});
        // The session is emptied again so that no test depends on the order in which tests run.
        Session = SessionState{};
        fs::remove_all(folder_);
    }

    fs::path folder_;
};

TEST_F(ActivityFiles, WritesBothFilesWithCrLfLinesIntoInterfacDirectlyUnderTheProgramFolder) {
    fs::create_directories(folder_ / "Interfac");
    Session.UserName = "BALCAO";
    // The key is just the first line of LOGON.LLF; its value is not checked apart from being
    // written first.
    const std::string key = ScrambleName("BALCAO");

    WriteActivityFiles(key);

    EXPECT_EQ(readFile(folder_ / "Interfac" / "LOGON.LLF"), key + "\r\nBALCAO\r\n03/02/24\r\n09:05:07\r\n");
    EXPECT_EQ(readFile(folder_ / "Interfac" / "ultativ.LLF"), "03/02/24\r\n09:05:07\r\n");
}

TEST_F(ActivityFiles, NameBytesAboveAsciiAreWrittenAsTheyAre) {
    fs::create_directories(folder_ / "Interfac");
    // In code page 1252 "Ã" is the single byte 0xC3, which the search below expects to find
    // unchanged between the CR LF breaks.
    Session.UserName = platform::utf8ToCp1252("BALCÃO");
    WriteActivityFiles(ScrambleName(Session.UserName));
    const std::string logon = readFile(folder_ / "Interfac" / "LOGON.LLF");
    EXPECT_NE(logon.find("\r\nBALC\xC3O\r\n"), std::string::npos);
}

TEST_F(ActivityFiles, RewritesLongerFilesFromTheStart) {
    fs::create_directories(folder_ / "Interfac");
    // The 500-byte files are longer than the new contents, so any leftover tail would show up in
    // the comparisons.
    writeFile(folder_ / "Interfac" / "LOGON.LLF", std::string(500, 'x'));
    writeFile(folder_ / "Interfac" / "ultativ.LLF", std::string(500, 'y'));
    Session.UserName = "A";
    WriteActivityFiles("AL");
    EXPECT_EQ(readFile(folder_ / "Interfac" / "LOGON.LLF"), "AL\r\nA\r\n03/02/24\r\n09:05:07\r\n");
    EXPECT_EQ(readFile(folder_ / "Interfac" / "ultativ.LLF"), "03/02/24\r\n09:05:07\r\n");
}

TEST_F(ActivityFiles, ReadsTheClockOnceForEachLine) {
    fs::create_directories(folder_ / "Interfac");
    // Each reading of the clock is one second later, across midnight and the end of 2099.
    std::vector<platform::LocalTime> moments = {
        {2099, 12, 31, 23, 59, 58}, {2099, 12, 31, 23, 59, 59}, {2100, 1, 1, 0, 0, 0}, {2100, 1, 1, 0, 0, 1}};
    std::size_t reading = 0;
    // Each call hands out the next moment; moments.at throws if the code reads the clock a fifth
    // time.
    platform::setClockForTesting([&] { return moments.at(reading++); });
    Session.UserName = "X";
    WriteActivityFiles("KEY");
    EXPECT_EQ(reading, 4u);
    // LOGON.LLF takes reading 1 for its date (31/12/99) and reading 2 for its time, and
    // ultativ.LLF takes readings 3 and 4; year 2100 % 100 gives "00".
    EXPECT_EQ(readFile(folder_ / "Interfac" / "LOGON.LLF"), "KEY\r\nX\r\n31/12/99\r\n23:59:59\r\n");
    EXPECT_EQ(readFile(folder_ / "Interfac" / "ultativ.LLF"), "01/01/00\r\n00:00:01\r\n");
}

TEST_F(ActivityFiles, AMissingFolderIsAnErrorAndNothingIsWritten) {
    Session.UserName = "BALCAO";
    // Without the folder the first file cannot be created, so the second is never attempted and
    // folder_ stays empty.
    EXPECT_THROW(WriteActivityFiles("KEY"), ActivityFileError);
    EXPECT_FALSE(fs::exists(folder_ / "Interfac"));
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ActivityFiles, TheFirstFileStaysWrittenWhenTheSecondCannotBe) {
    // A folder in place of ultativ.LLF makes only the second write fail, after LOGON.LLF is
    // already complete.
    fs::create_directories(folder_ / "Interfac" / "ultativ.LLF");  // a folder where the file should go
    Session.UserName = "BALCAO";
    try {
        WriteActivityFiles("KEY");
        FAIL() << "expected an error";
    } catch (const ActivityFileError& error) {
        EXPECT_NE(std::string(error.what()).find("ultativ.LLF"), std::string::npos) << error.what();
    }
    EXPECT_EQ(readFile(folder_ / "Interfac" / "LOGON.LLF"), "KEY\r\nBALCAO\r\n03/02/24\r\n09:05:07\r\n");
}

TEST(NoWorkstationMessage, HasTheFixedWordingWithCarriageReturnsAndTheNameTwice) {
    const std::string name = platform::utf8ToCp1252("JOÃO D'ÁVILA");
    const std::string message = noWorkstationMessage(name);
    EXPECT_EQ(platform::cp1252ToUtf8(message),
              "Não foi possível selecionar uma área de trabalho para o usuário \"JOÃO D'ÁVILA\". \r\r"
              "Causas prováveis: \r\r"
              "  1) Na tabela \"Estacoes.db\" não foi incluída uma estação para o usuário \"JOÃO D'ÁVILA\".\r"
              "     Obs: Criar também a área de trabalho física (pasta C:\\Orvalima\\InterfacXX) para este "
              "usuário.\r"
              "  --> Favor contactar o suporte técnico da QOR SISTEMAS <--");
    // Lines are broken by CR alone, so no LF byte may appear anywhere.
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(IdentifiedCaption, NamesUserAndWorkstation) {
    EXPECT_EQ(platform::cp1252ToUtf8(identifiedCaption("BALCAO", "01")),
              "  ORVALIMA  -  Usuário: \"BALCAO\"   Estação: 01");
    // An empty station code leaves the caption ending right after "Estação: ".
    EXPECT_EQ(platform::cp1252ToUtf8(identifiedCaption("BALCAO", "")),
              "  ORVALIMA  -  Usuário: \"BALCAO\"   Estação: ");
}

}  // namespace
}  // namespace session
