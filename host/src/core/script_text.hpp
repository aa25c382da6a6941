#pragma once

// Text the host puts into scripts it runs in the page.

#include <string>
#include <string_view>

namespace tessivo {

// `utf8` as a JavaScript string literal, in double quotes: quotes, backslashes, control
// characters and the two line separators escaped, everything else as it is.
std::string js_string_literal(std::string_view utf8);

}  // namespace tessivo
