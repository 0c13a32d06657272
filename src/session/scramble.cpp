#include "session/scramble.h"

#include <cstddef>

namespace session {

std::string ScrambleName(std::string_view text) {
    const std::size_t n = text.size();
    std::string result;
    result.reserve(2 * n);
    // Byte i of the rotated number (counted from the most significant) is made of the low five bits
    // of input byte i and the top three bits of input byte i + 1; the last byte takes its three
    // bits from the first input byte, which is where the rotation moves them.
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = n - 1 - k;  // least significant byte first
        const auto current = static_cast<unsigned char>(text[i]);
        const auto following = static_cast<unsigned char>(text[(i + 1) % n]);
        const unsigned value = ((static_cast<unsigned>(current) << 3) | (following >> 5)) & 0xFFu;
        result.push_back(static_cast<char>('A' + (value >> 4)));
        result.push_back(static_cast<char>('A' + (value & 0x0Fu)));
    }
    return result;
}

}  // namespace session
