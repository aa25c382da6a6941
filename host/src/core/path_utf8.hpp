#pragma once

// A path as the UTF-8 text that messages, scripts and logs carry.

#include <filesystem>
#include <string>

namespace tessivo {

inline std::string path_utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace tessivo
