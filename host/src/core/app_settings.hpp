#pragma once

// The host's compiled-in configuration. Everything here is fixed when the program is
// built: no settings file is read or written, and nothing the user does changes it.

#include "asset_table.hpp"
#include "result.hpp"
#include "semantic_version.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

struct WindowSettings {
    std::string label;
    bool create_at_start;
    std::string start_page;  // relative path into the embedded page
    std::string title;
    double width, height;    // client area, logical pixels
    std::optional<std::array<double, 2>> position;
    bool centre_on_screen;
    std::optional<std::array<double, 2>> minimum_size, maximum_size;
    bool resizable, maximizable, minimizable, closable;
    bool fullscreen, maximized;
    bool visible, focus, decorations, shadow, transparent;
    bool always_on_top, always_on_bottom;
    bool content_protected, skip_taskbar;
    bool file_drop_handled_by_host;
    bool zoom_keys;
    std::optional<bool> developer_tools;  // unset: the shell's default
    std::optional<Rgba> background_colour;
    bool secure_scheme_origin;
    bool private_browsing;
    bool browser_extensions;
    bool scripts_disabled;
    std::optional<std::string> user_agent;
    std::optional<std::string> additional_browser_arguments;
    std::optional<std::string> proxy_address;
};

enum class WebViewInstallMode { download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime, skip };

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    bool freeze_prototype;
    bool local_file_asset_protocol;
    bool isolate_page_messages;
};

struct AppSettings {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;  // reverse-domain form; also names the profile folder
    std::vector<WindowSettings> windows;
    bool host_script_library_global;
    SecuritySettings security;
    std::string page_source;
    std::vector<std::string> bundle_icons;
    WebViewInstallMode install_mode;
    bool install_silently;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string internal_name;
};

// What a page in a matching window would be allowed to call on the host. The page calls
// nothing and the host offers no operation, so this only bounds what could ever be added.
struct PermissionGrant {
    std::string identifier;
    std::vector<std::string> windows;      // exact labels, no wildcards
    std::vector<std::string> permissions;  // named permission sets
    std::vector<std::string> modules;      // the modules those sets reach
};

inline constexpr int window_icon_size = 256;
inline constexpr std::size_t window_icon_bytes = window_icon_size * window_icon_size * 4;

// 256 x 256 pixels, 8-bit RGBA, rows top to bottom.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
};

// The settings record and its companions, built together once per process.
struct CompiledSettings {
    AppSettings app;
    PackageInfo package;
    WindowIcon icon;
    std::vector<PermissionGrant> grants;
    AssetTable assets;
};

// What the build compiles into the program, handed to the settings builder.
struct EmbeddedData {
    std::span<const AssetEntry> assets;
    std::span<const std::uint8_t> window_icon_rgba;
    std::string_view version = "0.1.0";
};

Result<CompiledSettings> build_settings(const EmbeddedData& embedded);

}  // namespace tessivo
