#include "user_folders.hpp"

#include <algorithm>

namespace tessivo {
namespace {

std::optional<std::filesystem::path> absolute(std::optional<std::string_view> value)
{
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(std::u8string(value->begin(), value->end()));
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder(std::optional<std::string_view> xdg_data_home,
                                                    std::optional<std::string_view> home,
                                                    std::string_view identifier)
{
    auto data = absolute(xdg_data_home);
    if (!data) {
        const auto home_folder = absolute(home);
        if (!home_folder) return std::nullopt;
        data = *home_folder / ".local" / "share";
    }
    return *data / std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

std::vector<std::filesystem::path> download_folders(std::optional<std::string_view> xdg_download_dir,
                                                    std::optional<std::string_view> system_download_dir,
                                                    std::optional<std::string_view> home)
{
    std::vector<std::filesystem::path> folders;
    for (const auto& value : {xdg_download_dir, system_download_dir, home}) {
        auto folder = absolute(value);
        if (folder && std::ranges::find(folders, *folder) == folders.end()) folders.push_back(std::move(*folder));
    }
    return folders;
}

std::vector<std::string> language_tags_from_locales(const std::vector<std::string>& locale_names)
{
    std::vector<std::string> tags;
    for (const std::string& name : locale_names) {
        // language[_territory][.codeset][@modifier]
        std::string tag = name.substr(0, name.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX") continue;
        std::ranges::replace(tag, '_', '-');
        if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(tag);
    }
    return tags;
}

}  // namespace tessivo
