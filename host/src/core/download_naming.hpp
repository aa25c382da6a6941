#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessivo {

// The name a new document's text is saved under: "markdown-" and the UTC date of `now`,
// "markdown-2026-12-18.md", as the page names its saves.
std::string dated_document_name(std::chrono::system_clock::time_point now);

// The file name a download may be saved under: the offered name's last path component,
// with nothing in it that could reach outside the download folder or hide the file.
std::string safe_download_name(std::string_view offered);

// What a look at a candidate path found: whether something is there, or, with `error`
// set, that it could not be told (no search permission, a stale mount, a name too long).
struct PathCheck {
    bool exists = false;
    std::error_code error;
};
using PathChecker = std::function<PathCheck(const std::filesystem::path&)>;

// Makes a download folder ready (creates it when missing); an error when it cannot take files.
using FolderPreparer = std::function<std::error_code(const std::filesystem::path&)>;

// The checks on the real file system. `check_path_on_disk` only looks;
// `claim_file_on_disk` creates the file, empty, if and only if nothing is there yet
// (exclusive creation), so a folder counts as usable only when a file can really be made
// in it: a read-only mount, a full disk or a folder without write permission fail here,
// and the name cannot be taken by someone else between the look and the save.
PathCheck check_path_on_disk(const std::filesystem::path& path);
PathCheck claim_file_on_disk(const std::filesystem::path& path);
std::error_code prepare_folder_on_disk(const std::filesystem::path& folder);

// How many names are tried in one folder before giving up on it.
inline constexpr unsigned download_name_attempts = 1000;

// The outcome of looking for a place in one folder, or in a chain of them.
struct FolderRefusal {
    std::filesystem::path folder;
    std::error_code error;  // std::errc::file_exists when every name tried was taken
};
struct DownloadPlace {
    std::optional<std::filesystem::path> path;
    std::vector<std::string> problems;    // one line for each folder that could not take the file
    std::vector<FolderRefusal> refusals;  // the same, for telling the user
};

// A path in `folder` for `name` that names no existing file: "name.md", then
// "name (1).md", "name (2).md", ... A download never overwrites a file. The search ends
// without a path when a candidate cannot be checked (or claimed) or every name tried is
// taken. With `claim_file_on_disk` as the check, the path returned has been created.
DownloadPlace unused_download_path(const std::filesystem::path& folder, std::string_view name,
                                   const PathChecker& check);

// The first folder of `folders` (most wanted first) that can take `name`, and the path in it.
DownloadPlace choose_download_path(const std::vector<std::filesystem::path>& folders, std::string_view name,
                                   const FolderPreparer& prepare, const PathChecker& check);

}  // namespace tessivo
