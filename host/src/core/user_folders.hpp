#pragma once

// Where the host keeps and puts things for the user, worked out from values the
// platform reads (environment, the system's own folder look-ups), so the rules are
// the same and testable everywhere.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

// The web view's profile folder: the user's data folder joined with the application
// identifier. The data folder is $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; nothing when neither can be resolved.
std::optional<std::filesystem::path> profile_folder(std::optional<std::string_view> xdg_data_home,
                                                    std::optional<std::string_view> home,
                                                    std::string_view identifier);

// The folders a download may go into, most wanted first: $XDG_DOWNLOAD_DIR, the
// system's download folder, the home folder; each only when it is an absolute path, and
// each once. A download goes to the first of them that can take it.
std::vector<std::filesystem::path> download_folders(std::optional<std::string_view> xdg_download_dir,
                                                    std::optional<std::string_view> system_download_dir,
                                                    std::optional<std::string_view> home);

// Language tags for the web view from POSIX locale names in order of preference
// ("zh_CN.UTF-8", "zh_CN", "zh", "C"): "zh-CN", "zh". "C" and "POSIX" name no language.
std::vector<std::string> language_tags_from_locales(const std::vector<std::string>& locale_names);

}  // namespace tessivo
