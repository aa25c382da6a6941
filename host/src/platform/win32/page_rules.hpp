#pragma once

// The fixed choices of page hosting on Windows, apart from any window or engine so they
// can be tested: the page origin, the engine's start-up values, the web view settings.

#include "core/app_settings.hpp"
#include "core/navigation_policy.hpp"
#include "platform/win32/webview2_sdk.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo::win32 {

// The page origin: a private name under localhost (RFC 6761), answered by the host and
// never by a network.
inline constexpr std::string_view page_origin = "http://tessivo.localhost";

// The pattern of the requests the host answers: every path of the page origin.
std::string request_filter(std::string_view origin);

// The web view's first address: the origin's root for the start page "index.html", any
// other start page as a path under it.
std::string start_address(std::string_view origin, std::string_view start_page);

// Switches the engine starts with: features off that would talk to outside services or
// open their own windows, no redirection bitmap, media that plays without a gesture.
inline constexpr std::string_view browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--enable-features=RemoveRedirectionBitmap "
    "--autoplay-policy=no-user-gesture-required";

// The oldest WebView2 Runtime whose interfaces the host needs.
inline constexpr std::wstring_view minimum_runtime_version = L"134.0.3124.44";

// The profile folder: the local application-data folder joined with the application
// identifier; none when that folder is unknown.
std::optional<std::filesystem::path> profile_folder_under(const std::optional<std::filesystem::path>& local_app_data,
                                                          std::string_view identifier);

// The web view settings a window's settings call for (WebView2 names).
struct WebViewSettings {
    bool status_bar;
    bool default_context_menus;
    bool zoom_control;
    bool dev_tools;
    bool scripts;
    bool pinch_zoom;
    bool swipe_navigation;
    bool non_client_region_support;

    friend bool operator==(const WebViewSettings&, const WebViewSettings&) = default;
};
WebViewSettings web_view_settings(const WindowSettings& window);

// The profile's preferred colour scheme follows the window's theme.
COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme_for(bool dark_theme);

// What kind of navigation the engine reports, in the navigation policy's terms. The
// engine does not tell a followed link from a script's navigation or a form submission.
NavigationKind navigation_kind(COREWEBVIEW2_NAVIGATION_KIND kind);

// The reason phrase sent with a status code.
const wchar_t* reason_phrase(int status);

}  // namespace tessivo::win32
