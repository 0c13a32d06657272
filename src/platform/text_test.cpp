#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, UpperCasingChangesOnlyAsciiLetters) {
    // "balcão" in code page 1252: the ã (0xE3) stays as it is.
    EXPECT_EQ(platform::upperAscii("balc\xE3o 1a-z{"), "BALC\xE3O 1A-Z{");
    EXPECT_EQ(platform::upperAscii(""), "");
}

TEST(Text, Cp1252RoundTripsThroughUtf8ForEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(platform::utf8ToCp1252(platform::cp1252ToUtf8(all)), all);
}

TEST(Text, ConvertsKnownCharacters) {
    EXPECT_EQ(platform::cp1252ToUtf8("N\xE3o \x80"), "Não €");
    EXPECT_EQ(platform::utf8ToCp1252("Usuário ÇÃ €"), "Usu\xE1rio \xC7\xC3 \x80");
}

TEST(Text, CharacterOutsideTheCodePageBecomesQuestionMark) {
    EXPECT_EQ(platform::utf8ToCp1252("a\u4E2Db"), "a?b");     // CJK
    EXPECT_EQ(platform::utf8ToCp1252("x\U0001F600y"), "x?y");  // emoji, four bytes
    EXPECT_EQ(platform::utf8ToCp1252("\xC3"), "?");             // cut sequence
    EXPECT_EQ(platform::utf8ToCp1252("\xFF" "a"), "?a");        // invalid lead byte
}

// Error descriptions follow the user's locale: UTF-8 ones reach the message box as code page 1252,
// texts that are no UTF-8 are single bytes already.
TEST(Text, SystemTextsBecomeCp1252) {
    struct Case {
        const char* system;
        const char* expected;
    };
    const Case cases[] = {
        {"No such file or directory", "No such file or directory"},
        {"Arquivo ou diret\xC3\xB3rio inexistente", "Arquivo ou diret\xF3rio inexistente"},
        {"Permiss\xC3\xA3o negada \xE2\x82\xAC", "Permiss\xE3o negada \x80"},
        {"Permiss\xE3o negada", "Permiss\xE3o negada"},  // a Latin-1 locale's text
        {"diret\xC3", "diret\xC3"},                      // cut sequence: not UTF-8
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::systemTextToCp1252(c.system), c.expected) << c.system;
}

}  // namespace
