// Keyless scrambling of the name with which a user identifies himself; the users table keeps
// names only in this form.
#pragma once

#include <string>
#include <string_view>

namespace session {

// Reads the text (bytes of code page 1252) as one unsigned number, first byte most significant,
// rotates it left by three bits within its 8n bits, and writes the rotated number's bytes from the
// least significant up, each byte as two letters: "A" + high nibble, "A" + low nibble.
// The result has twice the input's length and holds only "A".."P"; an empty text gives an empty one.
// No letter case is changed: callers upper-case first.
std::string ScrambleName(std::string_view text);

}  // namespace session
