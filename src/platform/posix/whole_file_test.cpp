/*
 * Checks that replaceFileContents leaves a file either holding the new text in full or as it was,
 * with no other name left in its folder. Each ReplaceCase gets a fresh folder, may cap the
 * process's file size so the write fails with EFBIG, calls replaceFileContents, and then compares
 * the reported stage and error number, the file's contents and every name in the folder. A
 * separate test checks that a file's permission bits survive a replacement.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "support/test_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Stage = FileReplacement::Stage;

using testing_support::namesIn;
using testing_support::readFile;

// Lets at most `bytes` bytes be written to any file of the process while it lives.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored before the limit drops, so a write past it fails with EFBIG instead of
    // killing the test process. Only the soft limit changes and the hard one is kept, which lets
    // the destructor raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    // Not copyable, so the saved limit and handler are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

struct ReplaceCase {
    const char* name;
    std::function<void(const fs::path& folder)> before;  // what is in the folder before
    const char* fileName;                                // the file replaced, relative to the folder
    rlim_t sizeLimit;                                    // 0: none
    // The stage at which replaceFileContents is expected to stop; Done for a success.
    Stage stage;
    // The expected error number, 0 for a success.
    int error;
    std::optional<std::string> contentsAfter;  // none: the file is not a regular file afterwards (or absent)
    // Every name the folder must hold afterwards; a temporary left beside the file makes the sets
    // differ and fails the case.
    std::set<std::string> namesAfter;
};

// gtest prints a failing parameter through this, so the report shows the case's name.
void PrintTo(const ReplaceCase& c, std::ostream* out) {
    *out << c.name;
}

// Ends in CR LF and is compared byte for byte, so any line-ending translation in the write fails
// the cases.
const std::string kNew = "new contents\r\n";

class ReplaceFileContents : public ::testing::TestWithParam<ReplaceCase> {
  protected:
    void SetUp() override {
        // A random suffix gives each test its own folder; TearDown removes it whatever the
        // outcome.
        folder_ = fs::temp_directory_path() / ("orv-whole-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// The file is whole or as it was, and no other name is left beside it, whatever happened.
TEST_P(ReplaceFileContents, TheFileIsWholeOrAsItWasAndNothingIsLeftBeside) {
    const ReplaceCase& c = GetParam();
    if (c.before) c.before(folder_);
    FileReplacement result;
    {
        // The limit lives only in this block, so the checks that follow are not held to its 5
        // bytes.
        std::unique_ptr<FileSizeLimit> limit;
        if (c.sizeLimit != 0) limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
        result = replaceFileContents((folder_ / c.fileName).string(), kNew);
    }
    EXPECT_EQ(result.stage, c.stage);
    EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
    // succeeded() must agree with the stage: true exactly when it is Done.
    EXPECT_EQ(result.succeeded(), c.stage == Stage::Done);
    if (c.contentsAfter) {
        EXPECT_EQ(readFile(folder_ / c.fileName), *c.contentsAfter);
    } else {
        // Without expected contents it only checks that no regular file is there, which covers
        // both a folder left in place and a file never made.
        EXPECT_FALSE(fs::is_regular_file(folder_ / c.fileName));
    }
    EXPECT_EQ(namesIn(folder_), c.namesAfter);
}

void writeOld(const fs::path& folder) {
    // 500 bytes, far more than kNew's 14: a replacement that merely overwrote in place would leave
    // a tail, and a 5-byte limit stops the new text partway.
    std::ofstream(folder / "LOGON.LLF", std::ios::binary) << std::string(500, 'x');
}

// With a 5-byte limit the 14 bytes of kNew cannot be written, so the call stops at Writing with
// EFBIG and the old 500 bytes must remain; the last lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFileContents,
    ::testing::Values(
        ReplaceCase{"NewFile", nullptr, "LOGON.LLF", 0, Stage::Done, 0, "new contents\r\n", {"LOGON.LLF"}},
        ReplaceCase{"LongerFileReplaced",
                    writeOld,
                    "LOGON.LLF",
                    0,
                    Stage::Done,
                    0,
                    "new contents\r\n",
                    {"LOGON.LLF"}},
        ReplaceCase{"WriteCutShortKeepsTheOldFile",
                    writeOld,
                    "LOGON.LLF",
                    5,
                    Stage::Writing,
                    EFBIG,
                    std::string(500, 'x'),
                    {"LOGON.LLF"}},
        ReplaceCase{
            "WriteCutShortLeavesNoNewFile", nullptr, "LOGON.LLF", 5, Stage::Writing, EFBIG, std::nullopt, {}},
        ReplaceCase{"AFolderInThePlace",
                    [](const fs::path& folder) { fs::create_directories(folder / "LOGON.LLF"); },
                    "LOGON.LLF",
                    0,
                    Stage::Creating,
                    EISDIR,
                    std::nullopt,
                    {"LOGON.LLF"}},
        ReplaceCase{
            "MissingFolder", nullptr, "Interfac/LOGON.LLF", 0, Stage::Creating, ENOENT, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// chmod sets 0640 regardless of the umask, while a file created under the common umask 022 would
// get 0644, so the check shows the mode was carried over.
TEST(ReplaceFileContentsPermissions, AReplacedFileKeepsItsPermissions) {
    const fs::path folder =
        fs::temp_directory_path() / ("orv-whole-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const fs::path file = folder / "ultativ.LLF";
    std::ofstream(file, std::ios::binary) << "old";
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(replaceFileContents(file.string(), kNew).succeeded());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(file), kNew);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace platform
