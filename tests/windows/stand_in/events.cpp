// What the engine raises on the host: requests, navigations, new windows, downloads and
// process failures, each with its event-args object, played from the test's script.

#include "engine.hpp"

#include <algorithm>
#include <cwctype>

namespace stand_in {
namespace {

struct NoState {};

std::wstring lower(std::wstring text)
{
    std::ranges::transform(text, text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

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

// What a handler did that WebView2's threading model forbids inside its events: run a
// message loop of its own (messages taken from the queue) or bring up a window (a
// dialog). Watched through hooks on this thread while a handler runs.
struct Forbidden {
    int messages_taken = 0;
    int windows_created = 0;
};
Forbidden* watched = nullptr;  // set only while a handler runs

LRESULT CALLBACK watch_messages(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HC_ACTION && wparam == PM_REMOVE && watched) ++watched->messages_taken;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK watch_windows(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && watched) ++watched->windows_created;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Runs `call`, counting what it does that is forbidden inside an engine event.
template <class Call>
Forbidden watch(Call call)
{
    Forbidden forbidden;
    watched = &forbidden;
    HHOOK messages = SetWindowsHookExW(WH_GETMESSAGE, watch_messages, nullptr, GetCurrentThreadId());
    HHOOK windows = SetWindowsHookExW(WH_CBT, watch_windows, nullptr, GetCurrentThreadId());
    call();
    if (messages) UnhookWindowsHookEx(messages);
    if (windows) UnhookWindowsHookEx(windows);
    watched = nullptr;
    return forbidden;
}

// Calls every handler of `event` with `args`, recording what each returned and whether
// it did anything forbidden meanwhile.
template <class Handler, class Args>
void raise(const std::string& event, Args* args)
{
    Engine& engine = Engine::get();
    auto* sender = reinterpret_cast<ICoreWebView2*>(engine.web_view);
    for (IUnknown* unknown : engine.handlers(event)) {
        auto* handler = reinterpret_cast<Handler*>(unknown);
        add_ref(handler);
        HRESULT returned = E_PENDING;
        const Forbidden forbidden = watch([&] { returned = handler->lpVtbl->Invoke(handler, sender, args); });
        engine.record(Record("handler-returned")
                          .text("event", event)
                          .hresult("result", returned)
                          .number("messages_taken", forbidden.messages_taken)
                          .number("windows_created", forbidden.windows_created));
        release_ref(handler);
    }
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

// Navigations, new windows, downloads, process failures.

struct NavigationState {
    std::wstring uri;
    COREWEBVIEW2_NAVIGATION_KIND kind;
    BOOL cancel = FALSE;
};

const ICoreWebView2NavigationStartingEventArgs3Vtbl* navigation_vtable()
{
    static const ICoreWebView2NavigationStartingEventArgs3Vtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2NavigationStartingEventArgs3Vtbl>();
        v.get_Uri = [](auto* self, LPWSTR* out) -> HRESULT {
            const HRESULT result = called("NavigationStartingEventArgs.get_Uri");
            if (FAILED(result)) return result;
            return hand_out(state_of<NavigationState>(self).uri, out);
        };
        v.get_IsUserInitiated = [](auto*, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = TRUE;
            return S_OK;
        };
        v.get_IsRedirected = [](auto*, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = FALSE;
            return S_OK;
        };
        v.get_Cancel = [](auto* self, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<NavigationState>(self).cancel;
            return S_OK;
        };
        v.put_Cancel = [](auto* self, BOOL cancel) -> HRESULT {
            called("NavigationStartingEventArgs.put_Cancel",
                   Record("NavigationStartingEventArgs.put_Cancel").flag("value", cancel));
            state_of<NavigationState>(self).cancel = cancel;
            return S_OK;
        };
        v.get_NavigationKind = [](auto* self, COREWEBVIEW2_NAVIGATION_KIND* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<NavigationState>(self).kind;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

struct NewWindowState {
    std::wstring uri;
    BOOL handled = FALSE;
    bool window_given = false;
};

const ICoreWebView2NewWindowRequestedEventArgsVtbl* new_window_vtable()
{
    static const ICoreWebView2NewWindowRequestedEventArgsVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
        v.get_Uri = [](auto* self, LPWSTR* out) -> HRESULT {
            const HRESULT result = called("NewWindowRequestedEventArgs.get_Uri");
            if (FAILED(result)) return result;
            return hand_out(state_of<NewWindowState>(self).uri, out);
        };
        v.put_Handled = [](auto* self, BOOL handled) -> HRESULT {
            called("NewWindowRequestedEventArgs.put_Handled",
                   Record("NewWindowRequestedEventArgs.put_Handled").flag("value", handled));
            state_of<NewWindowState>(self).handled = handled;
            return S_OK;
        };
        v.get_Handled = [](auto* self, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<NewWindowState>(self).handled;
            return S_OK;
        };
        v.put_NewWindow = [](auto* self, ICoreWebView2* window) -> HRESULT {
            called("NewWindowRequestedEventArgs.put_NewWindow");
            state_of<NewWindowState>(self).window_given = window != nullptr;
            return S_OK;
        };
        v.get_IsUserInitiated = [](auto*, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = TRUE;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

struct DownloadState {
    std::wstring uri;
    ICoreWebView2DownloadOperation* operation = nullptr;  // owned
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    void let_go() { release_ref(operation); }
};

struct OperationState {
    std::wstring uri;
};

const ICoreWebView2DownloadOperationVtbl* operation_vtable()
{
    static const ICoreWebView2DownloadOperationVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2DownloadOperationVtbl>();
        v.get_Uri = [](auto* self, LPWSTR* out) -> HRESULT {
            const HRESULT result = called("DownloadOperation.get_Uri");
            if (FAILED(result)) return result;
            return hand_out(state_of<OperationState>(self).uri, out);
        };
        return v;
    }();
    return &vtable;
}

const ICoreWebView2DownloadStartingEventArgsVtbl* download_vtable()
{
    static const ICoreWebView2DownloadStartingEventArgsVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2DownloadStartingEventArgsVtbl>();
        v.get_DownloadOperation = [](auto* self, ICoreWebView2DownloadOperation** out) -> HRESULT {
            const HRESULT result = called("DownloadStartingEventArgs.get_DownloadOperation");
            if (FAILED(result)) return result;
            if (!out) return E_POINTER;
            *out = state_of<DownloadState>(self).operation;
            add_ref(*out);
            return S_OK;
        };
        v.put_Cancel = [](auto* self, BOOL cancel) -> HRESULT {
            called("DownloadStartingEventArgs.put_Cancel",
                   Record("DownloadStartingEventArgs.put_Cancel").flag("value", cancel));
            state_of<DownloadState>(self).cancel = cancel;
            return S_OK;
        };
        v.get_Cancel = [](auto* self, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<DownloadState>(self).cancel;
            return S_OK;
        };
        v.put_Handled = [](auto* self, BOOL handled) -> HRESULT {
            called("DownloadStartingEventArgs.put_Handled",
                   Record("DownloadStartingEventArgs.put_Handled").flag("value", handled));
            state_of<DownloadState>(self).handled = handled;
            return S_OK;
        };
        v.get_Handled = [](auto* self, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<DownloadState>(self).handled;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

struct ProcessFailedState {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

const ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_vtable()
{
    static const ICoreWebView2ProcessFailedEventArgsVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2ProcessFailedEventArgsVtbl>();
        v.get_ProcessFailedKind = [](auto* self, COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
            called("ProcessFailedEventArgs.get_ProcessFailedKind");
            if (!out) return E_POINTER;
            *out = state_of<ProcessFailedState>(self).kind;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

const IDropTargetVtbl* drop_target_vtable()
{
    static const IDropTargetVtbl vtable = [] {
        auto v = make_vtable<IDropTargetVtbl>();
        v.DragEnter = [](auto*, IDataObject*, DWORD, POINTL, DWORD* effect) -> HRESULT {
            called("EngineDropTarget.DragEnter");
            if (effect) *effect = DROPEFFECT_COPY;
            return S_OK;
        };
        v.DragOver = [](auto*, DWORD, POINTL, DWORD* effect) -> HRESULT {
            if (effect) *effect = DROPEFFECT_COPY;
            return S_OK;
        };
        v.DragLeave = [](auto*) -> HRESULT { return S_OK; };
        v.Drop = [](auto*, IDataObject*, DWORD, POINTL, DWORD* effect) -> HRESULT {
            called("EngineDropTarget.Drop");
            if (effect) *effect = DROPEFFECT_COPY;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

// The script's steps.

void new_window(const std::wstring& uri)
{
    auto* args = as<ICoreWebView2NewWindowRequestedEventArgs>(make_object(
        new_window_vtable(), "NewWindowRequestedEventArgs", {&IID_ICoreWebView2NewWindowRequestedEventArgs},
        NewWindowState{.uri = uri}));
    raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", args);
    const auto& state = state_of<NewWindowState>(args);
    // Not handled and no window given: the engine would open a popup window of its own.
    Engine::get().record(Record("event:NewWindowRequested")
                             .text("uri", uri.c_str())
                             .flag("handled", state.handled)
                             .flag("window_given", state.window_given));
    release_ref(args);
}

void download(const std::wstring& uri)
{
    auto* operation = as<ICoreWebView2DownloadOperation>(make_object(
        operation_vtable(), "DownloadOperation", {&IID_ICoreWebView2DownloadOperation}, OperationState{uri}));
    auto* args = as<ICoreWebView2DownloadStartingEventArgs>(make_object(
        download_vtable(), "DownloadStartingEventArgs", {&IID_ICoreWebView2DownloadStartingEventArgs},
        DownloadState{.uri = uri, .operation = operation}));
    raise<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", args);
    const auto& state = state_of<DownloadState>(args);
    Engine::get().record(Record("event:DownloadStarting")
                             .text("uri", uri.c_str())
                             .flag("cancelled", state.cancel)
                             .flag("handled", state.handled));
    release_ref(args);
}

COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& name)
{
    if (name == "browser-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (name == "render-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (name == "render-unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    if (name == "frame-render-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
    if (name == "gpu-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
    return COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED;
}

void process_failed(const std::string& name)
{
    Engine& engine = Engine::get();
    if (!engine.view) {
        engine.record(Record("event:ProcessFailed").text("kind", name).flag("no_web_view", true));
        return;
    }
    auto* args = as<ICoreWebView2ProcessFailedEventArgs>(make_object(
        process_failed_vtable(), "ProcessFailedEventArgs", {&IID_ICoreWebView2ProcessFailedEventArgs},
        ProcessFailedState{failure_kind(name)}));
    const bool browser = name == "browser-exited";
    // The web view the event is about stays the sender; after the browser's end it is
    // unusable for everything but letting go.
    if (browser) engine.view->browser_gone = true;
    engine.record(Record("event:ProcessFailed").text("kind", name));
    raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", args);
    release_ref(args);
}

void probe_drop_target()
{
    Engine& engine = Engine::get();
    if (!engine.view) return;
    IDropTarget* probe = make_drop_target("ProbeDropTarget");
    const HRESULT registered = RegisterDragDrop(engine.view->child, probe);
    if (SUCCEEDED(registered)) RevokeDragDrop(engine.view->child);
    release_ref(probe);
    // The engine's own target is held by its window only while registered there.
    const auto* own = reinterpret_cast<ObjectHeader*>(engine.view->drop_target);
    engine.record(Record("probe-drop-target")
                      .hresult("register_result", registered)
                      .number("engine_target_references", own->references));
}

// The text of a message box: its title, and the static text inside it.
BOOL CALLBACK collect_text(HWND child, LPARAM data)
{
    wchar_t class_name[32] = {};
    GetClassNameW(child, class_name, 32);
    if (std::wstring_view(class_name) == L"Static") {
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        if (*text) *reinterpret_cast<std::wstring*>(data) += text;
    }
    return TRUE;
}

HWND find_message_box()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t class_name[16] = {};
            GetClassNameW(window, class_name, 16);
            if (std::wstring_view(class_name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Steps that wait play again on a later turn of the loop until what they wait for is
// there; the host's own work goes on meanwhile.
constexpr int wait_turns = 1000;
constexpr DWORD wait_turn_ms = 10;

bool dismiss_message_box()
{
    HWND box = find_message_box();
    if (!box) return false;
    wchar_t title[256] = {};
    GetWindowTextW(box, title, 256);
    std::wstring text;
    EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&text));
    Engine::get().record(Record("message-box").text("title", title).text("text", text.c_str()));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return true;
}

void play(const std::vector<std::string>& step)
{
    Engine& engine = Engine::get();
    const std::string& what = step[0];
    const std::wstring argument = step.size() > 1 ? widen(step[1]) : std::wstring();
    engine.record(Record("step").text("what", what).text("argument", step.size() > 1 ? step[1] : ""));
    if (what == "fail" && step.size() == 3) {
        engine.fail_next(step[1], failure_code(step[2]));
    } else if (what == "request") {
        raise_request(argument);
    } else if (what == "navigate") {
        const std::string kind = step.size() > 2 ? step[2] : "new-document";
        raise_navigation_starting(argument, kind == "reload"            ? COREWEBVIEW2_NAVIGATION_KIND_RELOAD
                                            : kind == "back-or-forward" ? COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD
                                                                        : COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    } else if (what == "new-window") {
        new_window(argument);
    } else if (what == "download") {
        download(argument);
    } else if (what == "resize" && step.size() == 3 && engine.view) {
        SetWindowPos(engine.view->parent, nullptr, 0, 0, std::stoi(step[1]), std::stoi(step[2]),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(engine.view->parent, &client);
        engine.record(Record("resized").number("client_width", client.right).number("client_height", client.bottom));
    } else if (what == "process-failed") {
        process_failed(step.size() > 1 ? step[1] : "");
    } else if (what == "check-the-watch") {
        // What a forbidden handler would do: a message loop of its own and a window.
        const Forbidden seen = watch([] {
            MSG message;
            PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            while (PeekMessageW(&message, nullptr, WM_NULL, WM_NULL, PM_REMOVE)) DispatchMessageW(&message);
            DestroyWindow(CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
        });
        engine.record(Record("check-the-watch")
                          .number("messages_taken", seen.messages_taken)
                          .number("windows_created", seen.windows_created));
    } else if (what == "probe-drop-target") {
        probe_drop_target();
    } else if (what == "close") {
        if (engine.window) PostMessageW(engine.window, WM_CLOSE, 0, 0);
    } else {
        engine.record(Record("unknown-step").text("what", what));
    }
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

IDropTarget* make_drop_target(const std::string& kind)
{
    return as<IDropTarget>(make_object(drop_target_vtable(), kind, {&IID_IDropTarget}, NoState{}));
}

// The real engine raises no NavigationStarting for a jump to an anchor in the same
// document; the stand-in raises one for whatever the script says, so the host's decision
// for such a jump is checked too.
void raise_navigation_starting(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind)
{
    Engine& engine = Engine::get();
    if (!engine.view) return;
    auto* args = as<ICoreWebView2NavigationStartingEventArgs>(make_object(
        navigation_vtable(), "NavigationStartingEventArgs",
        {&IID_ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs2,
         &IID_ICoreWebView2NavigationStartingEventArgs3},
        NavigationState{.uri = uri, .kind = kind}));
    raise<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting", args);
    const bool cancelled = state_of<NavigationState>(args).cancel;
    engine.record(Record("event:NavigationStarting")
                      .text("uri", uri.c_str())
                      .number("kind", kind)
                      .flag("cancelled", cancelled));
    release_ref(args);
    // A navigation that goes ahead loads its document: the engine requests it.
    if (!cancelled && engine.view) {
        engine.view->source = uri;
        raise_request(uri);
    }
}

void raise_request(const std::wstring& uri)
{
    Engine& engine = Engine::get();
    if (!engine.view) return;
    const bool intercepted =
        std::ranges::any_of(engine.view->filters, [&](const std::wstring& filter) { return matches(filter, uri); });
    if (!intercepted) {
        engine.record(Record("event:WebResourceRequested").text("uri", uri.c_str()).flag("intercepted", false));
        return;
    }
    auto* request = as<ICoreWebView2WebResourceRequest>(
        make_object(request_vtable(), "WebResourceRequest", {&IID_ICoreWebView2WebResourceRequest}, RequestState{uri}));
    auto* args = as<ICoreWebView2WebResourceRequestedEventArgs>(make_object(
        requested_vtable(), "WebResourceRequestedEventArgs", {&IID_ICoreWebView2WebResourceRequestedEventArgs},
        RequestedState{.request = request}));
    raise<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", args);

    auto& state = state_of<RequestedState>(args);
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
}

void play_next_step()
{
    Engine& engine = Engine::get();
    if (engine.next_step >= engine.script().steps.size()) return;
    const auto& step = engine.script().steps[engine.next_step];
    const bool waits = step[0] == "wait-for-web-view" || step[0] == "dismiss-message-box";
    if (waits) {
        const bool done = step[0] == "wait-for-web-view" ? engine.view != nullptr : dismiss_message_box();
        if (!done && ++engine.waited_turns < wait_turns) {
            Sleep(wait_turn_ms);
            engine.post(play_next_step);
            return;
        }
        engine.record(Record("step").text("what", step[0]).flag("timed_out", !done));
        engine.waited_turns = 0;
        ++engine.next_step;
    } else {
        ++engine.next_step;
        play(step);
    }
    engine.post(play_next_step);
}

}  // namespace stand_in
