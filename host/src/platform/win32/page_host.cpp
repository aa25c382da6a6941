#include "platform/win32/page_host.hpp"

#include "core/document_file.hpp"
#include "core/download_naming.hpp"
#include "core/navigation_policy.hpp"
#include "core/page_calls.hpp"
#include "core/private_files.hpp"
#include "core/request_answer.hpp"
#include "platform/win32/dialogs.hpp"
#include "platform/win32/download_folders.hpp"
#include "platform/win32/environment_options.hpp"
#include "platform/win32/page_rules.hpp"
#include "platform/win32/system_info.hpp"
#include "platform/win32/webview2_loader.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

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

// Scripts added before a navigation run in its document before the document's own
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated).
Result<void> PageHost::add_host_scripts()
{
    // A new web view (at start, or after the browser process has gone) has none of the
    // scripts of the old one: its page gets the host's text and the document's name.
    ++web_view_serial_;
    for (std::size_t slot = 0; slot < std::size(host_scripts_); ++slot) {
        host_scripts_[slot].id.clear();
        ++host_scripts_[slot].version;
        replace_script(host_scripts_[slot], start_scripts_[slot]);
    }
    return {};
}

void PageHost::replace_script(HostScript& slot, const std::optional<std::string>& script)
{
    if (!web_view_) return;
    if (!slot.id.empty()) web_view_->RemoveScriptToExecuteOnDocumentCreated(slot.id.c_str());
    slot.id.clear();
    const unsigned version = ++slot.version;
    if (!script) return;
    const std::weak_ptr<bool> alive = alive_;
    const auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this, alive, &slot, version, serial = web_view_serial_](HRESULT result, LPCWSTR id) {
            if (alive.expired() || FAILED(result) || !id || serial != web_view_serial_) return S_OK;
            if (version == slot.version) {
                slot.id = id;
            } else if (web_view_) {
                // Replaced before its id came: taken back now.
                web_view_->RemoveScriptToExecuteOnDocumentCreated(id);
            }
            return S_OK;
        });
    web_view_->AddScriptToExecuteOnDocumentCreated(widen(*script).c_str(), added.Get());
}

HRESULT PageHost::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    // Only the editor page's own document may hand the host its text: the source is the
    // sending document's address
    // (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs).
    CoTaskString source;
    if (FAILED(args->get_Source(source.put()))) return S_OK;
    const std::string from = source.utf8();
    if (!from.starts_with(std::string(page_origin) + "/")) return S_OK;
    // The page sends JSON (core/page_message.hpp) as a string: a NUL or a lone surrogate
    // of its text is an escape in it, so nothing is cut short or lost on the way.
    CoTaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
    // What the session does about it that shows a window of its own waits for the loop.
    if (session_) session_->take_page_message(text.utf8());
    return S_OK;
}

HRESULT PageHost::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args)
{
    BOOL success = FALSE;
    CoTaskString source;
    if (FAILED(args->get_IsSuccess(&success)) || !success || FAILED(web_view_->get_Source(source.put()))) return S_OK;
    // Only the editor's own page is ever let in; anything else has no status line.
    if (!source.utf8().starts_with(std::string(page_origin) + "/")) return S_OK;
    // The script and the message it may show run later, in the engine's and the loop's
    // own time: nothing waits for them here.
    if (session_) session_->page_loaded();
    return S_OK;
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

HRESULT PageHost::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args)
{
    // The engine's own "save link as" asks here as well as the page's saves: the same
    // decision as on every platform. A download whose address cannot be read is refused.
    ComPtr<ICoreWebView2DownloadOperation> download;
    CoTaskString address;
    if (FAILED(args->get_DownloadOperation(download.put())) || FAILED(download->get_Uri(address.put()))) {
        return args->put_Cancel(TRUE);
    }
    const std::string url = address.utf8();
    switch (decide_download(url, page_origin)) {
        case NavigationDecision::allow:
        case NavigationDecision::download: return place_download(args, download.Get());
        case NavigationDecision::refuse: args->put_Cancel(TRUE); break;
        case NavigationDecision::open_externally:
            args->put_Cancel(TRUE);
            open_externally_later(url);
            break;
    }
    return S_OK;
}

// The engine takes a result path set here, and writes over a file that is there
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs):
// the host makes the file itself, empty and only where none is, so the folder is known to
// take files and no earlier file is replaced. How the download ends is told by its state
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadoperation).
HRESULT PageHost::place_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* download)
{
    CoTaskString proposed;
    args->get_ResultFilePath(proposed.put());
    const std::filesystem::path proposed_path{std::wstring(proposed.view())};
    std::optional<std::filesystem::path> proposed_folder;
    if (proposed_path.has_parent_path()) proposed_folder = proposed_path.parent_path();
    const std::u8string offered = proposed_path.filename().u8string();
    const std::string name = safe_download_name(std::string(offered.begin(), offered.end()));

    const DownloadPlace place =
        choose_download_path(download_folders(proposed_folder), name, prepare_folder_on_disk, claim_file_on_disk);
    CoTaskString address;
    download->get_Uri(address.put());
    const std::wstring saved_address(address.view());
    if (!place.path) {
        // The page's text stays as it is; the user can free a folder and save again.
        args->put_Cancel(TRUE);
        later_.post([this, saved_address] { session_->download_finished(narrow(saved_address), std::nullopt, false); });
        std::vector<SaveAttempt> attempts;
        for (const auto& refusal : place.refusals) {
            attempts.push_back({refusal.folder, save_error_reason(refusal.error)});
        }
        report_save_failure_later(name, std::move(attempts));
        return S_OK;
    }
    for (const auto& problem : place.problems) {
        std::cerr << "tessivo: cannot save " << name << " in " << problem << '\n';
    }
    std::cerr << std::flush;

    WatchedDownload watched{ComPtr<ICoreWebView2DownloadOperation>(download), {}, *place.path, name};
    const auto changed = make_handler<ICoreWebView2StateChangedEventHandler>(
        IID_ICoreWebView2StateChangedEventHandler,
        [this](ICoreWebView2DownloadOperation* sender, IUnknown*) { return on_download_state_changed(sender); });
    HRESULT result = args->put_ResultFilePath(place.path->c_str());
    if (SUCCEEDED(result)) result = download->add_StateChanged(changed.Get(), &watched.token);
    if (FAILED(result)) {
        // Not knowing where it goes or how it ends, the host cannot let it go on.
        args->put_Cancel(TRUE);
        std::error_code ignored;
        std::filesystem::remove(*place.path, ignored);
        const std::string reason = "网页引擎没有接受保存位置（" + hresult_text(result) + "）";
        later_.post([this, saved_address] { session_->download_finished(narrow(saved_address), std::nullopt, false); });
        report_save_failure_later(name, {{place.path->parent_path(), reason}});
        return S_OK;
    }
    downloads_.push_back(std::move(watched));
    return S_OK;
}

HRESULT PageHost::on_download_state_changed(ICoreWebView2DownloadOperation* download)
{
    const auto watched = std::ranges::find_if(downloads_, [&](const auto& w) { return w.operation.Get() == download; });
    if (watched == downloads_.end()) return S_OK;
    COREWEBVIEW2_DOWNLOAD_STATE state;
    if (FAILED(download->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
    CoTaskString address;
    download->get_Uri(address.put());
    const std::wstring saved_address(address.view());
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
        download->get_InterruptReason(&reason);
        // Paused, or about to go on by itself: the download is not over.
        if (resumes_by_itself(reason)) return S_OK;
        later_.post([this, saved_address, file = watched->file] {
            session_->download_finished(narrow(saved_address), file, false);
        });
        const bool by_the_user = interrupted_by_the_user(reason);
        if (!by_the_user) {
            report_save_failure_later(watched->name, {{watched->file.parent_path(), interrupt_reason_text(reason)}});
        }
        // One the engine's download dialog can still resume keeps its file, and is watched on.
        BOOL can_resume = FALSE;
        if (!by_the_user && SUCCEEDED(download->get_CanResume(&can_resume)) && can_resume) return S_OK;
        // What is left of the file made for it is no saved document.
        std::error_code ignored;
        std::filesystem::remove(watched->file, ignored);
    }
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
        // A new document's first save makes this file the document's.
        later_.post([this, saved_address, file = watched->file] {
            session_->download_finished(narrow(saved_address), file, true);
        });
    }
    // Let go of it once this handler has returned: the engine is inside it.
    later_.post([this, operation = watched->operation] { forget_download(operation.Get()); });
    return S_OK;
}

void PageHost::forget_download(ICoreWebView2DownloadOperation* download)
{
    const auto watched = std::ranges::find_if(downloads_, [&](const auto& w) { return w.operation.Get() == download; });
    if (watched == downloads_.end()) return;
    watched->operation->remove_StateChanged(watched->token);
    downloads_.erase(watched);
}

void PageHost::report_save_failure_later(std::string name, std::vector<SaveAttempt> attempts)
{
    // A message box runs a loop of its own, which an engine event must not.
    later_.post([this, name = std::move(name), attempts = std::move(attempts)] {
        std::cerr << save_failure_log_line(name, attempts) << '\n' << std::flush;
        // The page said "saved" as it handed the text over; it learns otherwise here.
        call_page(page_calls::show_status(save_failure_status(attempts)), [](const std::optional<std::string>&) {});
        const SaveFailureMessage message = save_failure_message(name, attempts);
        MessageBoxW(window_, widen(message.heading + "\n\n" + message.details).c_str(), widen(message.title).c_str(),
                    MB_OK | MB_ICONERROR);
    });
}

void PageHost::open_externally_later(const std::string& url)
{
    later_.post([this, url] { open_externally_(url); });
}

HRESULT PageHost::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    // Each remedy runs after this handler has returned: it starts engine work of its own.
    switch (recovery_.on_failure(kind, ProcessRecovery::Clock::now())) {
        case Recovery::none: break;
        case Recovery::ask:
            // The event comes again every few seconds while the renderer hangs: one question at a time.
            if (!std::exchange(asking_about_hang_, true)) later_.post([this] { ask_about_unresponsive_page(); });
            break;
        case Recovery::reload:
            ++page_generation_;
            later_.post([this] { reload_page(); });
            break;
        case Recovery::recreate:
            ++page_generation_;
            later_.post([this] { recreate(); });
            break;
        case Recovery::give_up:
            later_.post([this] { give_up("the web engine failed again and again within a minute"); });
            break;
    }
    return S_OK;
}

void PageHost::ask_about_unresponsive_page()
{
    const unsigned asked_about = page_generation_;
    const std::weak_ptr<bool> alive = alive_;
    // "No", waiting, is the default: a renderer that is only busy comes back with all the text.
    const int answer = MessageBoxW(window_,
                                   L"编辑器的网页没有响应。它可能只是在处理很长的文本，稍后就会恢复。\n\n"
                                   L"要现在重新加载编辑器吗？重新加载会丢失最近还没有保留下来的修改。\n\n"
                                   L"选择“是”重新加载；选择“否”继续等待。",
                                   L"tessivo", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (alive.expired()) return;
    asking_about_hang_ = false;
    // Meanwhile the renderer may have gone and the page been loaded again: nothing to do then.
    if (answer != IDYES || asked_about != page_generation_) return;
    ++page_generation_;
    reload_page();
}

void PageHost::reload_page()
{
    if (!web_view_) return;
    // The navigation policy refuses reloads, which would throw away the user's text;
    // this one is the host's own, after the page's renderer has gone. The text comes back
    // from the host's copy.
    session_->page_gone(true);
    reload_requested_ = true;
    if (FAILED(web_view_->Reload())) reload_requested_ = false;
}

void PageHost::recreate()
{
    // The old web view is unusable once its browser process has gone: let it go, and
    // start a new engine in the same window; its page gets the host's copy of the text.
    release_engine();
    session_->page_gone(true);
    start_web_view([this](Result<void> started) {
        if (!started) later_.post([this, reason = started.error().message] { give_up(reason); });
    });
}

void PageHost::give_up(const std::string& reason)
{
    release_engine();
    session_->page_gone(false);
    std::cerr << "tessivo: " << reason << "; it is not started again. Close the window and start tessivo again.\n"
              << std::flush;
    // The window stays, empty, and can be closed as always; the text the host has can be
    // saved from here.
    session_->engine_given_up();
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

void PageHost::run_modal(std::function<void()> work)
{
    // A window of its own runs a loop of its own, which an engine event must not; before
    // the window is on screen it would stand alone, and hold up the window behind it.
    if (!window_shown_) return held_back_.push_back(std::move(work));
    post(std::move(work));
}

void PageHost::post(std::function<void()> work)
{
    // From any thread: the queue takes posts from all of them; the work runs on this one.
    later_.post([this, work = std::move(work)] {
        if (!closed_) work();
    });
}

void PageHost::set_title(const std::string& title) { SetWindowTextW(window_, widen(title).c_str()); }

void PageHost::call_page(const std::string& script, std::function<void(std::optional<std::string>)> done)
{
    if (!web_view_) return done(std::nullopt);
    const std::weak_ptr<bool> alive = alive_;
    // The result is the script's value as JSON ("null" for undefined).
    const auto completed = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [alive, done](HRESULT result, LPCWSTR json) {
            if (alive.expired()) return S_OK;
            if (FAILED(result) || !json) done(std::nullopt);
            else done(narrow(json));
            return S_OK;
        });
    if (FAILED(web_view_->ExecuteScript(widen(script).c_str(), completed.Get()))) done(std::nullopt);
}

void PageHost::set_start_script(StartScript slot, const std::optional<std::string>& script)
{
    const auto index = static_cast<std::size_t>(slot);
    // The same script again: the engine keeps the one it has.
    if (start_scripts_[index] == script) return;
    start_scripts_[index] = script;
    replace_script(host_scripts_[index], script);
}

void PageHost::show_message(MessageKind kind, const std::string& text, std::function<void()> answered)
{
    run_modal([this, kind, text, answered = std::move(answered)] {
        show_message_box(window_, kind, text);
        // The window may have gone meanwhile; then so has the work that would run here.
        if (!closed_) answered();
    });
}

void PageHost::ask(const Question& question, std::function<void(std::size_t)> answered)
{
    run_modal([this, question, answered = std::move(answered)] {
        const std::size_t answer = ask_question(window_, question);
        if (!closed_) answered(answer);
    });
}

void PageHost::choose_file_to_open(const std::optional<std::filesystem::path>& folder,
                                   std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    run_modal([this, folder, chosen = std::move(chosen)] {
        auto file = choose_document_to_open(window_, folder);
        if (!closed_) chosen(std::move(file));
    });
}

void PageHost::choose_picture(const std::optional<std::filesystem::path>& folder,
                              std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    run_modal([this, folder, chosen = std::move(chosen)] {
        auto file = choose_picture_to_insert(window_, folder);
        if (!closed_) chosen(std::move(file));
    });
}

void PageHost::choose_file_to_save(const std::optional<std::filesystem::path>& folder, const std::string& name,
                                   std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    run_modal([this, folder, name, chosen = std::move(chosen)] {
        auto file = choose_document_to_save(window_, folder, name);
        if (!closed_) chosen(std::move(file));
    });
}

// Never inside an engine event, whose objects go with the window: from the loop. This host
// goes with the window.
void PageHost::destroy()
{
    post([this] { DestroyWindow(window_); });
}

void PageHost::log(const std::string& line)
{
    // One write for the whole line: the draft writer's thread may be writing too.
    std::cerr << "tessivo: " + line + "\n" << std::flush;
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
