#include "platform/gtk/page_rules.hpp"

#include "core/navigation_policy.hpp"
#include "core/request_answer.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <libsoup/soup.h>

namespace tessivo::gtk {
namespace {

NavigationKind navigation_kind(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationKind::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::form_submission;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationKind::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationKind::reload;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
    default: return NavigationKind::other;
    }
}

void finish_with_error(WebKitURISchemeRequest* request, GError* error)
{
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

void open_with_system(const std::string& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        g_warning("cannot open %s: %s", url.c_str(), error->message);
        g_error_free(error);
    }
}

std::string start_address(std::string_view start_page)
{
    const std::string root = std::string(page_origin) + "/";
    return start_page == "index.html" ? root : root + std::string(start_page);
}

bool on_page_origin(const char* uri)
{
    return uri && g_str_has_prefix(uri, (std::string(page_origin) + "/").c_str());
}

PageScheme::PageScheme(WebKitWebContext* context, const AssetTable& assets)
    : link_(std::make_shared<Link>(&assets))
{
    // Answered here, never by a network. Blobs, downloads and file readers work for the
    // origin as for any web origin.
    webkit_web_context_register_uri_scheme(context, page_scheme, &PageScheme::answer, give_data(link_),
                                           &free_data<std::shared_ptr<Link>>);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

PageScheme::~PageScheme()
{
    link_->assets = nullptr;
    link_->pictures = nullptr;
}

void PageScheme::serve_pictures(std::function<const PictureFolder*()> pictures) { link_->pictures = std::move(pictures); }

void PageScheme::answer(WebKitURISchemeRequest* request, gpointer link)
{
    const Link& linked = **static_cast<std::shared_ptr<Link>*>(link);
    const AssetTable* assets = linked.assets;
    if (!assets) {
        return finish_with_error(request,
                                 g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the editor's window has closed"));
    }
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view origin = page_origin;
    const bool on_origin = uri.starts_with(origin) && (uri.size() == origin.size() ||
                                                       std::string_view("/?#").find(uri[origin.size()]) != std::string::npos);
    if (!on_origin) {
        return finish_with_error(request, g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such origin: %s", uri.c_str()));
    }

    const PictureFolder* pictures = linked.pictures ? linked.pictures() : nullptr;
    AssetResponse answer = answer_page_request(*assets, pictures, uri, page_origin);
    const gsize size = answer.body.size();
    GBytes* bytes = g_bytes_new(answer.body.data(), size);
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(answer.header("Content-Type")).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& shown_uri,
                   const ExternalOpener& open_externally)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A blob the page hands to the window is saved, never shown in the page's place.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const std::string url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
            decide_navigation({.target = url, .current = shown_uri, .page_origin = page_origin}) ==
                NavigationDecision::download) {
            webkit_policy_decision_download(decision);
            return true;
        }
        return false;  // otherwise the engine decides whether to show or download
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const NavigationRequest request{
        .target = target,
        .current = shown_uri,
        .page_origin = page_origin,
        .kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                    ? NavigationKind::new_window
                    : navigation_kind(webkit_navigation_action_get_navigation_type(action)),
    };
    switch (decide_navigation(request)) {
    case NavigationDecision::allow: webkit_policy_decision_use(decision); break;
    case NavigationDecision::refuse: webkit_policy_decision_ignore(decision); break;
    case NavigationDecision::download: webkit_policy_decision_use(decision); break;
    case NavigationDecision::open_externally:
        webkit_policy_decision_ignore(decision);
        open_externally(target);
        break;
    }
    return true;
}

}  // namespace tessivo::gtk
