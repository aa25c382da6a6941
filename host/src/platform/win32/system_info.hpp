#pragma once

// What the host asks Windows about the user: folders, language and theme.

#include "platform/win32/webview2_sdk.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tessivo::win32 {

// The user's local application-data folder (FOLDERID_LocalAppData); none when Windows
// cannot resolve it.
std::optional<std::filesystem::path> local_app_data_folder();

// The locale name of a language identifier, neutral names allowed ("en-US", "zh-CN",
// "zh-Hans"); empty when Windows knows none.
std::wstring locale_name(LANGID language);

// The user's default user-interface language as a locale name.
std::wstring user_interface_language();

// True when the user has chosen the dark theme for applications.
bool apps_use_dark_theme();

}  // namespace tessivo::win32
