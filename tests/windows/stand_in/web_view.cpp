// The environment, the controller, the web view with its settings and profile, and the
// engine's own window inside the host's: what the host drives directly.

#include "engine.hpp"

#include <utility>

namespace stand_in {
namespace {

// After the browser process has gone, the objects of the old engine fail every call: the
// web view is then closed (CoreWebView2ProcessFailedKind.BrowserProcessExited), and after
// closing all its methods fail (CoreWebView2Controller.Close). The error code is the
// stand-in's own choice.
// https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2processfailedkind
// https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2controller.close
HRESULT gone_or(const std::string& call, Record record)
{
    // Two ways out: while the current view is marked browser_gone, the record gets an extra flag,
    // is logged straight to the engine and the call fails with ERROR_INVALID_STATE wrapped as an
    // HRESULT; called is not consulted. Otherwise called logs the record and its result decides.
    // With no view at all the second way is taken, so success here says nothing about whether a
    // view exists.
    Engine& engine = Engine::get();
    if (engine.view && engine.view->browser_gone) {
        record.flag("browser_gone", true);
        engine.record(record);
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return called(call, std::move(record));
}
// For calls without arguments worth logging: the call's name also serves as the name of its
// record.
HRESULT gone_or(const std::string& call) { return gone_or(call, Record(call)); }

// Adds the four edges of a rectangle under a common prefix, so that one record can hold several
// rectangles: "bounds" gives bounds_left, bounds_top, bounds_right and bounds_bottom. put_Bounds
// nests two calls, with the prefixes "bounds" and "client", which must differ to keep the fields
// apart.
Record with_rect(Record record, const char* prefix, const RECT& rect)
{
    const std::string name(prefix);
    return record.number(name + "_left", rect.left)
        .number(name + "_top", rect.top)
        .number(name + "_right", rect.right)
        .number(name + "_bottom", rect.bottom);
}

// Environment.

const ICoreWebView2EnvironmentVtbl* environment_vtable()
{
    // Built once, on first use, by a lambda that is run on the spot; the objects then share the
    // table, which is why it must be static. The entries are lambdas without captures, as only
    // those convert to plain function pointers. They therefore reach their state through
    // Engine::get() and ignore the object passed as first argument. The other tables here follow
    // the same pattern.
    static const ICoreWebView2EnvironmentVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2EnvironmentVtbl>();
        v.CreateCoreWebView2Controller = [](auto*, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
            -> HRESULT {
            // Environment calls go to called and not to gone_or, so a dead browser process does
            // not block them and the host can still ask for a new controller. Whether the parent
            // is a window is only logged here; create_web_view tests it again when it runs, so a
            // bad parent gives S_OK now and E_INVALIDARG to the handler later.
            const HRESULT result = called("Environment.CreateCoreWebView2Controller",
                                          Record("Environment.CreateCoreWebView2Controller")
                                              .flag("parent_is_window", IsWindow(parent) != FALSE));
            if (FAILED(result)) return result;
            if (!handler) return E_POINTER;
            // The handler is used after this call has returned, when the host may have let go of
            // it. The reference taken here keeps it alive until the posted step has run, and that
            // step gives it back after create_web_view, on its failure path too.
            add_ref(handler);
            Engine::get().post([parent, handler] {
                create_web_view(parent, handler);
                release_ref(handler);
            });
            return S_OK;
        };
        v.CreateWebResourceResponse = [](auto*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** out) -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            // The out pointer has been cleared by this point, so a caller that gets a failure
            // finds null there and not an old value.
            const HRESULT result = called("Environment.CreateWebResourceResponse",
                                          Record("Environment.CreateWebResourceResponse")
                                              .number("status", status)
                                              .text("reason", reason)
                                              .text("headers", headers));
            if (FAILED(result)) return result;
            *out = make_response(content, status, reason, headers);
            return S_OK;
        };
        v.get_BrowserVersionString = [](auto*, LPWSTR* out) -> HRESULT {
            called("Environment.get_BrowserVersionString");
            return hand_out(L"134.0.3124.44", out);
        };
        return v;
    }();
    return &vtable;
}

// Settings: every value the host puts is recorded.

HRESULT put_setting(const char* name, BOOL value)
{
    return gone_or(std::string("Settings.") + name, Record(std::string("Settings.") + name).flag("value", value));
}

const ICoreWebView2Settings9Vtbl* settings_vtable()
{
    // Each entry passes its own name as text, which nothing checks against the slot it is assigned
    // to. When adding a setting, keep the two the same, or the log will show a call the host did
    // not make.
    static const ICoreWebView2Settings9Vtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2Settings9Vtbl>();
        v.put_IsScriptEnabled = [](auto*, BOOL value) -> HRESULT { return put_setting("put_IsScriptEnabled", value); };
        v.put_IsWebMessageEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsWebMessageEnabled", value);
        };
        v.put_AreDefaultScriptDialogsEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_AreDefaultScriptDialogsEnabled", value);
        };
        v.put_IsStatusBarEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsStatusBarEnabled", value);
        };
        v.put_AreDevToolsEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_AreDevToolsEnabled", value);
        };
        v.put_AreDefaultContextMenusEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_AreDefaultContextMenusEnabled", value);
        };
        v.put_AreHostObjectsAllowed = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_AreHostObjectsAllowed", value);
        };
        v.put_IsZoomControlEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsZoomControlEnabled", value);
        };
        v.put_IsBuiltInErrorPageEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsBuiltInErrorPageEnabled", value);
        };
        v.put_AreBrowserAcceleratorKeysEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_AreBrowserAcceleratorKeysEnabled", value);
        };
        v.put_IsPinchZoomEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsPinchZoomEnabled", value);
        };
        v.put_IsSwipeNavigationEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsSwipeNavigationEnabled", value);
        };
        v.put_IsNonClientRegionSupportEnabled = [](auto*, BOOL value) -> HRESULT {
            return put_setting("put_IsNonClientRegionSupportEnabled", value);
        };
        return v;
    }();
    return &vtable;
}

const ICoreWebView2ProfileVtbl* profile_vtable()
{
    static const ICoreWebView2ProfileVtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2ProfileVtbl>();
        // The scheme is logged as its enum number and is not kept.
        v.put_PreferredColorScheme = [](auto*, COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) -> HRESULT {
            return gone_or("Profile.put_PreferredColorScheme",
                           Record("Profile.put_PreferredColorScheme").number("value", scheme));
        };
        return v;
    }();
    return &vtable;
}

// The web view.

HRESULT add_event(const char* event, IUnknown* handler, EventRegistrationToken* token)
{
    // The call is logged before the pointers are checked, so a registration with a null handler or
    // token still shows up in the record, followed by E_POINTER. The event name is also the key
    // under which the engine files the handler: the matching remove_event must use exactly the
    // same text.
    const HRESULT result = gone_or(std::string("WebView.add_") + event);
    if (FAILED(result)) return result;
    if (!handler || !token) return E_POINTER;
    *token = Engine::get().add_handler(event, handler);
    return S_OK;
}

HRESULT remove_event(const char* event, EventRegistrationToken token)
{
    // Uses called where add_event uses gone_or, and ignores its result. Removal therefore goes
    // through and returns S_OK even after the browser process has gone, so that a host can still
    // unhook its handlers while cleaning up.
    called(std::string("WebView.remove_") + event);
    Engine::get().remove_handler(event, token);
    return S_OK;
}

// Gives the caller a reference of its own, as COM getters do: the caller must release it, and the
// engine keeps the one it holds. A null object still clears the caller's pointer, but returns
// E_FAIL. Both parameters share one Interface type, so a getter that hands out an older interface
// than the one stored has to cast first.
template <class Interface>
HRESULT hand_out_object(Interface* object, Interface** out)
{
    if (!out) return E_POINTER;
    *out = object;
    if (object) add_ref(object);
    return object ? S_OK : E_FAIL;
}

const ICoreWebView2_13Vtbl* web_view_vtable()
{
    static const ICoreWebView2_13Vtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2_13Vtbl>();
        v.get_Settings = [](auto*, ICoreWebView2Settings** out) -> HRESULT {
            const HRESULT result = gone_or("WebView.get_Settings");
            if (FAILED(result)) return result;
            // The stored object has the Settings9 table. COM interfaces extend each other by
            // appending methods, so the start of that table is the table of the base
            // ICoreWebView2Settings, and the pointer can be passed as that type. The casts of the
            // web view and the controller rest on the same rule.
            return hand_out_object(reinterpret_cast<ICoreWebView2Settings*>(Engine::get().view->settings), out);
        };
        v.get_Profile = [](auto*, ICoreWebView2Profile** out) -> HRESULT {
            const HRESULT result = gone_or("WebView.get_Profile");
            if (FAILED(result)) return result;
            return hand_out_object(Engine::get().view->profile, out);
        };
        v.get_Source = [](auto*, LPWSTR* out) -> HRESULT {
            const HRESULT result = gone_or("WebView.get_Source");
            if (FAILED(result)) return result;
            return hand_out(Engine::get().view->source, out);
        };
        v.Navigate = [](auto*, LPCWSTR uri) -> HRESULT {
            const HRESULT result = gone_or("WebView.Navigate", Record("WebView.Navigate").text("uri", uri));
            if (FAILED(result)) return result;
            // Copied because the caller's string need only last as long as this call, while the
            // navigation runs later from the queue. A null address becomes an empty one.
            const std::wstring target = uri ? uri : L"";
            Engine& engine = Engine::get();
            engine.post([target] { navigate(target, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT); });
            // The test's steps begin once the host has shown the page.
            if (!engine.script_started) {
                // Set on the first successful Navigate and tested before posting, so later
                // navigations do not start the steps a second time. The first step is posted after
                // the navigation itself; swapping the two posts would queue the step ahead of the
                // page.
                engine.script_started = true;
                engine.post(play_next_step);
            }
            return S_OK;
        };
        // Runs nothing: records the script and completes with the result of an
        // expression statement, null. The page's saveFinished answers whether the text is
        // still unsaved, as the page would: not after a save that was written, else as the
        // page last said.
        v.ExecuteScript = [](auto*, LPCWSTR script, auto* handler) -> HRESULT {
            const HRESULT result =
                gone_or("WebView.ExecuteScript", Record("WebView.ExecuteScript").text("script", script));
            if (FAILED(result)) return result;
            // Kept whether or not the host passed a handler, and only for calls that were
            // accepted: a script sent after the browser process has gone appears in the log but
            // not in scripts_run.
            Engine::get().scripts_run.emplace_back(script ? script : L"");
            Engine::get().note_pictures_address(script ? script : L"");
            if (handler) {
                add_ref(handler);
                // tessivo.saveFinished(address, written[, name]): once written, the page's text is saved.
                const std::wstring_view called(script);
                // In this block called is the script's text and hides the logging function of that
                // name. Written is recognised by the quote that ends the preceding string
                // argument, followed by true and then either the closing bracket or another
                // string. So tessivo.saveFinished("a", true) and tessivo.saveFinished("a", true,
                // "b") count as written, and tessivo.saveFinished("a", false) does not. A change
                // in how the host spaces or quotes these arguments has to be followed here.
                const bool finished = called.starts_with(L"tessivo.saveFinished(");
                const bool written = called.find(L"\", true)") != std::wstring_view::npos ||
                                     called.find(L"\", true, \"") != std::wstring_view::npos;
                // Must come before the flag is read for the answer. With page_unsaved true, a
                // written save clears it and answers "false"; a save that was not written leaves
                // it and answers "true". Any other script answers "null" and leaves the flag
                // alone.
                if (finished && written) Engine::get().page_unsaved = false;
                const bool unsaved = Engine::get().page_unsaved;
                const wchar_t* answer = !finished ? L"null" : unsaved ? L"true" : L"false";
                // The answer is settled now and only delivered later, so a change to page_unsaved
                // in between does not alter it. Capturing the bare pointer is enough because it
                // points to a string literal, which lasts as long as the program.
                Engine::get().post([handler, answer] {
                    handler->lpVtbl->Invoke(handler, S_OK, answer);
                    release_ref(handler);
                });
            }
            return S_OK;
        };
        v.Reload = [](auto*) -> HRESULT {
            const HRESULT result = gone_or("WebView.Reload");
            if (FAILED(result)) return result;
            // Like navigating to the current address, with every navigation event, the
            // kind being reload (CoreWebView2.Reload, CoreWebView2NavigationKind):
            // https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.reload
            // https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2navigationkind
            Engine::get().post([] {
                // The view is looked up again when the step runs, since the host may have closed
                // it after asking for the reload. In that case nothing is raised. The address is
                // also read at this moment, so it is the source as it stands then.
                if (Engine::get().view) {
                    raise_navigation_starting(Engine::get().view->source, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
                }
            });
            return S_OK;
        };
        v.AddWebResourceRequestedFilter = [](auto*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
            const HRESULT result = gone_or("WebView.AddWebResourceRequestedFilter",
                                           Record("WebView.AddWebResourceRequestedFilter")
                                               .text("uri", uri)
                                               .number("context", context));
            if (FAILED(result)) return result;
            // Only the pattern is kept; the context is in the record but not in the list. Patterns
            // are added in the order of the calls, duplicates included, and a null one is stored
            // as an empty string.
            Engine::get().view->filters.push_back(uri ? uri : L"");
            return S_OK;
        };
        v.add_WebResourceRequested = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            // The handler's static type differs for each event, while the engine's list takes them
            // all as IUnknown. This is possible because every COM interface begins with the
            // IUnknown methods.
            return add_event("WebResourceRequested", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_WebResourceRequested = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("WebResourceRequested", token);
        };
        v.add_NavigationStarting = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            return add_event("NavigationStarting", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_NavigationStarting = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("NavigationStarting", token);
        };
        v.add_NavigationCompleted = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            return add_event("NavigationCompleted", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_NavigationCompleted = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("NavigationCompleted", token);
        };
        v.add_NewWindowRequested = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            return add_event("NewWindowRequested", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_NewWindowRequested = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("NewWindowRequested", token);
        };
        v.add_DownloadStarting = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            return add_event("DownloadStarting", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_DownloadStarting = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("DownloadStarting", token);
        };
        v.add_ProcessFailed = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            return add_event("ProcessFailed", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_ProcessFailed = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("ProcessFailed", token);
        };
        v.add_WebMessageReceived = [](auto*, auto* handler, EventRegistrationToken* token) -> HRESULT {
            return add_event("WebMessageReceived", reinterpret_cast<IUnknown*>(handler), token);
        };
        v.remove_WebMessageReceived = [](auto*, EventRegistrationToken token) -> HRESULT {
            return remove_event("WebMessageReceived", token);
        };
        // Runs nothing: records the script and hands out an id, later, as the engine does.
        v.AddScriptToExecuteOnDocumentCreated = [](auto*, LPCWSTR script, auto* handler) -> HRESULT {
            // The counter is shared by all web views of the process and does not start again with
            // a new one. The id is made before gone_or so that it can be logged with the script,
            // which means a failed call uses one up too: if the first call fails with script-1,
            // the next gets script-2.
            static int next_id = 1;
            const std::wstring id = L"script-" + std::to_wstring(next_id++);
            const HRESULT result = gone_or("WebView.AddScriptToExecuteOnDocumentCreated",
                                           Record("WebView.AddScriptToExecuteOnDocumentCreated")
                                               .text("script", script)
                                               .text("id", id.c_str()));
            if (FAILED(result)) return result;
            Engine::get().note_pictures_address(script ? script : L"");
            if (handler) {
                add_ref(handler);
                // The lambda holds its own copy of the id, so the text is still there when the
                // step runs. The pointer given to the handler is valid only during Invoke; a host
                // that needs the id later has to copy it.
                Engine::get().post([handler, id] {
                    handler->lpVtbl->Invoke(handler, S_OK, id.c_str());
                    release_ref(handler);
                });
            }
            return S_OK;
        };
        v.RemoveScriptToExecuteOnDocumentCreated = [](auto*, LPCWSTR id) -> HRESULT {
            // Logs the id without comparing it with those handed out, so an unknown or repeated id
            // gets the same result as a real one.
            return gone_or("WebView.RemoveScriptToExecuteOnDocumentCreated",
                           Record("WebView.RemoveScriptToExecuteOnDocumentCreated").text("id", id));
        };
        return v;
    }();
    return &vtable;
}

// The controller.

const ICoreWebView2Controller4Vtbl* controller_vtable()
{
    static const ICoreWebView2Controller4Vtbl vtable = [] {
        auto v = make_vtable<ICoreWebView2Controller4Vtbl>();
        v.put_Bounds = [](auto*, RECT bounds) -> HRESULT {
            Engine& engine = Engine::get();
            RECT client{};
            // Read before gone_or because it belongs in the record: a log reader can compare the
            // bounds with the parent's client area at the time of the call. Without a view the
            // rectangle stays all zero.
            if (engine.view) GetClientRect(engine.view->parent, &client);
            const HRESULT result = gone_or(
                "Controller.put_Bounds",
                with_rect(with_rect(Record("Controller.put_Bounds"), "bounds", bounds), "client", client));
            if (FAILED(result)) return result;
            // Bounds are edges in the parent's client coordinates, while MoveWindow wants a
            // position and a size. Left 10, top 20, right 810 and bottom 620 put the child at 10,
            // 20 with a width of 800 and a height of 600.
            MoveWindow(engine.view->child, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, TRUE);
            return S_OK;
        };
        v.get_Bounds = [](auto*, RECT* bounds) -> HRESULT {
            const HRESULT result = gone_or("Controller.get_Bounds");
            if (FAILED(result)) return result;
            if (!bounds) return E_POINTER;
            // Reads the child's real place instead of a stored value. GetWindowRect answers in
            // screen coordinates, so both corners, the two points of the RECT, are mapped into the
            // parent's client area. With that area starting at 100, 50 on the screen, a child at
            // 110, 70, 910, 670 gives 10, 20, 810, 620, the same form put_Bounds takes.
            GetWindowRect(Engine::get().view->child, bounds);
            MapWindowPoints(nullptr, Engine::get().view->parent, reinterpret_cast<POINT*>(bounds), 2);
            return S_OK;
        };
        v.put_IsVisible = [](auto*, BOOL visible) -> HRESULT {
            // Logged only: the child window is neither shown nor hidden. MoveFocus below likewise
            // moves no focus.
            return gone_or("Controller.put_IsVisible", Record("Controller.put_IsVisible").flag("value", visible));
        };
        v.NotifyParentWindowPositionChanged = [](auto*) -> HRESULT {
            return gone_or("Controller.NotifyParentWindowPositionChanged");
        };
        v.MoveFocus = [](auto*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
            return gone_or("Controller.MoveFocus", Record("Controller.MoveFocus").number("reason", reason));
        };
        v.put_AllowExternalDrop = [](auto*, BOOL allow) -> HRESULT {
            const HRESULT result = gone_or("Controller.put_AllowExternalDrop",
                                           Record("Controller.put_AllowExternalDrop").flag("value", allow));
            // Stored only when the call succeeded, so a refused call leaves the earlier choice in
            // force. Comparing with FALSE turns any nonzero BOOL into true.
            if (SUCCEEDED(result)) Engine::get().view->allow_external_drop = allow != FALSE;
            return result;
        };
        v.get_CoreWebView2 = [](auto*, ICoreWebView2** out) -> HRESULT {
            const HRESULT result = gone_or("Controller.get_CoreWebView2");
            if (FAILED(result)) return result;
            return hand_out_object(reinterpret_cast<ICoreWebView2*>(Engine::get().web_view), out);
        };
        // Closing lets go of the host's event handlers and cleans up the browser
        // instance, its windows with it (CoreWebView2Controller.Close):
        // https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2controller.close
        // The objects live on while the host holds them, as COM objects do.
        v.Close = [](auto*) -> HRESULT {
            // Allowed after the browser process has gone: that is how the host lets go.
            called("Controller.Close");
            // Runs whatever called returned. A second Close is logged again, but close_web_view
            // then finds no view and does nothing.
            close_web_view();
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

}  // namespace

ICoreWebView2Environment* make_environment()
{
    // Counted for each environment made, so that a host that builds a new one after a failure can
    // be told from one that reuses the first.
    ++Engine::get().environments_made;
    auto* object = make_object(environment_vtable(), "Environment", {&IID_ICoreWebView2Environment}, NoState{});
    return as<ICoreWebView2Environment>(object);
}

// Second half of CreateCoreWebView2Controller, run from the engine's queue. It reports through the
// handler and not by a return value: either a failure with a null controller, or S_OK with the new
// one. The caller holds the reference to the handler and releases it afterwards.
void create_web_view(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    Engine& engine = Engine::get();
    // A separate point of failure from the request itself: the request can return S_OK and the
    // creation still fail here. This failure takes precedence over the window test, and in both
    // cases no view, window or object has been made yet.
    const HRESULT completed = called("controller-completed");
    if (FAILED(completed) || !IsWindow(parent)) {
        const HRESULT result = FAILED(completed) ? completed : E_INVALIDARG;
        const HRESULT returned = handler->lpVtbl->Invoke(handler, result, nullptr);
        engine.record(Record("controller-handler-returned").hresult("result", returned));
        return;
    }

    if (engine.view) engine.record(Record("web-view-replaced-without-closing-the-old-one"));
    engine.window = parent;
    // The engine draws into a child window of the host's window, and registers its own
    // drop target there. (The real engine nests several windows; one stands for them.)
    auto view = std::make_unique<WebViewState>(WebViewState{.parent = parent});
    // Starts with no size, so the child covers nothing until the host calls put_Bounds. As a
    // WS_CHILD window it is destroyed along with its parent, which close_web_view has to allow
    // for.
    view->child = CreateWindowExW(0, L"Static", L"stand-in web view", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    view->drop_target = make_drop_target("EngineDropTarget");
    // OLE takes its own reference to the target, while the one in view->drop_target stays with the
    // view until closing. The result is logged and not acted on: creation goes on even if
    // registration failed.
    const HRESULT registered = RegisterDragDrop(view->child, view->drop_target);
    engine.record(Record("engine-drop-target-registered").hresult("result", registered));

    // The list names each settings interface from the first up to Settings9, the one whose table
    // is used. If the table moves to a newer interface, its IID has to be added here; the same
    // goes for the lists of the web view and the controller.
    view->settings = as<ICoreWebView2Settings9>(make_object(
        settings_vtable(), "Settings",
        {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
         &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
         &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9},
        NoState{}));
    view->profile = as<ICoreWebView2Profile>(make_object(profile_vtable(), "Profile", {&IID_ICoreWebView2Profile}, NoState{}));
    engine.web_view = as<ICoreWebView2_13>(make_object(
        web_view_vtable(), "WebView",
        {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4, &IID_ICoreWebView2_5,
         &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8, &IID_ICoreWebView2_9,
         &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13},
        NoState{}));
    engine.controller = as<ICoreWebView2Controller4>(make_object(
        controller_vtable(), "Controller",
        {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3,
         &IID_ICoreWebView2Controller4},
        NoState{}));
    // Has to happen before Invoke. The host's handler may call straight back, for example
    // get_CoreWebView2 or put_Bounds, and those read engine.view, engine.web_view and
    // engine.controller.
    engine.view = std::move(view);

    const HRESULT returned =
        handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(engine.controller));
    engine.record(Record("controller-handler-returned").hresult("result", returned));
}

// Takes down what create_web_view set up: handlers first, then the window with its drop target,
// then the engine's references and the view itself. With no view it does nothing, so it can be
// called repeatedly.
void close_web_view()
{
    Engine& engine = Engine::get();
    WebViewState* view = engine.view.get();
    if (!view || view->closed) return;
    // Set before the handlers are released, because releasing them can run the host's own
    // destructors. If one of those closes the controller again, the nested call stops at the test
    // above.
    view->closed = true;
    engine.release_all_handlers();
    // The child may already be gone, since destroying the host's window destroys it too. Then
    // there is nothing to revoke and no record is made, but the references below are still
    // released.
    if (IsWindow(view->child)) {
        // The host should have given the window its own drop target back by now.
        const bool own_target = GetPropW(view->child, L"OleDropTargetInterface") == view->drop_target;
        // OLE keeps the registered target in that window property, and RevokeDragDrop removes it,
        // so the comparison has to be done beforehand. own_drop_target is true if the engine's
        // target was still registered and false if another one, or none, was in its place.
        // Revoking must in turn come before DestroyWindow, as it needs a live window.
        engine.record(Record("engine-window-closing")
                          .flag("own_drop_target", own_target)
                          .hresult("revoke_drop_target", RevokeDragDrop(view->child)));
        DestroyWindow(view->child);
    }
    release_ref(view->drop_target);
    release_ref(view->settings);
    release_ref(view->profile);
    // The exchange leaves null behind, so the engine does not keep a pointer to a download whose
    // reference it has given up.
    release_ref(std::exchange(engine.last_download, nullptr));
    // These calls give up only the engine's own references; an object the host still holds stays
    // alive until the host releases it. The pointers are then cleared so that nothing reaches the
    // old objects through the engine.
    release_ref(engine.web_view);
    release_ref(engine.controller);
    engine.web_view = nullptr;
    engine.controller = nullptr;
    // Last, because the local view pointer refers to the state freed here and is used by the
    // releases above.
    engine.view.reset();
}

}  // namespace stand_in
