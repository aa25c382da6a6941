#include "navigation_policy.hpp"

#include <algorithm>
#include <string>

namespace tessivo {
namespace {

// The URL's scheme in lower case, read the way a browser does: leading spaces and
// control characters skipped, tabs and line breaks ignored.
std::string scheme_of(std::string_view url)
{
    std::string scheme;
    std::size_t i = 0;
    while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
    for (; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ':') return scheme;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(other && !scheme.empty())) return {};
        scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    return {};
}

std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

bool is_on_origin(std::string_view url, std::string_view origin)
{
    if (!url.starts_with(origin)) return false;
    const std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

bool is_external_scheme(std::string_view url)
{
    const std::string scheme = scheme_of(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

NavigationDecision decide_navigation(const NavigationRequest& request)
{
    // Frames inside the page cannot take the page away; what loads in them is the
    // page's own business.
    if (!request.main_frame && request.kind != NavigationKind::new_window) return NavigationDecision::allow;

    // Before the editor is shown, the only navigation is the host's own to the page.
    if (request.current.empty() || request.current == "about:blank") {
        return is_on_origin(request.target, request.page_origin) ? NavigationDecision::allow
                                                                 : NavigationDecision::refuse;
    }

    // A jump to an anchor inside the page keeps the document.
    const bool same_document = without_fragment(request.target) == without_fragment(request.current) &&
                               request.target.find('#') != std::string_view::npos;
    if (same_document && (request.kind == NavigationKind::link || request.kind == NavigationKind::other)) {
        return NavigationDecision::allow;
    }

    // The page saves a document by following a link to a blob of its own data.
    if ((request.kind == NavigationKind::link || request.kind == NavigationKind::other) &&
        decide_download(request.target, request.page_origin) == NavigationDecision::allow &&
        scheme_of(request.target) == "blob") {
        return NavigationDecision::download;
    }

    // No other program can show the page origin, whatever its scheme.
    if (is_on_origin(request.target, request.page_origin)) return NavigationDecision::refuse;

    if ((request.kind == NavigationKind::link || request.kind == NavigationKind::new_window) &&
        is_external_scheme(request.target)) {
        return NavigationDecision::open_externally;
    }
    return NavigationDecision::refuse;
}

NavigationDecision decide_download(std::string_view url, std::string_view page_origin)
{
    const std::string scheme = scheme_of(url);
    if (scheme == "data") return NavigationDecision::allow;
    if (scheme == "blob") {
        const std::string_view inner = url.substr(url.find(':') + 1);
        return is_on_origin(inner, page_origin) ? NavigationDecision::allow : NavigationDecision::refuse;
    }
    return is_external_scheme(url) ? NavigationDecision::open_externally : NavigationDecision::refuse;
}

}  // namespace tessivo
