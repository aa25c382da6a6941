#pragma once

// The small conversions between what GLib and the system hand the host (C strings that
// may be null, environment variables) and the host's own values, in one place for the
// files of the GTK backend.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo::gtk {

// A C string that may be null.
inline std::optional<std::string_view> optional_text(const char* value)
{
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

// An environment variable, when it is set.
inline std::optional<std::string_view> environment(const char* name) { return optional_text(std::getenv(name)); }

// A path as the UTF-8 text GLib and the engine take.
inline std::string path_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace tessivo::gtk
