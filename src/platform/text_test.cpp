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

}  // namespace
