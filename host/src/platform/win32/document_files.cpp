#include "core/document_files.hpp"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

namespace tessivo {
namespace {

Error system_error(const std::string& what, const std::filesystem::path& path, DWORD code)
{
    const std::u8string name = path.u8string();
    return Error{what + " " + std::string(name.begin(), name.end()) + ": " +
                 std::system_category().message(static_cast<int>(code))};
}

// The file a path leads to, links and junctions followed; the path itself when there is no
// file yet.
std::filesystem::path target_of(const std::filesystem::path& file)
{
    HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return file;
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= final_path.size()) return file;
    final_path.resize(length);
    return final_path;
}

}  // namespace

Result<void> replace_document(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path target = target_of(file);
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
    const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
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
