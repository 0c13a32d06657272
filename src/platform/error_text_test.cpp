/*
 * Checks that visibleNulBytes, what(), text() and errorText agree for texts with and without NUL
 * bytes, including when the error is caught through a std::exception reference.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(ErrorTextTest, NulBytesBecomeVisibleAndNothingIsLost) {
    struct Case {
        std::string text;
        std::string visible;
    };
    // The cases are a NUL among other bytes, a lone NUL, leading and trailing NULs, backslashes
    // with no NUL, and an empty text.
    const std::vector<Case> cases = {
        {"'\x01\xFF\xFE\0zz' n\xE3o \xE9 um valor inteiro v\xE1lido"s,
         "'\x01\xFF\xFE\\0zz' n\xE3o \xE9 um valor inteiro v\xE1lido"},
        {"\0"s, "\\0"},
        {"\0\0a\0"s, "\\0\\0a\\0"},
        {"C:\\orvalima\\dados", "C:\\orvalima\\dados"},  // other backslashes stay as they are
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleNulBytes(c.text), c.visible);
        const TextError error(c.text);
        EXPECT_EQ(error.text(), c.text);
        EXPECT_EQ(std::string(error.what()), c.visible);  // what() is a C string: no NUL inside
        EXPECT_EQ(errorText(error), c.text);
    }
}

TEST(ErrorTextTest, ACaughtErrorGivesItsWholeText) {
    // The s suffix keeps the NUL and what follows; a plain literal would end at the NUL.
    const std::string text = "antes\0depois"s;
    try {
        throw TextError(text);
    } catch (const std::exception& error) {
        EXPECT_EQ(errorText(error), text);
    }
    // A plain runtime_error falls back to what().
    EXPECT_EQ(errorText(std::runtime_error("simples")), "simples");
}

}  // namespace
}  // namespace platform
