#include "platform/win32/page_host.hpp"

#include "core/navigation_policy.hpp"
#include "core/private_files.hpp"
#include "platform/win32/environment_options.hpp"
#include "platform/win32/page_rules.hpp"
#include "platform/win32/system_info.hpp"
#include "platform/win32/webview2_loader.hpp"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

namespace tessivo::win32 {
namespace {

Error failure(std::string_view what, HRESULT result) { return Error{std::string(what) + ": " + hresult_text(result)}; }

// Runs the thread's messages until `done` says so: WebView2 reports the end of each of
// its asynchronous steps through them.
template <class Done>
Result<void> run_messages_until(Done done)
{
    MSG message;
    while (!done()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return failure("reading window messages failed", HRESULT_FROM_WIN32(GetLastError()));
        if (got == 0) {
            // Leave the request to end for the event loop that waits for it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return Error{"the event loop ended while the web view was being created"};
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return {};
}

std::string environment_failure(HRESULT result)
{
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return "cannot start the WebView2 engine: no WebView2 Runtime was found; the Microsoft Edge WebView2 Runtime "
               "must be installed: " +
               hresult_text(result);
    }
    return "cannot start the WebView2 engine: " + hresult_text(result);
}

Error runtime_too_old()
{
    return Error{"the installed WebView2 Runtime is too old; version " + narrow(minimum_runtime_version) +
                 " or later is needed"};
}

BOOL to_bool(bool value) { return value ? TRUE : FALSE; }

}  // namespace

void open_with_shell(const std::string& url)
{
    if (!is_external_scheme(url)) return;
    const std::wstring target = widen(url);
    SHELLEXECUTEINFOW launch{};
    launch.cbSize = sizeof launch;
    // No message box of the shell's own when no program takes the link; the launch is
    // finished before this returns, even when the program ends right after.
    launch.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    launch.lpVerb = L"open";
    launch.lpFile = target.c_str();
    launch.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&launch)) {
        std::cerr << "tessivo: cannot open " << url << ": " << hresult_text(HRESULT_FROM_WIN32(GetLastError()))
                  << "; is a program for such links installed?\n"
                  << std::flush;
    }
}

PageHost::PageHost(HWND window, const WindowSettings& window_settings, const CompiledSettings& settings,
                   ExternalOpener opener, std::optional<std::filesystem::path> document)
    : window_(window),
      window_settings_(window_settings),
      settings_(settings),
      open_externally_(std::move(opener)),
      document_to_open_(std::move(document))
{
}

PageHost::~PageHost() { close(); }

Result<std::unique_ptr<PageHost>> PageHost::create(HWND window, const WindowSettings& window_settings,
                                                   const CompiledSettings& settings, ExternalOpener opener,
                                                   const std::optional<std::filesystem::path>& document)
{
    auto host = std::make_unique<PageHost>(window, window_settings, settings, std::move(opener), document);
    std::optional<Result<void>> started;
    host->start_web_view([&started](Result<void> outcome) { started = std::move(outcome); });
    if (auto waited = run_messages_until([&] { return started.has_value(); }); !waited) return waited.error();
    if (!*started) return started->error();
    // The window is shown as soon as this returns, before the thread's messages run again:
    // what the session held back until then (a message box about the drafts) comes after.
    host->window_shown_ = true;
    for (auto& work : std::exchange(host->held_back_, {})) host->later_.post(std::move(work));
    return host;
}

void PageHost::start_web_view(Started done)
{
    // The engine keeps its profile under the user's local application data; when that
    // folder is unknown it keeps its own default location.
    const auto profile = profile_folder_under(local_app_data_folder(), settings_.app.identifier);
    if (profile) {
        // The drafts of unsaved texts live in it too.
        if (auto made = create_private_folder(*profile); !made) {
            return done(Error{"cannot create the profile folder " + narrow(profile->wstring()) + ": " +
                              made.error().message});
        }
    }

    // The draft of an unsaved text lives in the profile folder; a draft an earlier run left
    // is what the first page shows, unless the window opens a document: the draft then
    // waits for a start without one. (Opened once: a new engine after a crash keeps it.)
    if (!session_) session_.emplace(*this, profile, document_to_open_);

    const auto loader = load_webview2_loader();
    if (!loader) return done(loader.error());

    const auto options = EnvironmentOptions::create(widen(browser_arguments), user_interface_language(),
                                                    std::wstring(minimum_runtime_version));
    // The replies come through the message loop; a host gone by then takes none.
    const std::weak_ptr<bool> alive = alive_;
    const auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this, alive, done](HRESULT result, ICoreWebView2Environment* environment) {
            if (alive.expired()) return S_OK;
            if (FAILED(result) || !environment) {
                done(Error{environment_failure(result)});
                return S_OK;
            }
            environment_ = environment;
            create_controller(done);
            return S_OK;
        });
    const std::wstring profile_path = profile ? profile->wstring() : std::wstring();
    const HRESULT started = loader.value().create_environment(nullptr, profile ? profile_path.c_str() : nullptr,
                                                              options.Get(), handler.Get());
    if (FAILED(started)) done(Error{environment_failure(started)});
}

void PageHost::create_controller(const Started& done)
{
    const std::weak_ptr<bool> alive = alive_;
    const auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, alive, done](HRESULT result, ICoreWebView2Controller* controller) {
            if (alive.expired()) return S_OK;
            if (FAILED(result) || !controller) {
                done(failure("cannot create the web view", result));
                return S_OK;
            }
            controller_ = controller;
            done(show_page());
            return S_OK;
        });
    const HRESULT result = environment_->CreateCoreWebView2Controller(window_, handler.Get());
    if (FAILED(result)) done(failure("cannot create the web view", result));
}

Result<void> PageHost::show_page()
{
    if (const HRESULT result = controller_->get_CoreWebView2(web_view_.put()); FAILED(result)) {
        return failure("cannot reach the web view", result);
    }
    fit_to_window();
    if (auto step = apply_settings(window_settings_); !step) return step.error();
    if (auto step = subscribe(); !step) return step.error();
    if (auto step = add_host_scripts(); !step) return step.error();
    if (auto step = navigate(start_address(page_origin, window_settings_.start_page)); !step) return step.error();
    if (window_settings_.file_drop_handled_by_host) {
        if (auto step = take_over_file_drops(); !step) return step.error();
    }
    return {};
}

Result<void> PageHost::apply_settings(const WindowSettings& window_settings)
{
    const WebViewSettings wanted = web_view_settings(window_settings);
    ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT result = web_view_->get_Settings(settings.put()); FAILED(result)) {
        return failure("cannot read the web view settings", result);
    }
    const auto settings5 = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5);
    const auto settings6 = query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6);
    const auto settings9 = query<ICoreWebView2Settings9>(settings.Get(), IID_ICoreWebView2Settings9);
    const auto web_view13 = query<ICoreWebView2_13>(web_view_.Get(), IID_ICoreWebView2_13);
    if (!settings5 || !settings6 || !settings9 || !web_view13) {
        return runtime_too_old();
    }
    ComPtr<ICoreWebView2Profile> profile;
    if (const HRESULT result = web_view13->get_Profile(profile.put()); FAILED(result)) {
        return failure("cannot read the web view profile", result);
    }

    // The browser's own shortcut keys are left as the engine has them.
    for (const HRESULT result : {
             settings->put_IsStatusBarEnabled(to_bool(wanted.status_bar)),
             settings->put_AreDefaultContextMenusEnabled(to_bool(wanted.default_context_menus)),
             settings->put_IsZoomControlEnabled(to_bool(wanted.zoom_control)),
             settings->put_AreDevToolsEnabled(to_bool(wanted.dev_tools)),
             settings->put_IsScriptEnabled(to_bool(wanted.scripts)),
             settings5->put_IsPinchZoomEnabled(to_bool(wanted.pinch_zoom)),
             settings6->put_IsSwipeNavigationEnabled(to_bool(wanted.swipe_navigation)),
             settings9->put_IsNonClientRegionSupportEnabled(to_bool(wanted.non_client_region_support)),
             profile->put_PreferredColorScheme(color_scheme_for(apps_use_dark_theme())),
         }) {
        if (FAILED(result)) return failure("cannot apply the web view settings", result);
    }
    return {};
}

Result<void> PageHost::subscribe()
{
    const std::wstring filter = widen(request_filter(page_origin));
    const HRESULT filtered =
        web_view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(filtered)) return failure("cannot intercept the page's requests", filtered);

    EventRegistrationToken token;
    const auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        IID_ICoreWebView2WebResourceRequestedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return answer_request(args); });
    const auto navigating = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args);
        });
    const auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window_requested(args);
        });
    const auto downloading = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) { return on_download_starting(args); });
    const auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(args); });
    const auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        IID_ICoreWebView2NavigationCompletedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            return on_navigation_completed(args);
        });
    const auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); });
    const auto web_view4 = query<ICoreWebView2_4>(web_view_.Get(), IID_ICoreWebView2_4);
    if (!web_view4) return runtime_too_old();
    for (const HRESULT result : {
             web_view_->add_WebResourceRequested(requested.Get(), &token),
             web_view_->add_NavigationStarting(navigating.Get(), &token),
             web_view_->add_NavigationCompleted(completed.Get(), &token),
             web_view_->add_NewWindowRequested(new_window.Get(), &token),
             web_view4->add_DownloadStarting(downloading.Get(), &token),
             web_view_->add_ProcessFailed(failed.Get(), &token),
             web_view_->add_WebMessageReceived(message.Get(), &token),
         }) {
        if (FAILED(result)) return failure("cannot subscribe to the web view's events", result);
    }
    return {};
}

Result<void> PageHost::navigate(const std::string& address)
{
    const HRESULT result = web_view_->Navigate(widen(address).c_str());
    if (FAILED(result)) return failure("cannot open the page", result);
    return {};
}

Result<void> PageHost::take_over_file_drops()
{
    const auto controller4 = query<ICoreWebView2Controller4>(controller_.Get(), IID_ICoreWebView2Controller4);
    if (!controller4) {
        return runtime_too_old();
    }
    const HRESULT result = controller4->put_AllowExternalDrop(FALSE);
    if (FAILED(result)) return failure("cannot refuse outside drops", result);

    // A dropped file is the session's to open (the first document among them, else the
    // first file, which it refuses with a word why), from the loop: opening may ask first.
    // Drags without files (text moved within the editor) still reach the engine's own targets.
    drops_ = DropTakeover(window_, [this](const DragEvent& event) {
        if (event.kind != DragEvent::Kind::drop || event.paths.empty()) return;
        std::filesystem::path file{event.paths.front()};
        for (const auto& path : event.paths) {
            if (!is_document_file_name(std::filesystem::path(path))) continue;
            file = std::filesystem::path(path);
            break;
        }
        post([this, file] { session_->file_dropped(file); });
    });
    return {};
}

bool PageHost::may_close() { return !session_ || session_->may_close(); }

void PageHost::end_session()
{
    // The page's last second of typing may not have reached the host yet; what has is
    // written now. The session does not wait for a question.
    if (session_) session_->end_now(std::nullopt);
}

void PageHost::fit_to_window()
{
    if (!controller_) return;
    RECT bounds;
    if (GetClientRect(window_, &bounds)) controller_->put_Bounds(bounds);
}

void PageHost::window_moved()
{
    if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void PageHost::focus()
{
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void PageHost::activated()
{
    // Out of the window's message: the session may ask whether to load a changed file.
    if (session_) post([this] { session_->window_activated(); });
}

void PageHost::close()
{
    if (closed_) return;
    closed_ = true;
    alive_.reset();
    release_engine();
}

void PageHost::release_engine()
{
    for (const auto& watched : downloads_) watched.operation->remove_StateChanged(watched.token);
    downloads_.clear();
    // The engine's windows get their own drop targets back before the engine closes them.
    drops_.give_back();
    if (controller_) controller_->Close();
    web_view_.Reset();
    controller_.Reset();
    environment_.Reset();
}

}  // namespace tessivo::win32
