#include "core/text_decoding.hpp"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

std::string repeat_fffd(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += fffd;
    return out;
}

TEST(ToValidUtf8, ReplacesEachMaximalInvalidSubpart)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain ascii", "plain ascii"},
        {"中文 ✓ 😀", "中文 ✓ 😀"},
        {"\x80", repeat_fffd(1)},
        {"\xC3", repeat_fffd(1)},                       // truncated two-byte sequence
        {"\xC3\x28", repeat_fffd(1) + "("},
        {"\xC0\xAF", repeat_fffd(2)},                   // overlong: C0 is never a lead byte
        {"\xE0\x80\xAF", repeat_fffd(3)},               // overlong three-byte form
        {"\xED\xA0\x80", repeat_fffd(3)},               // surrogate
        {"\xE4\xBD", repeat_fffd(1)},                   // one replacement for the cut sequence
        {"\xE4\xBD" "a", repeat_fffd(1) + "a"},
        {"\xF0\x9F\x98", repeat_fffd(1)},
        {"\xF4\x90\x80\x80", repeat_fffd(4)},           // above U+10FFFF
        {"\xFF\xFE", repeat_fffd(2)},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_valid_utf8(in), out);
}

TEST(PercentDecode, DecodesValidEscapesOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"},
        {"%41%42", "AB"},
        {"%e4%BD%a0", "你"},
        {"%", "%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"%%41", "%A"},
        {"%4g", "%4g"},
        {"%ff", std::string(fffd)},
        {"%00", std::string(1, '\0')},
        {"+", "+"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace tessivo
