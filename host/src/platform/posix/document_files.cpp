/*
 * Saves a document by replacing it whole: the bytes go into a temporary file beside the target,
 * are flushed to disk, and a rename then puts them under the target's name, so a failure before
 * that leaves the old text untouched. Links are resolved first, so the file a link leads to is
 * replaced and the link stays.
 */
#include "core/document_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace tessivo {
namespace {

Error system_error(const std::string& what, const std::filesystem::path& path, int code)
{
    return Error{what + " " + path.string() + ": " + std::strerror(code)};
}

// The file a path leads to, links followed; the path itself when there is no file yet.
std::filesystem::path target_of(const std::filesystem::path& file)
{
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved)) return resolved;
    return file;
}

// A short write drops what was taken from the front and goes on with the rest; an interrupted one
// is repeated. Empty input succeeds without a write.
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

}  // namespace

// Unlike target_of, gives nothing when the path cannot be resolved, for example because no file is
// there.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return std::nullopt;
    return std::filesystem::path(resolved);
}

Result<void> replace_document(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path target = target_of(file);
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return Error{target.string() + " is not a regular file"};

    std::random_device random;
    const std::filesystem::path temporary =
        target.parent_path() /
        ("." + target.filename().string() + "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".new");
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // O_EXCL refuses a name already taken, and the umask narrows 0666 for a new document.
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return system_error("cannot create", temporary, errno);
    bool written = true;
    if (exists) {
        // The file's permissions and, where the system lets it, its owner and group.
        written = fchmod(descriptor, existing.st_mode & 07777) == 0;
        if (written && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
            // Giving a file to another owner usually needs privileges, so a refusal does not stop
            // the save.
            [[maybe_unused]] const int ignored = fchown(descriptor, existing.st_uid, existing.st_gid);
        }
    }
    written = written && write_all(descriptor, bytes) && fsync(descriptor) == 0;
    // Kept now because close can overwrite errno. The test below calls close first, so the
    // descriptor is released after a failed write too.
    const int code = errno;
    if (close(descriptor) != 0 || !written) {
        const int close_code = written ? errno : code;
        unlink(temporary.c_str());
        return system_error("cannot write", temporary, close_code);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int rename_code = errno;
        unlink(temporary.c_str());
        return system_error("cannot replace", target, rename_code);
    }
    // The new name is durable once the folder that holds it is flushed.
    const int folder = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The document is already replaced here, so a folder that cannot be opened or flushed does not
    // turn the save into an error.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return {};
}

}  // namespace tessivo
