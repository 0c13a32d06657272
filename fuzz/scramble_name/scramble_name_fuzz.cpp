// ScrambleName against a computation of its own, done the long way: the text spread into a string
// of "0" and "1" digits, rotated by three digits, cut into groups of eight from the right end, each
// group spelt as two letters of "ABCDEFGHIJKLMNOP".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "session/scramble.h"

namespace {

std::string scrambledTheLongWay(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        for (int weight = 128; weight >= 1; weight /= 2) digits.push_back((code & weight) != 0 ? '1' : '0');
    }
    if (digits.size() >= 3) std::rotate(digits.begin(), digits.begin() + 3, digits.end());

    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOP";
    std::string result;
    for (std::size_t end = digits.size(); end >= 8; end -= 8) {
        const std::string_view group = std::string_view(digits).substr(end - 8, 8);
        unsigned high = 0;
        unsigned low = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            high = high * 2 + static_cast<unsigned>(group[i] - '0');
            low = low * 2 + static_cast<unsigned>(group[i + 4] - '0');
        }
        result.push_back(kLetters[high]);
        result.push_back(kLetters[low]);
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::bytesOf(data, size);
    const std::string scrambled = session::ScrambleName(text);
    FUZZ_CHECK(scrambled == scrambledTheLongWay(text), "the scrambled form differs from the long way's");
    FUZZ_CHECK(scrambled.size() == 2 * text.size(), "twice the text's length");
    FUZZ_CHECK(scrambled.find_first_not_of("ABCDEFGHIJKLMNOP") == std::string::npos, "letters A..P only");
    FUZZ_CHECK(session::ScrambleName(text) == scrambled, "the same text scrambles the same way again");
    return 0;
}
