#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tessivo {

// The file name a download may be saved under: the offered name's last path component,
// with nothing in it that could reach outside the download folder or hide the file.
std::string safe_download_name(std::string_view offered);

// A path in `folder` for `name` that names no existing file: "name.md", then
// "name (1).md", "name (2).md", ... A download never overwrites a file.
std::filesystem::path unused_download_path(const std::filesystem::path& folder, std::string_view name,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace tessivo
