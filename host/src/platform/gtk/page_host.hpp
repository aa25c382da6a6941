#pragma once

// Gives a window its content: a WebKitGTK web view that shows the compiled-in page at a
// private origin and keeps the user's document from being navigated away. The page host
// owns the engine and the view and wires the parts that each look after one thing: the
// page's rules (page_rules), drops (drops), the file chooser (file_chooser), saving
// (downloads) and the web process's recovery (web_process_recovery). What is left here is
// the engine's set-up, automation sessions, the page's text and closing the window.

#include "core/app_settings.hpp"
#include "core/automation_switch.hpp"
#include "core/close_question.hpp"
#include "core/document_file.hpp"
#include "core/draft_notices.hpp"
#include "core/kept_text.hpp"
#include "core/result.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_rules.hpp"
#include "platform/gtk/web_process_recovery.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::gtk {

class PageHost {
public:
    // Creates the web view inside `window`, filling it, and points it at the start page.
    // With `document`, the window edits that file: its text is shown, and saving writes it back.
    static Result<std::unique_ptr<PageHost>> create(GtkWindow* window, const WindowSettings& window_settings,
                                                    const CompiledSettings& settings, ExternalOpener opener,
                                                    const std::optional<std::filesystem::path>& document);

    PageHost(const CompiledSettings& settings, ExternalOpener opener);
    // Disconnects every handler that holds this host, from the web view, the web context,
    // automation sessions and downloads still running, which may all outlive it; a
    // download still waiting for its destination is cancelled.
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;
    ~PageHost();

    // The program is being ended from outside (a termination signal, logout): takes the
    // page's latest text, waiting at most a moment for a page that does not answer, puts an
    // unsaved one on disk for the next start, then calls `done`, once.
    void keep_text_before_ending(std::function<void()> done);

private:
    Result<void> start_engine(const std::string& identifier);
    void create_web_view(GtkWindow* window);
    void apply_settings();
    void connect_signals();
    // The page's channel to the host, and what the host gives each page it loads.
    void open_text_channel(const std::optional<std::filesystem::path>& profile, bool restore_drafts);
    // Reads the document the window was started with; a failure is told once the window is up.
    void open_document(const std::filesystem::path& path);
    // What each page loaded from now on knows of the document's file (page_names::host_document).
    void give_document_to_next_page();
    // Writes a text the page asked to save to the document's file, and tells the page.
    void save_to_document(const std::string& id, const std::string& text);
    // The window's title says which document this is and whether it is saved.
    void update_title();
    void give_kept_text_to_next_page(bool after_crash);
    // Closing: asks first while the text is unsaved.
    void answer_close(CloseAnswer answer);
    // Tells the page how a save it handed over ended; closes the window when that save was
    // asked for by closing and left nothing unsaved.
    void save_finished(const std::string& address, bool written);
    // A message from the page, whole whatever it holds.
    void take_page_message(JSCValue* message);
    // The drafts started failing or work again: the window says so (DraftNotices).
    void drafts_reported(bool failing, const std::string& detail);
    // In the page's status line, once a page is there to show it.
    void show_status(const std::string& status);
    // The engine was given up on: says so, and offers to save the host's copy of the text.
    void offer_kept_text();
    // Runs `script` in the page; `done` gets its value, or nothing when the page is gone.
    void run_in_page(const std::string& script, std::function<void(JSCValue*)> done);

    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer self);
    static gboolean on_delete_event(GtkWidget* window, GdkEvent* event, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_wants_view(WebKitAutomationSession* session, gpointer self);
    static void on_automation_closes_view(WebKitWebView* view, gpointer self);
    static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
    static void on_zoom_changed(WebKitWebView* view, GParamSpec* property, gpointer self);

    const CompiledSettings& settings_;
    ExternalOpener open_externally_;
    GObjectPtr<WebKitWebContext> context_;
    std::optional<PageScheme> page_scheme_;  // once the context is there
    WebKitWebView* view_ = nullptr;  // owned by the window it sits in; cleared when it goes
    std::vector<GObjectPtr<WebKitAutomationSession>> sessions_;
    Downloads downloads_;
    WebProcessRecovery recovery_;
    std::string shown_uri_;          // the page's address once it has been committed
    Automation automation_ = Automation::off;  // open to a WebDriver session, and how it draws
    bool view_handed_to_automation_ = false;

    GtkWindow* window_ = nullptr;             // the window the view fills; it owns this host
    std::optional<KeptText> kept_text_;       // the page's text as the host knows it
    struct UnrefUserScript {
        void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
    };
    std::unique_ptr<WebKitUserScript, UnrefUserScript> kept_text_script_;  // gives it to the next page loaded
    std::unique_ptr<WebKitUserScript, UnrefUserScript> document_script_;   // the document's file, for the page
    std::optional<DocumentFile> document_;    // the file the text lives in, once it has one
    std::optional<std::string> open_failure_; // told once the window is on screen
    GtkWidget* close_question_ = nullptr;     // while on screen
    bool close_after_save_ = false;           // a save the close question asked for runs
    DraftNotices draft_notices_;              // what the window has said of the drafts
    bool page_loaded_ = false;                // a page is there to run scripts in
    std::optional<std::string> pending_status_;  // for the status line once it is
    bool given_up_ = false;                   // the engine is not loaded again
    bool closing_ = false;                    // 不保存 was answered: the window goes
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // late engine replies check it
};

}  // namespace tessivo::gtk
