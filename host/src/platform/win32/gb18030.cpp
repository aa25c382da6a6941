// GB18030 through Windows' code page 54936 (core/document_encoding.hpp).

#include "core/document_encoding.hpp"

#include <windows.h>

#include <climits>

namespace tessivo {
namespace {

constexpr UINT gb18030_code_page = 54936;

std::wstring to_wide(UINT code_page, DWORD flags, std::string_view bytes, bool& failed)
{
    failed = false;
    if (bytes.empty()) return {};
    if (bytes.size() > INT_MAX) {
        failed = true;
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        failed = true;
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> from_wide(UINT code_page, const std::wstring& wide)
{
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::string gb18030_to_utf8(std::string_view bytes, bool& lossy)
{
    bool failed = false;
    std::wstring wide = to_wide(gb18030_code_page, MB_ERR_INVALID_CHARS, bytes, failed);
    if (failed) {
        // Not all GB18030: the converter's own replacements stand for what it cannot read.
        lossy = true;
        wide = to_wide(gb18030_code_page, 0, bytes, failed);
    }
    return from_wide(CP_UTF8, wide).value_or(std::string());
}

std::optional<std::string> utf8_to_gb18030(std::string_view text)
{
    bool failed = false;
    const std::wstring wide = to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, text, failed);
    if (failed) return std::nullopt;
    return from_wide(gb18030_code_page, wide);
}

}  // namespace tessivo
