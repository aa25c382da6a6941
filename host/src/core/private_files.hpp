#pragma once

// The few file operations the draft of an unsaved text needs from the system, declared
// once and implemented per platform (platform/posix/private_files.cpp,
// platform/win32/private_files.cpp): a lock that ends with the process however it ends,
// and files that only the user can read, replaced whole or not at all.

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessivo {

// An exclusive lock on a file, held while this object lives and released by the system
// when the process ends, a kill or a crash included. Other processes, and other locks in
// this process, cannot take it meanwhile.
class OwnerLock {
public:
    // Creates `file` (which must not exist yet) already locked: the file appears under its
    // name only once it is locked, so no other process ever finds it unlocked and takes it.
    static Result<OwnerLock> create(const std::filesystem::path& file);
    // Locks an existing `file` without waiting; nothing when it does not exist or another
    // owner holds it.
    static std::optional<OwnerLock> try_take(const std::filesystem::path& file);

    OwnerLock(OwnerLock&& other) noexcept
        : file_(std::exchange(other.file_, {})), handle_(std::exchange(other.handle_, no_handle))
    {
    }
    OwnerLock& operator=(OwnerLock&& other) noexcept
    {
        if (this != &other) {
            release();
            file_ = std::exchange(other.file_, {});
            handle_ = std::exchange(other.handle_, no_handle);
        }
        return *this;
    }
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;
    ~OwnerLock() { release(); }

    const std::filesystem::path& file() const { return file_; }

private:
    using Handle = std::intptr_t;  // a file descriptor, or a Windows HANDLE
    static constexpr Handle no_handle = -1;  // -1 is INVALID_HANDLE_VALUE too
    OwnerLock(std::filesystem::path file, Handle handle) : file_(std::move(file)), handle_(handle) {}
    void release() noexcept;  // closes the handle, which lets go of the lock

    std::filesystem::path file_;
    Handle handle_;
};

// Makes `folder` and its missing parents, each the user's alone whatever the umask; an
// existing `folder` of the user's that others could enter is closed to them.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Whether `folder` can be trusted with private files: a folder (not a link to one) of the
// user's own that nobody else can write to.
Result<void> check_private_folder(const std::filesystem::path& folder);

// The bytes of `file`, when it is a regular file of the user's own with no other name (not
// a link, a folder, a device or a pipe, which are refused without reading or waiting on
// them) of at most `limit` bytes; the error says what it is instead.
Result<std::string> read_own_regular_file(const std::filesystem::path& file, std::uintmax_t limit);

// Puts `bytes` in `file`, readable and writable by the user alone: written to a new file
// beside it, flushed to the disk, then renamed over it. A reader finds the old contents
// or the new, never a part; a failure leaves the old file as it was.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tessivo
