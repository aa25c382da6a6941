/*
 * Checks how window settings become Win32 styles, how sizes scale with the display and how raw
 * pixels become an icon. The style and size tests start from the window that build_settings
 * produces, so they also depend on its defaults. Style expectations are exact, while sizes are
 * checked both by calculation and against a real window. The icon tests read the finished icon
 * back from Windows and compare it with the source bytes.
 */
#include "core/app_settings.hpp"
#include "platform/win32/window_frame.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessivo::win32 {
namespace {

// One value for every byte is enough, since the tests that use it look at styles and sizes and not
// at the picture.
const std::vector<std::uint8_t> settings_icon(window_icon_bytes, 0x40);

WindowSettings main_window()
{
    auto built = build_settings({.assets = {}, .window_icon_rgba = settings_icon});
    EXPECT_TRUE(built.ok());
    return built.value().app.windows.front();
}

TEST(WindowStyleFromSettings, TheMainWindowHasTheFullFrame)
{
    const WindowStyle style = window_style(main_window());
    EXPECT_EQ(style.style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
    EXPECT_EQ(style.extended_style, 0u) << "not on top, with a taskbar button";
}

TEST(WindowStyleFromSettings, EachFlagChangesItsPart)
{
    struct Case {
        const char* what;
        void (*change)(WindowSettings&);
        DWORD style;
        DWORD extended_style;
    };
    const DWORD full = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // Each row changes one flag and gives the complete expected style, so a flag that disturbs
    // another part fails as well. Without decorations the base becomes WS_POPUP, but WS_THICKFRAME
    // stays because the window is still resizable.
    const std::vector<Case> cases = {
        {"not resizable", [](WindowSettings& w) { w.resizable = false; }, full & ~static_cast<DWORD>(WS_THICKFRAME), 0},
        {"not maximizable", [](WindowSettings& w) { w.maximizable = false; },
         full & ~static_cast<DWORD>(WS_MAXIMIZEBOX), 0},
        {"not minimizable", [](WindowSettings& w) { w.minimizable = false; },
         full & ~static_cast<DWORD>(WS_MINIMIZEBOX), 0},
        {"no decorations", [](WindowSettings& w) { w.decorations = false; }, WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN,
         0},
        {"always on top", [](WindowSettings& w) { w.always_on_top = true; }, full, WS_EX_TOPMOST},
        {"no taskbar button", [](WindowSettings& w) { w.skip_taskbar = true; }, full, WS_EX_TOOLWINDOW},
    };
    for (const Case& test : cases) {
        // Built anew for each row, so changes do not pile up.
        WindowSettings window = main_window();
        test.change(window);
        EXPECT_EQ(window_style(window), (WindowStyle{test.style, test.extended_style})) << test.what;
    }
}

TEST(WindowSize, LogicalPixelsScaleWithTheDisplay)
{
    // 96 DPI is a scale of one: 800 at 120 gives 800 * 120 / 96 = 1000, and 600 at 168 gives 1050.
    const std::vector<std::tuple<double, UINT, int>> cases = {
        {800, 96, 800},   {600, 96, 600},  {800, 120, 1000}, {600, 120, 750},
        {800, 144, 1200}, {600, 144, 900}, {800, 192, 1600}, {600, 168, 1050},
    };
    for (const auto& [logical, dpi, physical] : cases) {
        EXPECT_EQ(scale_for_dpi(logical, dpi), physical) << logical << " at " << dpi;
    }
}

TEST(WindowSize, TheClientAreaIsWhatTheSettingsSay)
{
    const WindowSettings settings = main_window();
    const WindowStyle style = window_style(settings);
    const UINT dpi = GetDpiForSystem();
    const SIZE outer = outer_size_for_client(settings.width, settings.height, style, dpi);

    HWND window = CreateWindowExW(style.extended_style, L"STATIC", L"size", style.style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // Destroyed before the checks, so a failing one leaves no window behind.
    DestroyWindow(window);
    EXPECT_EQ(client.right - client.left, scale_for_dpi(800, dpi));
    EXPECT_EQ(client.bottom - client.top, scale_for_dpi(600, dpi));
}

TEST(WindowSize, TheFrameAddsTheSameAtAnyClientSize)
{
    const WindowStyle style = window_style(main_window());
    for (const UINT dpi : {96u, 120u, 144u, 192u}) {
        const SIZE large = outer_size_for_client(800, 600, style, dpi);
        const SIZE small = outer_size_for_client(400, 300, style, dpi);
        EXPECT_GT(large.cx, scale_for_dpi(800, dpi)) << dpi;
        EXPECT_GT(large.cy, scale_for_dpi(600, dpi)) << "the title bar is on top: " << dpi;
        // The frame is what remains after the scaled client size is taken away. At 144 DPI that is
        // the outer width less 1200 for the large window and less 600 for the small one, and both
        // must leave the same.
        EXPECT_EQ(large.cx - scale_for_dpi(800, dpi), small.cx - scale_for_dpi(400, dpi)) << dpi;
        EXPECT_EQ(large.cy - scale_for_dpi(600, dpi), small.cy - scale_for_dpi(300, dpi)) << dpi;
    }
}

// Pixels that differ everywhere, so a swapped channel or a flipped row shows.
std::vector<std::uint8_t> test_pattern(int size)
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The pixel at x 1, y 2 becomes 1, 2, 3, 254. Red follows the column and green the
            // row, so a mirrored or transposed picture shows too. Alpha falls by one every two
            // rows.
            rgba.push_back(static_cast<std::uint8_t>(x));
            rgba.push_back(static_cast<std::uint8_t>(y));
            rgba.push_back(static_cast<std::uint8_t>(x ^ y));
            rgba.push_back(static_cast<std::uint8_t>(255 - y / 2));
        }
    }
    return rgba;
}

TEST(WindowIconFromPixels, KeepsEveryPixelAndItsAlpha)
{
    const int size = window_icon_size;
    const std::vector<std::uint8_t> rgba = test_pattern(size);
    HICON icon = icon_from_rgba(rgba, size);
    ASSERT_NE(icon, nullptr);

    ICONINFO info{};
    // GetIconInfo makes copies of both bitmaps, which the caller must delete apart from the icon
    // itself.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;  // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(rgba.size());
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, size, bgra.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    ASSERT_EQ(rows, size);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Windows stores the channels as blue, green, red, alpha, so bytes 0 and 2 are compared
        // crosswise while green and alpha keep their places.
        if (bgra[i] != rgba[i + 2] || bgra[i + 1] != rgba[i + 1] || bgra[i + 2] != rgba[i] ||
            bgra[i + 3] != rgba[i + 3]) {
            // Counted instead of checked one by one, so a wrong channel order gives one failure
            // and not one for every pixel.
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(WindowIconFromPixels, RefusesAWrongNumberOfBytes)
{
    const std::vector<std::uint8_t> short_by_one(window_icon_bytes - 1);
    EXPECT_EQ(icon_from_rgba(short_by_one, window_icon_size), nullptr);
    // No bytes do match a size of zero, so the byte count alone would not refuse this one.
    EXPECT_EQ(icon_from_rgba({}, 0), nullptr);
}

}  // namespace
}  // namespace tessivo::win32
