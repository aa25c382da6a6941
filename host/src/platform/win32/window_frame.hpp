#pragma once

// The main window's frame as its settings describe it: styles, its size for a client
// area given in logical pixels, and its icon.

#include "core/app_settings.hpp"
#include "platform/win32/webview2_sdk.hpp"

#include <cstdint>
#include <span>

namespace tessivo::win32 {

struct WindowStyle {
    DWORD style;
    DWORD extended_style;

    friend bool operator==(const WindowStyle&, const WindowStyle&) = default;
};
WindowStyle window_style(const WindowSettings& settings);

// Logical pixels to physical pixels on a display of `dpi` dots per inch (96 is 100 %).
int scale_for_dpi(double logical, UINT dpi);

// The outer size of a window of `style` whose client area is `width` by `height`
// logical pixels, on a display of `dpi`.
SIZE outer_size_for_client(double width, double height, const WindowStyle& style, UINT dpi);

// An icon from straight RGBA pixels, rows top to bottom; null when it cannot be made.
HICON icon_from_rgba(std::span<const std::uint8_t> rgba, int size);

}  // namespace tessivo::win32
