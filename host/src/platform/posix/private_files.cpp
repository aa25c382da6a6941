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
    // Read-only is enough for flock, and finds a lock on a read-only disk or file too.
    const int descriptor = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return std::nullopt;
    }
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

namespace {

// Makes `folder` and its missing parents with mode 0700 (mkdir's mode is only ever narrowed
// by the umask); existing ones are left as they are.
Result<void> create_missing_folders(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = create_missing_folders(folder.parent_path()); !parent) return parent;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_error("cannot create", folder, errno);
    return {};
}

}  // namespace

Result<void> create_private_folder(const std::filesystem::path& folder)
{
    if (auto made = create_missing_folders(folder); !made) return made;
    // A folder made by an older build, or by hand, under a lax umask is closed to others now.
    struct stat status {};
    if (lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
        (status.st_mode & 077) != 0) {
        chmod(folder.c_str(), status.st_mode & 0700);
    }
    return {};
}

Result<void> check_private_folder(const std::filesystem::path& folder)
{
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0) return system_error("cannot examine", folder, errno);
    const std::string name = folder.string();
    if (!S_ISDIR(status.st_mode)) return Error{name + " is not a folder"};
    if (status.st_uid != geteuid()) return Error{name + " belongs to another user"};
    if ((status.st_mode & 022) != 0) return Error{name + " can be written to by other users"};
    return {};
}

Result<std::string> read_own_regular_file(const std::filesystem::path& file, std::uintmax_t limit)
{
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a pipe from holding the open up.
    const int descriptor = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP) return Error{file.string() + " is a symbolic link"};
        return system_error("cannot open", file, errno);
    }
    struct Closer {
        int descriptor;
        ~Closer() { close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return system_error("cannot examine", file, errno);
    if (!S_ISREG(status.st_mode)) return Error{file.string() + " is not a regular file"};
    if (status.st_uid != geteuid()) return Error{file.string() + " belongs to another user"};
    if (status.st_nlink != 1) return Error{file.string() + " has other names (hard links)"};
    if (static_cast<std::uintmax_t>(status.st_size) > limit) {
        return Error{file.string() + " is larger than " + std::to_string(limit) + " bytes"};
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read_now = read(descriptor, bytes.data() + got, bytes.size() - got);
        if (read_now < 0 && errno == EINTR) continue;
        if (read_now < 0) return system_error("cannot read", file, errno);
        if (read_now == 0) break;  // cut short meanwhile: what is there
        got += static_cast<std::size_t>(read_now);
    }
    bytes.resize(got);
    return bytes;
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
