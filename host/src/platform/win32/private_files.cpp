#include "core/private_files.hpp"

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

std::filesystem::path temporary_beside(const std::filesystem::path& file)
{
    std::random_device random;
    return file.parent_path() / (L"." + file.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(random()) + L".new");
}

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Locks the first byte of `file`, without waiting. A lock belongs to its handle, so a
// second handle in this process is refused too; the system lets go when the process ends.
bool lock(HANDLE file)
{
    OVERLAPPED at{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Every other opener may read, write and rename or remove it: a lock, not a sharing
// restriction, says who owns it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<OwnerLock> OwnerLock::create(const std::filesystem::path& file)
{
    const std::filesystem::path temporary = temporary_beside(file);
    HANDLE handle =
        CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return system_error("cannot create", temporary, GetLastError());
    OwnerLock owner(file, reinterpret_cast<std::intptr_t>(handle));
    if (!lock(handle)) {
        const DWORD code = GetLastError();
        owner.release();
        DeleteFileW(temporary.c_str());
        return system_error("cannot lock", temporary, code);
    }
    // Without MOVEFILE_REPLACE_EXISTING the name is taken only where it is free.
    if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        owner.release();
        DeleteFileW(temporary.c_str());
        return system_error("cannot create", file, code);
    }
    return owner;
}

std::optional<OwnerLock> OwnerLock::try_take(const std::filesystem::path& file)
{
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!lock(handle)) {
        CloseHandle(handle);
        return std::nullopt;
    }
    return OwnerLock(file, reinterpret_cast<std::intptr_t>(handle));
}

void OwnerLock::release() noexcept
{
    if (handle_ != no_handle) CloseHandle(handle_of(handle_));
    handle_ = no_handle;
}

// The local application-data folder the profile lives in is the user's own; a folder made
// under it takes its permissions.
Result<void> create_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Error{"cannot create " + folder.string() + ": " + error.message()};
    return {};
}

Result<void> check_private_folder(const std::filesystem::path& folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return system_error("cannot examine", folder, GetLastError());
    // A junction or symbolic link could lead anywhere.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return system_error("cannot use", folder, ERROR_DIRECTORY);
    }
    return {};
}

Result<std::string> read_own_regular_file(const std::filesystem::path& file, std::uintmax_t limit)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused, not its target;
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder, which is refused as such.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return system_error("cannot open", file, GetLastError());
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{handle};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return system_error("not a regular file:", file, ERROR_INVALID_FUNCTION);
    }
    if (info.nNumberOfLinks != 1) return system_error("other names (hard links) for", file, ERROR_INVALID_FUNCTION);
    const std::uintmax_t size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) return system_error("too large:", file, ERROR_FILE_TOO_LARGE);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1 << 30));
        DWORD done = 0;
        if (!ReadFile(handle, bytes.data() + got, chunk, &done, nullptr)) return system_error("cannot read", file, GetLastError());
        if (done == 0) break;
        got += done;
    }
    bytes.resize(got);
    return bytes;
}

Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path temporary = temporary_beside(file);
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
    // A reader that has the old file open (a virus scanner, an editor) keeps it from being
    // replaced for a moment: try again for up to a second before giving up.
    bool moved = false;
    for (int attempt = 0; attempt < 50 && !moved; ++attempt) {
        moved = MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!moved && GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED) break;
        if (!moved) Sleep(20);
    }
    if (!moved) {
        const DWORD rename_code = GetLastError();
        DeleteFileW(temporary.c_str());
        return system_error("cannot replace", file, rename_code);
    }
    return {};
}

}  // namespace tessivo
