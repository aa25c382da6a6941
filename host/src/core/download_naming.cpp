#include "download_naming.hpp"

#include <algorithm>

namespace tessivo {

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

std::filesystem::path unused_download_path(const std::filesystem::path& folder, std::string_view name,
                                           const std::function<bool(const std::filesystem::path&)>& exists)
{
    const std::string safe = safe_download_name(name);
    const auto dot = safe.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? safe.substr(0, dot) : safe;
    const std::string extension = has_extension ? safe.substr(dot) : std::string();

    std::filesystem::path candidate = folder / path_from_utf8(safe);
    for (unsigned n = 1; exists(candidate); ++n) {
        candidate = folder / path_from_utf8(stem + " (" + std::to_string(n) + ")" + extension);
    }
    return candidate;
}

}  // namespace tessivo
