// scripts/firebird-server --demo against the real server: whatever rows the demo users have before,
// afterwards they have exactly the demo's (one user row and one workstation row each, every column
// as the demo stores it), and the rows of other users are as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "firebird_fixture.h"
#include "session/scramble.h"
#include "support/program_process.h"

namespace integration {
namespace {

using Row = std::vector<data::SqlValue>;
using Rows = std::vector<Row>;

const std::optional<std::string> kNull;

struct DemoUser {
    std::string name;
    std::string code;  // the user's CODIGO and the code of his workstation
};

const std::vector<DemoUser> kDemoUsers = {{"BALCAO", "01"}, {"GERENTE", "02"}, {"FARMACEUTICO", "03"}};

const char* const kUserColumns =
    "USUARIO, CODIGO, SENHA, ACESSO, ARQUIVO, LOGADO, ESTACAO, CONSIST_INICIAL, DEFVIDEOQOR";
const char* const kStationColumns =
    "ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
    "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO, CNPJ";

// The users table's key of a name, as the login computes it from the typed name.
std::string keyOf(const std::string& upperCaseName) {
    return session::ScrambleName(upperCaseName);
}

// The demo's rows, every column, as a user would find them in the tables.
Rows expectedUserRows() {
    Rows rows;
    for (const auto& user : kDemoUsers)
        rows.push_back({keyOf(user.name), user.code, kNull, kNull, kNull, kNull, kNull, kNull, kNull});
    return rows;
}

Rows expectedStationRows() {
    Rows rows;
    for (const auto& user : kDemoUsers) {
        Row row(19, kNull);
        row[0] = user.code;
        row[1] = "C:\\ORVALIMA\\INTERFAC" + user.code + "\\ORVALIMA.BD";
        row[2] = "BALCAO";
        row[5] = "N";
        row[17] = user.name;
        rows.push_back(row);
    }
    return rows;
}

std::string describe(const Rows& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += "  (";
        for (std::size_t i = 0; i < row.size(); ++i)
            text += (i ? ", " : "") + (row[i] ? "'" + *row[i] + "'" : "null");
        text += ")\n";
    }
    return text.empty() ? "  (none)\n" : text;
}

// One way the demo users' rows can differ from the demo's before the script runs.
struct Disturbance {
    std::string name;
    std::function<void(TestRows&)> plant;
};

void PrintTo(const Disturbance& disturbance, std::ostream* out) {
    *out << disturbance.name;
}

const std::vector<Disturbance> kDisturbances = {
    {"StrayStationForADemoUser",
     [](TestRows& rows) {
         rows.addStation("T31", std::string("BALCAO"), std::string("C:\\ORVALIMA\\INTERFACT31\\ORVALIMA.BD"));
     }},
    // The login finds the workstation by the upper-cased name, so this row would bind GERENTE too.
    {"StrayStationInAnotherLetterCase",
     [](TestRows& rows) {
         rows.addStation("T32", std::string("gerente"), std::string("C:\\G.BD"), "S", "x");
     }},
    {"DemoStationTakenByAnotherUser",
     [](TestRows& rows) {
         rows.admin().executeDirect(
             "update ESTACOES set USUARIO = 'ITGDEMOTAKER', EMUSO = 'S', ATCAIXA = 'x', CNPJ = '1' "
             "where ESTACAO = '02'");
     }},
    {"DemoUserRowChanged",
     [](TestRows& rows) {
         rows.admin().executeDirect(
             "update USUARIOS set CODIGO = '99', SENHA = 'X', LOGADO = 'S', ESTACAO = 'T31', DEFVIDEOQOR = 7 "
             "where USUARIO = ?",
             {keyOf("FARMACEUTICO")});
     }},
    {"DemoUserRowsMissing",
     [](TestRows& rows) {
         rows.admin().executeDirect("delete from USUARIOS where USUARIO = ?", {keyOf("BALCAO")});
         rows.admin().executeDirect("delete from ESTACOES where ESTACAO = '01'");
     }},
};

class DemoRows : public ::testing::TestWithParam<Disturbance> {
  protected:
    void SetUp() override {
        const std::string serverDown = rows_.connect();
        ASSERT_TRUE(serverDown.empty()) << serverDown;
        // Rows of other users, which the script must leave as they are; one name holds a demo
        // user's name.
        rows_.addUser(keyOf("ITGDEMOWITNESS"));
        rows_.addStation("T33", std::string("ITGDEMOWITNESS"), std::string("C:\\W.BD"), "S", "antes");
        rows_.addStation("T34", std::string("BALCAO2"), std::string("C:\\B2.BD"));
        witnessUsers_ = userRows({keyOf("ITGDEMOWITNESS")});
        witnessStations_ = stationRowsWhere("ESTACAO in ('T33', 'T34')");
        ASSERT_EQ(witnessStations_.size(), 2u);
    }
    void TearDown() override {
        // A failed run may leave the demo rows disturbed: the script puts them back.
        if (HasFailure()) runDemoScript();
    }

    // Runs scripts/firebird-server --demo; the script's output when it failed, empty when it
    // succeeded.
    static std::string runDemoScript() {
        testing_support::ProgramProcess script(ORVALIMA_SERVER_SCRIPT, {"--demo"}, {});
        if (!script.started()) return "could not run " + std::string(ORVALIMA_SERVER_SCRIPT);
        // The script starts nothing here (the server already answers); the bound only keeps a
        // stuck script from holding the test forever.
        if (!script.waitForExit(std::chrono::seconds(150)) || !script.exitedWithStatusZero())
            return script.describe();
        return {};
    }

    Rows userRows(const std::vector<std::string>& keys) {
        std::string marks;
        std::vector<data::SqlValue> params;
        for (const auto& key : keys) {
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(key);
        }
        return rows_.admin()
            .fetchAll(std::string("select ") + kUserColumns + " from USUARIOS where USUARIO in (" + marks +
                          ") order by CODIGO, USUARIO",
                      params)
            .rows;
    }

    Rows stationRowsWhere(const std::string& condition) {
        return rows_.admin()
            .fetchAll(std::string("select ") + kStationColumns + " from ESTACOES where " + condition +
                      " order by ESTACAO")
            .rows;
    }

    // Every row the login could pick for a demo user, and the rows holding the demo's codes.
    Rows demoStationRows() {
        std::string names, codes;
        for (const auto& user : kDemoUsers) {
            names += (names.empty() ? "'" : ", '") + user.name + "'";
            codes += (codes.empty() ? "'" : ", '") + user.code + "'";
        }
        return stationRowsWhere("upper(USUARIO) in (" + names + ") or ESTACAO in (" + codes + ")");
    }

    Rows demoUserRows() {
        std::vector<std::string> keys;
        for (const auto& user : kDemoUsers) keys.push_back(keyOf(user.name));
        return userRows(keys);
    }

    DatabaseTestLock lock_;
    TestRows rows_;
    Rows witnessUsers_;
    Rows witnessStations_;
};

TEST_P(DemoRows, AreExactlyTheDemosAfterTheScript) {
    GetParam().plant(rows_);
    // The disturbance is in the tables before the script runs.
    ASSERT_TRUE(demoStationRows() != expectedStationRows() || demoUserRows() != expectedUserRows());

    const std::string failure = runDemoScript();
    ASSERT_TRUE(failure.empty()) << "scripts/firebird-server --demo failed: " << failure;

    const Rows stations = demoStationRows();
    EXPECT_EQ(stations, expectedStationRows()) << "the demo users' workstation rows:\n" << describe(stations);
    const Rows users = demoUserRows();
    EXPECT_EQ(users, expectedUserRows()) << "the demo users' rows:\n" << describe(users);

    EXPECT_EQ(userRows({keyOf("ITGDEMOWITNESS")}), witnessUsers_) << "another user's row changed";
    const Rows others = stationRowsWhere("ESTACAO in ('T33', 'T34')");
    EXPECT_EQ(others, witnessStations_) << "other users' workstation rows changed:\n" << describe(others);
}

INSTANTIATE_TEST_SUITE_P(Disturbances, DemoRows, ::testing::ValuesIn(kDisturbances),
                         [](const ::testing::TestParamInfo<Disturbance>& info) { return info.param.name; });

}  // namespace
}  // namespace integration
