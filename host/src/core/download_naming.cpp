#include "download_naming.hpp"

#include "core/path_utf8.hpp"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessivo {

std::string dated_document_name(std::chrono::system_clock::time_point now)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
    char name[32];
    std::snprintf(name, sizeof name, "markdown-%04d-%02u-%02u.md", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return name;
}

std::string safe_download_name(std::string_view offered)
{
    const auto slash = offered.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? offered : offered.substr(slash + 1));
    std::ranges::replace_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '_');
    // A leading dot would hide the file, and "." or ".." would name a folder.
    const auto first_visible = name.find_first_not_of(". ");
    name.erase(0, first_visible == std::string::npos ? name.size() : first_visible);
    while (!name.empty() && (name.back() == ' ')) name.pop_back();
    return name.empty() ? std::string("download") : name;
}

namespace {

std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

PathCheck check_path_on_disk(const std::filesystem::path& path)
{
    std::error_code error;
    // A symbolic link counts as taken even when it points nowhere.
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return {false, {}};
    if (error) return {false, error};
    return {true, {}};
}

PathCheck claim_file_on_disk(const std::filesystem::path& path)
{
#ifdef _WIN32
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {true, {}};
        return {false, std::error_code(static_cast<int>(error), std::system_category())};
    }
    CloseHandle(file);
#else
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) {
        if (errno == EEXIST) return {true, {}};
        return {false, std::error_code(errno, std::generic_category())};
    }
    ::close(file);
#endif
    return {false, {}};
}

std::error_code prepare_folder_on_disk(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error;
    if (!std::filesystem::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
    return error;
}

DownloadPlace unused_download_path(const std::filesystem::path& folder, std::string_view name,
                                   const PathChecker& check)
{
    const std::string safe = safe_download_name(name);
    const auto dot = safe.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? safe.substr(0, dot) : safe;
    const std::string extension = has_extension ? safe.substr(dot) : std::string();

    std::filesystem::path candidate = folder / path_from_utf8(safe);
    for (unsigned n = 1; n <= download_name_attempts; ++n) {
        const PathCheck found = check(candidate);
        // "Could not check" is not "free": saving there might replace a file, and asking
        // again would fail the same way for every other name.
        if (found.error) {
            return {std::nullopt, {path_utf8(folder) + ": " + found.error.message()}, {{folder, found.error}}};
        }
        if (!found.exists) return {candidate, {}, {}};
        candidate = folder / path_from_utf8(stem + " (" + std::to_string(n) + ")" + extension);
    }
    return {std::nullopt,
            {path_utf8(folder) + ": " + std::to_string(download_name_attempts) + " names for " + safe + " are taken"},
            {{folder, std::make_error_code(std::errc::file_exists)}}};
}

DownloadPlace choose_download_path(const std::vector<std::filesystem::path>& folders, std::string_view name,
                                   const FolderPreparer& prepare, const PathChecker& check)
{
    DownloadPlace outcome;
    for (const auto& folder : folders) {
        if (const std::error_code error = prepare(folder)) {
            outcome.problems.push_back(path_utf8(folder) + ": " + error.message());
            outcome.refusals.push_back({folder, error});
            continue;
        }
        DownloadPlace place = unused_download_path(folder, name, check);
        outcome.problems.insert(outcome.problems.end(), place.problems.begin(), place.problems.end());
        outcome.refusals.insert(outcome.refusals.end(), place.refusals.begin(), place.refusals.end());
        if (place.path) {
            outcome.path = std::move(place.path);
            return outcome;
        }
    }
    return outcome;
}

}  // namespace tessivo
