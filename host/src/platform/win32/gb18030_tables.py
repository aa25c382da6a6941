#!/usr/bin/env python3
"""Writes GB18030's tables for the Windows build (platform/win32/gb18030.cpp) from the
build machine's iconv, so that a file reads and writes on Windows exactly as on Linux,
where the program converts through the same iconv (platform/posix/gb18030.cpp).

    gb18030_tables.py OUTPUT.cpp

Decoding: the character of every two-byte sequence and of every four-byte sequence of
the Basic Multilingual Plane; four-byte sequences from 0x90308130 on are the planes
above it, in order. Encoding: the inverse of the tables as gb18030.cpp builds it (the
two-byte sequence where a character has both), and the characters where iconv chooses
otherwise, checked here for every character.
"""
import struct
import subprocess
import sys

TRAILS = [t for t in range(0x40, 0xFF) if t != 0x7F]
TWO_BYTE_TRAILS = 0xFF - 0x40  # 191 slots a lead byte, 0x7F among them (never a character)
FOUR_BYTE_BMP = 39420  # 0x81308130 to 0x8431A439
SUPPLEMENTARY_START = 189000  # the linear index of 0x90308130


def iconv(data, source, target):
    done = subprocess.run(["iconv", "-f", source, "-t", target], input=data, capture_output=True)
    return done.stdout if done.returncode == 0 else None


def decode_each(sequences):
    """The code points of each sequence, or None where iconv refuses it (found by halving)."""
    if not sequences:
        return []
    out = iconv(b"\n".join(sequences), "GB18030", "UTF-32LE")
    if out is not None:
        units = struct.unpack(f"<{len(out) // 4}I", out)
        lines, line = [], []
        for unit in units:
            if unit == 10:
                lines.append(line)
                line = []
            else:
                line.append(unit)
        lines.append(line)
        if len(lines) == len(sequences):
            return [tuple(line) for line in lines]
    if len(sequences) == 1:
        return [None]
    half = len(sequences) // 2
    return decode_each(sequences[:half]) + decode_each(sequences[half:])


def encode_each(code_points):
    """The bytes iconv writes for each code point, or None where it cannot (by halving)."""
    if not code_points:
        return []
    text = "\n".join(chr(c) for c in code_points).encode("utf-32-le")
    out = iconv(text, "UTF-32LE", "GB18030")
    if out is not None:
        parts = out.split(b"\n")
        if len(parts) == len(code_points):
            return parts
    if len(code_points) == 1:
        return [None]
    half = len(code_points) // 2
    return encode_each(code_points[:half]) + encode_each(code_points[half:])


def four_bytes(index):
    index, b4 = divmod(index, 10)
    index, b3 = divmod(index, 126)
    b1, b2 = divmod(index, 10)
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def single(decoded, what):
    if decoded is None:
        return 0
    if len(decoded) != 1:
        sys.exit(f"gb18030_tables.py: {what} is {len(decoded)} characters in iconv; one was expected")
    return decoded[0]


def main():
    output = sys.argv[1]
    if iconv(b"a", "GB18030", "UTF-32LE") is None:
        sys.exit("gb18030_tables.py: the build machine's iconv does not know GB18030")

    two_byte = [0] * (126 * TWO_BYTE_TRAILS)
    sequences = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in TRAILS]
    for sequence, decoded in zip(sequences, decode_each(sequences)):
        two_byte[(sequence[0] - 0x81) * TWO_BYTE_TRAILS + sequence[1] - 0x40] = single(decoded, sequence.hex())
    four_byte = [single(d, f"four-byte index {k}") for k, d in
                 enumerate(decode_each([four_bytes(k) for k in range(FOUR_BYTE_BMP)]))]
    if any(c > 0xFFFF for c in four_byte):
        sys.exit("gb18030_tables.py: a four-byte sequence of the first plane is a character above it")

    # The planes above the first: the rule gb18030.cpp follows, checked where it matters
    # (the characters that also have two bytes, and the ends of the range).
    supplementary = sorted({c for c in two_byte if c > 0xFFFF} | {0x10000, 0x10FFFF})
    for c in supplementary:
        got = single(decode_each([four_bytes(SUPPLEMENTARY_START + c - 0x10000)])[0], hex(c))
        if got != c:
            sys.exit(f"gb18030_tables.py: iconv reads the four bytes of U+{c:X} as U+{got:X}")

    # Encoding as gb18030.cpp does it, compared with iconv for every character it has.
    inverse = {}
    for k, c in enumerate(four_byte):
        if c:
            inverse.setdefault(c, four_bytes(k))
    for k, c in enumerate(two_byte):
        if c:
            inverse[c] = bytes([0x81 + k // TWO_BYTE_TRAILS, 0x40 + k % TWO_BYTE_TRAILS])
    wanted = [c for c in range(0x80, 0x110000) if not 0xD800 <= c <= 0xDFFF and (c <= 0xFFFF or c in inverse)]
    overrides = []
    for c, written in zip(wanted, encode_each(wanted)):
        ours = inverse.get(c, four_bytes(SUPPLEMENTARY_START + c - 0x10000) if c > 0xFFFF else None)
        if written != ours:
            overrides.append((c, written or b""))

    def numbers(values, per_line=12):
        items = [f"0x{v:X}," for v in values]
        return "\n".join("    " + " ".join(items[k:k + per_line]) for k in range(0, len(items), per_line))

    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write("// GB18030's tables from the build machine's iconv: written by\n"
                  "// host/src/platform/win32/gb18030_tables.py, not to be edited.\n\n"
                  '#include "platform/win32/gb18030_tables.hpp"\n\n'
                  "namespace tessivo::gb18030_tables {\n\n")
        out.write(f"const char32_t two_byte[{len(two_byte)}] = {{\n{numbers(two_byte)}\n}};\n\n")
        out.write(f"const char16_t four_byte_bmp[{len(four_byte)}] = {{\n{numbers(four_byte)}\n}};\n\n")
        out.write(f"const Override overrides[{max(len(overrides), 1)}] = {{\n")
        for c, written in overrides:
            out.write(f"    {{0x{c:X}, {len(written)}, {{{', '.join(f'0x{b:02X}' for b in written) or '0'}}}}},\n")
        if not overrides:
            out.write("    {0, 0, {0}},\n")
        out.write(f"}};\nconst std::size_t override_count = {len(overrides)};\n\n}}  // namespace tessivo::gb18030_tables\n")


if __name__ == "__main__":
    main()
