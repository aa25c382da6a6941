#include "app_settings.hpp"

namespace tessivo {
namespace {

WindowSettings main_window()
{
    return WindowSettings{
        .label = "main",
        .create_at_start = true,
        .start_page = "index.html",
        .title = "tessivo",
        .width = 800,
        .height = 600,
        .position = std::nullopt,
        .centre_on_screen = false,
        .minimum_size = std::nullopt,
        .maximum_size = std::nullopt,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .fullscreen = false,
        .maximized = false,
        .visible = true,
        .focus = true,
        .decorations = true,
        .shadow = true,
        .transparent = false,
        .always_on_top = false,
        .always_on_bottom = false,
        .content_protected = false,
        .skip_taskbar = false,
        .file_drop_handled_by_host = true,
        .zoom_keys = false,
        .developer_tools = std::nullopt,
        .background_colour = std::nullopt,
        .secure_scheme_origin = false,
        .private_browsing = false,
        .browser_extensions = false,
        .scripts_disabled = false,
        .user_agent = std::nullopt,
        .additional_browser_arguments = std::nullopt,
        .proxy_address = std::nullopt,
    };
}

}  // namespace

Result<CompiledSettings> build_settings(const EmbeddedData& embedded)
{
    auto version = parse_semantic_version(embedded.version);
    if (!version) return Error{"package version: " + version.error().message};
    if (embedded.window_icon_rgba.size() != window_icon_bytes) {
        return Error{"the compiled-in window icon has " + std::to_string(embedded.window_icon_rgba.size()) +
                     " bytes instead of " + std::to_string(window_icon_bytes)};
    }

    AppSettings app{
        .product_name = "tessivo",
        .version = std::string(embedded.version),
        .identifier = "com.varnelt.tessivo",
        .windows = {main_window()},
        .host_script_library_global = false,
        .security = {.content_security_policy = std::nullopt,
                     .freeze_prototype = false,
                     .local_file_asset_protocol = false,
                     .isolate_page_messages = false},
        .page_source = "../index.html",
        .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"},
        .install_mode = WebViewInstallMode::download_bootstrapper,
        .install_silently = true,
    };

    PackageInfo package{
        .name = "tessivo",
        .version = std::move(version).value(),
        .authors = "you",
        .description = "A Markdown editor with a live preview",
        .internal_name = "app",
    };

    std::vector<PermissionGrant> grants{{
        .identifier = "default",
        .windows = {"main"},
        .permissions = {"core:default"},
        .modules = {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"},
    }};

    return CompiledSettings{
        .app = std::move(app),
        .package = std::move(package),
        .icon = WindowIcon{embedded.window_icon_rgba},
        .grants = std::move(grants),
        .assets = AssetTable(embedded.assets),
    };
}

}  // namespace tessivo
