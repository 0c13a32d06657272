/*
 * Converts text between code page 1252 bytes and UTF-8 and checks UTF-8 for well-formedness. Going
 * to UTF-8, codePointOf maps each byte to a code point and appendUtf8 encodes it. Going back,
 * decodeUtf8 reads one sequence at a time and byteOf finds its byte. decodeUtf8 reports every
 * malformed sequence as kMalformed: utf8ToCp1252 turns it into '?', while utf8ToCp1252Exactly and
 * isUtf8 treat it as failure.
 */
#include "platform/text.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// Unicode code points of the bytes 0x80..0x9F in code page 1252. The five bytes that the code
// page leaves undefined keep their own value (a C1 control), as Windows maps them.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char32_t codePointOf(unsigned char byte) {
    // Indexed from 0x80: byte 0x80 is index 0, giving U+20AC, and byte 0x9F is index 31, giving
    // U+0178.
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

// Never writes more than three bytes, which is enough for what codePointOf yields (at most
// U+2122). For example, U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The byte of code page 1252 that shows `cp`, or '?' when there is none.
char byteOf(char32_t cp) {
    // Code points 0x80..0x9F are left out here, so they resolve only through the table: U+0081
    // gives byte 0x81, but U+0080 gives '?'. kMalformed also ends in '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Stands for a malformed UTF-8 sequence: no character has this value.
constexpr char32_t kMalformed = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at `pos`; advances `pos`. Returns kMalformed for a malformed sequence.
char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
    // The caller must ensure pos < text.size(). A bad lead byte (a continuation byte, or
    // 0xF8..0xFF) still uses up its one byte, so the caller's loop always moves forward.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return kMalformed;
    }
    // A missing or wrong continuation byte leaves pos on that byte, which is then decoded as a
    // lead of its own. For example, "\xC3a" gives kMalformed and then 'a'.
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size()) return kMalformed;
        const auto next = static_cast<unsigned char>(text[pos]);
        if ((next & 0xC0) != 0x80) return kMalformed;
        cp = (cp << 6) | (next & 0x3F);
        ++pos;
    }
    // Rejects overlong forms: C0 80 decodes to 0 with one extra byte, which is below 0x80. Values
    // above U+10FFFF and surrogates are rejected too.
    static constexpr std::array<char32_t, 4> kMinimum = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
    return cp;
}

}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) appendUtf8(out, codePointOf(static_cast<unsigned char>(c)));
    return out;
}

std::string utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(byteOf(decodeUtf8(text, pos)));
    return out;
}

std::optional<std::string> utf8ToCp1252Exactly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = decodeUtf8(text, pos);
        if (cp == kMalformed) return std::nullopt;
        const char byte = byteOf(cp);
        // byteOf also returns '?' for what it cannot map, so only a '?' that was written as '?' is
        // kept.
        if (byte == '?' && cp != U'?') return std::nullopt;
        out.push_back(byte);
    }
    return out;
}

bool isUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (decodeUtf8(text, pos) == kMalformed) return false;
    }
    return true;
}

std::string systemTextToCp1252(std::string_view text) {
    // Plain ASCII passes isUtf8 and converts unchanged.
    if (!isUtf8(text)) return std::string(text);
    return utf8ToCp1252(text);
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace platform
