#include "session/scramble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace session {
namespace {

// The scrambling computed the long way: the whole text as one string of bits, rotated, cut into
// bytes from its right end, each byte spelled as two letters.
std::string scrambleByBits(const std::string& text) {
    std::vector<bool> bits;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1u) != 0);
    }
    if (bits.size() >= 3) std::rotate(bits.begin(), bits.begin() + 3, bits.end());
    std::string out;
    for (std::size_t end = bits.size(); end >= 8; end -= 8) {
        unsigned value = 0;
        for (std::size_t i = end - 8; i < end; ++i) value = value * 2 + (bits[i] ? 1u : 0u);
        out += "ABCDEFGHIJKLMNOP"[value / 16];
        out += "ABCDEFGHIJKLMNOP"[value % 16];
    }
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ScrambleNameCases : public ::testing::TestWithParam<Case> {};

TEST_P(ScrambleNameCases, GivesTheKnownKey) {
    EXPECT_EQ(ScrambleName(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ScrambleNameCases,
    ::testing::Values(Case{"empty", "", ""},         // nothing in, nothing out
                      Case{"a", "a", "AL"},          // 01100001 rotated is 00001011 = 11
                      Case{"abc", "abc", "BLBDAL"},  // groups 27, 19, 11 read from the right
                      Case{"C7", "\xC7", "DO"},  // 11000111 rotated is 00111110: codes above 127 count whole
                      Case{"FF", "\xFF", "PP"},  // all ones stay all ones
                      Case{"zero", std::string(1, '\0'), "AA"},
                      Case{"FF00", std::string("\xFF\x00", 2),
                           "AHPI"},                   // 11111000 00000111: bits cross the border
                      Case{"ABC", "ABC", "BKBCAK"}),  // letter case is not changed: ABC differs from abc
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ScrambleName, AgreesWithTheBitStringComputationForEveryLengthUpToAFewThousand) {
    std::mt19937 random(20240203);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 3000; ++length) {
        std::string text(length, '\0');
        for (char& c : text) c = static_cast<char>(byte(random));
        const std::string key = ScrambleName(text);
        ASSERT_EQ(key, scrambleByBits(text)) << "length " << length;
        ASSERT_EQ(key.size(), 2 * length);
        ASSERT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'P'; }));
    }
}

TEST(ScrambleName, EveryCharacterOfALongNameTakesPart) {
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN";  // 40 characters
    const std::string key = ScrambleName(name);
    ASSERT_EQ(key.size(), 80u);
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::string changed = name;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_NE(ScrambleName(changed), key) << "character " << i;
    }
    // The top three bits of the first character end up as the last three bits of the number,
    // which is the low part of the first letter pair.
    std::string topChanged = name;
    topChanged[0] = static_cast<char>(topChanged[0] ^ 0x80);  // its top bit
    EXPECT_EQ(ScrambleName(topChanged).substr(2), key.substr(2));
    EXPECT_NE(ScrambleName(topChanged).substr(0, 2), key.substr(0, 2));
}

TEST(ScrambleName, IsTheSameOnEveryCall) {
    const std::string name = "BALC\xC3O";
    EXPECT_EQ(ScrambleName(name), ScrambleName(std::string(name)));
}

}  // namespace
}  // namespace session
