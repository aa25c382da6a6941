#include "core/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace tessivo {

void PrintTo(NavigationDecision decision, std::ostream* out)
{
    constexpr const char* names[] = {"allow", "refuse", "open_externally", "download"};
    *out << names[static_cast<int>(decision)];
}

namespace {

constexpr std::string_view origin = "tessivo://localhost";
constexpr std::string_view page = "tessivo://localhost/";

using enum NavigationKind;
using enum NavigationDecision;

TEST(NavigationPolicy, KeepsTheEditorInTheWindow)
{
    struct Case {
        std::string_view target;
        std::string_view current;
        NavigationKind kind;
        NavigationDecision expected;
    };
    const std::vector<Case> cases = {
        // The host's own first load.
        {"tessivo://localhost/", "", other, allow},
        {"tessivo://localhost/index.html", "about:blank", other, allow},
        {"https://example.com/", "", other, refuse},
        {"tessivo://localhost.evil/", "", other, refuse},
        // Links in the preview.
        {"https://example.com/a?b#c", page, link, open_externally},
        {"http://example.com/", page, link, open_externally},
        {"HTTPS://EXAMPLE.COM/", page, link, open_externally},
        {"mailto:someone@example.com", page, link, open_externally},
        {"https://example.com/", page, new_window, open_externally},
        {"mailto:x@example.com", page, new_window, open_externally},
        {"tessivo://localhost/other.md", page, link, refuse},   // a relative link
        {"tessivo://localhost/", page, link, refuse},
        {"tessivo://localhost/#heading", page, link, allow},    // an anchor in the page
        {"tessivo://localhost/#", page, other, allow},
        {"tessivo://localhost/#top", "tessivo://localhost/#other", link, allow},
        {"tessivo://localhost/x#top", page, link, refuse},
        // Schemes never handed to the system.
        {"file:///etc/passwd", page, link, refuse},
        {"data:text/html,<script>alert(1)</script>", page, link, refuse},
        {"javascript:alert(1)", page, link, refuse},
        {"ftp://example.com/", page, link, refuse},
        {"tessivo://localhost/", page, new_window, refuse},
        // Saving: the page follows a link to a blob of its own data.
        {"blob:tessivo://localhost/1234", page, link, download},
        {"blob:tessivo://localhost/1234", page, other, download},
        {"blob:tessivo://localhost/1234", page, new_window, refuse},
        {"blob:tessivo://localhost/1234", page, reload, refuse},
        {"blob:https://example.com/1234", page, link, refuse},
        {"blob:tessivo://localhost/1234", "", other, refuse},
        // Nothing else takes the page away.
        {"tessivo://localhost/", page, reload, refuse},
        {"https://example.com/", page, reload, refuse},
        {"https://example.com/", page, back_forward, refuse},
        {"https://example.com/", page, form_submission, refuse},
        {"https://example.com/", page, other, refuse},
        {"tessivo://localhost/#a", page, reload, refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation({.target = c.target, .current = c.current, .page_origin = origin, .kind = c.kind}),
                  c.expected)
            << c.target << " from \"" << c.current << "\" as kind " << static_cast<int>(c.kind);
    }
}

TEST(NavigationPolicy, AnHttpPageOriginIsNeverHandedToTheBrowser)
{
    constexpr std::string_view http_origin = "http://tessivo.localhost";
    const auto decide = [&](std::string_view target, NavigationKind kind) {
        return decide_navigation({.target = target, .current = "http://tessivo.localhost/", .page_origin = http_origin,
                                  .kind = kind});
    };
    EXPECT_EQ(decide("http://tessivo.localhost/other.md", link), refuse);
    EXPECT_EQ(decide("http://tessivo.localhost/other.md", new_window), refuse);
    EXPECT_EQ(decide("http://tessivo.localhost/#section", link), allow);
    EXPECT_EQ(decide("http://tessivo.localhost.example.com/", link), open_externally);
    EXPECT_EQ(decide("http://example.com/", link), open_externally);
}

TEST(NavigationPolicy, FramesInsideThePageAreNotTheWindow)
{
    EXPECT_EQ(decide_navigation({.target = "https://example.com/", .current = page, .page_origin = origin,
                                 .kind = link, .main_frame = false}),
              allow);
}

TEST(DownloadPolicy, OnlyThePagesOwnDataIsDownloaded)
{
    const std::vector<std::pair<std::string_view, NavigationDecision>> cases = {
        {"blob:tessivo://localhost/5f0c-42", allow},
        {"data:text/markdown;base64,IyBh", allow},
        {"blob:https://example.com/5f0c", refuse},
        {"blob:tessivo://localhost.evil/5f0c", refuse},
        {"https://example.com/file.zip", open_externally},
        {"tessivo://localhost/index.html", refuse},
        {"file:///etc/passwd", refuse},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(decide_download(url, origin), expected) << url;
}

TEST(ExternalScheme, ReadsTheSchemeAsBrowsersDo)
{
    EXPECT_TRUE(is_external_scheme("  https://example.com"));
    EXPECT_TRUE(is_external_scheme("ht\ttps://example.com"));
    EXPECT_TRUE(is_external_scheme("MailTo:x@y"));
    EXPECT_FALSE(is_external_scheme("java\nscript:alert(1)"));
    EXPECT_FALSE(is_external_scheme("https//example.com"));
    EXPECT_FALSE(is_external_scheme("/relative"));
    EXPECT_FALSE(is_external_scheme("1http://x"));
}

}  // namespace
}  // namespace tessivo
