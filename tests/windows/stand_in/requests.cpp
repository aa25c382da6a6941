// The page's requests: the event args, the request, and the response the host makes
// with the environment, read back to record exactly what the host answered.

#include "raise.hpp"

#include <algorithm>
#include <cwctype>

namespace stand_in {
namespace {

// WebView2's filters: "*" stands for any run of characters; letters' case is ignored.
bool matches(std::wstring_view pattern, std::wstring_view text)
{
    if (pattern.empty()) return text.empty();
    if (pattern.front() == L'*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches(pattern.substr(1), text.substr(skip))) return true;
        }
        return false;
    }
    return !text.empty() && std::towlower(pattern.front()) == std::towlower(text.front()) &&
           matches(pattern.substr(1), text.substr(1));
}

// Requests and responses.

struct ResponseState {
    IStream* content = nullptr;  // owned
    int status = 0;
    std::wstring reason;
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    void let_go() { release_ref(content); }
};

struct HeadersState {
    ICoreWebView2WebResourceResponse* response = nullptr;  // owned: the headers keep it alive
    void let_go() { release_ref(response); }
};

ResponseState& response_state(ICoreWebView2WebResourceResponse* response)
{
    return state_of<ResponseState>(response);
}

const ICoreWebView2HttpResponseHeadersVtbl* headers_vtable()
{
    static const ICoreWebView2HttpResponseHeadersVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2HttpResponseHeadersVtbl>();
        v.AppendHeader = [](ICoreWebView2HttpResponseHeaders* self, LPCWSTR name, LPCWSTR value) -> HRESULT {
            const HRESULT result = called("HttpResponseHeaders.AppendHeader",
                                          Record("HttpResponseHeaders.AppendHeader").text("name", name).text("value", value));
            if (FAILED(result)) return result;
            response_state(state_of<HeadersState>(self).response).headers.emplace_back(name ? name : L"", value ? value : L"");
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

const ICoreWebView2WebResourceResponseVtbl* response_vtable()
{
    static const ICoreWebView2WebResourceResponseVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2WebResourceResponseVtbl>();
        v.get_Headers = [](ICoreWebView2WebResourceResponse* self, ICoreWebView2HttpResponseHeaders** out) -> HRESULT {
            const HRESULT result = called("WebResourceResponse.get_Headers");
            if (FAILED(result)) return result;
            if (!out) return E_POINTER;
            add_ref(self);
            *out = as<ICoreWebView2HttpResponseHeaders>(
                make_object(headers_vtable(), "HttpResponseHeaders", {&IID_ICoreWebView2HttpResponseHeaders},
                            HeadersState{self}));
            return S_OK;
        };
        v.get_StatusCode = [](ICoreWebView2WebResourceResponse* self, int* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = response_state(self).status;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

std::vector<std::uint8_t> read_all(IStream* stream)
{
    std::vector<std::uint8_t> bytes;
    if (!stream) return bytes;
    stream->lpVtbl->Seek(stream, LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    std::uint8_t buffer[65536];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = stream->lpVtbl->Read(stream, buffer, sizeof buffer, &read);
        bytes.insert(bytes.end(), buffer, buffer + read);
        if (FAILED(result) || read == 0) break;
    }
    return bytes;
}

struct RequestState {
    std::wstring uri;
};

const ICoreWebView2WebResourceRequestVtbl* request_vtable()
{
    static const ICoreWebView2WebResourceRequestVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2WebResourceRequestVtbl>();
        v.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
            const HRESULT result = called("WebResourceRequest.get_Uri");
            if (FAILED(result)) return result;
            return hand_out(state_of<RequestState>(self).uri, out);
        };
        v.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) -> HRESULT {
            called("WebResourceRequest.get_Method");
            return hand_out(L"GET", out);
        };
        return v;
    }();
    return &vtable;
}

struct RequestedState {
    ICoreWebView2WebResourceRequest* request = nullptr;    // owned
    ICoreWebView2WebResourceResponse* response = nullptr;  // owned once put
    void let_go()
    {
        release_ref(request);
        release_ref(response);
    }
};

const ICoreWebView2WebResourceRequestedEventArgsVtbl* requested_vtable()
{
    static const ICoreWebView2WebResourceRequestedEventArgsVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        v.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                           ICoreWebView2WebResourceRequest** out) -> HRESULT {
            const HRESULT result = called("WebResourceRequestedEventArgs.get_Request");
            if (FAILED(result)) return result;
            if (!out) return E_POINTER;
            *out = state_of<RequestedState>(self).request;
            add_ref(*out);
            return S_OK;
        };
        v.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                            ICoreWebView2WebResourceResponse* response) -> HRESULT {
            const HRESULT result = called("WebResourceRequestedEventArgs.put_Response");
            if (FAILED(result)) return result;
            auto& state = state_of<RequestedState>(self);
            if (response) add_ref(response);
            if (state.response) release_ref(state.response);
            state.response = response;
            return S_OK;
        };
        v.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

}  // namespace

ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
{
    ResponseState state{.content = content, .status = status, .reason = reason ? reason : L""};
    if (content) add_ref(content);
    // The headers string: "Name: value" lines separated by CRLF.
    std::wstring_view rest = headers ? headers : L"";
    while (!rest.empty()) {
        const auto end = rest.find(L"\r\n");
        const std::wstring_view line = rest.substr(0, end);
        rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 2);
        const auto colon = line.find(L':');
        if (colon == std::wstring_view::npos) continue;
        std::wstring_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
        state.headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
    }
    return as<ICoreWebView2WebResourceResponse>(make_object(
        response_vtable(), "WebResourceResponse", {&IID_ICoreWebView2WebResourceResponse}, std::move(state)));
}

int raise_request(const std::wstring& uri)
{
    Engine& engine = Engine::get();
    if (!engine.view) return 0;
    const bool intercepted =
        std::ranges::any_of(engine.view->filters, [&](const std::wstring& filter) { return matches(filter, uri); });
    if (!intercepted) {
        engine.record(Record("event:WebResourceRequested").text("uri", uri.c_str()).flag("intercepted", false));
        return 0;
    }
    auto* request = as<ICoreWebView2WebResourceRequest>(
        make_object(request_vtable(), "WebResourceRequest", {&IID_ICoreWebView2WebResourceRequest}, RequestState{uri}));
    auto* args = as<ICoreWebView2WebResourceRequestedEventArgs>(make_object(
        requested_vtable(), "WebResourceRequestedEventArgs", {&IID_ICoreWebView2WebResourceRequestedEventArgs},
        RequestedState{.request = request}));
    raise<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", args);

    auto& state = state_of<RequestedState>(args);
    const int status = state.response ? response_state(state.response).status : 0;
    Record answer("event:WebResourceRequested");
    answer.text("uri", uri.c_str()).flag("intercepted", true);
    if (state.response) {
        const auto& response = response_state(state.response);
        std::string headers = "[";
        for (const auto& [name, value] : response.headers) {
            if (headers.size() > 1) headers += ", ";
            headers += "[" + Record::quoted(Record::utf8(name.c_str())) + ", " +
                       Record::quoted(Record::utf8(value.c_str())) + "]";
        }
        answer.flag("answered", true)
            .number("status", response.status)
            .text("reason", response.reason.c_str())
            .raw("headers", headers + "]")
            .bytes("body", read_all(response.content));
    } else {
        // Without a response the engine sends the request on to the network.
        answer.flag("answered", false);
    }
    engine.record(answer);
    release_ref(args);
    return status;
}

}  // namespace stand_in
