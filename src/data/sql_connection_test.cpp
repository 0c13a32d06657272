#include "data/sql_connection.h"

#include <gtest/gtest.h>

#include <string>

#include "data/database_error.h"

namespace data {
namespace {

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

TEST(SQLConnectionParams, NamesAreMatchedWithoutRegardToLetterCase) {
    SQLConnection connection("QORDADOS", standardConnectionParams("old"));
    EXPECT_EQ(connection.param("DATABASE"), "old");
    EXPECT_EQ(connection.param("user_name"), "sysdba");
    EXPECT_EQ(connection.param("interbase transisolation"), "ReadCommited");
    EXPECT_EQ(connection.param("NoSuchParameter"), "");

    const std::size_t count = connection.params().size();
    connection.setParam("dataBASE", "new");  // replaces the entry, keeps its place and spelling
    EXPECT_EQ(connection.params().size(), count);
    EXPECT_EQ(connection.params()[1].name, "Database");
    EXPECT_EQ(connection.param("Database"), "new");

    connection.setParam("Extra", "1");  // a name not in the list is appended
    EXPECT_EQ(connection.params().size(), count + 1);
    EXPECT_EQ(connection.param("EXTRA"), "1");
}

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
    EXPECT_NO_THROW(connection.close());
}

}  // namespace
}  // namespace data
