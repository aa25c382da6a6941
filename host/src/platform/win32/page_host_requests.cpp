// The page host's rules for what the page asks of the engine: every request of the page
// origin answered from the assets or the document's pictures, navigations, new windows.
// What to decide is the core's (request_answer, document_pictures, navigation_policy).

#include "platform/win32/page_host.hpp"

#include "core/document_pictures.hpp"
#include "core/navigation_policy.hpp"
#include "core/request_answer.hpp"
#include "platform/win32/page_rules.hpp"

#include <shlwapi.h>

namespace tessivo::win32 {

HRESULT PageHost::answer_request(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    if (SUCCEEDED(answer_from_assets(args))) return S_OK;
    // A request left without a response goes on to the network, where the page origin's
    // name resolves to this machine: whatever listens there would serve into the
    // editor's origin. An error answers it instead.
    return answer_with_error(args);
}

HRESULT PageHost::answer_from_assets(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) return E_FAIL;

    const PictureFolder* pictures = session_ && session_->pictures() ? &*session_->pictures() : nullptr;
    const AssetResponse answer = tessivo::answer_page_request(settings_.assets, pictures, uri.utf8(), page_origin);
    const auto body = ComPtr<IStream>::adopt(
        SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(), static_cast<UINT>(answer.body.size())));
    if (!body) return E_OUTOFMEMORY;

    ComPtr<ICoreWebView2WebResourceResponse> response;
    ComPtr<ICoreWebView2HttpResponseHeaders> headers;
    HRESULT result = environment_->CreateWebResourceResponse(body.Get(), answer.status, reason_phrase(answer.status),
                                                             L"", response.put());
    if (SUCCEEDED(result)) result = response->get_Headers(headers.put());
    for (const auto& [name, value] : answer.headers) {
        if (SUCCEEDED(result)) result = headers->AppendHeader(widen(name).c_str(), widen(value).c_str());
    }
    if (SUCCEEDED(result)) result = args->put_Response(response.Get());
    return result;
}

HRESULT PageHost::answer_with_error(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    constexpr int status = 500;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT result = environment_->CreateWebResourceResponse(nullptr, status, reason_phrase(status), L"", response.put());
    if (SUCCEEDED(result)) result = args->put_Response(response.Get());
    return result;
}

HRESULT PageHost::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args)
{
    CoTaskString target;
    CoTaskString current;
    // A navigation whose target cannot be read cannot be allowed.
    if (FAILED(args->get_Uri(target.put()))) return args->put_Cancel(TRUE);
    web_view_->get_Source(current.put());

    NavigationKind kind = NavigationKind::link;
    if (const auto args3 =
            query<ICoreWebView2NavigationStartingEventArgs3>(args, IID_ICoreWebView2NavigationStartingEventArgs3)) {
        COREWEBVIEW2_NAVIGATION_KIND engine_kind;
        if (SUCCEEDED(args3->get_NavigationKind(&engine_kind))) kind = navigation_kind(engine_kind);
    }

    if (kind == NavigationKind::reload && std::exchange(reload_requested_, false)) return S_OK;

    const std::string target_text = target.utf8();
    const std::string current_text = current.utf8();
    switch (decide_navigation(
        {.target = target_text, .current = current_text, .page_origin = page_origin, .kind = kind})) {
        case NavigationDecision::allow: break;  // a new document: the page, loading
        case NavigationDecision::download: break;  // the engine saves the page's own data itself
        case NavigationDecision::refuse: args->put_Cancel(TRUE); break;
        case NavigationDecision::open_externally:
            args->put_Cancel(TRUE);
            open_externally_later(target_text);
            break;
    }
    return S_OK;
}

HRESULT PageHost::on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args)
{
    CoTaskString target;
    CoTaskString current;
    // Handled without a new window: the page's call gets no window and none opens.
    if (FAILED(args->get_Uri(target.put()))) return args->put_Handled(TRUE);
    web_view_->get_Source(current.put());

    const std::string target_text = target.utf8();
    const std::string current_text = current.utf8();
    switch (decide_navigation({.target = target_text,
                                    .current = current_text,
                                    .page_origin = page_origin,
                                    .kind = NavigationKind::new_window})) {
        case NavigationDecision::allow:
        case NavigationDecision::download: break;
        case NavigationDecision::refuse: args->put_Handled(TRUE); break;
        case NavigationDecision::open_externally:
            args->put_Handled(TRUE);
            open_externally_later(target_text);
            break;
    }
    return S_OK;
}

void PageHost::open_externally_later(const std::string& url)
{
    later_.post([this, url] { open_externally_(url); });
}

}  // namespace tessivo::win32
