#pragma once

// The page's rules on GTK: the private origin the page is served from, the answers to the
// requests made of it, and which navigations, new windows and responses the web view
// follows. What to decide is the core's (navigation_policy, request_answer); this file
// turns the engine's requests into the core's terms and hands the decisions back.

#include "core/asset_table.hpp"
#include "core/document_pictures.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessivo::gtk {

// Hands a URL (http, https or mailto) to the system's default handler.
using ExternalOpener = std::function<void(const std::string& url)>;
void open_with_system(const std::string& url);

inline constexpr const char* page_scheme = "tessivo";
inline constexpr const char* page_origin = "tessivo://localhost";

// The web view's first address: the origin's root for the start page "index.html", any
// other start page as a path under it.
std::string start_address(std::string_view start_page);

// Whether `uri` is a document of the page origin.
bool on_page_origin(const char* uri);

// Serves the page scheme on a web context from `assets`. The engine keeps the scheme's
// handler as long as the web context lives, which may be longer than the window; the
// handler reaches the assets only through a link that is cut when this goes, and answers
// with an error from then on.
class PageScheme {
public:
    PageScheme(WebKitWebContext* context, const AssetTable& assets);
    PageScheme(const PageScheme&) = delete;
    PageScheme& operator=(const PageScheme&) = delete;
    ~PageScheme();

    // The document's pictures are answered from what `pictures` gives at each request (none:
    // refused).
    void serve_pictures(std::function<const PictureFolder*()> pictures);

private:
    struct Link {
        const AssetTable* assets = nullptr;
        std::function<const PictureFolder*()> pictures;
    };
    static void answer(WebKitURISchemeRequest* request, gpointer link);

    std::shared_ptr<Link> link_;
};

// Decides a "decide-policy" of the web view while `shown_uri` is shown (empty before the
// first page is committed): follows, refuses, downloads, or refuses and hands the address
// to `open_externally`. Returns whether it decided; otherwise the engine does.
bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& shown_uri,
                   const ExternalOpener& open_externally);

}  // namespace tessivo::gtk
