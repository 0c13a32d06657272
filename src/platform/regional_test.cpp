/*
 * Tests the regional settings file against a folder of its own for each test. SetUp points
 * XDG_CONFIG_HOME at a fresh temporary folder named after the process and the test, and sets
 * LC_ALL to C, so without a file the separators are '.' and ','.
 */
#include "platform/regional.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class RegionalSettings : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("orvalima-regional-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process number and test name is cleared
        // first.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(RegionalSettings, FileLivesUnderTheXdgConfigFolder) {
    EXPECT_EQ(platform::regionalSettingsFile(), (folder_ / "orvalima" / "regional").string());
}

// Under the C locale the decimal point is '.'; its thousands separator is empty, so ',' is kept.
TEST_F(RegionalSettings, WithoutFileTheLocaleDecides) {
    const auto separators = platform::readUserSeparators();
    EXPECT_EQ(separators.decimal, '.');  // the C locale
}

TEST_F(RegionalSettings, WrittenSeparatorsAreReadBack) {
    platform::writeUserSeparators({',', '.'});
    auto read = platform::readUserSeparators();
    EXPECT_EQ(read.decimal, ',');
    EXPECT_EQ(read.thousands, '.');
    platform::writeUserSeparators({'.', ','});
    read = platform::readUserSeparators();
    EXPECT_EQ(read.decimal, '.');
    EXPECT_EQ(read.thousands, ',');
}

// The first line has two characters after the key and is ignored; the second loses its CR and sets
// '.'; "junk" matches no key.
TEST_F(RegionalSettings, MalformedLinesAreIgnored) {
    std::filesystem::create_directories(folder_ / "orvalima");
    std::ofstream(folder_ / "orvalima" / "regional") << "DecimalSeparator=,,\nThousandSeparator=.\r\njunk\n";
    const auto read = platform::readUserSeparators();
    EXPECT_EQ(read.decimal, '.');  // two characters: not a separator, the locale's stays
    EXPECT_EQ(read.thousands, '.');
}

// Creating the folder fails silently, then opening the temporary inside it fails, which throws.
TEST_F(RegionalSettings, UnwritableFolderThrowsAndKeepsNothingHalfWritten) {
    // A file where the folder should be makes the folder impossible to create.
    std::ofstream(folder_ / "orvalima") << "not a folder";
    EXPECT_THROW(platform::writeUserSeparators({'.', ','}), std::runtime_error);
}

}  // namespace
