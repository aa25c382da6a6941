/*
 * Turns settings, addresses and status codes into the values WebView2 takes, as pure functions
 * that keep no state. Each result follows from the arguments alone, so no call depends on an
 * earlier one and none needs a window or a running engine.
 */
#include "platform/win32/page_rules.hpp"

#include <algorithm>

namespace tessivo::win32 {

std::string request_filter(std::string_view origin) { return std::string(origin) + "/*"; }

std::string start_address(std::string_view origin, std::string_view start_page)
{
    if (start_page == "index.html") return std::string(origin) + "/";
    return std::string(origin) + "/" + std::string(start_page);
}

std::optional<std::filesystem::path> profile_folder_under(const std::optional<std::filesystem::path>& local_app_data,
                                                          std::string_view identifier)
{
    // A relative folder is refused like a missing one, since the profile would otherwise land
    // wherever the current directory happens to be.
    if (!local_app_data || local_app_data->empty() || !local_app_data->is_absolute()) return std::nullopt;
    // Going through u8string makes the path read the identifier as UTF-8 rather than in the active
    // code page.
    return *local_app_data / std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

WebViewSettings web_view_settings(const WindowSettings& window)
{
    return {
        .status_bar = false,
        .default_context_menus = true,
        .zoom_control = window.zoom_keys,
        .dev_tools = window.developer_tools.value_or(false),
        .scripts = !window.scripts_disabled,
        .pinch_zoom = window.zoom_keys,
        .swipe_navigation = false,
        .non_client_region_support = true,
    };
}

COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme_for(bool dark_theme)
{
    return dark_theme ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
}

NavigationKind navigation_kind(COREWEBVIEW2_NAVIGATION_KIND kind)
{
    switch (kind) {
        case COREWEBVIEW2_NAVIGATION_KIND_RELOAD: return NavigationKind::reload;
        case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD: return NavigationKind::back_forward;
        case COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT: return NavigationKind::link;
    }
    // Reached for a kind outside the three above, such as one a newer runtime reports.
    return NavigationKind::other;
}

const wchar_t* reason_phrase(int status)
{
    switch (status) {
        case 200: return L"OK";
        case 404: return L"Not Found";
        case 500: return L"Internal Server Error";
        default: return L"";
    }
}

}  // namespace tessivo::win32
