/*
 * Converts a file's bytes to LF-only UTF-8 text and back. decode_document settles the encoding,
 * converts to UTF-8 and only then looks at line ends; encode_document goes the other way, putting
 * CRLF in first and encoding last. The encoding and the `crlf` flag that decoding finds are what a
 * caller passes back to encoding, as nothing is kept here. Loss is reported upwards through the
 * `lossy` references, which are set but never cleared.
 */
#include "core/document_encoding.hpp"

#include "core/text_decoding.hpp"

#include <cstdint>

namespace tessivo {
namespace {

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16le_mark = "\xFF\xFE";
constexpr std::string_view utf16be_mark = "\xFE\xFF";

// UTF-16 in either byte order to UTF-8; a lone surrogate or an odd last byte is U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian, bool& lossy)
{
    // The caller must make sure that both bytes at `at` exist. The casts to unsigned come before
    // the shift, since a negative char would fill the upper bits.
    const auto unit = [&](std::size_t at) -> std::uint32_t {
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        return big_endian ? (first << 8 | second) : (second << 8 | first);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        // `at + 3` is the last byte of the following unit, so a high surrogate at the very end is
        // not paired with bytes beyond it.
        if (code >= 0xD800 && code <= 0xDBFF && at + 3 < bytes.size()) {
            const std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // skips the low half.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        // A joined pair is at least 0x10000, so a value still in this range has no partner. The
        // unit after a lone high surrogate was not consumed and is read by itself next.
        if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
            lossy = true;
        }
        append_utf8(out, code);
    }
    if (at < bytes.size()) {
        append_utf8(out, 0xFFFD);
        lossy = true;
    }
    return out;
}

// UTF-8 (valid) to UTF-16 in either byte order.
std::string utf8_to_utf16(std::string_view text, bool big_endian)
{
    std::string out;
    // An upper bound: ASCII doubles in size, and longer UTF-8 sequences grow less or shrink.
    out.reserve(text.size() * 2);
    const auto put = [&](std::uint32_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        // The lead byte alone gives the length, which is why the input must be valid. E4 B8 AD has
        // length 3 and gives 0x4E2D. The bound in the loop below keeps a cut-off last sequence
        // from being read past the end.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; k < length && at + static_cast<std::size_t>(k) < text.size(); ++k) {
            code = (code << 6) | (static_cast<std::uint8_t>(text[at + static_cast<std::size_t>(k)]) & 0x3F);
        }
        at += static_cast<std::size_t>(length);
        // 0x1F600 less 0x10000 is 0xF600; its upper 10 bits give D83D and its lower 10 bits DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

// Line ends: CRLF when most breaks are; the text keeps LF only (a lone CR becomes LF, as
// the text area makes it).
std::string with_lf_only(std::string_view text, bool& crlf)
{
    std::size_t pairs = 0;
    std::size_t breaks = 0;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\r') {
            ++breaks;
            // CRLF counts as one break and one pair; skipping the LF keeps it from being counted
            // and written again.
            if (at + 1 < text.size() && text[at + 1] == '\n') {
                ++pairs;
                ++at;
            }
            out += '\n';
        } else {
            if (c == '\n') ++breaks;
            out += c;
        }
    }
    // A strict majority: 2 pairs among 3 breaks mean CRLF, 2 among 4 mean LF, and so does a text
    // without breaks.
    crlf = breaks > 0 && pairs * 2 > breaks;
    return out;
}

}  // namespace

DocumentText decode_document(std::string_view bytes)
{
    DocumentText document;
    std::string text;
    // Marks come before the validity test, because the UTF-8 mark is itself valid UTF-8 and would
    // otherwise stay in the text as a character.
    if (bytes.starts_with(utf8_mark)) {
        document.encoding = TextEncoding::utf8_with_mark;
        const std::string_view rest = bytes.substr(utf8_mark.size());
        // Validity is asked of the original bytes, since to_valid_utf8 returns text in which the
        // damage no longer shows.
        document.lossy = !is_valid_utf8(rest);
        text = to_valid_utf8(rest);
    } else if (bytes.starts_with(utf16le_mark) || bytes.starts_with(utf16be_mark)) {
        const bool big_endian = bytes.starts_with(utf16be_mark);
        document.encoding = big_endian ? TextEncoding::utf16be : TextEncoding::utf16le;
        text = utf16_to_utf8(bytes.substr(2), big_endian, document.lossy);
    } else if (is_valid_utf8(bytes)) {
        text = std::string(bytes);
    } else {
        document.encoding = TextEncoding::gb18030;
        text = gb18030_to_utf8(bytes, document.lossy);
    }
    // Line ends wait until the text is UTF-8: in UTF-16 a 0x0D byte can be half of another
    // character.
    document.text = with_lf_only(text, document.crlf);
    return document;
}

std::optional<std::string> encode_document(std::string_view text, TextEncoding encoding, bool crlf)
{
    // Declared outside the block because `text` is pointed at it and must stay valid up to the
    // switch. The input must have LF only: a CRLF already in it would come out as CR CR LF.
    std::string lines;
    if (crlf) {
        lines.reserve(text.size() + text.size() / 16);
        for (const char c : text) {
            if (c == '\n') lines += '\r';
            lines += c;
        }
        text = lines;
    }
    switch (encoding) {
        case TextEncoding::utf8: return std::string(text);
        case TextEncoding::utf8_with_mark: return std::string(utf8_mark) + std::string(text);
        case TextEncoding::utf16le: return std::string(utf16le_mark) + utf8_to_utf16(text, false);
        case TextEncoding::utf16be: return std::string(utf16be_mark) + utf8_to_utf16(text, true);
        case TextEncoding::gb18030: return utf8_to_gb18030(text);
    }
    return std::nullopt;
}

// The views point to string literals, so they may be kept for as long as the program runs.
std::string_view encoding_name(TextEncoding encoding)
{
    switch (encoding) {
        case TextEncoding::utf8: return "UTF-8";
        case TextEncoding::utf8_with_mark: return "UTF-8 (BOM)";
        case TextEncoding::utf16le: return "UTF-16 LE";
        case TextEncoding::utf16be: return "UTF-16 BE";
        case TextEncoding::gb18030: return "GB18030";
    }
    return "UTF-8";
}

}  // namespace tessivo
