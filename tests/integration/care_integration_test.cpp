// Database care against the real Firebird server: the supplier-code adjustment on the shared main
// database (its rows put back afterwards) and on databases of the test's own (an empty table, a
// missing table, a row locked by another user), and the clean-up closing the interface connections.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "care/database_adjustments.h"
#include "care/fake_care_view.h"
#include "care/schema_cleanup.h"
#include "data/database_error.h"
#include "data/dm.h"
#include "firebird_fixture.h"
#include "scratch_database.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using data::SqlValue;

const std::string kCompras = "Formatando CODIGO DO FORNECEDOR na tabela de COMPRAS";
const std::string kNfiscal = "Formatando CODIGO DO FORNECEDOR na tabela de NFISCAL";
const std::string kForneced = "Formatando CODIGO DO FORNECEDOR na tabela de FORNECEDORES";
const std::string kDone =
    "Procedimento conclu\xED"
    "do.";

// A stored supplier code and what the adjustment makes of it.
struct CodeCase {
    SqlValue before;
    SqlValue after;
};

const std::vector<CodeCase> kCodeCases = {
    {"1", "0001"},
    {"12", "0012"},
    {"123", "0123"},
    {"1234", "1234"},
    {"12345", "2345"},
    {"", "0000"},
    {std::nullopt, std::nullopt},
    {"7", "0007"},
    {"0042", "0042"},
    {"ABC12345678", "5678"},
};

// Test rows get numbers (and supplier names) of their own, far from any real ones.
constexpr int kFirstNumber = 970001;

std::string supplierName(std::size_t index) {
    return "ORV TESTE AJUSTE " + std::to_string(index);
}

// Inserts the code cases into the three tables.
void insertCodeCases(data::SQLConnection& connection) {
    for (std::size_t i = 0; i < kCodeCases.size(); ++i) {
        const std::string number = std::to_string(kFirstNumber + static_cast<int>(i));
        connection.executeDirect("insert into COMPRAS (NUMERO, CODIGOFORNECEDOR) values (?, ?)",
                                 {number, kCodeCases[i].before});
        connection.executeDirect("insert into NFISCAL (NUMERO, CODIGOFORNECEDOR) values (?, ?)",
                                 {number, kCodeCases[i].before});
        connection.executeDirect("insert into FORNECED (CODIGO, NOME) values (?, ?)",
                                 {kCodeCases[i].before, supplierName(i)});
    }
}

// The code stored for test row `index` in a table (COMPRAS, NFISCAL or FORNECED).
SqlValue storedCode(data::SQLConnection& connection, const std::string& table, std::size_t index) {
    const data::QueryResult result =
        table == "FORNECED"
            ? connection.fetchAll("select CODIGO from FORNECED where NOME = ?", {supplierName(index)})
            : connection.fetchAll("select CODIGOFORNECEDOR from " + table + " where NUMERO = ?",
                                  {std::to_string(kFirstNumber + static_cast<int>(index))});
    EXPECT_EQ(result.rows.size(), 1u) << table << " row " << index;
    return result.rows.empty() ? SqlValue("<no row>") : result.rows.front().front();
}

std::string show(const SqlValue& value) {
    return value ? "'" + *value + "'" : "null";
}

void expectCodes(data::SQLConnection& connection, const std::string& table, bool adjusted) {
    for (std::size_t i = 0; i < kCodeCases.size(); ++i) {
        const SqlValue& expected = adjusted ? kCodeCases[i].after : kCodeCases[i].before;
        EXPECT_EQ(storedCode(connection, table, i), expected)
            << table << ": " << show(kCodeCases[i].before) << " should be " << show(expected);
    }
}

// What the panel and the messages show for a run that completes.
std::vector<std::string> completeRunCalls() {
    std::vector<std::string> calls;
    for (const std::string& caption : {kCompras, kNfiscal, kForneced}) {
        calls.push_back("showProgressPanel:" + caption);
        calls.push_back("runBlocking");
        calls.push_back("hideProgressPanel");
        calls.push_back("processMessages");
    }
    calls.push_back("showMessage");
    return calls;
}

// The connection as the data module makes it, for a given "Database".
std::unique_ptr<data::SQLConnection> connectionLikeTheDataModules(const std::string& database) {
    return std::make_unique<data::SQLConnection>("QORDADOS", data::standardConnectionParams(database));
}

class AdjustmentsOnTheServer : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string down = rows_.connect();
        ASSERT_TRUE(down.empty()) << down;
    }

    integration::DatabaseTestLock lock_;
    integration::TestRows rows_;
};

TEST_F(AdjustmentsOnTheServer, SupplierCodesOfAllThreeTablesBecomeFourCharacters) {
    data::SQLConnection& admin = rows_.admin();
    // Every row of the three tables is rewritten: all of them are put back when the test ends.
    integration::SavedTable compras(admin, "COMPRAS");
    integration::SavedTable nfiscal(admin, "NFISCAL");
    integration::SavedTable forneced(admin, "FORNECED");
    insertCodeCases(admin);

    auto connection = connectionLikeTheDataModules(integration::kMainDatabase);
    care::FakeCareView view;
    care::adjustSupplierCodes(view, *connection);
    EXPECT_EQ(view.calls, completeRunCalls());
    EXPECT_EQ(view.messages, std::vector<std::string>{kDone});
    EXPECT_FALSE(view.panelVisible);
    for (const char* table : {"COMPRAS", "NFISCAL", "FORNECED"}) expectCodes(admin, table, true);

    // A second run changes nothing more and completes again.
    care::FakeCareView again;
    care::adjustSupplierCodes(again, *connection);
    EXPECT_EQ(again.messages, std::vector<std::string>{kDone});
    for (const char* table : {"COMPRAS", "NFISCAL", "FORNECED"}) expectCodes(admin, table, true);
}

class AdjustmentsOnAScratchDatabase : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch_.error().empty()) << scratch_.error(); }

    void createTables(const std::vector<std::string>& tables) {
        for (const std::string& table : tables) {
            scratch_.connection().executeDirect(
                table == "FORNECED"
                    ? "create table FORNECED (CODIGO varchar(20), NOME varchar(60))"
                    : "create table " + table + " (NUMERO integer, CODIGOFORNECEDOR varchar(20))");
        }
    }
    void insert(const std::string& table, const std::string& number, const SqlValue& code) {
        if (table == "FORNECED") {
            scratch_.connection().executeDirect(
                "insert into FORNECED (CODIGO, NOME) values (?, ?)",
                {code, supplierName(static_cast<std::size_t>(std::stoi(number)))});
        } else {
            scratch_.connection().executeDirect(
                "insert into " + table + " (NUMERO, CODIGOFORNECEDOR) values (?, ?)",
                {std::to_string(kFirstNumber + std::stoi(number)), code});
        }
    }

    integration::ScratchDatabase scratch_;  // dropped last: every connection below closes first
};

TEST_F(AdjustmentsOnAScratchDatabase, AnEmptyTableLetsTheNextStepRun) {
    createTables({"COMPRAS", "NFISCAL", "FORNECED"});
    insert("COMPRAS", "0", "12");
    insert("FORNECED", "0", "5");  // NFISCAL stays empty

    auto connection = connectionLikeTheDataModules(scratch_.name());
    care::FakeCareView view;
    care::adjustSupplierCodes(view, *connection);
    EXPECT_EQ(view.calls, completeRunCalls());
    EXPECT_EQ(view.messages, std::vector<std::string>{kDone});
    EXPECT_EQ(storedCode(scratch_.connection(), "COMPRAS", 0), SqlValue("0012"));
    EXPECT_EQ(storedCode(scratch_.connection(), "FORNECED", 0), SqlValue("0005"));
    EXPECT_TRUE(scratch_.connection().fetchAll("select * from NFISCAL").rows.empty());
}

// A missing table fails its step with the server's text: the earlier step stays in effect, the
// later one does not run, the panel keeps the failed step's caption and nothing says "done".
TEST_F(AdjustmentsOnAScratchDatabase, AMissingTableStopsTheLaterSteps) {
    createTables({"COMPRAS", "FORNECED"});
    insert("COMPRAS", "0", "1");
    insert("FORNECED", "0", "9");

    auto connection = connectionLikeTheDataModules(scratch_.name());
    care::FakeCareView view;
    try {
        care::adjustSupplierCodes(view, *connection);
        FAIL() << "the missing table was not reported";
    } catch (const data::DatabaseError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Table unknown"), std::string::npos) << text;
        EXPECT_NE(text.find("NFISCAL"), std::string::npos) << text;
    }
    const std::vector<std::string> expected = {
        "showProgressPanel:" + kCompras, "runBlocking", "hideProgressPanel", "processMessages",
        "showProgressPanel:" + kNfiscal, "runBlocking"};
    EXPECT_EQ(view.calls, expected);
    EXPECT_TRUE(view.panelVisible);
    EXPECT_EQ(view.panelCaption, kNfiscal);
    EXPECT_TRUE(view.messages.empty());
    // Read through another connection: the first step was committed, the third never ran.
    EXPECT_EQ(storedCode(scratch_.connection(), "COMPRAS", 0), SqlValue("0001"));
    EXPECT_EQ(storedCode(scratch_.connection(), "FORNECED", 0), SqlValue("9"));
}

// Runs the work on a thread of its own, as the window does, and asks it to stop (the program is
// asked to end) once it has run for a while.
class StoppingCareView : public care::FakeCareView {
  public:
    std::function<void()> onLateStop;  // called when the work did not stop in time

    bool runBlocking(care::ProgressStyle, const care::BlockingWork& work) override {
        calls.push_back("runBlocking");
        std::stop_source source;
        class Ignore : public care::WorkProgress {
            void report(std::uint64_t, std::uint64_t) override {}
        } progress;
        std::exception_ptr error;
        auto finished = std::async(std::launch::async, [&] {
            try {
                work(source.get_token(), progress);
            } catch (...) {
                error = std::current_exception();
            }
        });
        // Long enough for the statement to reach the server and wait there for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        source.request_stop();
        if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            stoppedLate = true;
            if (onLateStop) onLateStop();
        }
        finished.wait();
        if (error) std::rethrow_exception(error);
        return !source.stop_requested();
    }

    bool stoppedLate = false;
};

TEST_F(AdjustmentsOnAScratchDatabase, AnEndOfTheProgramAbandonsAStatementWaitingForALock) {
    createTables({"COMPRAS", "NFISCAL", "FORNECED"});
    insert("COMPRAS", "0", "3");
    insert("NFISCAL", "0", "4");

    auto connection = connectionLikeTheDataModules(scratch_.name());
    {
        // Another user holds the purchase row: the update waits for it (the connection waits on locks).
        integration::RowLock otherUser(scratch_.name(), "update COMPRAS set NUMERO = NUMERO");
        StoppingCareView view;
        view.onLateStop = [&] { otherUser.release(); };
        EXPECT_NO_THROW(care::adjustSupplierCodes(view, *connection));
        EXPECT_FALSE(view.stoppedLate) << "the waiting statement was not abandoned";
        const std::vector<std::string> expected = {"showProgressPanel:" + kCompras, "runBlocking"};
        EXPECT_EQ(view.calls, expected);
        EXPECT_TRUE(view.messages.empty());
    }
    // The abandoned update was rolled back and the later steps never ran.
    EXPECT_EQ(storedCode(scratch_.connection(), "COMPRAS", 0), SqlValue("3"));
    EXPECT_EQ(storedCode(scratch_.connection(), "NFISCAL", 0), SqlValue("4"));

    // The connection serves the next run normally.
    care::FakeCareView next;
    care::adjustSupplierCodes(next, *connection);
    EXPECT_EQ(next.messages, std::vector<std::string>{kDone});
    EXPECT_EQ(storedCode(scratch_.connection(), "COMPRAS", 0), SqlValue("0003"));
    EXPECT_EQ(storedCode(scratch_.connection(), "NFISCAL", 0), SqlValue("0004"));
}

// The clean-up closes the three interface connections after emptying the list, and leaves them as
// they are when the list cannot be written.
TEST(SchemaCleanupOnTheServer, ClosesTheInterfaceConnectionsOnlyAfterTheListIsEmptied) {
    std::string pattern = (fs::temp_directory_path() / "orv_cleanup_db_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "orvalima");
    const testing_support::ScopedEnv driveC("ORVALIMA_DRIVE_C", root.string());

    for (const bool listWritable : {true, false}) {
        SCOPED_TRACE(listWritable ? "list written" : "list not writable");
        fs::remove_all(root / "orvalima" / "Erros_SQL.txt");
        if (!listWritable) fs::create_directories(root / "orvalima" / "Erros_SQL.txt");
        std::ofstream(root / "orvalima" / "SQLTAB.txt") << "create table X (A integer);";

        data::TDM dm;
        for (data::SQLConnection* connection : {&dm.SQLConnection2, &dm.SQLConnection3, &dm.SQLConnection4}) {
            connection->setParam("Database", integration::kMainDatabase);
            ASSERT_NO_THROW(connection->open());
        }
        if (listWritable) {
            care::cleanUpSchemaFiles(care::kPublicHealthFailureList, &dm);
        } else {
            EXPECT_THROW(care::cleanUpSchemaFiles(care::kPublicHealthFailureList, &dm),
                         care::InputOutputError);
        }
        EXPECT_EQ(dm.SQLConnection2.connected(), !listWritable);
        EXPECT_EQ(dm.SQLConnection3.connected(), !listWritable);
        EXPECT_EQ(dm.SQLConnection4.connected(), !listWritable);
        EXPECT_EQ(fs::exists(root / "orvalima" / "SQLTAB.txt"), !listWritable);
    }

    fs::remove_all(root);
}

}  // namespace

namespace {

// A cancel that reaches the connection while no statement runs (the program is asked to end just
// between two steps) must not make its next statement fail.
TEST(ConnectionOnTheServer, ACancelWhileIdleLeavesTheNextStatementAlone) {
    integration::ScratchDatabase scratch;
    ASSERT_TRUE(scratch.error().empty()) << scratch.error();
    auto connection = connectionLikeTheDataModules(scratch.name());
    connection->cancelRunningOperation();  // closed: nothing to do
    connection->executeDirect("create table T (A integer)");
    connection->cancelRunningOperation();  // open and idle
    EXPECT_NO_THROW(connection->executeDirect("insert into T (A) values (1)"));
    EXPECT_NO_THROW(connection->cancelRunningOperation());
    EXPECT_EQ(connection->fetchAll("select A from T").rows.size(), 1u);
}

}  // namespace

namespace {

// The adjustment runs its statements on a worker thread while the window's thread may use the same
// connection: operations, openings and closings from several threads take turns.
TEST(ConnectionOnTheServer, ThreadsTakeTurnsOnOneConnection) {
    integration::ScratchDatabase scratch;
    ASSERT_TRUE(scratch.error().empty()) << scratch.error();
    scratch.connection().executeDirect("create table T (A integer)");
    auto connection = connectionLikeTheDataModules(scratch.name());
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::string> failures(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                try {
                    for (int round = 0; round < kRounds; ++round) {
                        connection->executeDirect("insert into T (A) values (?)", {std::to_string(t)});
                        (void)connection->fetchAll("select count(*) from T");
                        if (t == 0 && round % 5 == 0) connection->close();  // the next operation opens again
                    }
                } catch (const std::exception& error) {
                    failures[static_cast<std::size_t>(t)] = error.what();
                }
            });
        }
    }
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    const auto counted = scratch.connection().fetchAll("select count(*) from T");
    EXPECT_EQ(counted.rows.front().front(), SqlValue(std::to_string(kThreads * kRounds)));
    connection->close();
}

}  // namespace
