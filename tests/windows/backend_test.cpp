#include "platform/win32/win32_backend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// These tests run where no WebView2 Runtime is installed (Wine), with the WebView2
// loader beside the test program: the engine cannot start, and the backend must say so
// and leave no window behind.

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
    const auto created = backend_.create_window(settings_.app.windows.front(), settings_);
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
        return backend_.create_window(settings_.app.windows.front(), settings_);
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

}  // namespace
}  // namespace tessivo::win32
