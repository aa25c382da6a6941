#pragma once

#include <optional>
#include <string_view>

namespace tessivo {

// The one environment switch the host reads: it opens the web view to automated control by
// testing tools (WebDriver). The program never sets it. Only two exact texts turn it on:
//   "true"        the engine composites, as by default: WebKitWebDriver's screenshots never
//                 complete without it (WebKitGTK 2.50), and the tests take screenshots;
//   "as-shipped"  the engine draws as in the program people run (no compositing), for
//                 measuring what they get; no screenshots then.
inline constexpr const char* automation_switch = "TESSIVO_AUTOMATION";

enum class Automation { off, with_screenshots, as_shipped };

constexpr Automation automation_requested(std::optional<std::string_view> value)
{
    if (value == std::string_view("true")) return Automation::with_screenshots;
    if (value == std::string_view("as-shipped")) return Automation::as_shipped;
    return Automation::off;
}

}  // namespace tessivo
