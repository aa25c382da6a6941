// The page's navigations, new windows and downloads, and the engine's process failures:
// each raised on the host with its event-args object, and what the host decided recorded.

#include "raise.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace stand_in {
namespace {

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
    std::wstring result_path;  // proposed by the engine, or as the host set it
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    bool resumable = false;
    std::vector<std::pair<INT64, ICoreWebView2StateChangedEventHandler*>> handlers;
    INT64 next_token = 1;
    void let_go()
    {
        for (auto& [token, handler] : handlers) release_ref(handler);
        handlers.clear();
    }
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
        v.get_ResultFilePath = [](auto* self, LPWSTR* out) -> HRESULT {
            return hand_out(state_of<OperationState>(self).result_path, out);
        };
        v.get_State = [](auto* self, COREWEBVIEW2_DOWNLOAD_STATE* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<OperationState>(self).state;
            return S_OK;
        };
        // Only a paused download can be resumed here, and one the script says can.
        v.get_CanResume = [](auto* self, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            const auto& state = state_of<OperationState>(self);
            *out = state.state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED &&
                   (state.reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED || state.resumable);
            return S_OK;
        };
        v.get_InterruptReason = [](auto* self, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<OperationState>(self).reason;
            return S_OK;
        };
        v.add_StateChanged = [](auto* self, ICoreWebView2StateChangedEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
            const HRESULT result = called("DownloadOperation.add_StateChanged");
            if (FAILED(result)) return result;
            if (!handler || !token) return E_POINTER;
            auto& state = state_of<OperationState>(self);
            add_ref(handler);
            token->value = state.next_token++;
            state.handlers.emplace_back(token->value, handler);
            return S_OK;
        };
        v.remove_StateChanged = [](auto* self, EventRegistrationToken token) -> HRESULT {
            called("DownloadOperation.remove_StateChanged");
            auto& handlers = state_of<OperationState>(self).handlers;
            const auto found = std::ranges::find_if(handlers, [&](const auto& held) { return held.first == token.value; });
            if (found != handlers.end()) {
                release_ref(found->second);
                handlers.erase(found);
            }
            return S_OK;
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
        v.get_ResultFilePath = [](auto* self, LPWSTR* out) -> HRESULT {
            return hand_out(state_of<OperationState>(state_of<DownloadState>(self).operation).result_path, out);
        };
        v.put_ResultFilePath = [](auto* self, LPCWSTR path) -> HRESULT {
            const HRESULT result = called("DownloadStartingEventArgs.put_ResultFilePath",
                                          Record("DownloadStartingEventArgs.put_ResultFilePath").text("path", path));
            if (FAILED(result)) return result;
            state_of<OperationState>(state_of<DownloadState>(self).operation).result_path = path ? path : L"";
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

struct NavigationCompletedState {
    BOOL success;
    COREWEBVIEW2_WEB_ERROR_STATUS error;
};

const ICoreWebView2NavigationCompletedEventArgsVtbl* navigation_completed_vtable()
{
    static const ICoreWebView2NavigationCompletedEventArgsVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2NavigationCompletedEventArgsVtbl>();
        v.get_IsSuccess = [](auto* self, BOOL* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<NavigationCompletedState>(self).success;
            return S_OK;
        };
        v.get_WebErrorStatus = [](auto* self, COREWEBVIEW2_WEB_ERROR_STATUS* out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = state_of<NavigationCompletedState>(self).error;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

struct WebMessageState {
    std::wstring source;
    std::wstring text;
};

const ICoreWebView2WebMessageReceivedEventArgsVtbl* web_message_vtable()
{
    static const ICoreWebView2WebMessageReceivedEventArgsVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
        v.get_Source = [](auto* self, LPWSTR* out) -> HRESULT {
            return hand_out(state_of<WebMessageState>(self).source, out);
        };
        v.TryGetWebMessageAsString = [](auto* self, LPWSTR* out) -> HRESULT {
            called("WebMessageReceivedEventArgs.TryGetWebMessageAsString");
            return hand_out(state_of<WebMessageState>(self).text, out);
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

COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& name)
{
    if (name == "browser-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (name == "render-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (name == "render-unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    if (name == "frame-render-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
    if (name == "gpu-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
    return COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED;
}

}  // namespace

void raise_new_window(const std::wstring& uri)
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

void raise_download(const std::wstring& uri, const std::wstring& proposed_path)
{
    Engine& engine = Engine::get();
    // The engine proposes a path in the user's download folder; the stand-in's stands beside it.
    const std::wstring proposed =
        proposed_path.empty() ? (engine.folder() / L"downloads" / L"download").wstring() : proposed_path;
    auto* operation = as<ICoreWebView2DownloadOperation>(make_object(
        operation_vtable(), "DownloadOperation", {&IID_ICoreWebView2DownloadOperation},
        OperationState{.uri = uri, .result_path = proposed}));
    auto* args = as<ICoreWebView2DownloadStartingEventArgs>(make_object(
        download_vtable(), "DownloadStartingEventArgs", {&IID_ICoreWebView2DownloadStartingEventArgs},
        DownloadState{.uri = uri, .operation = operation}));
    raise<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", args);
    const auto& state = state_of<DownloadState>(args);
    engine.record(Record("event:DownloadStarting")
                      .text("uri", uri.c_str())
                      .flag("cancelled", state.cancel)
                      .flag("handled", state.handled)
                      .text("result_path", state_of<OperationState>(operation).result_path.c_str()));
    // A download that goes on is the one a later "download-ends" step ends.
    if (!state.cancel) {
        release_ref(engine.last_download);
        engine.last_download = operation;
        add_ref(operation);
    }
    release_ref(args);
}

void end_download(const std::string& how, const std::string& reason_name, bool resumable)
{
    Engine& engine = Engine::get();
    ICoreWebView2DownloadOperation* operation = engine.last_download;
    if (!operation) {
        engine.record(Record("download-ends").flag("no_download", true));
        return;
    }
    auto& state = state_of<OperationState>(operation);
    state.resumable = resumable;
    if (how == "completed") {
        // The engine writes the file where the host said, over what is there.
        const HANDLE file = CreateFileW(state.result_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const std::string content = "saved by the stand-in engine";
        const bool wrote = file != INVALID_HANDLE_VALUE &&
                           WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        state.state = wrote ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        if (!wrote) state.reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
    } else {
        state.state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        state.reason = reason_name == "file-no-space"        ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE
                       : reason_name == "file-access-denied" ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED
                       : reason_name == "user-canceled"      ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
                       : reason_name == "user-paused"        ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED
                                                             : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
    }
    // A download that can be resumed stays the one a later step ends.
    const bool over = state.state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ||
                      !(state.reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED || resumable);
    if (over) engine.last_download = nullptr;
    engine.record(Record("event:DownloadStateChanged")
                      .text("path", state.result_path.c_str())
                      .number("state", state.state)
                      .number("reason", state.reason));
    const auto handlers = state.handlers;
    for (const auto& [token, handler] : handlers) {
        add_ref(handler);
        HRESULT returned = E_PENDING;
        const Forbidden forbidden = watch([&] { returned = handler->lpVtbl->Invoke(handler, operation, nullptr); });
        engine.record(Record("handler-returned")
                          .text("event", "DownloadStateChanged")
                          .hresult("result", returned)
                          .number("messages_taken", forbidden.messages_taken)
                          .number("windows_created", forbidden.windows_created));
        release_ref(handler);
    }
    if (over) release_ref(operation);
}

void raise_process_failed(const std::string& name)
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

void raise_web_message(const std::wstring& source, const std::wstring& text)
{
    Engine& engine = Engine::get();
    if (!engine.view) return;
    auto* args = as<ICoreWebView2WebMessageReceivedEventArgs>(make_object(
        web_message_vtable(), "WebMessageReceivedEventArgs", {&IID_ICoreWebView2WebMessageReceivedEventArgs},
        WebMessageState{.source = source.empty() ? engine.view->source : source, .text = text}));
    engine.record(Record("event:WebMessageReceived").text("source", state_of<WebMessageState>(args).source.c_str()));
    raise<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", args);
    release_ref(args);
}

// A jump to an anchor of the current document raises no NavigationStarting, only a
// change of source: same-document navigations cause no NavigationStarting event, and a
// fragment navigation changes the source without a request (Navigation events for
// WebView2 apps): https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events
// The same holds for Navigate to the current address with a fragment added, or to the
// same address with a fragment again (CoreWebView2.Navigate):
// https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.navigate
// A target without a fragment loads its document anew, as browsers do.
void navigate(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind)
{
    Engine& engine = Engine::get();
    if (!engine.view) return;
    const auto document = [](std::wstring_view address) { return address.substr(0, address.find(L'#')); };
    const bool same_document = kind != COREWEBVIEW2_NAVIGATION_KIND_RELOAD && uri.find(L'#') != std::wstring::npos &&
                               document(uri) == document(engine.view->source);
    if (!same_document) return raise_navigation_starting(uri, kind);
    engine.view->source = uri;
    engine.record(Record("same-document-navigation").text("uri", uri.c_str()).number("kind", kind));
}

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
    // A navigation the host cancels completes too, unsuccessfully (operation canceled),
    // and the document shown stays (ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess):
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs
    if (cancelled) {
        engine.post([] { raise_navigation_completed(0, false); });
        return;
    }
    // A navigation that goes ahead loads its document: the engine requests it, and
    // reports later whether the document loaded (a page answered with an error did not).
    if (engine.view) {
        engine.view->source = uri;
        const long long navigation = ++engine.navigations;
        const int status = raise_request(uri);
        // "fail navigation-completed <hresult>" has a document that was served fail to load all the same.
        const bool loads = status >= 200 && status < 300 && SUCCEEDED(called("navigation-completed"));
        engine.post([navigation, loads] { raise_navigation_completed(navigation, loads); });
    }
}

// Raised once the document has loaded (NavigationCompleted):
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events
void raise_navigation_completed(long long navigation, bool success)
{
    Engine& engine = Engine::get();
    const bool cancelled = navigation == 0;
    if (!engine.view || engine.view->browser_gone || (!cancelled && navigation != engine.navigations)) return;
    const auto error = success     ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                       : cancelled ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
                                   : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
    auto* args = as<ICoreWebView2NavigationCompletedEventArgs>(
        make_object(navigation_completed_vtable(), "NavigationCompletedEventArgs",
                    {&IID_ICoreWebView2NavigationCompletedEventArgs}, NavigationCompletedState{success, error}));
    engine.record(Record("event:NavigationCompleted").text("uri", engine.view->source.c_str()).flag("success", success));
    raise<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", args);
    release_ref(args);
}

}  // namespace stand_in
