#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/file_times.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::namesIn;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;

constexpr std::uint64_t kMiB = 1u << 20;

bool sameMoment(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

const CopyMethod kAllMethods[] = {CopyMethod::Clone, CopyMethod::CopyFileRange, CopyMethod::Sendfile,
                                  CopyMethod::ReadWrite};

class FileCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/orv-file-copy-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(root_ / "src");
        fs::create_directories(root_ / "backup");
    }
    void TearDown() override {
        setClockForTesting({});
        fs::remove_all(root_);
    }

    fs::path source() const { return root_ / "src" / "ORVALIMA.BD"; }
    fs::path backup() const { return root_ / "backup"; }
    fs::path destination() const { return backup() / "ORVALIMA1.BD"; }

    // A source of `size` bytes and a previous copy of other content at the destination.
    void prepare(std::uint64_t size) {
        writeFile(source(), patternBytes(size, 1));
        writeFile(destination(), previous_);
    }

    // The previous copy is whole and nothing else lies in the backup folder.
    void expectPreviousCopyIntact() const {
        EXPECT_EQ(readFile(destination()), previous_);
        EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA1.BD"});
    }

    fs::path root_;
    const std::string previous_ = "the copy of two days ago";
};

// Every way of copying gives the whole source at the destination, whatever the size relative to the
// chunks, replaces the previous copy and leaves no other file; progress grows up to the size.
TEST_F(FileCopyTest, EveryWayCopiesTheWholeSource) {
    const std::uint64_t sizes[] = {0, 1, 4 * kMiB, 8 * kMiB, 8 * kMiB + 1, 19 * kMiB + 7};
    for (const CopyMethod method : kAllMethods) {
        for (const std::uint64_t size : sizes) {
            SCOPED_TRACE(std::string(copyMethodName(method)) + " " + std::to_string(size));
            prepare(size);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
            CopyOptions options;
            options.firstMethod = method;
            options.progress = [&](std::uint64_t done, std::uint64_t total) {
                reports.emplace_back(done, total);
            };
            const CopyResult result = copyFileAtomically(source().string(), destination().string(), options);
            ASSERT_TRUE(result.copied()) << result.errorText;
            EXPECT_EQ(result.bytes, size);
            EXPECT_GE(static_cast<int>(result.method), static_cast<int>(method));
            EXPECT_EQ(readFile(destination()), patternBytes(size, 1));
            EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA1.BD"});
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), std::make_pair(size, size));
            for (std::size_t k = 1; k < reports.size(); ++k)
                EXPECT_GE(reports[k].first, reports[k - 1].first);
        }
    }
}

TEST_F(FileCopyTest, ModificationTimeIsNowOrTheSources) {
    prepare(3 * kMiB);
    const LocalTime clock{2024, 12, 9, 14, 5, 30};
    setClockForTesting([&] { return clock; });
    const LocalTime sourceTime{2020, 1, 2, 3, 4, 5};
    ASSERT_TRUE(testing_support::setModificationTime(source(), sourceTime));

    struct Case {
        CopiedFileTime time;
        LocalTime expected;
    };
    for (const Case& c : {Case{CopiedFileTime::Now, clock}, Case{CopiedFileTime::KeepSource, sourceTime}}) {
        CopyOptions options;
        options.modificationTime = c.time;
        ASSERT_TRUE(copyFileAtomically(source().string(), destination().string(), options).copied());
        const auto stamped = fileModificationTime(destination().string());
        ASSERT_TRUE(stamped.has_value());
        EXPECT_TRUE(sameMoment(*stamped, c.expected))
            << stamped->year << "-" << stamped->month << "-" << stamped->day << " " << stamped->hour << ":"
            << stamped->minute << ":" << stamped->second;
    }
    EXPECT_FALSE(fileModificationTime((root_ / "none").string()).has_value());
}

// What cannot be copied leaves the previous copy whole and says why in the system's words.
TEST_F(FileCopyTest, FailuresLeaveThePreviousCopy) {
    struct Case {
        const char* what;
        std::string source;
        std::string destination;
        int error;
    };
    prepare(2 * kMiB);
    const Case cases[] = {
        {"source missing", (root_ / "src" / "missing.BD").string(), destination().string(), ENOENT},
        {"source folder missing", (root_ / "nowhere" / "ORVALIMA.BD").string(), destination().string(),
         ENOENT},
        {"source is a folder", (root_ / "src").string(), destination().string(), EISDIR},
        {"destination folder missing", source().string(), (root_ / "gone" / "ORVALIMA1.BD").string(), ENOENT},
        {"destination is a folder", source().string(), backup().string() + "/", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopyResult result = copyFileAtomically(c.source, c.destination);
        EXPECT_EQ(result.status, CopyStatus::Failed);
        EXPECT_EQ(result.errorText, std::strerror(c.error));
        expectPreviousCopyIntact();
    }
    EXPECT_FALSE(fs::exists(root_ / "gone"));
}

// A stop asked before or during the copy leaves the previous copy whole, by every way.
TEST_F(FileCopyTest, StopLeavesThePreviousCopy) {
    for (const CopyMethod method : kAllMethods) {
        for (const bool before : {true, false}) {
            SCOPED_TRACE(std::string(copyMethodName(method)) + (before ? " before" : " during"));
            prepare(24 * kMiB);
            std::stop_source stop;
            if (before) stop.request_stop();
            CopyOptions options;
            options.firstMethod = method;
            options.stop = stop.get_token();
            options.progress = [&](std::uint64_t done, std::uint64_t) {
                if (done > 0) stop.request_stop();
            };
            const CopyResult result = copyFileAtomically(source().string(), destination().string(), options);
            // A clone copies everything in one step; the stop then comes before the copy is flushed.
            EXPECT_EQ(result.status, CopyStatus::Stopped);
            if (before) {
                EXPECT_EQ(result.bytes, 0u);
            }
            expectPreviousCopyIntact();
        }
    }
}

// A source cut short while it is read (a file replaced or truncated on the server) fails the copy
// instead of passing a piece of it for a copy, by every way.
TEST_F(FileCopyTest, SourceShrinkingDuringTheCopyFails) {
    for (const CopyMethod method : kAllMethods) {
        SCOPED_TRACE(copyMethodName(method));
        prepare(24 * kMiB);
        bool cut = false;
        CopyOptions options;
        options.firstMethod = method;
        options.progress = [&](std::uint64_t done, std::uint64_t) {
            if (done > 0 && !cut) {
                cut = true;
                fs::resize_file(source(), 1 * kMiB);
            }
        };
        const CopyResult result = copyFileAtomically(source().string(), destination().string(), options);
        EXPECT_TRUE(cut);
        EXPECT_EQ(result.status, CopyStatus::Failed);
        EXPECT_NE(result.errorText.find("shrank"), std::string::npos) << result.errorText;
        expectPreviousCopyIntact();
    }
}

// A source that grows while it is read (a live database) is copied to its end.
TEST_F(FileCopyTest, SourceGrowingDuringTheCopyIsCopiedToItsEnd) {
    prepare(16 * kMiB);
    const std::string tail = patternBytes(3 * kMiB + 5, 2);
    bool grown = false;
    CopyOptions options;
    options.firstMethod = CopyMethod::CopyFileRange;
    options.progress = [&](std::uint64_t done, std::uint64_t) {
        if (done > 0 && !grown) {
            grown = true;
            std::ofstream(source(), std::ios::binary | std::ios::app) << tail;
        }
    };
    const CopyResult result = copyFileAtomically(source().string(), destination().string(), options);
    ASSERT_TRUE(result.copied()) << result.errorText;
    EXPECT_EQ(readFile(destination()), patternBytes(16 * kMiB, 1) + tail);
}

// Windows path texts are mapped at the boundary: a share under the UNC root, and the destination
// name matched without regard to case, so that the existing copy is the one replaced.
TEST_F(FileCopyTest, WindowsPathsOfShareAndBackupFolder) {
    fs::create_directories(root_ / "unc" / "servidor" / "Orvalima" / "Dados");
    writeFile(root_ / "unc" / "servidor" / "Orvalima" / "Dados" / "orvalima.bd", patternBytes(5 * kMiB, 3));
    writeFile(backup() / "orvalima1.bd", previous_);
    const CopyResult result = [&] {
        const testing_support::ScopedEnv uncRoot("ORVALIMA_UNC_ROOT", (root_ / "unc").string());
        const testing_support::ScopedEnv driveQ("ORVALIMA_DRIVE_Q", root_.string());
        return copyFileAtomically("\\\\SERVIDOR\\orvalima\\dados\\ORVALIMA.BD", "q:\\BACKUP\\ORVALIMA1.BD");
    }();
    ASSERT_TRUE(result.copied()) << result.errorText;
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{"orvalima1.bd"});
    EXPECT_EQ(readFile(backup() / "orvalima1.bd"), patternBytes(5 * kMiB, 3));
}

// Where the new copy gets a hidden name while it is written, names that earlier versions left for
// this destination are removed by the next copy once nobody has touched them for an hour; a name
// touched lately (its copy may still be running on another workstation) stays, and earlier names of
// other destinations are not touched.
TEST_F(FileCopyTest, NamedTemporariesOfDeadCopiesAreRemoved) {
    prepare(2 * kMiB);
    const std::string abandoned = ".ORVALIMA1.BD-k3j9x0.tmp";
    const std::string running = ".ORVALIMA1.BD-r7u2m1.tmp";
    const std::string otherDestination = ".ORVALIMA2.BD-a1b2c3.tmp";
    const std::string lookalike = ".ORVALIMA1.BD-k3j9x0.tmp.keep";
    for (const auto& name : {abandoned, running, otherDestination, lookalike})
        writeFile(backup() / name, "piece");
    const timespec twoHoursAgo[2] = {timespec{0, UTIME_OMIT}, timespec{::time(nullptr) - 7200, 0}};
    for (const auto& name : {abandoned, otherDestination, lookalike})
        ASSERT_EQ(::utimensat(AT_FDCWD, (backup() / name).c_str(), twoHoursAgo, 0), 0);

    for (const bool unnamed : {false, true}) {
        CopyOptions options;
        options.unnamedTemporary = unnamed;
        ASSERT_TRUE(copyFileAtomically(source().string(), destination().string(), options).copied());
        EXPECT_EQ(readFile(destination()), patternBytes(2 * kMiB, 1));
        EXPECT_EQ(namesIn(backup()),
                  (std::set<std::string>{"ORVALIMA1.BD", running, otherDestination, lookalike}));
    }
}

// The copy over a Windows share as a workstation mounts it (scripts/samba-share), where the files
// on the share are written and read directly: sizes that end inside a page and inside the buffer
// come out whole, in every direction between the share and a local folder, with nothing left
// behind. The share is used under the lock that the tests stopping its server take too.
TEST(FileCopyOnShareTest, CopiesWholeToFromAndWithinTheShare) {
    const fs::path share = "/run/orvalima-samba/unc/127.0.0.1/orvalima";
    if (!fs::is_directory(share / "backup"))
        GTEST_SKIP() << "no share at " << share << " (scripts/samba-share)";
    const int lock = ::open("/tmp/orvalima-samba-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string own = "file-copy-" + std::to_string(::getpid());
    char name[] = "/tmp/orv-file-copy-share-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const fs::path local = name;
    const fs::path onShare = share / "backup" / own;
    fs::create_directories(onShare);

    struct Case {
        const char* what;
        fs::path from;
        fs::path to;
    };
    const Case cases[] = {{"to the share", local, onShare},
                          {"within the share", onShare, onShare},
                          {"from the share", onShare, local}};
    for (const Case& c : cases) {
        for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, 4 * kMiB + 1, 9 * kMiB + 7}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(size));
            const fs::path source = c.from / "ORVALIMA.BD";
            const fs::path destination = c.to / "ORVALIMA1.BD";
            writeFile(source, patternBytes(size, 3));
            writeFile(destination, "the copy of two days ago");
            const CopyResult result = copyFileAtomically(source.string(), destination.string());
            ASSERT_TRUE(result.copied()) << result.errorText;
            EXPECT_EQ(result.bytes, size);
            EXPECT_EQ(result.method, CopyMethod::ReadWrite);
            EXPECT_EQ(readFile(destination), patternBytes(size, 3));
            const std::set<std::string> expected = c.from == c.to
                                                       ? std::set<std::string>{"ORVALIMA.BD", "ORVALIMA1.BD"}
                                                       : std::set<std::string>{"ORVALIMA1.BD"};
            EXPECT_EQ(namesIn(c.to), expected);
            fs::remove(source);
            fs::remove(destination);
        }
    }
    std::error_code ignored;
    fs::remove_all(onShare, ignored);
    fs::remove_all(local, ignored);
    ::close(lock);
}

}  // namespace
}  // namespace platform
