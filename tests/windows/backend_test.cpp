#include "platform/win32/win32_backend.hpp"
#include "platform/win32/window_frame.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// These tests run where no WebView2 Runtime is installed (Wine), with the WebView2
// loader beside the test program: the engine cannot start, and the backend must say so
// and leave no window behind. The window itself is tested with a stand-in for the web
// view.

namespace tessivo::win32 {
namespace {

const std::vector<std::uint8_t> icon(window_icon_bytes, 0x40);

int windows_of_our_class()
{
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == window_class_name) ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto built = build_settings({.assets = {}, .window_icon_rgba = icon});
        ASSERT_TRUE(built.ok());
        settings_ = std::move(built).value();
        const auto application = backend_.build_application({});
        ASSERT_TRUE(application.ok()) << application.error().message;
    }

    std::vector<std::string> opened_;
    Win32Backend backend_{[this](const std::string& url) { opened_.push_back(url); }};
    CompiledSettings settings_;
};

TEST_F(BackendTest, TheWindowCountSeesOurWindows)
{
    HWND window = CreateWindowExW(0, window_class_name, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windows_of_our_class(), 1);
    DestroyWindow(window);
    EXPECT_EQ(windows_of_our_class(), 0);
}

TEST_F(BackendTest, AWindowWhoseWebViewCannotStartIsGoneAndSaysWhy)
{
    const auto created = backend_.create_window(settings_.app.windows.front(), settings_, std::nullopt);
    ASSERT_FALSE(created.ok());
    const std::string& message = created.error().message;
    EXPECT_NE(message.find("no WebView2 Runtime was found"), std::string::npos) << message;
    EXPECT_NE(message.find("0x80070002"), std::string::npos) << message;
    EXPECT_EQ(windows_of_our_class(), 0);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(BackendTest, TheLoopReturnsTheReadyStepsError)
{
    int calls = 0;
    const auto loop = backend_.run_event_loop([&]() -> Result<void> {
        ++calls;
        return backend_.create_window(settings_.app.windows.front(), settings_, std::nullopt);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(loop.ok());
    EXPECT_NE(loop.error().message.find("WebView2"), std::string::npos) << loop.error().message;
    EXPECT_EQ(windows_of_our_class(), 0);
}

TEST_F(BackendTest, TheLoopEndsAtOnceWithoutWindows)
{
    int calls = 0;
    const auto loop = backend_.run_event_loop([&]() -> Result<void> {
        ++calls;
        return {};
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loop.ok());
}

// What the backend tells a window's content, so the window can be tested without an engine.
struct ContentLog {
    HWND window = nullptr;
    std::optional<std::filesystem::path> document;
    int fits = 0;
    int focuses = 0;
    int closes = 0;
};

class RecordingContent final : public WindowContent {
public:
    explicit RecordingContent(ContentLog& log) : log_(log) {}
    void fit_to_window() override { ++log_.fits; }
    void window_moved() override {}
    void focus() override { ++log_.focuses; }
    void close() override { ++log_.closes; }

private:
    ContentLog& log_;
};

ContentFactory recording_content(ContentLog& log)
{
    return
        [&log](HWND window, const WindowSettings&, const CompiledSettings&,
               const std::optional<std::filesystem::path>& document) -> Result<std::unique_ptr<WindowContent>> {
            log.window = window;
            log.document = document;
            return std::unique_ptr<WindowContent>(std::make_unique<RecordingContent>(log));
        };
}

TEST(BackendWindow, OpensAsItsSettingsSayAndClosingEndsTheLoop)
{
    auto built = build_settings({.assets = {}, .window_icon_rgba = icon});
    ASSERT_TRUE(built.ok());
    const CompiledSettings settings = std::move(built).value();
    ContentLog log;
    Win32Backend backend(recording_content(log));
    ASSERT_TRUE(backend.build_application({}).ok());
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);

    struct Seen {
        std::wstring title;
        bool visible, maximized, icon;
        DWORD style;
        UINT dpi;
        RECT client;
        int fits_before_resize, fits_after_resize, focuses;
    } seen{};
    const auto loop = backend.run_event_loop([&]() -> Result<void> {
        if (auto created = backend.create_window(settings.app.windows.front(), settings, std::nullopt); !created) {
            return created;
        }
        HWND window = log.window;
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        seen.title = title;
        seen.visible = IsWindowVisible(window);
        seen.maximized = IsZoomed(window);
        seen.icon = SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0;
        seen.style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
        seen.dpi = GetDpiForWindow(window);
        GetClientRect(window, &seen.client);
        seen.focuses = log.focuses;
        seen.fits_before_resize = log.fits;
        SetWindowPos(window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
        seen.fits_after_resize = log.fits;
        // The user closes the window.
        PostMessageW(window, WM_CLOSE, 0, 0);
        return {};
    });

    EXPECT_TRUE(loop.ok()) << "the loop ends without error once the last window is closed";
    EXPECT_EQ(seen.title, L"tessivo");
    EXPECT_TRUE(seen.visible);
    EXPECT_FALSE(seen.maximized);
    EXPECT_TRUE(seen.icon);
    EXPECT_EQ(seen.style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(seen.client.right - seen.client.left, scale_for_dpi(800, seen.dpi));
    EXPECT_EQ(seen.client.bottom - seen.client.top, scale_for_dpi(600, seen.dpi));
    EXPECT_GE(seen.focuses, 1) << "the content takes the keyboard focus";
    EXPECT_GT(seen.fits_after_resize, seen.fits_before_resize) << "the content follows the window's size";
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.document, std::nullopt);
    EXPECT_EQ(windows_of_our_class(), 0);
}

TEST(BackendWindow, TheDocumentReachesTheWindowsContent)
{
    auto built = build_settings({.assets = {}, .window_icon_rgba = icon});
    ASSERT_TRUE(built.ok());
    const CompiledSettings settings = std::move(built).value();
    ContentLog log;
    Win32Backend backend(recording_content(log));
    ASSERT_TRUE(backend.build_application({}).ok());
    const std::filesystem::path document = L"C:\\文档\\笔记.md";
    const auto loop = backend.run_event_loop([&]() -> Result<void> {
        if (auto created = backend.create_window(settings.app.windows.front(), settings, document); !created) {
            return created;
        }
        PostMessageW(log.window, WM_CLOSE, 0, 0);
        return {};
    });
    EXPECT_TRUE(loop.ok());
    EXPECT_EQ(log.document, document);
}

TEST(BackendWindow, ContentThatCannotBeMadeLeavesNoWindow)
{
    auto built = build_settings({.assets = {}, .window_icon_rgba = icon});
    ASSERT_TRUE(built.ok());
    HWND attempted = nullptr;
    Win32Backend backend(
        [&](HWND window, const WindowSettings&, const CompiledSettings&,
            const std::optional<std::filesystem::path>&) -> Result<std::unique_ptr<WindowContent>> {
            attempted = window;
            return Error{"no content today"};
        });
    ASSERT_TRUE(backend.build_application({}).ok());
    const auto created = backend.create_window(built.value().app.windows.front(), built.value(), std::nullopt);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, "no content today");
    EXPECT_NE(attempted, nullptr);
    EXPECT_FALSE(IsWindow(attempted));
    EXPECT_EQ(windows_of_our_class(), 0);
}

}  // namespace
}  // namespace tessivo::win32
