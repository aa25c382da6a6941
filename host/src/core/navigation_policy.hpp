#pragma once

// Once the editor is shown, the main window never navigates away from it: leaving the
// page would silently throw away the user's document. Every backend asks these
// functions and only applies the answer.

#include <string_view>

namespace tessivo {

enum class NavigationKind {
    link,          // a followed link or script-driven navigation in the same window
    new_window,    // a link or script asking for a new browsing context
    reload,
    back_forward,
    form_submission,
    other,
};

enum class NavigationDecision {
    allow,
    refuse,
    open_externally,  // hand the URL to the system's default handler
    download,         // the page's own data (a blob of the page origin): saved, never shown
};

struct NavigationRequest {
    std::string_view target;       // the URL to navigate to
    std::string_view current;      // the main frame's URL now (empty before the first load)
    std::string_view page_origin;  // serialised, e.g. "tessivo://localhost"
    NavigationKind kind = NavigationKind::link;
    bool main_frame = true;
};

NavigationDecision decide_navigation(const NavigationRequest& request);

// A download the engine is about to start. Downloads the page makes of its own data
// (blob: URLs of the page origin, data: URLs) go ahead; a download of a link's target,
// as the context menu offers, is treated like following that link.
NavigationDecision decide_download(std::string_view url, std::string_view page_origin);

// True for the schemes that may be handed to the system: http, https and mailto.
bool is_external_scheme(std::string_view url);

}  // namespace tessivo
