#pragma once

// Writing a document back to where it lives, declared once and implemented per platform
// (platform/posix/document_files.cpp, platform/win32/document_files.cpp).

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessivo {

// Puts `bytes` in the document `file`, whole or not at all: they go to a new file beside
// the file that `file` leads to (a symbolic link is followed, and stays a link), which takes
// that file's permissions, is flushed to the disk and then takes its place. A reader finds
// the old contents or the new, never a part; a failure leaves the old file as it was and
// says what failed.
Result<void> replace_document(const std::filesystem::path& file, std::string_view bytes);

// Where `path` leads once every symbolic link (and on Windows every junction) on the way is
// followed, as an absolute path; nothing when it leads to no file or folder.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

}  // namespace tessivo
