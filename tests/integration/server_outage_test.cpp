// A connection of the data module while the Firebird server is stopped and started again through
// the project's server script: an operation while the server is away fails at once with the client
// library's text, an operation once it is back works on a new attachment, and a statement that the
// stop cuts off fails and leaves the connection to attach anew.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "data/database_error.h"
#include "data/sql_connection.h"
#include "firebird_fixture.h"
#include "scratch_database.h"
#include "server_control.h"

namespace integration {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An error that the program reports must come well within the connect time-out: the server is
// not there at all, so nothing is left to wait for.
constexpr auto kReportBound = std::chrono::seconds(data::kConnectTimeoutSeconds);

std::string attachmentId(data::SQLConnection& connection) {
    return connection.fetchAll("select current_connection from rdb$database").rows.at(0).at(0).value_or("");
}

class ServerOutageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string down = rows_.connect();
        ASSERT_TRUE(down.empty()) << down;
    }

    DatabaseTestLock lock_;
    TestRows rows_;
    data::SQLConnection connection_{"QORDADOS", data::standardConnectionParams(kMainDatabase)};
};

TEST_F(ServerOutageTest, AnOpenConnectionAttachesAnewOnceTheServerIsBack) {
    rows_.addUser("ITGOUTAGE");
    const std::string before = attachmentId(connection_);
    {
        ServerOutage outage(lock_);
        ASSERT_TRUE(outage.end());
    }
    EXPECT_TRUE(connection_.connected());  // nothing has noticed the restart yet

    const auto users =
        connection_.fetchAll("select CODIGO from USUARIOS where USUARIO = ?", {std::string("ITGOUTAGE")});
    ASSERT_EQ(users.rows.size(), 1u);
    EXPECT_EQ(users.rows[0][0], data::SqlValue("T"));
    const std::string after = attachmentId(connection_);
    EXPECT_NE(after, before);
    // Statements that change rows reattach the same way.
    {
        ServerOutage outage(lock_);
        ASSERT_TRUE(outage.end());
    }
    connection_.executeDirect("update USUARIOS set CODIGO = 'U' where USUARIO = ?",
                              {std::string("ITGOUTAGE")});
    EXPECT_EQ(
        rows_.admin().fetchAll("select CODIGO from USUARIOS where USUARIO = 'ITGOUTAGE'").rows.at(0).at(0),
        data::SqlValue("U"));
    EXPECT_NE(attachmentId(connection_), after);
}

TEST_F(ServerOutageTest, WhileTheServerIsAwayOperationsFailAtOnceWithTheClientsText) {
    attachmentId(connection_);
    ServerOutage outage(lock_);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the open connection, then a closed one
        const auto start = Clock::now();
        try {
            connection_.fetchAll("select 1 from rdb$database");
            ADD_FAILURE() << "a query succeeded while the server was stopped";
        } catch (const data::DatabaseError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("network request to host \"127.0.0.1\""), std::string::npos) << text;
        }
        EXPECT_LT(Clock::now() - start, kReportBound);
        EXPECT_FALSE(connection_.connected());
    }
    ASSERT_TRUE(outage.end());
    EXPECT_EQ(connection_.fetchAll("select 1 from rdb$database").rows.size(), 1u);
    EXPECT_TRUE(connection_.connected());
}

// A statement waiting for another user's lock when the server stops is cut off: it fails with the
// client's text, its work is not kept, and the next statement runs on a new attachment.
TEST_F(ServerOutageTest, AStatementCutOffByTheStopFailsAndTheNextOneAttachesAnew) {
    std::optional<ScratchDatabase> scratch(std::in_place);
    ASSERT_TRUE(scratch->error().empty()) << scratch->error();
    scratch->connection().executeDirect(
        "create table COMPRAS (NUMERO integer, CODIGOFORNECEDOR varchar(20))");
    scratch->connection().executeDirect("insert into COMPRAS values (1, '7')");
    scratch->connection().close();
    connection_.setParam("Database", scratch->name());

    std::optional<RowLock> otherUser(std::in_place, scratch->name(), "update COMPRAS set NUMERO = NUMERO");
    auto statement = std::async(std::launch::async, [&]() -> std::string {
        try {
            connection_.executeDirect("update COMPRAS set CODIGOFORNECEDOR = '0007'");
            return "the statement succeeded";
        } catch (const data::DatabaseError& error) {
            return error.what();
        }
    });
    // Long enough for the statement to reach the server and wait there for the lock.
    ASSERT_EQ(statement.wait_for(1500ms), std::future_status::timeout);
    {
        ServerOutage outage(lock_);
        ASSERT_EQ(statement.wait_for(kReportBound), std::future_status::ready);
        const std::string text = statement.get();
        EXPECT_TRUE(text.find("connection") != std::string::npos ||
                    text.find("shutdown") != std::string::npos)
            << text;
        EXPECT_FALSE(connection_.connected());
        otherUser.reset();  // its attachment is gone with the server
        ASSERT_TRUE(outage.end());
    }
    EXPECT_EQ(connection_.fetchAll("select CODIGOFORNECEDOR from COMPRAS").rows.at(0).at(0),
              data::SqlValue("7"));
    connection_.executeDirect("update COMPRAS set CODIGOFORNECEDOR = '0007'");
    EXPECT_EQ(scratch->connection().fetchAll("select CODIGOFORNECEDOR from COMPRAS").rows.at(0).at(0),
              data::SqlValue("0007"));
    connection_.close();
    scratch->connection().close();
    scratch.reset();
}

}  // namespace
}  // namespace integration
