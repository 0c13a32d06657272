/*
 * Runs cleanUpSchemaFiles against real files under a fresh temporary folder, with ORVALIMA_DRIVE_C
 * pointing drive C at its "c" folder and a program folder beside it for the industrial shell's
 * list. Each table-driven test loops over its cases inside one fixture, so every case first
 * removes what an earlier case may have left. The cases check that the list ends as an empty
 * regular file and the script is gone, and that the other shell's list is never made. A list that
 * cannot be written must throw InputOutputError naming the path and the strerror text, and must
 * leave the script untouched.
 */
#include "care/schema_cleanup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "data/dm.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace care {
namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::writeFile;

// Drive C in a temporary folder ("c:\orvalima" made unless a case removes it) and a program
// folder beside it.
class SchemaCleanupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orv_cleanup_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place with a unique suffix and creates the folder; when
        // it returns null, the ASSERT ends SetUp and so the test.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "c" / "orvalima");
        fs::create_directories(root_ / "programa");
        // Drive C is mapped onto root_/c through this variable for as long as driveC_ holds it.
        driveC_.emplace("ORVALIMA_DRIVE_C", (root_ / "c").string());
    }
    void TearDown() override {
        // The variable is restored before the tree is removed; the error_code overload keeps a
        // failed removal from throwing in TearDown.
        driveC_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path orvalima() const { return root_ / "c" / "orvalima"; }
    // Ends with a slash because kFailureListName is appended to it directly to form the industrial
    // list's path.
    std::string programFolder() const { return (root_ / "programa").string() + "/"; }

    fs::path root_;
    std::optional<ScopedEnv> driveC_;
};

TEST_F(SchemaCleanupTest, EmptiesTheFailureListAndDeletesTheScript) {
    struct Case {
        const char* name;
        std::optional<std::string> listBefore;  // no value: no list yet
        const char* scriptName;                 // the script as it lies on disk; null: none
        bool industrial;                        // list in the program's folder
    };
    const std::vector<Case> cases = {
        {"public health, both files", std::string("create table X\r\n"), "SQLTAB.txt", false},
        {"public health, no list yet, no script", std::nullopt, nullptr, false},
        {"public health, empty list, script in other letter case", std::string(), "sqltab.TXT", false},
        {"industrial, both files", std::string("alter table Y\r\n"), "SQLTAB.txt", true},
        {"industrial, no list yet", std::nullopt, "SQLTAB.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path list =
            c.industrial ? fs::path(programFolder()) / "Erros_SQL.txt" : orvalima() / "Erros_SQL.txt";
        const fs::path otherList =
            c.industrial ? orvalima() / "Erros_SQL.txt" : fs::path(programFolder()) / "Erros_SQL.txt";
        // The cases share one fixture, so the list is removed first; a "no list yet" case then
        // really starts without one.
        fs::remove(list);
        if (c.listBefore) writeFile(list, *c.listBefore);
        if (c.scriptName != nullptr) writeFile(orvalima() / c.scriptName, "create table Z (A integer);\r\n");

        data::TDM dm;
        // The public-health path is a Windows path under c:\orvalima, resolved through the drive C
        // mapping; the industrial one is the native program folder plus the bare name.
        cleanUpSchemaFiles(c.industrial ? programFolder() + kFailureListName : kPublicHealthFailureList, &dm);

        ASSERT_TRUE(fs::is_regular_file(list));
        EXPECT_EQ(fs::file_size(list), 0u);
        EXPECT_FALSE(fs::exists(otherList));  // each shell has its own list
        if (c.scriptName != nullptr) {
            // The third case names the script "sqltab.TXT", so the deletion must match the name
            // without regard to letter case.
            EXPECT_FALSE(fs::exists(orvalima() / c.scriptName));
        }
        // Only SQLConnection2 of the three closed connections is checked.
        EXPECT_FALSE(dm.SQLConnection2.connected());
        fs::remove(list);
    }
}

TEST_F(SchemaCleanupTest, WorksWithoutADataModule) {
    writeFile(orvalima() / "Erros_SQL.txt", "x");
    writeFile(orvalima() / "SQLTAB.txt", "y");
    cleanUpSchemaFiles(kPublicHealthFailureList, nullptr);
    EXPECT_EQ(fs::file_size(orvalima() / "Erros_SQL.txt"), 0u);
    EXPECT_FALSE(fs::exists(orvalima() / "SQLTAB.txt"));
}

TEST_F(SchemaCleanupTest, AScriptThatCannotBeDeletedIsNoError) {
    // A folder under the script's name makes the deletion fail, which must neither throw nor stop
    // the list from being emptied.
    fs::create_directories(orvalima() / "SQLTAB.txt");  // a folder under the script's name
    EXPECT_NO_THROW(cleanUpSchemaFiles(kPublicHealthFailureList, nullptr));
    EXPECT_TRUE(fs::is_directory(orvalima() / "SQLTAB.txt"));
    EXPECT_EQ(fs::file_size(orvalima() / "Erros_SQL.txt"), 0u);
}

// When the list cannot be written, the error names the file and the reason, and the script stays.
TEST_F(SchemaCleanupTest, AListThatCannotBeWrittenIsAnInputOutputError) {
    struct Case {
        const char* name;
        bool industrial;
        bool removeOrvalima;
        // The errno value whose strerror text the message must end with.
        int error;
    };
    const std::vector<Case> cases = {
        {"public health without c:\\orvalima", false, true, ENOENT},
        {"public health, a folder under the list's name", false, false, EISDIR},
        {"industrial, a folder under the list's name", true, false, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all rather than remove, because an earlier case may have left a folder under the
        // list's name.
        fs::remove_all(orvalima());
        fs::remove_all(fs::path(programFolder()) / "Erros_SQL.txt");
        if (!c.removeOrvalima) {
            fs::create_directories(orvalima());
            writeFile(orvalima() / "SQLTAB.txt", "create table Z (A integer);\r\n");
            // A folder under the list's name makes creating it fail with EISDIR; in the case that
            // removes c:\orvalima instead, the missing parent gives ENOENT.
            fs::create_directories(c.industrial ? fs::path(programFolder()) / "Erros_SQL.txt"
                                                : orvalima() / "Erros_SQL.txt");
        }
        const std::string list = c.industrial ? programFolder() + kFailureListName : kPublicHealthFailureList;
        try {
            cleanUpSchemaFiles(list, nullptr);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "no error";
        } catch (const InputOutputError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Erro de entrada/saída ao gravar " + list + ": " + std::strerror(c.error));
        }
        if (!c.removeOrvalima) {
            // Step 1 threw, so step 3 never ran and the script keeps its bytes.
            EXPECT_EQ(readFile(orvalima() / "SQLTAB.txt"), "create table Z (A integer);\r\n");
        } else {
            // The empty list is not created together with its missing parent folder.
            EXPECT_FALSE(fs::exists(orvalima()));  // nothing created on the way
        }
    }
}

}  // namespace
}  // namespace care
