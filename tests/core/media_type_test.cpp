#include "core/media_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessivo {
namespace {

std::string_view type_of(const std::string& content, std::string_view path)
{
    return media_type_for({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, path);
}

TEST(MediaType, HtmlSignatureNeedsATagFollowedBySpaceOrBracket)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<!DOCTYPE html>", true},
        {"<!doctype HTML>", true},
        {"  \n\t<html lang=x>", true},
        {"<HEAD>", true},
        {"<script>x</script>", true},
        {"<body ", true},
        {"<div>", true},
        {"<p>hello", true},
        {"<!-- note -->", true},
        {"<!-->", true},
        {"<br>", true},
        {"<pre>", false},       // not an HTML opener
        {"<p", false},          // nothing after the tag
        {"<html", false},
        {"<htmlx>", false},
        {"x<html>", false},
        {"", false},
        {"\v<html>", false},    // vertical tab is no HTML white space
    };
    for (const auto& [content, html] : cases) {
        EXPECT_EQ(type_of(content, "file.css"), html ? "text/html" : "text/css") << content;
    }
}

TEST(MediaType, SignaturesForOurBinaryAssets)
{
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {"wOF2....", "font/woff2"},
        {"wOFF....", "font/woff"},
        {std::string("\x00\x01\x00\x00....", 8), "font/ttf"},
        {"OTTO....", "font/otf"},
        {"\x89PNG\r\n\x1A\n....", "image/png"},
        {"GIF89a..", "image/gif"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"RIFF....WEBPVP8 ", "image/webp"},
        {std::string("\x00\x00\x01\x00\x01\x00", 6), "image/vnd.microsoft.icon"},
    };
    for (const auto& [content, type] : cases) EXPECT_EQ(type_of(content, "/asset"), type) << type;
}

TEST(MediaType, EndingTableWhenNoSignatureMatches)
{
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a.css", "text/css"},        {"a.less", "text/css"},           {"a.sass", "text/css"},
        {"a.styl", "text/css"},       {"a.js", "text/javascript"},      {"a.mjs", "text/javascript"},
        {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"}, {"a.csv", "text/csv"},
        {"a.svg", "image/svg+xml"},   {"a.ico", "image/vnd.microsoft.icon"}, {"a.mp4", "video/mp4"},
        {"a.bin", "application/octet-stream"}, {"a.rtf", "application/rtf"}, {"a.txt", "text/plain"},
        {"a.html", "text/html"},      {"a.CSS", "text/html"},           {"a.png", "text/html"},
        {"noending", "text/html"},    {"dir.d/file", "text/html"},      {"a.", "text/html"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(type_of("plain", path), type) << path;
}

TEST(MediaType, SvgSkipsSignatureRecognition)
{
    EXPECT_EQ(type_of("<!DOCTYPE html><html>", "logo.svg"), "image/svg+xml");
    EXPECT_EQ(type_of("\x89PNG\r\n\x1A\n", "x.svg"), "image/svg+xml");
    EXPECT_EQ(type_of("<!DOCTYPE html><html>", "logo.svgz"), "text/html");
}

}  // namespace
}  // namespace tessivo
