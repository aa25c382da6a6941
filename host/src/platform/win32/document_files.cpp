#include "core/document_files.hpp"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

namespace tessivo {
namespace {

// The system's own words for `code`, as UTF-8 (std::system_category's are in the ANSI code
// page, which on a Chinese system is no UTF-8).
std::string system_message(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length && text ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
        wide.pop_back();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

Error system_error(const std::string& what, const std::filesystem::path& path, DWORD code)
{
    const std::u8string name = path.u8string();
    return Error{what + " " + std::string(name.begin(), name.end()) + ": " + system_message(code)};
}

// The file or folder a path leads to, links and junctions followed; nothing when there is none.
std::optional<std::filesystem::path> final_path_of(const std::filesystem::path& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS: a folder opens too.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= final_path.size()) return std::nullopt;
    final_path.resize(length);
    return std::filesystem::path(final_path);
}

// The file a path leads to, links and junctions followed; the path itself when there is no
// file yet.
std::filesystem::path target_of(const std::filesystem::path& file)
{
    return final_path_of(file).value_or(file);
}

}  // namespace

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path)
{
    return final_path_of(path);
}

Result<void> replace_document(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path target = target_of(file);
    // A folder is never replaced by a file (Wine's ReplaceFileW would move it away).
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const std::u8string name = target.u8string();
        return Error{"cannot replace " + std::string(name.begin(), name.end()) + ": it is a folder"};
    }
    std::random_device random;
    const std::filesystem::path temporary =
        target.parent_path() / (L"." + target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(random()) + L".new");
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return system_error("cannot create", temporary, GetLastError());
    bool written = true;
    while (written && !bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
        DWORD done = 0;
        written = WriteFile(handle, bytes.data(), chunk, &done, nullptr) && done > 0;
        bytes.remove_prefix(done);
    }
    written = written && FlushFileBuffers(handle);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!written) {
        DeleteFileW(temporary.c_str());
        return system_error("cannot write", temporary, code);
    }
    // ReplaceFileW keeps the old file's attributes and security; a new document is moved in.
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const bool replaced = exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                                 : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) {
        const DWORD replace_code = GetLastError();
        DeleteFileW(temporary.c_str());
        return system_error("cannot replace", target, replace_code);
    }
    return {};
}

}  // namespace tessivo
