/*
 * Loads the WebView2 loader library by a full path built from the running program's location, then
 * looks up the one function the host calls. Either step failing comes back as an error with a
 * message.
 */
#include "platform/win32/webview2_loader.hpp"

#include "platform/win32/com.hpp"

#include <filesystem>
#include <string>

namespace tessivo::win32 {
namespace {

std::filesystem::path program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A truncated path reports the full buffer size, so only a smaller length is complete.
        // Otherwise the buffer doubles, from 260 to 520 characters and so on, and the call
        // repeats.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

Result<WebView2Loader> load_webview2_loader()
{
    // Only the program's own folder is searched: never the current folder or PATH.
    const std::filesystem::path loader = program_folder() / loader_file_name;
    HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        return Error{"cannot load the WebView2 loader " + narrow(loader.wstring()) + ": " +
                     hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    }
    auto* function = reinterpret_cast<decltype(WebView2Loader::create_environment)>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!function) {
        return Error{"the WebView2 loader " + narrow(loader.wstring()) +
                     " has no CreateCoreWebView2EnvironmentWithOptions"};
    }
    // The module stays loaded, because the returned pointer leads into its code.
    return WebView2Loader{function};
}

}  // namespace tessivo::win32
