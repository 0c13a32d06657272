// The data module's connection and cached datasets against the real Firebird server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/database_error.h"
#include "data/dataset.h"
#include "data/dm.h"
#include "firebird_fixture.h"

namespace integration {
namespace {

// Members are built in declaration order and destroyed in reverse, so the file lock is taken
// before any row is prepared and is released only after TestRows has deleted its rows.
class DataModuleOnServer : public ::testing::Test {
  protected:
    // A fatal assertion here skips the test body when the server does not answer, and the failure
    // shows the text that connect() built.
    void SetUp() override {
        const std::string serverDown = rows_.connect();
        ASSERT_TRUE(serverDown.empty()) << serverDown;
        // Only the parameter is set here; the data module stays unconnected until a dataset opens,
        // as the second test checks.
        dm_.SQLConnection1.setParam("Database", kMainDatabase);
    }

    DatabaseTestLock lock_;
    TestRows rows_;
    data::TDM dm_;
};

TEST_F(DataModuleOnServer, TheConnectionCarriesTheDataModulesParameters) {
    // current_transaction picks the data module's own transaction, so the single row describes its
    // own connection; 1/2 yields 0 under integer division.
    const auto result = dm_.SQLConnection1.fetchAll(
        "select t.MON$ISOLATION_MODE, t.MON$LOCK_TIMEOUT, t.MON$READ_ONLY, current_user, current_role, "
        "1/2, a.MON$REMOTE_PROTOCOL "
        "from MON$TRANSACTIONS t join MON$ATTACHMENTS a on a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID "
        "where t.MON$TRANSACTION_ID = current_transaction");
    // A transaction id matches one row of MON$TRANSACTIONS, and that row joins one attachment.
    ASSERT_EQ(result.rows.size(), 1u);
    const auto& row = result.rows[0];
    EXPECT_EQ(row[0], data::SqlValue("2"));  // read committed, record version
    // waits on locks, within the bound
    EXPECT_EQ(row[1], data::SqlValue(std::to_string(data::kLockTimeoutSeconds)));
    EXPECT_EQ(row[2], data::SqlValue("0"));  // read-write
    EXPECT_EQ(row[3], data::SqlValue("SYSDBA"));
    EXPECT_EQ(row[4], data::SqlValue("NONE"));  // the role "RoleName" does not exist: no role
    EXPECT_EQ(row[5], data::SqlValue("0"));     // dialect 3: integer division
    ASSERT_TRUE(row[6].has_value());
    // rfind with position 0 only matches at the start, so this checks that the protocol text
    // begins with "TCP".
    EXPECT_EQ(row[6]->rfind("TCP", 0), 0u) << *row[6];  // over the network, through the alias
}

TEST_F(DataModuleOnServer, OpeningFetchesEveryRowAndTheKeySearchIsExact) {
    // B is inserted before A, so the sorted-order check below does not merely reflect insertion
    // order.
    rows_.addUser("ITGDSB");
    rows_.addUser("ITGDSA");
    // The admin connection writes the value directly; SENHA gets an inner space and a trailing one
    // so that trimming would show.
    rows_.admin().executeDirect(
        "update USUARIOS set DEFVIDEOQOR = 42, SENHA = 'x y ' where USUARIO = 'ITGDSA'");
    EXPECT_FALSE(dm_.SQLConnection1.connected());

    // Opening fetches every row into the cache and connects first when needed.
    dm_.Usuarios.open();

    EXPECT_TRUE(dm_.SQLConnection1.connected());  // opened on demand
    const auto count = rows_.admin().fetchAll("select count(*) from USUARIOS");
    // The server returns count(*) as text, so the cached count is compared as a string.
    EXPECT_EQ(std::to_string(dm_.Usuarios.recordCount()), count.rows[0][0].value());
    // Held in the order of USUARIO.
    std::vector<std::string> keys;
    // first() then next() until eof() walks every cached row once.
    for (dm_.Usuarios.first(); !dm_.Usuarios.eof(); dm_.Usuarios.next())
        keys.push_back(dm_.Usuarios.fieldText("USUARIO"));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    // A successful search makes the matching row current, so the field reads below come from
    // ITGDSA.
    ASSERT_TRUE(dm_.Usuarios.findKey("ITGDSA"));
    EXPECT_EQ(dm_.Usuarios.fieldValue("DEFVIDEOQOR"), data::SqlValue("42"));
    EXPECT_EQ(dm_.Usuarios.fieldValue("senha"), data::SqlValue("x y "));  // kept untrimmed
    // addUser sets only USUARIO and CODIGO, so ACESSO is null and reads back as nullopt.
    EXPECT_EQ(dm_.Usuarios.fieldValue("ACESSO"), std::nullopt);
    EXPECT_FALSE(dm_.Usuarios.findKey("itgdsa"));              // case-sensitive
    EXPECT_FALSE(dm_.Usuarios.findKey("ITGDS"));               // whole value
    EXPECT_FALSE(dm_.Usuarios.findKey(std::string(60, 'A')));  // longer than the column: nobody
    EXPECT_EQ(dm_.Usuarios.fieldText("USUARIO"), "ITGDSA");    // a failed search keeps the current row

    dm_.Usuarios.close();
    EXPECT_FALSE(dm_.Usuarios.active());
    // A closed dataset has no rows to count and throws instead of returning 0.
    EXPECT_THROW(dm_.Usuarios.recordCount(), data::DataSetError);
    EXPECT_TRUE(dm_.SQLConnection1.connected());  // stays open for the rest of the run

    rows_.addUser("ITGDSC");  // fetched at the next opening
    // Reopening fetches again, so a row inserted while the dataset was closed is found.
    dm_.Usuarios.open();
    EXPECT_TRUE(dm_.Usuarios.findKey("ITGDSC"));
}

TEST_F(DataModuleOnServer, EditsOfTheCachedRowsAreNotStored) {
    rows_.addStation("T10", std::string("ITGEDIT"), std::string("C:\\E.BD"), "N", "antes");
    dm_.Estacoes.open();
    ASSERT_TRUE(dm_.Estacoes.findKey("T10"));
    // Only the cached row changes; nothing is written to the server.
    dm_.Estacoes.setFieldValue("EMUSO", std::string("S"));
    EXPECT_EQ(dm_.Estacoes.fieldText("EMUSO"), "S");
    dm_.Estacoes.close();

    // Read through the separate admin connection, so this shows the stored value and not the
    // cache.
    EXPECT_EQ(rows_.stationColumn("T10", "EMUSO"), data::SqlValue("N"));
    dm_.Estacoes.open();
    ASSERT_TRUE(dm_.Estacoes.findKey("T10"));
    EXPECT_EQ(dm_.Estacoes.fieldText("EMUSO"), "N");
}

TEST_F(DataModuleOnServer, AReplacedQueryTakesItsValuesAsParameters) {
    rows_.addStation("T11", std::string("O'NEIL"), std::string("C:\\Q.BD"));
    rows_.addStation("T12", std::string("OTHER"), std::string("C:\\R.BD"));
    // The value travels as a parameter, so the apostrophe in O'NEIL needs no quoting.
    dm_.SQLDS_Estacoes.setCommandText(std::string(data::kEstacoesQuery) + " where USUARIO = ?");
    dm_.SQLDS_Estacoes.setParams({std::string("O'NEIL")});
    dm_.Estacoes.open();
    ASSERT_EQ(dm_.Estacoes.recordCount(), 1u);
    EXPECT_EQ(dm_.Estacoes.fieldText("ESTACAO"), "T11");
    dm_.Estacoes.close();

    // As a parameter this is just a name that no row has; spliced into the text it would match
    // every row.
    dm_.SQLDS_Estacoes.setParams({std::string("' or ''='")});
    dm_.Estacoes.open();
    EXPECT_EQ(dm_.Estacoes.recordCount(), 0u);
    EXPECT_TRUE(dm_.Estacoes.eof());
    // With no current row, fieldValue gives nullopt instead of throwing.
    EXPECT_EQ(dm_.Estacoes.fieldValue("ESTACAO"), std::nullopt);
}

TEST_F(DataModuleOnServer, ServerErrorsCarryTheServersTextAndLeaveTheDatasetClosed) {
    dm_.SQLDS_Usuarios.setCommandText("select USUARIO from NO_SUCH_TABLE");
    try {
        dm_.Usuarios.open();
        FAIL() << "expected a database error";
    } catch (const data::DatabaseError& error) {
        // The server's own message names the missing table, and the error passes it on.
        EXPECT_NE(std::string(error.what()).find("NO_SUCH_TABLE"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(dm_.Usuarios.active());

    // A query without a declared field cannot fill the dataset.
    dm_.SQLDS_Usuarios.setCommandText("select USUARIO from USUARIOS");
    // The server accepts this query, yet opening fails with DataSetError and not DatabaseError.
    EXPECT_THROW(dm_.Usuarios.open(), data::DataSetError);
    EXPECT_FALSE(dm_.Usuarios.active());
}

TEST_F(DataModuleOnServer, DirectStatementsAreCommittedAndFailuresRolledBack) {
    rows_.addStation("T13", std::string("ITGDIRECT"), std::string("C:\\D.BD"), "N");
    // executeDirect commits, so the admin connection, which uses a transaction of its own, sees
    // the new value.
    dm_.SQLConnection1.executeDirect("update ESTACOES set EMUSO = ? where ESTACAO = ?",
                                     {std::string("S"), std::string("T13")});
    EXPECT_EQ(rows_.stationColumn("T13", "EMUSO"), data::SqlValue("S"));

    // The key is 3 characters: the second row fails, and the first one is not kept either.
    EXPECT_THROW(dm_.SQLConnection1.executeDirect(
                     "execute block as begin update ESTACOES set EMUSO = 'X' where ESTACAO = 'T13'; "
                     "insert into ESTACOES (ESTACAO) values ('TOOLONG'); end"),
                 data::DatabaseError);
    // The update inside the block ran first and was rolled back with the failed insert, so the
    // committed S remains.
    EXPECT_EQ(rows_.stationColumn("T13", "EMUSO"), data::SqlValue("S"));
}

}  // namespace
}  // namespace integration
