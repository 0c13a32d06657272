/*
 * Keeps NUL bytes in error texts. visibleNulBytes writes each NUL as the two characters backslash
 * and zero for what(), TextError stores the raw text beside it, and errorText prefers that raw
 * text.
 */
#include "platform/error_text.h"

namespace platform {

std::string visibleNulBytes(std::string_view text) {
    std::string visible;
    // Each NUL adds one byte, so the result is never shorter than the input.
    visible.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            visible += "\\0";
        } else {
            visible.push_back(c);
        }
    }
    return visible;
}

TextError::TextError(const std::string& text)
    : std::runtime_error(visibleNulBytes(text)), text_(std::make_shared<const std::string>(text)) {}

std::string errorText(const std::exception& error) {
    // Only a TextError holds bytes past a NUL; other errors stop there.
    if (const auto* whole = dynamic_cast<const TextError*>(&error)) return whole->text();
    return error.what();
}

}  // namespace platform
