#include "recording.hpp"

#include <windows.h>

#include <cstdio>

namespace stand_in {

Record::Record(std::string_view call) : json_("{\"call\": " + quoted(call)) {}

Record& Record::key(std::string_view name)
{
    json_ += ", " + quoted(name) + ": ";
    return *this;
}

Record& Record::text(std::string_view name, std::string_view value)
{
    key(name).json_ += quoted(value);
    return *this;
}

Record& Record::text(std::string_view name, const wchar_t* value)
{
    key(name).json_ += value ? quoted(utf8(value)) : "null";
    return *this;
}

Record& Record::number(std::string_view name, long long value)
{
    key(name).json_ += std::to_string(value);
    return *this;
}

Record& Record::flag(std::string_view name, bool value)
{
    key(name).json_ += value ? "true" : "false";
    return *this;
}

Record& Record::hresult(std::string_view name, long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return this->text(name, text);
}

Record& Record::bytes(std::string_view name, std::span<const std::uint8_t> data)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(data.size() * 2);
    for (const std::uint8_t byte : data) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return text(name, hex);
}

Record& Record::raw(std::string_view name, std::string_view json)
{
    key(name).json_ += json;
    return *this;
}

std::string Record::quoted(std::string_view value)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        const auto byte = static_cast<unsigned char>(c);
        // The two line separators (E2 80 A8, E2 80 A9) escaped too: a reader that splits
        // lines at them still finds one record a line.
        if (value.substr(at, 2) == "\xE2\x80" && at + 2 < value.size() &&
            (value[at + 2] == '\xA8' || value[at + 2] == '\xA9')) {
            out += value[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            at += 2;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Record::utf8(const wchar_t* utf16)
{
    if (!utf16 || !*utf16) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, utf16, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace stand_in
