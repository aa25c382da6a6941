#!/usr/bin/env python3
"""Draw the tessivo program icon and write it out in every form the host needs.

Standard library only.  The picture is drawn procedurally at 256x256 and is
anti-aliased: every pixel is cut into 16 sub-rows, and on each sub-row the exact
horizontal extent of every shape is added to the pixels it covers.

The mark: a rounded square shading from teal (top) to deep blue (bottom) with a
white "M" and a white down arrow.  All straight edges sit on an 8-pixel grid so
that they fall on whole pixels in the 32x32 version.

Writes, next to this script:
    256x256.png, 128x128.png, 64x64.png,  RGBA PNGs (colour type 6); the smaller
    32x32.png, 16x16.png                  ones are box-filtered from the 256 one
    icon.ico                              one 256x256 32-bpp uncompressed DIB image

Run it again and it produces the same bytes.
"""

import os
import struct
import zlib

SIZE = 256
SUBROWS = 16  # vertical supersampling; horizontal coverage is exact
U = 8.0  # one grid unit = one pixel of the 32x32 icon

# Colours, 0..1 floats.
TOP = (0x1A / 255.0, 0x9C / 255.0, 0xA6 / 255.0)  # teal
BOTTOM = (0x1C / 255.0, 0x47 / 255.0, 0x8C / 255.0)  # deep blue
WHITE = (1.0, 1.0, 1.0)

# Background: rounded square from 8 to 248, corner radius 48.
BG_X0, BG_Y0, BG_X1, BG_Y1 = 1 * U, 1 * U, 31 * U, 31 * U
BG_R = 6 * U


def _m_outline():
    """The letter M as one polygon (grid units, then scaled to pixels)."""
    top, bottom = 9.0, 23.0
    lx0, lx1 = 5.0, 8.0  # left stem
    rx0, rx1 = 15.0, 18.0  # right stem
    mid = (lx1 + rx0) / 2.0
    stroke = 3.0
    drop = 4.5  # how far the diagonals fall between the stems
    # The inner edge of each diagonal runs parallel to the outer one, offset
    # vertically so that the stroke is `stroke` units thick.
    half = mid - lx1
    offset = stroke * ((half * half + drop * drop) ** 0.5) / half
    pts = [
        (lx0, bottom), (lx0, top), (lx1, top),
        (mid, top + drop),
        (rx0, top), (rx1, top), (rx1, bottom), (rx0, bottom),
        (rx0, top + offset),
        (mid, top + drop + offset),
        (lx1, top + offset), (lx1, bottom),
    ]
    return [(x * U, y * U) for x, y in pts]


def _arrow_outline():
    """A down arrow: a stem and a 45-degree head."""
    sx0, sx1 = 22.0, 25.0  # stem
    cx = (sx0 + sx1) / 2.0
    top, base, tip = 9.0, 16.0, 23.0
    half = tip - base  # 45 degrees
    pts = [
        (sx0, top), (sx1, top), (sx1, base),
        (cx + half, base), (cx, tip), (cx - half, base),
        (sx0, base),
    ]
    return [(x * U, y * U) for x, y in pts]


M_POLY = _m_outline()
ARROW_POLY = _arrow_outline()


def spans_rounded_rect(y, x0, y0, x1, y1, r):
    if y <= y0 or y >= y1:
        return []
    if y < y0 + r:
        dy = (y0 + r) - y
    elif y > y1 - r:
        dy = y - (y1 - r)
    else:
        return [(x0, x1)]
    dx = r - (r * r - dy * dy) ** 0.5
    return [(x0 + dx, x1 - dx)]


def spans_polygon(y, poly):
    xs = []
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        if (ay <= y < by) or (by <= y < ay):
            xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
    xs.sort()
    return [(xs[i], xs[i + 1]) for i in range(0, len(xs) - 1, 2)]


def add_span(row, xa, xb, weight):
    """Add the exact horizontal coverage of [xa, xb) to one row of pixels."""
    xa = max(0.0, xa)
    xb = min(float(SIZE), xb)
    if xb <= xa:
        return
    ia = int(xa)
    ib = int(xb)
    if ia == ib:
        row[ia] += (xb - xa) * weight
        return
    row[ia] += (ia + 1 - xa) * weight
    for i in range(ia + 1, min(ib, SIZE)):
        row[i] += weight
    if ib < SIZE:
        row[ib] += (xb - ib) * weight


def coverage(spans_at):
    """Coverage (0..1) of a shape, given a function y -> list of x spans."""
    cov = [[0.0] * SIZE for _ in range(SIZE)]
    w = 1.0 / SUBROWS
    for py in range(SIZE):
        row = cov[py]
        for k in range(SUBROWS):
            y = py + (k + 0.5) / SUBROWS
            for xa, xb in spans_at(y):
                add_span(row, xa, xb, w)
    for row in cov:
        for i in range(SIZE):
            if row[i] > 1.0:
                row[i] = 1.0
    return cov


def to8(v):
    v = int(v * 255.0 + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v


def draw():
    """Return the 256x256 picture as rows of straight (not premultiplied) RGBA bytes."""
    bg = coverage(lambda y: spans_rounded_rect(y, BG_X0, BG_Y0, BG_X1, BG_Y1, BG_R))
    mark = coverage(lambda y: spans_polygon(y, M_POLY) + spans_polygon(y, ARROW_POLY))
    rows = []
    for py in range(SIZE):
        # Vertical gradient across the rounded square.
        t = (py + 0.5 - BG_Y0) / (BG_Y1 - BG_Y0)
        t = 0.0 if t < 0 else 1.0 if t > 1 else t
        base = [TOP[c] + (BOTTOM[c] - TOP[c]) * t for c in range(3)]
        out = bytearray()
        for px in range(SIZE):
            cb = bg[py][px]
            cm = mark[py][px]
            # White mark over the background, premultiplied.
            a = cm + cb * (1.0 - cm)
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            rgb = [(WHITE[c] * cm + base[c] * cb * (1.0 - cm)) / a for c in range(3)]
            out += bytes((to8(rgb[0]), to8(rgb[1]), to8(rgb[2]), to8(a)))
        rows.append(bytes(out))
    return rows


def _div_round(n, d):
    return (2 * n + d) // (2 * d)


def box_downscale(rows, factor):
    """Average factor x factor blocks, weighting colour by alpha."""
    size = len(rows) // factor
    n = factor * factor
    out = []
    for oy in range(size):
        line = bytearray()
        for ox in range(size):
            sa = sr = sg = sb = 0
            for y in range(oy * factor, (oy + 1) * factor):
                row = rows[y]
                for x in range(ox * factor, (ox + 1) * factor):
                    r, g, b, a = row[4 * x:4 * x + 4]
                    sa += a
                    sr += r * a
                    sg += g * a
                    sb += b * a
            if sa == 0:
                line += b"\0\0\0\0"
            else:
                line += bytes((_div_round(sr, sa), _div_round(sg, sa),
                               _div_round(sb, sa), _div_round(sa, n)))
        out.append(bytes(line))
    return out


def png_bytes(rows):
    height = len(rows)
    width = len(rows[0]) // 4

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(rows):
    """One 256x256 image: BITMAPINFOHEADER, BGRA rows bottom-up, then a zero AND mask."""
    assert len(rows) == 256 and len(rows[0]) == 256 * 4
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(256):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask = bytes(32 * 256)  # 1 bpp, 32-byte rows; alpha carries transparency
    header = struct.pack("<IiiHHIIiiII",
                         40,  # biSize
                         256,  # biWidth
                         512,  # biHeight: colour rows plus mask rows
                         1,  # biPlanes
                         32,  # biBitCount
                         0,  # biCompression = BI_RGB
                         len(pixels) + len(mask),  # biSizeImage
                         0, 0, 0, 0)
    image = header + bytes(pixels) + mask
    assert len(image) == 40 + 262144 + 8192
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII",
                        0, 0,  # width, height: 0 means 256
                        0, 0,  # colour count, reserved
                        1, 32,  # planes, bits per pixel
                        len(image), 6 + 16)
    return icondir + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = draw()
    outputs = {
        "256x256.png": png_bytes(rows),
        "128x128.png": png_bytes(box_downscale(rows, 2)),
        "64x64.png": png_bytes(box_downscale(rows, 4)),
        "32x32.png": png_bytes(box_downscale(rows, 8)),
        "16x16.png": png_bytes(box_downscale(rows, 16)),
        "icon.ico": ico_bytes(rows),
    }
    for name, data in outputs.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
        print("%-12s %7d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
