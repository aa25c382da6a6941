// GB18030 on Windows (platform/win32/gb18030.cpp): the tables from the build machine's
// iconv read and write the characters that GB18030-2005 and its later changes moved, the
// ends of each part, and every character it has back to itself.

#include "core/document_encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace tessivo {
namespace {

std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(Gb18030, KnownCharactersBothWays)
{
    const struct {
        char32_t character;
        std::string bytes;
    } cases[] = {
        {U'a', "a"},
        {U'中', "\xD6\xD0"},
        {U'€', "\xA2\xE3"},                  // two bytes, where code page 936 has one (0x80)
        {U'\u00B7', "\xA1\xA4"},
        {U'\u00E9', "\xA8\xA6"},
        {U'\u00B8', "\x81\x30\x86\x30"},      // the first of the four-byte part
        {U'\u1E3F', "\xA8\xBC"},              // moved by GB18030-2005 ...
        {U'\uE7C7', "\x81\x35\xF4\x37"},      // ... with the private character it swapped with
        {U'\uFE10', "\xA6\xD9"},              // vertical forms, two bytes since 2005
        {U'\U00020087', "\xFE\x51"},          // a character beyond the first plane in two bytes
        {U'\uFFFD', "\x84\x31\xA4\x37"},
        {U'\uFFFF', "\x84\x31\xA4\x39"},      // the last of the first plane
        {U'\U00010000', "\x90\x30\x81\x30"},  // the planes above it, in order
        {U'\U0001F600', "\x94\x39\xFC\x36"},
        {U'\U0010FFFF', "\xE3\x32\x9A\x35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned long>(c.character));
        EXPECT_EQ(utf8_to_gb18030(utf8(c.character)), c.bytes);
        bool lossy = false;
        EXPECT_EQ(gb18030_to_utf8(c.bytes, lossy), utf8(c.character));
        EXPECT_FALSE(lossy);
    }
}

TEST(Gb18030, BytesThatStartNoCharacterStandAsReplacementsOneEach)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\x80", "\xEF\xBF\xBD"},                               // no character alone
        {"\xFF" "a", "\xEF\xBF\xBD" "a"},
        {"\xD6", "\xEF\xBF\xBD"},                               // cut off at the end
        {"\x81\x30\x81", "\xEF\xBF\xBD" "0" "\xEF\xBF\xBD"},
        {"\xD6\x7F", "\xEF\xBF\xBD\x7F"},                       // 0x7F is no second byte
        {"\x84\x31\xA5\x30", "\xEF\xBF\xBD" "1" "\xEF\xBF\xBD" "0"},  // past the first plane's four bytes
        {"\xE3\x32\x9A\x36", "\xEF\xBF\xBD" "2" "\xEF\xBF\xBD" "6"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        bool lossy = false;
        EXPECT_EQ(gb18030_to_utf8(c.bytes, lossy), c.text) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(lossy);
    }
    EXPECT_EQ(utf8_to_gb18030("\xFF"), std::nullopt) << "no UTF-8";
    EXPECT_EQ(utf8_to_gb18030("\xED\xA0\x80"), std::nullopt) << "a surrogate";
}

// The private-use characters whose bytes GB18030's later editions gave to standard
// characters: iconv (glibc 2.36, Debian 12's) writes them no more, and neither does the
// program, on Linux or Windows.
constexpr char32_t without_bytes[] = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794,
                                      0xE795, 0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B,
                                      0xE82C, 0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864};

TEST(Gb18030, EveryCharacterComesBackAsItWas)
{
    std::string text;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || std::ranges::find(without_bytes, c) != std::end(without_bytes)) continue;
        text += utf8(c);
    }
    const auto bytes = utf8_to_gb18030(text);
    ASSERT_TRUE(bytes);
    bool lossy = false;
    EXPECT_TRUE(gb18030_to_utf8(*bytes, lossy) == text) << "the text read back differs";
    EXPECT_FALSE(lossy);
    for (const char32_t c : without_bytes) {
        std::string alone = utf8(c);
        EXPECT_EQ(utf8_to_gb18030(alone.insert(0, 1, 'a')), std::nullopt) << static_cast<unsigned long>(c);
    }
}

}  // namespace
}  // namespace tessivo
