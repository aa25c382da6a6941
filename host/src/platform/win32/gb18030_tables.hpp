#pragma once

// GB18030's tables, written at build time from the build machine's iconv by
// gb18030_tables.py (which says what they hold), for gb18030.cpp.

#include <cstddef>

namespace tessivo::gb18030_tables {

// The character of each two-byte sequence: lead byte 0x81 to 0xFE, 191 slots each for the
// second byte 0x40 to 0xFE; 0 where there is none (0x7F is no second byte).
inline constexpr std::size_t two_byte_trails = 191;
extern const char32_t two_byte[126 * two_byte_trails];

// The character of each four-byte sequence from 0x81308130 to 0x8431A439, in order; 0
// where there is none.
inline constexpr std::size_t four_byte_bmp_count = 39420;
extern const char16_t four_byte_bmp[four_byte_bmp_count];

// Characters iconv writes otherwise than the inverse of the tables (or not at all: no bytes).
struct Override {
    char32_t character;
    unsigned char size;
    unsigned char bytes[4];
};
extern const Override overrides[];
extern const std::size_t override_count;

}  // namespace tessivo::gb18030_tables
