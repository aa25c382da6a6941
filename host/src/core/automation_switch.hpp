#pragma once

#include <optional>
#include <string_view>

namespace tessivo {

// The one environment switch the host reads: only the exact text "true" opens the web
// view to automated control by testing tools (WebDriver). The program never sets it.
inline constexpr const char* automation_switch = "TESSIVO_AUTOMATION";

constexpr bool automation_requested(std::optional<std::string_view> value)
{
    return value == std::string_view("true");
}

}  // namespace tessivo
