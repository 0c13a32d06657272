/*
 * Tests ArchiveFile through libzip as the program uses it: each write opens the archive from an
 * ArchiveFile source with ZIP_CREATE, adds or replaces entries, closes it, and the test then
 * checks the folder and reads the entries back with a plain zip_open. The suite runs twice, once
 * per Temporary value. A callback source that fails every read makes zip_close fail, so that the
 * tests can check what a failed write leaves.
 */
#include "care/archive_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/test_files.h"

namespace care {
namespace {

namespace fs = std::filesystem;

using testing_support::namesIn;
using testing_support::readFile;

// The content of one entry, read back with libzip from the archive on disk.
std::string entryContent(const std::string& archive, const std::string& name) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // The marker texts tell a missing archive apart from a missing entry when a comparison fails.
    if (zip == nullptr) return "<no archive>";
    std::string content;
    if (zip_file_t* file = zip_fopen(zip, name.c_str(), 0)) {
        char buffer[4096];
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) {
            content.append(buffer, static_cast<std::size_t>(n));
        }
        zip_fclose(file);
    } else {
        content = "<no entry>";
    }
    // Opened read-only, so the handle is discarded with nothing to write.
    zip_discard(zip);
    return content;
}

// An entry source whose data cannot be read, as a source file on a failing disk.
zip_int64_t failingSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* error = static_cast<zip_error_t*>(state);
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // Claims only reading commands and no seek, so libzip can only stream it.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // The stat leaves every field unset, so nothing about the data is known before it is
            // read.
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_READ:
            zip_error_set(error, ZIP_ER_READ, EIO);
            return -1;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(error, data, length);
        default:
            // OPEN, CLOSE and FREE succeed without doing anything.
            return 0;
    }
}

struct Change {
    const char* name;
    const char* content;  // nullptr: data that cannot be read
};

class ArchiveFileTest : public ::testing::TestWithParam<ArchiveFile::Temporary> {
  protected:
    void SetUp() override {
        // mkdtemp replaces the Xs with a unique name and creates the folder.
        char pattern[] = "/tmp/orv-archive-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/ORVALIMA_01.02.2025_10.00.zip";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Opens (or creates) the archive through ArchiveFile, makes the changes and closes it.
    // Returns the error text, empty when the archive was written.
    std::string write(std::initializer_list<Change> changes, const std::string& path) {
        ArchiveFile file(path, GetParam());
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = file.makeSource(&error);
        // ZIP_CREATE lets a missing archive start empty.
        zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_CREATE, &error) : nullptr;
        if (zip == nullptr) {
            // When opening fails the source still belongs to the caller, so it is freed here.
            if (source != nullptr) zip_source_free(source);
            std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            return text;
        }
        zip_error_t readError;
        zip_error_init(&readError);
        for (const Change& change : changes) {
            zip_source_t* data = change.content != nullptr
                                     ? zip_source_buffer(zip, change.content, std::strlen(change.content), 0)
                                     : zip_source_function(zip, failingSource, &readError);
            // ZIP_FL_OVERWRITE replaces an entry of the same name; the sources are only read at
            // zip_close.
            EXPECT_GE(zip_file_add(zip, change.name, data, ZIP_FL_OVERWRITE), 0);
        }
        std::string text;
        // A failed close leaves the handle open, so its error text is taken before it is
        // discarded.
        if (zip_close(zip) != 0) {
            text = zip_error_strerror(zip_get_error(zip));
            zip_discard(zip);
        }
        zip_error_fini(&readError);
        zip_error_fini(&error);
        return text;
    }
    std::string write(std::initializer_list<Change> changes) { return write(changes, path_); }

    std::string archiveName() const { return fs::path(path_).filename().string(); }

    std::string folder_;
    std::string path_;
};

TEST_P(ArchiveFileTest, CreatesThenReplacesAnEntryKeepingTheOthers) {
    ASSERT_EQ(write({{"LEIAME.TXT", "one"}, {"ORVALIMA.BD", "old data"}}), "");
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{archiveName()});
    EXPECT_EQ(entryContent(path_, "ORVALIMA.BD"), "old data");
    // A mode other than the 0644 of creation shows whether the second write copies it.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);

    ASSERT_EQ(write({{"ORVALIMA.BD", "new data"}}), "");
    EXPECT_EQ(entryContent(path_, "LEIAME.TXT"), "one");
    EXPECT_EQ(entryContent(path_, "ORVALIMA.BD"), "new data");
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{archiveName()});
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the new archive keeps the old one's access rights";
}

TEST_P(ArchiveFileTest, FailedWriteLeavesThePreviousArchiveAndNoTemporaryFile) {
    ASSERT_EQ(write({{"ORVALIMA.BD", "previous"}}), "");
    const std::string previous = readFile(path_);

    // The text is libzip's read error followed by the system's text for EIO.
    EXPECT_EQ(write({{"ORVALIMA.BD", nullptr}}), "Read error: Input/output error");
    EXPECT_EQ(readFile(path_), previous);
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{archiveName()});
}

TEST_P(ArchiveFileTest, FailedFirstWriteLeavesNothing) {
    EXPECT_EQ(write({{"ORVALIMA.BD", nullptr}}), "Read error: Input/output error");
    // No temporary file, named or unnamed, is left in the folder.
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_P(ArchiveFileTest, MissingFolderIsTheSystemsError) {
    // A missing archive first opens as empty; the failure comes at close, when the new file cannot
    // be made in a missing folder.
    EXPECT_EQ(write({{"ORVALIMA.BD", "data"}}, folder_ + "/missing/archive.zip"),
              "Failure to create temporary file: No such file or directory");
    EXPECT_TRUE(fs::is_empty(folder_));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ArchiveFileTest,
                         ::testing::Values(ArchiveFile::Temporary::UnnamedWherePossible,
                                           ArchiveFile::Temporary::Named),
                         [](const ::testing::TestParamInfo<ArchiveFile::Temporary>& info) {
                             // Names each variant after its Temporary value.
                             return info.param == ArchiveFile::Temporary::Named ? "Named" : "Unnamed";
                         });

}  // namespace
}  // namespace care
