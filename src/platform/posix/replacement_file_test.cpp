/*
 * Tests how temporaries beside a destination are told apart and how a replacement file is written,
 * committed or dropped. Each test gets a fresh folder under /tmp from SetUp, which TearDown
 * deletes. The first test plants names of every shape with chosen modification times and checks
 * both temporaryState and removeAbandonedTemporaries against the same table. The later tests run
 * each step once for each Temporary kind and check that the folder afterwards holds only the
 * expected names and contents.
 */
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::writeFile;

class ReplacementFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/orv-replacement-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A file `name` in the folder whose modification time lies `age` in the past (negative: ahead).
    void plant(const std::string& name, std::chrono::seconds age) {
        writeFile(folder_ / name, "piece");
        // The first entry is the access time, left as it is by UTIME_OMIT; the second sets the
        // modification time to now minus age, so hours(2) lands 7200 seconds back and a negative
        // age lands ahead of now.
        const timespec times[2] = {timespec{0, UTIME_OMIT}, timespec{std::time(nullptr) - age.count(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / name).c_str(), times, 0), 0);
    }

    // Builds the name shape this program gives its own temporaries: ours(1234) gives
    // ".ORVALIMA1.BD-<token>-1234-abc123.tmp".
    static std::string ours(long process, const std::string& letters = "abc123") {
        return ".ORVALIMA1.BD-" + machineToken() + "-" + std::to_string(process) + "-" + letters + ".tmp";
    }
    // A token that is not this machine's.
    static std::string otherMachine() { return machineToken() == "0badf00d" ? "feedbeef" : "0badf00d"; }

    // The number of a process that has ended.
    static long endedProcess() {
        const pid_t child = ::fork();
        // The child ends at once, and waitpid reaps it, so the returned number belongs to no
        // running process.
        if (child == 0) ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }

    fs::path folder_;
};

TEST_F(ReplacementFileTest, TellsLiveTemporariesFromAbandonedOnes) {
    using std::chrono::hours;
    using std::chrono::seconds;
    ReplacementFile writing;
    // A Named temporary shows up in the folder, so the one name found afterwards is the file still
    // being written.
    ASSERT_EQ(writing.create((folder_ / "ORVALIMA1.BD").string(), ReplacementFile::Temporary::Named), 0);
    std::set<std::string> names = namesIn(folder_);
    ASSERT_EQ(names.size(), 1u);
    const std::string beingWritten = *names.begin();

    struct Case {
        std::string name;
        seconds age;
        TemporaryState expected;
    };
    // Names from this machine are judged by whether their process still runs, whatever their age.
    // Names from another machine are judged by age alone: kAbandonedAfter less a minute is still
    // live, two hours is abandoned, and a time ahead of now is live.
    const Case cases[] = {
        {ours(endedProcess()), seconds(0), TemporaryState::Abandoned},
        {ours(::getppid()), hours(48), TemporaryState::Live},
        // This process's own name that it no longer writes (a removal that failed earlier).
        {ours(::getpid()), seconds(0), TemporaryState::Abandoned},
        {".ORVALIMA1.BD-" + otherMachine() + "-4242-q1w2e3.tmp", seconds(0), TemporaryState::Live},
        {".ORVALIMA1.BD-" + otherMachine() + "-4242-q1w2e4.tmp", seconds(kAbandonedAfter) - seconds(60),
         TemporaryState::Live},
        {".ORVALIMA1.BD-" + otherMachine() + "-4242-q1w2e5.tmp", hours(2), TemporaryState::Abandoned},
        {".ORVALIMA1.BD-" + otherMachine() + "-4242-q1w2e6.tmp", -hours(5), TemporaryState::Live},
        // Any destination's temporary of this program counts (archives are named by the minute).
        {".ORVALIMA_01.02.2026_10.30.zip-" + otherMachine() + "-7-zz9yy8.tmp", hours(3),
         TemporaryState::Abandoned},
        {".ORVALIMA2.BD-" + machineToken() + "-" + std::to_string(endedProcess()) + "-a1b2c3.tmp", seconds(0),
         TemporaryState::Abandoned},
        // Earlier versions' names, for the destination being replaced only.
        {".ORVALIMA1.BD-k3j9x0.tmp", seconds(0), TemporaryState::Live},
        {".ORVALIMA1.BD-k3j9x1.tmp", hours(2), TemporaryState::Abandoned},
        {".ORVALIMA1.BD.Ab3De9", hours(2), TemporaryState::Abandoned},
        {".ORVALIMA2.BD-k3j9x2.tmp", hours(2), TemporaryState::NotTemporary},
        // Lookalikes.
        {".ORVALIMA1.BD-k3j9x0.tmp.keep", hours(2), TemporaryState::NotTemporary},
        {".ORVALIMA1.BD-" + otherMachine() + "-42x-q1w2e3.tmp", hours(2), TemporaryState::NotTemporary},
        {".ORVALIMA1.BD-" + otherMachine() + "-42-q1w2.tmp", hours(2), TemporaryState::NotTemporary},
        {".-" + otherMachine() + "-42-q1w2e3.tmp", hours(2), TemporaryState::NotTemporary},
        {"ORVALIMA1.BD", hours(2), TemporaryState::NotTemporary},
    };
    for (const Case& c : cases) plant(c.name, c.age);
    for (const Case& c : cases) {
        EXPECT_EQ(temporaryState(folder_.string(), c.name, "ORVALIMA1.BD"), c.expected) << c.name;
    }
    // Its process is this one, like the third case, yet it counts as live because an open
    // ReplacementFile still writes it.
    EXPECT_EQ(temporaryState(folder_.string(), beingWritten, "ORVALIMA1.BD"), TemporaryState::Live);

    // A folder or a link under such a name is no temporary file.
    const std::string folderName = ".ORVALIMA1.BD-" + otherMachine() + "-1-dir123.tmp";
    fs::create_directory(folder_ / folderName);
    const std::string linkName = ".ORVALIMA1.BD-" + otherMachine() + "-1-lnk123.tmp";
    // The link points at a regular file and still is not a temporary, so the check looks at the
    // entry itself and not at its target.
    fs::create_symlink("/etc/hostname", folder_ / linkName);
    EXPECT_EQ(temporaryState(folder_.string(), folderName, "ORVALIMA1.BD"), TemporaryState::NotTemporary);
    EXPECT_EQ(temporaryState(folder_.string(), linkName, "ORVALIMA1.BD"), TemporaryState::NotTemporary);

    // The clean-up removes the abandoned ones and nothing else.
    std::set<std::string> kept{beingWritten, folderName, linkName};
    for (const Case& c : cases)
        if (c.expected != TemporaryState::Abandoned) kept.insert(c.name);
    // The writing object is still open here, so its temporary must survive the clean-up.
    removeAbandonedTemporaries(folder_.string(), "ORVALIMA1.BD");
    EXPECT_EQ(namesIn(folder_), kept);
}

TEST_F(ReplacementFileTest, CommitReplacesTheDestinationAndDiscardLeavesIt) {
    const fs::path destination = folder_ / "ORVALIMA1.BD";
    writeFile(destination, "previous");
    for (const auto temporary :
         {ReplacementFile::Temporary::UnnamedWherePossible, ReplacementFile::Temporary::Named}) {
        {
            ReplacementFile file;
            ASSERT_EQ(file.create(destination.string(), temporary), 0);
            ASSERT_EQ(::write(file.fd(), "dropped", 7), 7);
            // Discarding closes the descriptor, which then reads -1, and takes away the temporary
            // without touching the destination.
            file.discard();
            EXPECT_EQ(file.fd(), -1);
        }
        EXPECT_EQ(namesIn(folder_), std::set<std::string>{"ORVALIMA1.BD"});
        EXPECT_EQ(readFile(destination), "previous");
        {
            // Destruction without a commit acts like discard: the folder is left holding only the
            // destination.
            ReplacementFile file;  // ended without a commit
            ASSERT_EQ(file.create(destination.string(), temporary), 0);
            ASSERT_EQ(::write(file.fd(), "dropped", 7), 7);
        }
        EXPECT_EQ(namesIn(folder_), std::set<std::string>{"ORVALIMA1.BD"});
        ReplacementFile file;
        ASSERT_EQ(file.create(destination.string(), temporary), 0);
        ASSERT_EQ(::write(file.fd(), "new copy", 8), 8);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(file.fd(), -1);
        EXPECT_EQ(namesIn(folder_), std::set<std::string>{"ORVALIMA1.BD"});
        EXPECT_EQ(readFile(destination), "new copy");
        // Puts the old contents back, so the second kind starts from the same state as the first.
        writeFile(destination, "previous");
    }
}

// A rename that the file system refuses (here: the name is a folder that holds something) fails the
// commit, and the new file is gone.
TEST_F(ReplacementFileTest, RefusedRenameRemovesTheNewFile) {
    const fs::path destination = folder_ / "ORVALIMA1.BD";
    // A non-empty folder under the destination name makes the rename in commit fail.
    fs::create_directory(destination);
    writeFile(destination / "inside", "kept");
    for (const auto temporary :
         {ReplacementFile::Temporary::UnnamedWherePossible, ReplacementFile::Temporary::Named}) {
        ReplacementFile file;
        ASSERT_EQ(file.create(destination.string(), temporary), 0);
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);
        const int error = file.commit();
        // Renaming over a non-empty folder is reported as EISDIR, ENOTEMPTY or EEXIST depending on
        // the system and on the kind of temporary, so any of the three is accepted.
        EXPECT_TRUE(error == EISDIR || error == ENOTEMPTY || error == EEXIST) << error;
        EXPECT_EQ(namesIn(folder_), std::set<std::string>{"ORVALIMA1.BD"});
        EXPECT_EQ(readFile(destination / "inside"), "kept");
    }
}

// A name of this process whose removal failed is removed by the next file made in that folder.
TEST_F(ReplacementFileTest, OwnLeftoverIsRemovedByTheNextFile) {
    // It carries this process's number, but no ReplacementFile writes it, so it counts as
    // abandoned.
    const std::string leftover = ours(::getpid(), "lft001");
    plant(leftover, std::chrono::seconds(0));
    ReplacementFile file;
    ASSERT_EQ(file.create((folder_ / "ORVALIMA1.BD").string(), ReplacementFile::Temporary::Named), 0);
    const std::set<std::string> names = namesIn(folder_);
    EXPECT_EQ(names.count(leftover), 0u);
    // Only the new temporary remains: creating a file also cleared the leftover.
    EXPECT_EQ(names.size(), 1u);
}

}  // namespace
}  // namespace platform
