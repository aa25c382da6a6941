#pragma once

// Gives a window its content: a WebView2 web view that fills the client area, shows the
// compiled-in page at a private origin and keeps the user's document from being
// navigated away. The document's life (core/document_session) is the session's; the page
// host is its window (core/document_window).
//
// One class, its parts in a file each:
//   page_host.cpp           the engine and web view made, set up and shown; file drops; closing
//   page_host_channel.cpp   the scripts added to and run in the page, the page's messages
//   page_host_requests.cpp  requests of the page origin answered, navigations, new windows
//   page_host_downloads.cpp the page's saves as downloads, placed and followed to their end
//   page_host_recovery.cpp  the engine's processes failing: reloads, the unresponsive page
//   page_host_window.cpp    the document session's window: titles, messages, questions, dialogs

#include "core/app_settings.hpp"
#include "core/document_session.hpp"
#include "core/document_window.hpp"
#include "core/result.hpp"
#include "core/save_failure.hpp"
#include "platform/win32/com.hpp"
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
    // The window became the active one (clicked, switched to).
    virtual void activated() {}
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

class PageHost final : public WindowContent, public DocumentWindow {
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
    void activated() override;
    void close() override;
    bool may_close() override;
    void end_session() override;

    // The document session's window. What shows a window of its own (a message, a question,
    // a file dialog) or destroys the window runs from the message loop, never inside an
    // engine event, and not before the window is on screen.
    void post(std::function<void()> work) override;
    void set_title(const std::string& title) override;
    void call_page(const std::string& script, std::function<void(std::optional<std::string>)> done) override;
    void set_start_script(StartScript slot, const std::optional<std::string>& script) override;
    void show_message(MessageKind kind, const std::string& text, std::function<void()> answered) override;
    void ask(const Question& question, std::function<void(std::size_t)> answered) override;
    void choose_file_to_open(const std::optional<std::filesystem::path>& folder,
                             std::function<void(std::optional<std::filesystem::path>)> chosen) override;
    void choose_file_to_save(const std::optional<std::filesystem::path>& folder, const std::string& name,
                             std::function<void(std::optional<std::filesystem::path>)> chosen) override;
    void choose_picture(const std::optional<std::filesystem::path>& folder,
                        std::function<void(std::optional<std::filesystem::path>)> chosen) override;
    void destroy() override;
    void log(const std::string& line) override;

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
    // Runs `work` (which shows a window of its own) from the message loop, once the window
    // is on screen.
    void run_modal(std::function<void()> work);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    // The page has loaded: what the session held back for it is shown.
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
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
    // What each page loaded from now on runs first, by StartScript: the script, and the
    // engine's id for it in the current web view.
    std::optional<std::string> start_scripts_[2];
    HostScript host_scripts_[2];
    unsigned web_view_serial_ = 0;    // counts the web views made: a reply about an earlier one is moot
    bool window_shown_ = false;       // what shows a window of its own waits for it until then
    std::vector<std::function<void()>> held_back_;
    std::optional<std::filesystem::path> document_to_open_;  // named on the command line
    // After the queue: the drafts' writer thread posts through it until the session has gone.
    std::optional<DocumentSession> session_;  // once the engine's profile folder is known
    bool asking_about_hang_ = false;  // the question is on screen: the event repeats meanwhile
    unsigned page_generation_ = 0;    // counts the pages shown: an answer about an earlier one is moot
    bool reload_requested_ = false;  // the next reload is the host's own
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // the engine's late replies check it
    bool closed_ = false;
};

}  // namespace tessivo::win32
