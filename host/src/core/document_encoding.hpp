#pragma once

// A document's bytes as the editor's text and back: which encoding and line ends a file
// was written in, so that saving it writes them again and a line the user did not touch
// stays byte for byte what it was.
//
// Reading: a byte-order mark names UTF-8, UTF-16LE or UTF-16BE (the mark is dropped);
// without one, bytes that are valid UTF-8 are UTF-8, and anything else is GB18030, what
// Notepad and most Windows programs on a Chinese system write. Line ends are CRLF when
// most line breaks are CRLF, else LF; the text itself always has LF (the text area has
// nothing else).

#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

enum class TextEncoding { utf8, utf8_with_mark, utf16le, utf16be, gb18030 };

struct DocumentText {
    std::string text;  // UTF-8, LF line ends
    TextEncoding encoding = TextEncoding::utf8;
    bool crlf = false;
    // Some bytes could not be read in `encoding` and stand as U+FFFD in `text`: saving
    // would replace them for good.
    bool lossy = false;
};

DocumentText decode_document(std::string_view bytes);

// `text` (UTF-8, LF) in `encoding` with its line ends; nothing when a character cannot be
// written in it.
std::optional<std::string> encode_document(std::string_view text, TextEncoding encoding, bool crlf);

// What the status line calls the encoding: "UTF-8", "UTF-16 LE", "GB18030", ...
std::string_view encoding_name(TextEncoding encoding);

// GB18030, declared here and implemented per platform: glibc's iconv on Linux, tables made
// from it at build time on Windows (platform/win32/gb18030.cpp).
// Bytes to UTF-8; bytes that are not GB18030 become U+FFFD and set `lossy`.
std::string gb18030_to_utf8(std::string_view bytes, bool& lossy);
// UTF-8 to bytes; nothing when the converter cannot write a character.
std::optional<std::string> utf8_to_gb18030(std::string_view text);

}  // namespace tessivo
