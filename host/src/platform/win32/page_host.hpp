#pragma once

// Gives a window its content: a WebView2 web view that fills the client area, shows the
// compiled-in page at a private origin and keeps the user's document from being
// navigated away.

#include "core/app_settings.hpp"
#include "core/close_question.hpp"
#include "core/document_file.hpp"
#include "core/kept_text.hpp"
#include "core/result.hpp"
#include "core/save_failure.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/close_question.hpp"
#include "platform/win32/draft_reports.hpp"
#include "platform/win32/drop_target.hpp"
#include "platform/win32/later_queue.hpp"
#include "platform/win32/process_recovery.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessivo::win32 {

// Hands a URL (http, https or mailto) to the system's default handler.
using ExternalOpener = std::function<void(const std::string& url)>;
// The shell's handler, without any dialog of the shell's own: a failure goes to
// standard error.
void open_with_shell(const std::string& url);

// What fills a window's client area, as the window tells it what happens to it.
class WindowContent {
public:
    virtual ~WindowContent() = default;
    // The window's client area changed size.
    virtual void fit_to_window() = 0;
    // The window moved: the engine places its pop-ups relative to it.
    virtual void window_moved() = 0;
    // The window took the keyboard focus: it goes on to the content.
    virtual void focus() = 0;
    // The window is being destroyed.
    virtual void close() = 0;
    // The user asked to close the window: true when it may close now. Otherwise the
    // content has taken the request over (asked the user first) and destroys the window
    // itself when the answer allows.
    virtual bool may_close() { return true; }
    // The user's session ends (logout, shutdown): nothing may ask any more; whatever must
    // outlive the program is put on disk before this returns.
    virtual void end_session() {}
};

class PageHost final : public WindowContent {
public:
    // Creates the web view inside `window`, covering its client area, points it at the
    // start page and takes over file drops. Returns once all of that is done; the
    // engine's replies arrive through the thread's message queue, which runs meanwhile.
    // With `document`, the window edits that file: its text is shown, and saving writes it
    // back; a file that cannot be read is told once the page has loaded, and the window
    // edits a new document.
    static Result<std::unique_ptr<PageHost>> create(HWND window, const WindowSettings& window_settings,
                                                    const CompiledSettings& settings, ExternalOpener opener,
                                                    const std::optional<std::filesystem::path>& document);

    PageHost(HWND window, const WindowSettings& window_settings, const CompiledSettings& settings,
             ExternalOpener opener, std::optional<std::filesystem::path> document);
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;
    ~PageHost() override;

    void fit_to_window() override;
    void window_moved() override;
    void focus() override;
    void close() override;
    bool may_close() override;
    void end_session() override;

private:
    // Starts the engine and its web view in the window and shows the page; `done` gets
    // the outcome, once, from the message loop.
    using Started = std::function<void(Result<void>)>;
    void start_web_view(Started done);
    void create_controller(const Started& done);
    Result<void> show_page();
    Result<void> apply_settings(const WindowSettings& window_settings);
    Result<void> subscribe();
    Result<void> navigate(const std::string& address);
    Result<void> add_host_scripts();
    // A script the host has every page loaded from now on run before its own, and the id
    // the engine gave it, once it has (each replacement counts up `version`).
    struct HostScript {
        std::wstring id;
        unsigned version = 0;
    };
    // Puts `script` in the place of what `slot` held (nothing: only takes that back).
    void replace_script(HostScript& slot, const std::optional<std::string>& script);
    // Has a page loaded from now on show the host's copy of the text (a draft left by an
    // earlier run, the document's text, or the text from before the engine went away),
    // when there is one.
    void add_restore_script();
    // Reads the document the window was started with; a failure is told once the page has loaded.
    void open_document(const std::filesystem::path& path);
    // What each page loaded from now on knows of the document's file (page_names::host_document).
    void give_document_to_next_page();
    // Writes a text the page asked to save to the document's file, and tells the page.
    // Asks first, and tells a failure, in windows of its own: never inside an engine event.
    void save_to_document(const std::string& id, const std::string& text);
    // The window's title says which document this is and whether it is saved.
    void update_title();
    void answer_close(CloseAnswer answer);
    // Tells the page how a save it handed over ended, with the name of the file that is
    // the document's from now on when it became one; closes the window when that save was
    // asked for by closing and left nothing unsaved.
    void save_finished(const std::wstring& address, bool written);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    // The page has loaded: a status line held back for it is shown.
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    // Shows `status` in the page's status line, or once a page has loaded when none has.
    void show_status(const std::string& status);
    Result<void> take_over_file_drops();

    HRESULT answer_request(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT answer_from_assets(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT answer_with_error(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
    // Puts a download the page makes into the first folder where its file can be made,
    // and watches it to the end.
    HRESULT place_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* download);
    HRESULT on_download_state_changed(ICoreWebView2DownloadOperation* download);
    void forget_download(ICoreWebView2DownloadOperation* download);
    // Tells the user, once the engine's handler has returned, that `name` was not saved.
    void report_save_failure_later(std::string name, std::vector<SaveAttempt> attempts);
    void ask_about_unresponsive_page();
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    // Hands `url` to the opener once the engine's event handler has returned.
    void open_externally_later(const std::string& url);
    void reload_page();
    void recreate();
    void give_up(const std::string& reason);
    // After giving up: the user is told, and offered to save the host's copy of the text.
    void offer_kept_text();
    // Lets go of the web view and its engine; the window stays.
    void release_engine();

    HWND window_;
    const WindowSettings window_settings_;
    const CompiledSettings& settings_;
    ExternalOpener open_externally_;
    LaterQueue later_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    DropTakeover drops_;  // the drop targets of the web view's windows, while the host has them
    ProcessRecovery recovery_;
    // A download on its way, with the file made for it.
    struct WatchedDownload {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        EventRegistrationToken token{};
        std::filesystem::path file;
        std::string name;
    };
    std::vector<WatchedDownload> downloads_;
    // Before the kept text: its writer's thread reports here until the kept text has gone.
    DraftReports draft_reports_;
    std::optional<KeptText> kept_text_;  // the editor's text as the page last sent it, and its draft
    std::optional<std::filesystem::path> document_to_open_;  // named on the command line, read with the kept text
    std::optional<DocumentFile> document_;     // the file the text lives in, once it has one
    std::optional<std::string> open_failure_;  // told once the page has loaded
    bool page_loaded_ = false;                  // the current web view has shown the page
    std::optional<std::string> pending_status_;  // a status line for the page once it has loaded
    bool given_up_ = false;                      // the engine is not started again: no page to save the text
    bool engine_went_away_ = false;   // the next page is loaded after the engine had gone
    HostScript restore_script_;       // the script that would put it back
    HostScript document_script_;      // the script that names the document's file
    unsigned web_view_serial_ = 0;    // counts the web views made: a reply about an earlier one is moot
    bool asking_before_close_ = false;
    bool close_after_save_ = false;   // a save the close question asked for runs
    bool asking_about_hang_ = false;  // the question is on screen: the event repeats meanwhile
    unsigned page_generation_ = 0;    // counts the pages shown: an answer about an earlier one is moot
    bool reload_requested_ = false;  // the next reload is the host's own
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // the engine's late replies check it
    bool closed_ = false;
};

}  // namespace tessivo::win32
