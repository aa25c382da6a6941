#include "media_type.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tessivo {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes content, std::string_view prefix)
{
    return content.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), content.begin(),
                      [](char p, std::uint8_t c) { return static_cast<std::uint8_t>(p) == c; });
}

constexpr bool is_html_whitespace(std::uint8_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

constexpr std::uint8_t to_upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// The tags that mark a document as HTML when it begins with one of them, letters in any
// case, followed by a space or ">".
constexpr std::array<std::string_view, 17> html_openers = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
};

bool looks_like_html(Bytes content)
{
    const auto first = std::ranges::find_if_not(content, is_html_whitespace);
    const Bytes rest = content.subspan(static_cast<std::size_t>(first - content.begin()));
    return std::ranges::any_of(html_openers, [&](std::string_view opener) {
        if (rest.size() <= opener.size()) return false;
        for (std::size_t i = 0; i < opener.size(); ++i) {
            if (to_upper(rest[i]) != static_cast<std::uint8_t>(opener[i])) return false;
        }
        const std::uint8_t after = rest[opener.size()];
        return after == ' ' || after == '>';
    });
}

std::optional<std::string_view> type_by_signature(Bytes content)
{
    if (looks_like_html(content)) return "text/html";

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> signatures = {{
        {"wOF2", "font/woff2"},
        {"wOFF", "font/woff"},
        {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
        {"OTTO", "font/otf"},
        {"\x89PNG\r\n\x1A\n", "image/png"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
        {"%PDF-", "application/pdf"},
    }};
    for (const auto& [signature, type] : signatures) {
        if (starts_with(content, signature)) return type;
    }
    if (starts_with(content, "RIFF") && content.size() >= 12 &&
        starts_with(content.subspan(8), "WEBP")) {
        return "image/webp";
    }
    return std::nullopt;
}

std::string_view type_by_ending(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> endings = {{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"csv", "text/csv"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"txt", "text/plain"},
        {"html", "text/html"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
    }};
    const auto dot = path.rfind('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
        return "text/html";
    }
    const std::string_view ending = path.substr(dot + 1);
    for (const auto& [known, type] : endings) {
        if (ending == known) return type;
    }
    return "text/html";
}

}  // namespace

std::string_view media_type_for(std::span<const std::uint8_t> content, std::string_view path)
{
    if (!path.ends_with(".svg")) {
        if (const auto type = type_by_signature(content)) return *type;
    }
    return type_by_ending(path);
}

}  // namespace tessivo
