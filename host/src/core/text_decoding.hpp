#pragma once

#include <string>
#include <string_view>

namespace tessivo {

// Replaces every invalid UTF-8 sequence with U+FFFD, one replacement per maximal
// invalid subpart, as the WHATWG Encoding Standard's UTF-8 decoder does.
std::string to_valid_utf8(std::string_view bytes);

// Appends the code point `code` (not a surrogate) to `out` as UTF-8.
void append_utf8(std::string& out, char32_t code);

// Whether `bytes` are UTF-8 as they stand, with nothing to replace.
bool is_valid_utf8(std::string_view bytes);

// Decodes %XX escapes. A "%" not followed by two hex digits stays as it is. The
// decoded bytes are then read as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace tessivo
