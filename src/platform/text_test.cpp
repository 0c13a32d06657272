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
    EXPECT_EQ(platform::utf8ToCp1252("a\u4E2Db"), "a?b");      // CJK
    EXPECT_EQ(platform::utf8ToCp1252("x\U0001F600y"), "x?y");  // emoji, four bytes
    EXPECT_EQ(platform::utf8ToCp1252("\xC3"), "?");            // cut sequence
    EXPECT_EQ(platform::utf8ToCp1252("\xFF"
                                     "a"),
              "?a");  // invalid lead byte
}

// The exact conversion holds every character or gives nothing: a name of the system that code
// page 1252 cannot hold must not pass for its "?" form.
TEST(Text, ExactConversionRefusesWhatTheCodePageCannotHold) {
    struct Case {
        const char* utf8;
        bool converts;
        const char* cp1252;
    };
    const Case cases[] = {
        {"", true, ""},
        {"ORDERS.EXE", true, "ORDERS.EXE"},
        {"Relatório.exe", true, "Relat\xF3rio.exe"},
        {"Œ€ŸŽ", true, "\x8C\x80\x9F\x8E"},
        {"?.exe", true, "?.exe"},
        {"\xC2\x81", true, "\x81"},  // the undefined bytes keep their C1 control
        {"a\u4E2Db", false, ""},
        {"\U0001F600", false, ""},
        {"\xEF\xBF\xBD", false, ""},  // U+FFFD itself
        {"Relat\xF3rio", false, ""},  // code page 1252 bytes, no UTF-8
        {"\xC3", false, ""},
        {"\xED\xA0\x80", false, ""},  // a surrogate
    };
    for (const Case& c : cases) {
        const std::optional<std::string> converted = platform::utf8ToCp1252Exactly(c.utf8);
        ASSERT_EQ(converted.has_value(), c.converts) << c.utf8;
        if (converted) {
            EXPECT_EQ(*converted, c.cp1252) << c.utf8;
        }
    }
    EXPECT_TRUE(platform::isUtf8("Relatório \xEF\xBF\xBD \U0001F600"));
    EXPECT_FALSE(platform::isUtf8("Relat\xF3rio"));
    EXPECT_FALSE(platform::isUtf8("\xC0\x80"));  // an overlong form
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
