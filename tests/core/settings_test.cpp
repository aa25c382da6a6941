#include "core/app_settings.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessivo {
namespace {

const std::vector<std::uint8_t> icon(window_icon_bytes, 0x7F);

TEST(Settings, MainWindowAndIdentity)
{
    const auto built = build_settings({.assets = {}, .window_icon_rgba = icon});
    ASSERT_TRUE(built.ok()) << built.error().message;
    const CompiledSettings& settings = built.value();

    EXPECT_EQ(settings.app.identifier, "com.varnelt.tessivo");
    EXPECT_EQ(settings.app.product_name, "tessivo");
    EXPECT_EQ(settings.app.version, "0.1.0");
    EXPECT_FALSE(settings.app.security.content_security_policy.has_value());
    EXPECT_NE(settings.app.install_mode, WebViewInstallMode::fixed_runtime);
    EXPECT_EQ(settings.app.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"}));

    ASSERT_EQ(settings.app.windows.size(), 1u);
    const WindowSettings& main = settings.app.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_TRUE(main.create_at_start);
    EXPECT_EQ(main.start_page, "index.html");
    EXPECT_EQ(main.title, "tessivo");
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 600);
    EXPECT_FALSE(main.position.has_value());
    EXPECT_FALSE(main.centre_on_screen);
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_FALSE(main.fullscreen || main.maximized || main.always_on_top || main.skip_taskbar);
    EXPECT_TRUE(main.visible && main.focus && main.decorations && main.file_drop_handled_by_host);
    EXPECT_FALSE(main.zoom_keys);
    EXPECT_FALSE(main.developer_tools.has_value());

    EXPECT_EQ(settings.package.name, "tessivo");
    EXPECT_EQ(settings.package.version, (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(settings.icon.rgba.size(), 262144u);

    ASSERT_EQ(settings.grants.size(), 1u);
    EXPECT_EQ(settings.grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_EQ(settings.grants[0].modules.size(), 9u);
}

TEST(Settings, FailsOnABadVersionOrIcon)
{
    const auto bad_version = build_settings({.assets = {}, .window_icon_rgba = icon, .version = "0.1"});
    ASSERT_FALSE(bad_version.ok());
    EXPECT_NE(bad_version.error().message.find("0.1"), std::string::npos);

    const std::vector<std::uint8_t> small(100);
    EXPECT_FALSE(build_settings({.assets = {}, .window_icon_rgba = small}).ok());
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions)
{
    const auto full = parse_semantic_version("1.22.333-beta.2+build.7");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.value(), (SemanticVersion{1, 22, 333, "beta.2", "build.7"}));

    for (const char* good : {"0.1.0", "0.0.0", "10.20.30", "1.0.0-alpha", "1.0.0+001", "1.0.0-0.3.7", "1.0.0-x-y"}) {
        EXPECT_TRUE(parse_semantic_version(good).ok()) << good;
    }
    for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "1.01.0", "v1.0.0", "1.0.0-", "1.0.0+", "1.0.0-01",
                            "1.0.0-a..b", "1..0", "1.0.0 ", "-1.0.0", "1.0.x", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace tessivo

#include "core/automation_switch.hpp"

namespace tessivo {
namespace {

TEST(AutomationSwitch, OnlyTheExactWordsTurnItOn)
{
    EXPECT_EQ(automation_requested("true"), Automation::with_screenshots);
    EXPECT_EQ(automation_requested("as-shipped"), Automation::as_shipped);
    for (const char* value : {"", "TRUE", "True", "1", "yes", "true ", " true", "on", "As-Shipped", "as-shipped "}) {
        EXPECT_EQ(automation_requested(value), Automation::off) << '"' << value << '"';
    }
    EXPECT_EQ(automation_requested(std::nullopt), Automation::off);
}

}  // namespace
}  // namespace tessivo
