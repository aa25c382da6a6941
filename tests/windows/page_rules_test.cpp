#include "platform/win32/page_rules.hpp"

#include "../core/asset_fixture.hpp"
#include "core/request_answer.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace tessivo::win32 {
namespace {

const std::vector<std::uint8_t> icon(window_icon_bytes, 0x40);

WindowSettings main_window()
{
    auto built = build_settings({.assets = {}, .window_icon_rgba = icon});
    EXPECT_TRUE(built.ok());
    return built.value().app.windows.front();
}

TEST(PageOrigin, FilterCoversEveryPathOfTheOriginOnly)
{
    EXPECT_EQ(page_origin, "http://tessivo.localhost");
    EXPECT_EQ(request_filter(page_origin), "http://tessivo.localhost/*");
    EXPECT_EQ(request_filter("http://other.localhost"), "http://other.localhost/*");
}

TEST(PageOrigin, ItsRequestsAreAnsweredFromTheAssets)
{
    const testing::AssetFixture assets({{"/index.html", "<!DOCTYPE html><title>page</title>"}, {"/app.css", "p{}"}});
    struct Case {
        std::string_view url;
        int status;
        std::string_view type;
        std::string_view body;
    };
    const std::vector<Case> cases = {
        {"http://tessivo.localhost/", 200, "text/html", "<!DOCTYPE html><title>page</title>"},
        {"http://tessivo.localhost/index.html?view=1#top", 200, "text/html", "<!DOCTYPE html><title>page</title>"},
        {"http://tessivo.localhost/app.css", 200, "text/css", "p{}"},
        {"http://tessivo.localhost/docs/", 200, "text/html", "<!DOCTYPE html><title>page</title>"},
    };
    for (const Case& test : cases) {
        const AssetResponse answer = answer_request(assets.table(), test.url, page_origin);
        EXPECT_EQ(answer.status, test.status) << test.url;
        EXPECT_EQ(answer.header("Content-Type"), test.type) << test.url;
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "http://tessivo.localhost") << test.url;
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), test.body) << test.url;
    }
}

TEST(PageOrigin, StartAddressIsTheRootForIndexHtml)
{
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"index.html", "http://tessivo.localhost/"},
        {"editor.html", "http://tessivo.localhost/editor.html"},
        {"docs/index.html", "http://tessivo.localhost/docs/index.html"},
    };
    for (const auto& [start_page, address] : cases) {
        EXPECT_EQ(start_address(page_origin, start_page), address) << start_page;
    }
    EXPECT_EQ(start_address(page_origin, main_window().start_page), "http://tessivo.localhost/");
}

TEST(EngineStart, BrowserArgumentsAreThreeSwitchesInOneLine)
{
    EXPECT_EQ(browser_arguments.size(), 147u);
    std::istringstream words{std::string(browser_arguments)};
    std::vector<std::string> switches;
    for (std::string word; words >> word;) switches.push_back(word);
    EXPECT_EQ(switches, (std::vector<std::string>{
                            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                            "--enable-features=RemoveRedirectionBitmap",
                            "--autoplay-policy=no-user-gesture-required",
                        }));
    // One space between switches, none around them.
    EXPECT_EQ(browser_arguments.find("  "), std::string_view::npos);
    EXPECT_NE(browser_arguments.front(), ' ');
    EXPECT_NE(browser_arguments.back(), ' ');
    EXPECT_EQ(browser_arguments.find("proxy"), std::string_view::npos);
}

TEST(EngineStart, ProfileFolderIsTheIdentifierUnderLocalAppData)
{
    using Path = std::filesystem::path;
    const std::string_view id = "com.varnelt.tessivo";
    EXPECT_EQ(profile_folder_under(Path(L"C:\\Users\\ana\\AppData\\Local"), id),
              Path(L"C:\\Users\\ana\\AppData\\Local\\com.varnelt.tessivo"));
    EXPECT_EQ(profile_folder_under(Path(L"D:\\Profiles\\\u674e\u534e\\Local"), id),
              Path(L"D:\\Profiles\\\u674e\u534e\\Local\\com.varnelt.tessivo"));
    EXPECT_EQ(profile_folder_under(std::nullopt, id), std::nullopt);
    EXPECT_EQ(profile_folder_under(Path(), id), std::nullopt);
    EXPECT_EQ(profile_folder_under(Path(L"AppData\\Local"), id), std::nullopt);
}

TEST(WebViewSettingsTable, TheMainWindowsSettings)
{
    const WebViewSettings expected{
        .status_bar = false,
        .default_context_menus = true,
        .zoom_control = false,
        .dev_tools = false,
        .scripts = true,
        .pinch_zoom = false,
        .swipe_navigation = false,
        .non_client_region_support = true,
    };
    EXPECT_EQ(web_view_settings(main_window()), expected);
}

TEST(WebViewSettingsTable, FollowsTheWindowSettingsItDependsOn)
{
    WindowSettings window = main_window();
    window.zoom_keys = true;
    EXPECT_TRUE(web_view_settings(window).zoom_control);
    EXPECT_TRUE(web_view_settings(window).pinch_zoom);

    window = main_window();
    window.developer_tools = true;
    EXPECT_TRUE(web_view_settings(window).dev_tools);
    window.developer_tools = false;
    EXPECT_FALSE(web_view_settings(window).dev_tools);

    window = main_window();
    window.scripts_disabled = true;
    EXPECT_FALSE(web_view_settings(window).scripts);
}

TEST(WebViewSettingsTable, ColourSchemeFollowsTheTheme)
{
    EXPECT_EQ(color_scheme_for(true), COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK);
    EXPECT_EQ(color_scheme_for(false), COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
}

TEST(Navigation, EngineKindsInPolicyTerms)
{
    const std::vector<std::pair<COREWEBVIEW2_NAVIGATION_KIND, NavigationKind>> cases = {
        {COREWEBVIEW2_NAVIGATION_KIND_RELOAD, NavigationKind::reload},
        {COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, NavigationKind::back_forward},
        {COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationKind::link},
    };
    for (const auto& [engine, policy] : cases) EXPECT_EQ(navigation_kind(engine), policy) << engine;
}

TEST(Navigation, ExternalLinksLeaveAndOthersStay)
{
    // The mend as this backend asks for it, from the page shown at the origin's root.
    struct Case {
        std::string_view target;
        COREWEBVIEW2_NAVIGATION_KIND kind;
        NavigationDecision decision;
    };
    const std::vector<Case> cases = {
        {"https://example.org/", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationDecision::open_externally},
        {"http://example.org/a", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationDecision::open_externally},
        {"mailto:ana@example.org", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationDecision::open_externally},
        {"file:///C:/secret.txt", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationDecision::refuse},
        // The page origin is http too, yet never handed to another program.
        {"http://tessivo.localhost/other", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationDecision::refuse},
        {"http://tessivo.localhost?x=1", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, NavigationDecision::refuse},
        {"http://tessivo.localhost.example.org/", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
         NavigationDecision::open_externally},
        {"http://tessivo.localhost/", COREWEBVIEW2_NAVIGATION_KIND_RELOAD, NavigationDecision::refuse},
        {"https://example.org/", COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, NavigationDecision::refuse},
    };
    for (const Case& test : cases) {
        const NavigationRequest request{.target = test.target,
                                        .current = "http://tessivo.localhost/",
                                        .page_origin = page_origin,
                                        .kind = navigation_kind(test.kind)};
        EXPECT_EQ(decide_navigation(request), test.decision) << test.target;
    }
    // Before the page is shown, only the host's own navigation to it goes ahead.
    for (const std::string_view before : {"", "about:blank"}) {
        EXPECT_EQ(decide_navigation({.target = "http://tessivo.localhost/",
                                          .current = before,
                                          .page_origin = page_origin,
                                          .kind = NavigationKind::link}),
                  NavigationDecision::allow);
        EXPECT_EQ(decide_navigation({.target = "https://example.org/",
                                          .current = before,
                                          .page_origin = page_origin,
                                          .kind = NavigationKind::link}),
                  NavigationDecision::refuse);
    }
    // A new window for an outside link opens in the default browser instead.
    EXPECT_EQ(decide_navigation({.target = "https://example.org/",
                                      .current = "http://tessivo.localhost/",
                                      .page_origin = page_origin,
                                      .kind = NavigationKind::new_window}),
              NavigationDecision::open_externally);
    EXPECT_EQ(decide_navigation({.target = "http://tessivo.localhost/",
                                      .current = "http://tessivo.localhost/",
                                      .page_origin = page_origin,
                                      .kind = NavigationKind::new_window}),
              NavigationDecision::refuse);
}

TEST(Responses, ReasonPhrases)
{
    EXPECT_STREQ(reason_phrase(200), L"OK");
    EXPECT_STREQ(reason_phrase(500), L"Internal Server Error");
    EXPECT_STREQ(reason_phrase(404), L"Not Found");
}

}  // namespace
}  // namespace tessivo::win32
