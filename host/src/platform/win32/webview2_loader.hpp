#pragma once

// The standard WebView2 loader, WebView2Loader.dll, shipped beside the program. It is
// loaded when the first web view is made, so a missing loader is a start-up failure with
// a message rather than a system dialog before the program runs.

#include "core/result.hpp"
#include "platform/win32/webview2_sdk.hpp"

namespace tessivo::win32 {

inline constexpr const wchar_t* loader_file_name = L"WebView2Loader.dll";

struct WebView2Loader {
    decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment;
};

// The loader from the program's own folder.
Result<WebView2Loader> load_webview2_loader();

}  // namespace tessivo::win32
