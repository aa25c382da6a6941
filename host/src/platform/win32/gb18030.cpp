// GB18030 for the Windows build (core/document_encoding.hpp), from tables written at build
// time from the build machine's iconv (gb18030_tables.py): a file reads and writes as on
// Linux, which converts through iconv itself. Windows' own converter, code page 54936, is
// not used: it is missing where the Windows tests run (Wine), and differs from iconv in
// the characters GB18030-2005 moved.

#include "core/document_encoding.hpp"
#include "core/text_decoding.hpp"

#include "platform/win32/gb18030_tables.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessivo {
namespace {

namespace tables = gb18030_tables;

constexpr std::uint32_t supplementary_start = 189000;  // the four-byte index of 0x90308130
constexpr std::uint32_t supplementary_count = 0x100000;
constexpr char replacement[] = "\xEF\xBF\xBD";

// The next character of valid UTF-8 at `at`, which moves past it; nothing for bytes that
// are no UTF-8 (or a surrogate).
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        ++at;
        return first;
    }
    const std::size_t size = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (size == 0 || first > 0xF4 || at + size > text.size()) return std::nullopt;
    char32_t c = first & (0x7F >> size);
    for (std::size_t k = 1; k < size; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    at += size;
    return c;
}

// The bytes of a character: up to four, and how many.
struct Bytes {
    std::array<unsigned char, 4> bytes{};
    unsigned char size = 0;
};

Bytes four_bytes(std::uint32_t index)
{
    Bytes out;
    out.size = 4;
    out.bytes[3] = static_cast<unsigned char>(0x30 + index % 10);
    index /= 10;
    out.bytes[2] = static_cast<unsigned char>(0x81 + index % 126);
    index /= 126;
    out.bytes[1] = static_cast<unsigned char>(0x30 + index % 10);
    out.bytes[0] = static_cast<unsigned char>(0x81 + index / 10);
    return out;
}

// The inverse of the tables, made once: the bytes of each character GB18030 has.
class Encoder {
public:
    Encoder()
    {
        for (std::uint32_t k = 0; k < tables::four_byte_bmp_count; ++k) {
            const char16_t c = tables::four_byte_bmp[k];
            if (c && !bmp_[c].size) bmp_[c] = four_bytes(k);
        }
        // A character with two bytes as well as four is written with two.
        for (std::size_t k = 0; k < std::size(tables::two_byte); ++k) {
            const char32_t c = tables::two_byte[k];
            if (!c) continue;
            Bytes two;
            two.size = 2;
            two.bytes[0] = static_cast<unsigned char>(0x81 + k / tables::two_byte_trails);
            two.bytes[1] = static_cast<unsigned char>(0x40 + k % tables::two_byte_trails);
            if (c < 0x10000) {
                bmp_[c] = two;
            } else {
                above_[c] = two;
            }
        }
        for (std::size_t k = 0; k < tables::override_count; ++k) {
            const auto& o = tables::overrides[k];
            Bytes written;
            written.size = o.size;
            std::copy(o.bytes, o.bytes + o.size, written.bytes.begin());
            if (o.character < 0x10000) {
                bmp_[o.character] = written;
            } else {
                above_[o.character] = written;
            }
        }
    }

    // Nothing when GB18030 has no bytes for `c`.
    std::optional<Bytes> bytes(char32_t c) const
    {
        if (c < 0x80) return Bytes{{static_cast<unsigned char>(c)}, 1};
        if (c < 0x10000) {
            if (!bmp_[c].size) return std::nullopt;
            return bmp_[c];
        }
        if (const auto found = above_.find(c); found != above_.end()) {
            if (!found->second.size) return std::nullopt;
            return found->second;
        }
        return four_bytes(supplementary_start + (c - 0x10000));
    }

private:
    std::array<Bytes, 0x10000> bmp_{};
    std::unordered_map<char32_t, Bytes> above_;
};

const Encoder& encoder()
{
    static const auto made = std::make_unique<const Encoder>();
    return *made;
}

// The character of the sequence at `at` and its length; nothing where no character starts.
std::optional<std::pair<char32_t, std::size_t>> next_character(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(bytes[k]); };
    const unsigned first = byte(at);
    if (first < 0x80) return std::pair{static_cast<char32_t>(first), std::size_t{1}};
    if (first == 0x80 || first == 0xFF || at + 1 >= bytes.size()) return std::nullopt;
    const unsigned second = byte(at + 1);
    if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
        const char32_t c = tables::two_byte[(first - 0x81) * tables::two_byte_trails + (second - 0x40)];
        if (!c) return std::nullopt;
        return std::pair{c, std::size_t{2}};
    }
    if (second < 0x30 || second > 0x39 || at + 3 >= bytes.size()) return std::nullopt;
    const unsigned third = byte(at + 2);
    const unsigned fourth = byte(at + 3);
    if (third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) return std::nullopt;
    const std::uint32_t index = (((first - 0x81) * 10 + (second - 0x30)) * 126 + (third - 0x81)) * 10 + (fourth - 0x30);
    if (index < tables::four_byte_bmp_count) {
        const char16_t c = tables::four_byte_bmp[index];
        if (!c) return std::nullopt;
        return std::pair{static_cast<char32_t>(c), std::size_t{4}};
    }
    if (index < supplementary_start || index - supplementary_start >= supplementary_count) return std::nullopt;
    return std::pair{static_cast<char32_t>(0x10000 + (index - supplementary_start)), std::size_t{4}};
}

}  // namespace

std::string gb18030_to_utf8(std::string_view bytes, bool& lossy)
{
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t at = 0; at < bytes.size();) {
        if (const auto next = next_character(bytes, at)) {
            append_utf8(out, next->first);
            at += next->second;
            continue;
        }
        // A byte that starts no character (or a character cut off at the end) stands as
        // U+FFFD, as iconv's reading does on Linux.
        out += replacement;
        lossy = true;
        ++at;
    }
    return out;
}

std::optional<std::string> utf8_to_gb18030(std::string_view text)
{
    const Encoder& bytes_of = encoder();
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = next_utf8(text, at);
        if (!c) return std::nullopt;
        const auto written = bytes_of.bytes(*c);
        if (!written) return std::nullopt;
        out.append(reinterpret_cast<const char*>(written->bytes.data()), written->size);
    }
    return out;
}

}  // namespace tessivo
