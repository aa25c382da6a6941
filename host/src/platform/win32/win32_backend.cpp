#include "platform/win32/win32_backend.hpp"

#include "core/exit_codes.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/window_frame.hpp"

#include <ole2.h>

#include <algorithm>

namespace tessivo::win32 {

Win32Backend::Win32Backend(ExternalOpener opener)
    : make_content_(
          [opener = std::move(opener)](
              HWND window, const WindowSettings& window_settings, const CompiledSettings& settings,
              const std::optional<std::filesystem::path>& document) -> Result<std::unique_ptr<WindowContent>> {
              auto page = PageHost::create(window, window_settings, settings, opener, document);
              if (!page) return page.error();
              return std::unique_ptr<WindowContent>(std::move(page).value());
          })
{
}

Win32Backend::Win32Backend(ContentFactory make_content) : make_content_(std::move(make_content)) {}

Win32Backend::~Win32Backend()
{
    // Windows go first: a class cannot be unregistered while windows of it exist, and their
    // content still needs OLE. The two flags undo only what build_application got done.
    close_all_windows();
    if (class_registered_) UnregisterClassW(window_class_name, instance_);
    if (ole_initialized_) OleUninitialize();
}

Result<void> Win32Backend::build_application(std::span<const std::string>)
{
    instance_ = GetModuleHandleW(nullptr);

    // Sizes are logical pixels, scaled for each display the window is on. The manifest
    // says nothing of scaling, so the process asks for it here, before any window exists.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    // The web view and the drop targets need a single-threaded OLE apartment.
    const HRESULT ole = OleInitialize(nullptr);
    if (FAILED(ole)) return Error{"cannot initialise OLE: " + hresult_text(ole)};
    // Set before the class is registered, so a failure there still leads to OleUninitialize.
    // S_FALSE, for a thread already initialised, passes the check above and needs the same
    // balancing call.
    ole_initialized_ = true;

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &Win32Backend::window_procedure;
    window_class.hInstance = instance_;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = window_class_name;
    if (!RegisterClassExW(&window_class)) {
        return Error{"cannot register the window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    }
    class_registered_ = true;
    return {};
}

Result<void> Win32Backend::run_event_loop(const std::function<Result<void>()>& on_ready)
{
    // A failed start may already have made some windows; they are closed before the error is
    // returned.
    if (auto ready = on_ready(); !ready) {
        close_all_windows();
        return ready;
    }
    // Without a window nothing would post the quit message, and the loop below would wait forever.
    if (windows_.empty()) return {};

    MSG message;
    BOOL got;
    // GetMessageW returns 0 for the quit message and -1 for an error, so the test is for a
    // positive value rather than for non-zero.
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (got == -1) {
        close_all_windows();
        return Error{"reading window messages failed: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    }
    return {};
}

Result<void> Win32Backend::create_window(const WindowSettings& window_settings, const CompiledSettings& settings,
                                         const std::optional<std::filesystem::path>& document)
{
    const WindowStyle style = window_style(window_settings);
    const std::wstring title = widen(window_settings.title);
    const int x = window_settings.position ? static_cast<int>((*window_settings.position)[0]) : CW_USEDEFAULT;
    const int y = window_settings.position ? static_cast<int>((*window_settings.position)[1]) : CW_USEDEFAULT;

    // Created hidden: it is shown once its web view is in place, so a failure leaves no
    // window behind.
    HWND handle = CreateWindowExW(style.extended_style, window_class_name, title.c_str(), style.style, x, y,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, this);
    if (!handle) return Error{"cannot create the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};

    // The client area is sized in logical pixels for the display the window is on.
    const SIZE outer =
        outer_size_for_client(window_settings.width, window_settings.height, style, GetDpiForWindow(handle));
    SetWindowPos(handle, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!window_settings.closable) EnableMenuItem(GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    HICON icon = icon_from_rgba(settings.icon.rgba, window_icon_size);
    if (icon) {
        SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }

    auto content = make_content_(handle, window_settings, settings, document);
    if (!content) {
        DestroyWindow(handle);
        if (icon) DestroyIcon(icon);
        return content.error();
    }
    windows_.push_back({handle, icon, std::move(content).value()});

    if (window_settings.visible) {
        ShowWindow(handle, window_settings.maximized ? SW_SHOWMAXIMIZED
                           : window_settings.focus   ? SW_SHOWDEFAULT
                                                     : SW_SHOWNOACTIVATE);
        UpdateWindow(handle);
    }
    if (window_settings.focus) windows_.back().content->focus();
    return {};
}

LRESULT CALLBACK Win32Backend::window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        // WM_NCCREATE carries the backend pointer that create_window passed as the last argument
        // of CreateWindowExW. Storing it lets this static function find its object; messages
        // arriving earlier, such as WM_GETMINMAXINFO, get the default handling.
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    return self ? self->handle_message(handle, message, wparam, lparam)
                : DefWindowProcW(handle, message, wparam, lparam);
}

LRESULT Win32Backend::handle_message(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    Window* window = find(handle);
    switch (message) {
        case WM_SIZE:
            if (window) window->content->fit_to_window();
            return 0;
        case WM_MOVE:
            if (window) window->content->window_moved();
            return 0;
        case WM_SETFOCUS:
            if (window) window->content->focus();
            return 0;
        case WM_ACTIVATE:
            // Switched to or clicked: what the window shows may have changed on disk meanwhile.
            if (window && LOWORD(wparam) != WA_INACTIVE) window->content->activated();
            // The default gives the window the keyboard focus, which goes on to the content.
            return DefWindowProcW(handle, message, wparam, lparam);
        case WM_DPICHANGED: {
            // Keep the same logical size on the new display, where Windows suggests.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // The content may ask first; it destroys the window itself once the answer allows.
            if (!window || window->content->may_close()) DestroyWindow(handle);
            return 0;
        // Logout and shutdown are never held up: nothing is refused, nothing asks; what must
        // outlive the program is written when the session really ends.
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wparam && window) window->content->end_session();
            return 0;
        case WM_DESTROY: on_destroyed(handle); return 0;
        default: return DefWindowProcW(handle, message, wparam, lparam);
    }
}

// The result points into windows_ and may dangle once an entry is added or removed, so it is
// looked up afresh for each message.
Win32Backend::Window* Win32Backend::find(HWND handle)
{
    const auto found = std::ranges::find(windows_, handle, &Window::handle);
    return found == windows_.end() ? nullptr : &*found;
}

void Win32Backend::on_destroyed(HWND handle)
{
    const auto found = std::ranges::find(windows_, handle, &Window::handle);
    if (found == windows_.end()) return;
    // The content lets go while its window handle is still valid; the entry that owns it is erased
    // afterwards.
    found->content->close();
    if (found->icon) DestroyIcon(found->icon);
    windows_.erase(found);
    // The last window gone ends the loop; nothing asks and nothing is saved.
    if (windows_.empty()) PostQuitMessage(exit_code::success);
}

void Win32Backend::close_all_windows()
{
    // Each entry leaves the list before its window is destroyed. The WM_DESTROY that follows finds
    // nothing, so the content is not closed twice, the icon is not destroyed twice and no quit
    // message is posted.
    while (!windows_.empty()) {
        Window window = std::move(windows_.back());
        windows_.pop_back();
        window.content->close();
        DestroyWindow(window.handle);
        if (window.icon) DestroyIcon(window.icon);
    }
}

}  // namespace tessivo::win32
