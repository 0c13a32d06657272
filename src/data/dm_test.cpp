/*
 * Tests TDM's construction and runCreationStep against a configuration file written into a
 * temporary program folder. The CreationStep fixture points the program folder at a new directory,
 * resets the global AppConfig before and after each test, and collects messages through the read
 * hooks. The tests cover the Database parameter built from the central server address, a missing
 * ORVALIMA.INI, and a plain construction that connects nothing and keeps the stored parameters.
 */
#include "data/dm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/files.h"
#include "platform/text.h"

namespace data {
namespace {

namespace fs = std::filesystem;

// Both labels are padded with dots to the same width and end in ':'; writeIni adds one space
// before the value.
const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kPharmacyLabel = "NOME DA FARMACIA...............................:";

// A program folder of its own for each test, made the program's folder for the configuration reading.
class CreationStep : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps concurrent test runs in separate folders; create_directories does
        // not fail if the folder already exists.
        folder_ = fs::temp_directory_path() / ("orv-dm-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
        // The trailing slash matters because ReadsThePharmacyName compares ExeDir with the same
        // form.
        platform::overrideProgramFolder(folder_.string() + "/");
        // AppConfig is global, so it is reset to keep values from one test out of the next.
        config::AppConfig = config::AppConfigValues{};
        hooks_.showMessage = [this](const std::string& text) { messages_.push_back(text); };
    }
    void TearDown() override {
        config::AppConfig = config::AppConfigValues{};
        fs::remove_all(folder_);
    }

    void writeIni(const std::vector<std::pair<std::string, std::string>>& lines) {
        // Binary mode writes "\r\n" unchanged on every platform; the stream truncates, so each
        // call replaces the previous file.
        std::ofstream out(folder_ / "ORVALIMA.INI", std::ios::binary);
        for (const auto& [label, value] : lines) out << label << ' ' << value << "\r\n";
    }

    fs::path folder_;
    config::ReadHooks hooks_;
    std::vector<std::string> messages_;
};

TEST_F(CreationStep, BuildsTheMainDatabaseNameFromTheCentralServerAddress) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> ini;
        std::string expected;
    };
    const std::string fifty(50, '9');
    // The last case gives a 60-character address. The expected value keeps only its first 50
    // characters plus the whole suffix, so the cut happens before the suffix is added, not in
    // runCreationStep's resize to 80.
    const std::vector<Case> cases = {
        {{{kServerLabel, "127.0.0.1"}}, "127.0.0.1:C:\\orvalima\\dados\\orvalima.bd"},
        {{{kPharmacyLabel, "FARMACIA"}}, ":C:\\orvalima\\dados\\orvalima.bd"},   // no address line
        {{{kServerLabel, fifty}}, fifty + ":C:\\orvalima\\dados\\orvalima.bd"},  // 50 + 30 = 80 fits
        {{{kServerLabel, fifty + "0123456789"}},
         fifty + ":C:\\orvalima\\dados\\orvalima.bd"},  // cut to 50 first
    };
    for (const auto& c : cases) {
        writeIni(c.ini);
        // Reset for each case, because AppConfig would otherwise carry the previous case's
        // address.
        config::AppConfig = config::AppConfigValues{};
        TDM dm;
        dm.runCreationStep(hooks_);
        EXPECT_EQ(dm.SQLConnection1.param("Database"), c.expected);
        EXPECT_LE(dm.SQLConnection1.param("Database").size(), kDatabaseParamWidth);
        // runCreationStep only changes the parameter and never connects.
        EXPECT_FALSE(dm.SQLConnection1.connected());
    }
    // No case shows a message, including the file that has no address line.
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CreationStep, AMissingConfigurationFileShowsTheDataModuleMessageAndLeavesTheHostEmpty) {
    // Filled in beforehand to show that the step empties the name even when no file is read.
    config::AppConfig.PharmacyName = "FROM AN EARLIER READING";
    config::AppConfig.CentralServerIp = "";
    TDM dm;
    dm.runCreationStep(hooks_);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(
        platform::cp1252ToUtf8(messages_[0]),
        "Arquivo de configuração inicial ORVALIMA.INI não encontrado. Execute o programa ORVALIMA.EXE para "
        "criá-lo.");
    EXPECT_EQ(config::AppConfig.PharmacyName, "");
    // With an empty address, only the suffix remains.
    EXPECT_EQ(dm.SQLConnection1.param("Database"), ":C:\\orvalima\\dados\\orvalima.bd");
}

TEST_F(CreationStep, ReadsThePharmacyNameAndSetsTheProgramFolder) {
    writeIni({{kPharmacyLabel, "FARMACIA CENTRAL"}, {kServerLabel, "10.0.0.5"}});
    TDM dm;
    dm.runCreationStep(hooks_);
    EXPECT_EQ(config::AppConfig.PharmacyName, "FARMACIA CENTRAL");
    EXPECT_EQ(config::AppConfig.CentralServerIp, "10.0.0.5");
    EXPECT_EQ(fs::path(config::ExeDir), fs::path(folder_.string() + "/"));
}

// No fixture is used, so construction alone is checked, without any configuration reading.
TEST(DataModule, CreationContactsNoServerAndKeepsTheStoredConnections) {
    TDM dm;
    for (const SQLConnection* connection :
         {&dm.SQLConnection1, &dm.SQLConnection2, &dm.SQLConnection3, &dm.SQLConnection4}) {
        EXPECT_FALSE(connection->connected());
        EXPECT_EQ(connection->param("User_Name"), "sysdba");
        EXPECT_EQ(connection->param("RoleName"), "RoleName");
    }
    EXPECT_EQ(dm.SQLConnection1.connectionName(), "QORDADOS");
    EXPECT_EQ(dm.SQLConnection1.param("Database"), "127.0.0.1:c:\\orvalima\\Dados\\orvalima.bd");
    for (const SQLConnection* connection : {&dm.SQLConnection2, &dm.SQLConnection3, &dm.SQLConnection4}) {
        EXPECT_EQ(connection->connectionName(), "QORFINTER");
        EXPECT_EQ(connection->param("Database"), "C:\\ORVALIMA\\INTERFAC\\ORVALIMA.BD");
    }
    EXPECT_FALSE(dm.Usuarios.active());
    EXPECT_FALSE(dm.Estacoes.active());
    EXPECT_EQ(dm.SQLDS_Usuarios.commandText(), kUsuariosQuery);
    EXPECT_EQ(dm.SQLDS_Estacoes.commandText(), kEstacoesQuery);
    // Comparing addresses shows that both queries use the same connection object.
    EXPECT_EQ(&dm.SQLDS_Usuarios.connection(), &dm.SQLConnection1);
    EXPECT_EQ(&dm.SQLDS_Estacoes.connection(), &dm.SQLConnection1);
}

}  // namespace
}  // namespace data
