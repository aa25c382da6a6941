/*
 * Turns window settings into Win32 style bits, physical sizes and an icon handle. The styles from
 * window_style feed outer_size_for_client, which scales a client area with scale_for_dpi and then
 * adds the frame those styles imply. The icon is built separately, from raw pixels. No state is
 * shared between calls.
 */
#include "platform/win32/window_frame.hpp"

#include <cmath>
#include <vector>

namespace tessivo::win32 {

WindowStyle window_style(const WindowSettings& settings)
{
    // The web view is a child window; clipping it keeps the frame from painting over it.
    DWORD style = WS_CLIPCHILDREN;
    if (settings.decorations) {
        style |= WS_OVERLAPPEDWINDOW;
        // WS_OVERLAPPEDWINDOW already includes the sizing border and both boxes, so a setting that
        // is off has to clear its bit.
        if (!settings.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
        if (!settings.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
        if (!settings.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    } else {
        // Without decorations only `resizable` counts; the minimize and maximize settings are not
        // consulted.
        style |= WS_POPUP;
        if (settings.resizable) style |= WS_THICKFRAME;
    }

    DWORD extended = 0;
    if (settings.always_on_top) extended |= WS_EX_TOPMOST;
    if (settings.skip_taskbar) extended |= WS_EX_TOOLWINDOW;
    return {style, extended};
}

int scale_for_dpi(double logical, UINT dpi)
{
    // For example, 800 logical pixels at 144 dpi give 800 * 144 / 96 = 1200.
    return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

SIZE outer_size_for_client(double width, double height, const WindowStyle& style, UINT dpi)
{
    RECT frame{0, 0, scale_for_dpi(width, dpi), scale_for_dpi(height, dpi)};
    AdjustWindowRectExForDpi(&frame, style.style, FALSE, style.extended_style, dpi);
    // The adjustment moves left and top below zero, so the size is the difference of the edges,
    // not right and bottom alone.
    return {frame.right - frame.left, frame.bottom - frame.top};
}

HICON icon_from_rgba(std::span<const std::uint8_t> rgba, int size)
{
    // The sign is checked first, because a negative size would wrap to a huge value in the casts.
    if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) {
        return nullptr;
    }

    // A top-down 32-bit colour bitmap in BGRA order, with straight alpha.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour) return nullptr;

    // Rows of 32-bit pixels need no padding, so one running index covers the whole bitmap.
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out[i + 0] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i + 0];
        out[i + 3] = rgba[i + 3];
    }
    GdiFlush();

    // The alpha channel decides what shows; the AND mask lets every pixel through.
    const std::vector<std::uint8_t> clear_mask(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
    // Mask rows hold one bit a pixel, padded to 16-bit words: a size of 20 takes (20 + 15) / 16 *
    // 2 = 4 bytes a row.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, clear_mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded; the
    // caller owns the returned icon.
    if (mask) DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

}  // namespace tessivo::win32
