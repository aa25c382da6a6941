/*
 * Asks Windows for the user's data folder, interface language and application theme, and turns
 * each failed query into an empty or light-theme answer instead of an error.
 */
#include "platform/win32/system_info.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace tessivo::win32 {

std::optional<std::filesystem::path> local_app_data_folder()
{
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder && *folder) path = std::filesystem::path(folder);
    // Freed on failure too, as the shell requires; a null pointer is accepted.
    CoTaskMemFree(folder);
    return path;
}

std::wstring locale_name(LANGID language)
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length =
        LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
    // The length counts the terminating null: "en-US" reports 6 and keeps 5 characters. Zero means
    // failure.
    return length > 1 ? std::wstring(name, static_cast<std::size_t>(length - 1)) : std::wstring();
}

std::wstring user_interface_language() { return locale_name(GetUserDefaultUILanguage()); }

bool apps_use_dark_theme()
{
    // Starts as light, and a missing or unreadable value also counts as light.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

}  // namespace tessivo::win32
