// Errors whose text may hold any byte. std::exception::what() is a C string and ends at the first
// NUL byte, while texts of the system (a configuration value, a name read from the database) may
// hold one; these errors keep the whole text.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The text with each NUL byte written as the two characters "\0", so that whatever follows a NUL
// stays readable where the text is shown. Every other byte stays as it is.
std::string visibleNulBytes(std::string_view text);

// An error that carries its whole text. text() is the text as given, NUL bytes included; what()
// is the same text with each NUL byte shown as "\0" (visibleNulBytes), so that a catcher that
// knows only std::exception still gets all of it.
class TextError : public std::runtime_error {
  public:
    explicit TextError(const std::string& text);
    const std::string& text() const noexcept { return *text_; }

  private:
    // Shared, so that copying the error (as throwing does) cannot throw.
    std::shared_ptr<const std::string> text_;
};

// The whole text of an error: text() of a TextError, what() of any other.
std::string errorText(const std::exception& error);

}  // namespace platform
