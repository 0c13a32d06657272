// Texts of the system are single bytes of code page 1252 held in std::string.
// These helpers convert them at the boundaries (window toolkit, file names) and
// apply the system's upper-casing, which changes only the letters a..z.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Code page 1252 bytes to UTF-8. Bytes that code page 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
std::string cp1252ToUtf8(std::string_view text);

// UTF-8 to code page 1252. A character that code page 1252 cannot hold, or a malformed
// UTF-8 sequence, becomes "?".
std::string utf8ToCp1252(std::string_view text);

// UTF-8 to code page 1252 when the text is well-formed UTF-8 and every character has a byte in code
// page 1252; nothing otherwise (no "?" stands in for what cannot be held).
std::optional<std::string> utf8ToCp1252Exactly(std::string_view text);

// True when the text is well-formed UTF-8 (plain ASCII is).
bool isUtf8(std::string_view text);

// A text of the operating system or of a library (an error description, which follows the user's
// locale) as code page 1252: a text that is valid UTF-8 is converted, any other is taken as single
// bytes already and kept.
std::string systemTextToCp1252(std::string_view text);

// Upper-cases a..z only; every other byte (accented letters included) stays.
std::string upperAscii(std::string_view text);

}  // namespace platform
