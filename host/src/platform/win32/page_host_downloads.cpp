// The page host's downloads: the page's saves of a new document, placed by the host in the
// download folder under a name no file has, and how each ended, told to the session.

#include "platform/win32/page_host.hpp"

#include "core/download_naming.hpp"
#include "core/page_calls.hpp"
#include "core/private_files.hpp"
#include "platform/win32/dialogs.hpp"
#include "platform/win32/download_folders.hpp"
#include "platform/win32/page_rules.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

namespace tessivo::win32 {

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

}  // namespace tessivo::win32
