#pragma once

// The Windows backend: Win32 windows, each holding a WebView2 web view.

#include "lib/backend.hpp"
#include "platform/win32/page_host.hpp"
#include "platform/win32/webview2_sdk.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessivo::win32 {

inline constexpr const wchar_t* window_class_name = L"tessivo.window";

// Makes the content of a created window; the program's is a web view (PageHost). With
// `document`, the window edits that file.
using ContentFactory = std::function<Result<std::unique_ptr<WindowContent>>(
    HWND window, const WindowSettings& window_settings, const CompiledSettings& settings,
    const std::optional<std::filesystem::path>& document)>;

class Win32Backend final : public Backend {
public:
    // Windows with the web view; links that leave the page go to `opener`.
    explicit Win32Backend(ExternalOpener opener = open_with_shell);
    explicit Win32Backend(ContentFactory make_content);
    ~Win32Backend() override;

    Result<void> build_application(std::span<const std::string> arguments) override;
    Result<void> run_event_loop(const std::function<Result<void>()>& on_ready) override;
    Result<void> create_window(const WindowSettings& window, const CompiledSettings& settings,
                               const std::optional<std::filesystem::path>& document) override;

private:
    struct Window {
        HWND handle = nullptr;
        HICON icon = nullptr;
        std::unique_ptr<WindowContent> content;
    };

    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
    Window* find(HWND handle);
    void on_destroyed(HWND handle);
    void close_all_windows();

    ContentFactory make_content_;
    HINSTANCE instance_ = nullptr;
    bool ole_initialized_ = false;
    bool class_registered_ = false;
    std::vector<Window> windows_;
};

}  // namespace tessivo::win32

namespace tessivo {
using PlatformBackend = win32::Win32Backend;
}
