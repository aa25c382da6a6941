#include "core/private_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace tessivo {
namespace {

Error system_error(const std::string& what, const std::filesystem::path& path, int code)
{
    return Error{what + " " + path.string() + ": " + std::strerror(code)};
}

// A name beside `file` that no other writer picks.
std::filesystem::path temporary_beside(const std::filesystem::path& file)
{
    std::random_device random;
    return file.parent_path() /
           ("." + file.filename().string() + "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".new");
}

// Writes all of `bytes`, retrying short writes and interruptions.
bool write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename itself is durable only once the folder that holds the name is flushed.
void flush_folder(const std::filesystem::path& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}

}  // namespace

Result<OwnerLock> OwnerLock::create(const std::filesystem::path& file)
{
    const std::filesystem::path temporary = temporary_beside(file);
    const int descriptor = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return system_error("cannot create", temporary, errno);
    OwnerLock lock(file, descriptor);
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        unlink(temporary.c_str());
        return system_error("cannot lock", temporary, code);
    }
    // link() gives the file its name only where that name is free.
    if (link(temporary.c_str(), file.c_str()) != 0) {
        const int code = errno;
        unlink(temporary.c_str());
        return system_error("cannot create", file, code);
    }
    unlink(temporary.c_str());
    return lock;
}

std::optional<OwnerLock> OwnerLock::try_take(const std::filesystem::path& file)
{
    const int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    // flock locks belong to the open file, so a second open in this process is refused too.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return std::nullopt;
    }
    return OwnerLock(file, descriptor);
}

void OwnerLock::release() noexcept
{
    if (handle_ != no_handle) close(static_cast<int>(handle_));
    handle_ = no_handle;
}

Result<void> create_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = create_private_folder(folder.parent_path()); !parent) return parent;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_error("cannot create", folder, errno);
    return {};
}

Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path temporary = temporary_beside(file);
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return system_error("cannot create", temporary, errno);
    const bool written = write_all(descriptor, bytes) && fsync(descriptor) == 0;
    const int code = errno;
    if (close(descriptor) != 0 || !written) {
        unlink(temporary.c_str());
        return system_error("cannot write", temporary, written ? errno : code);
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        const int rename_code = errno;
        unlink(temporary.c_str());
        return system_error("cannot replace", file, rename_code);
    }
    flush_folder(file.parent_path());
    return {};
}

}  // namespace tessivo
