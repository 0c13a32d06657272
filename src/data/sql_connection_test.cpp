/*
 * Tests SQLConnection without a database: the standard parameter list, case-insensitive reading
 * and writing of parameters, and how open() fails. One test points at a port where no server
 * answers, another at a local test server that accepts and stays silent, checking that open()
 * throws DatabaseError with the client library's text and leaves the connection closed.
 */
#include "data/sql_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "data/database_error.h"
#include "data/dm.h"
#include "support/silent_server.h"

namespace data {
namespace {

// Checks every name and value in list order, and that constructing a connection does not attach.
TEST(StandardConnectionParams, CarryTheFixedListWithTheGivenDatabase) {
    SQLConnection connection("QORDADOS", standardConnectionParams("host:C:\\x.bd"));
    struct Expected {
        const char* name;
        const char* value;
    };
    const Expected expected[] = {
        {"DriverName", "Interbase"},
        {"Database", "host:C:\\x.bd"},
        {"RoleName", "RoleName"},
        {"User_Name", "sysdba"},
        {"Password", "quartzfen"},
        {"ServerCharSet", ""},
        {"SQLDialect", "3"},
        {"BlobSize", "-1"},
        {"CommitRetain", "False"},
        {"WaitOnLocks", "True"},
        {"ErrorResourceFile", ""},
        {"LocaleCode", "0000"},
        {"Interbase TransIsolation", "ReadCommited"},
        {"Trim Char", "False"},
    };
    ASSERT_EQ(connection.params().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(connection.params()[i].name, expected[i].name);
        EXPECT_EQ(connection.params()[i].value, expected[i].value);
    }
    EXPECT_FALSE(connection.connected());
}

// Lookups in any letter case find the same entry; an absent name gives the empty text.
TEST(SQLConnectionParams, NamesAreMatchedWithoutRegardToLetterCase) {
    SQLConnection connection("QORDADOS", standardConnectionParams("old"));
    EXPECT_EQ(connection.param("DATABASE"), "old");
    EXPECT_EQ(connection.param("user_name"), "sysdba");
    EXPECT_EQ(connection.param("interbase transisolation"), "ReadCommited");
    EXPECT_EQ(connection.param("NoSuchParameter"), "");

    const std::size_t count = connection.params().size();
    connection.setParam("dataBASE", "new");  // replaces the entry, keeps its place and spelling
    EXPECT_EQ(connection.params().size(), count);
    // The entry keeps its second place and its own spelling, although setParam() was given
    // another.
    EXPECT_EQ(connection.params()[1].name, "Database");
    EXPECT_EQ(connection.param("Database"), "new");

    connection.setParam("Extra", "1");  // a name not in the list is appended
    EXPECT_EQ(connection.params().size(), count + 1);
    EXPECT_EQ(connection.param("EXTRA"), "1");
}

// No server listens there, so open() fails at once; the text must name the host it tried.
TEST(SQLConnection, AServerThatIsNotThereRaisesTheClientLibrarysText) {
    SQLConnection connection("QORDADOS",
                             standardConnectionParams("127.0.0.1/1:C:\\orvalima\\dados\\orvalima.bd"));
    try {
        connection.open();
        FAIL() << "expected a database error";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(connection.connected());
    // close() on a connection that never attached is a no-op.
    EXPECT_NO_THROW(connection.close());
}

TEST(SQLConnection, AServerThatAcceptsAndNeverAnswersIsGivenUpAfterTheConnectTimeout) {
    testing_support::SilentServer server;
    ASSERT_NE(server.port(), 0);
    SQLConnection connection("QORDADOS", standardConnectionParams(server.host() + kMainDatabasePath));
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    try {
        connection.open();
        FAIL() << "expected a database error";
    } catch (const DatabaseError& error) {
        text = error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // Exactly one connection reached the test server, so the time-out ended a single attempt
    // rather than a series of retries.
    EXPECT_EQ(server.accepted(), 1);
    // The client library's own text.
    EXPECT_NE(text.find("connection rejected"), std::string::npos) << text;
    // The time-out ended the wait (the library's default would be minutes); the upper bound is generous.
    EXPECT_GE(waited, std::chrono::seconds(kConnectTimeoutSeconds) - std::chrono::milliseconds(500));
    EXPECT_LE(waited, std::chrono::seconds(kConnectTimeoutSeconds + 20));
    EXPECT_FALSE(connection.connected());
}

}  // namespace
}  // namespace data
