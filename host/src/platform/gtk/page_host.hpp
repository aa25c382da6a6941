#pragma once

// Gives a window its content: a WebKitGTK web view that shows the compiled-in page at a
// private origin and keeps the user's document from being navigated away. The page host
// owns the engine and the view and wires the parts that each look after one thing: the
// page's rules (page_rules), drops (drops), the file choosers (file_chooser), saving
// (downloads), the web process's recovery (web_process_recovery) and the document's life
// (core/document_session), for which it is the window (core/document_window). What is
// left here is the engine's set-up, automation sessions and the page's channel.

#include "core/app_settings.hpp"
#include "core/automation_switch.hpp"
#include "core/document_session.hpp"
#include "core/document_window.hpp"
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

class PageHost final : public DocumentWindow {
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
    ~PageHost() override;

    // The program is being ended from outside (a termination signal, logout): takes the
    // page's latest text, waiting at most a moment for a page that does not answer, puts an
    // unsaved one on disk for the next start, then calls `done`, once.
    void keep_text_before_ending(std::function<void()> done);

    // The document session's window.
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
    Result<void> start_engine(const std::string& identifier);
    void create_web_view(GtkWindow* window);
    void apply_settings();
    void connect_signals();
    // The page's channel to the host.
    void open_text_channel();
    // Runs `script` in the page; `done` gets its value, or nothing when the page is gone.
    void run_in_page(const std::string& script, std::function<void(JSCValue*)> done);
    // A message from the page, whole whatever it holds, for the session.
    void take_page_message(JSCValue* message);

    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer self);
    static gboolean on_delete_event(GtkWidget* window, GdkEvent* event, gpointer self);
    // The window came to the front: the document's file may have changed meanwhile.
    static gboolean on_focus_in(GtkWidget* window, GdkEvent* event, gpointer self);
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
    struct UnrefUserScript {
        void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
    };
    // What each page loaded from now on runs first, by StartScript.
    std::unique_ptr<WebKitUserScript, UnrefUserScript> start_scripts_[2];
    std::optional<DocumentSession> session_;  // once the view is there
    GtkWidget* question_ = nullptr;           // the newest question on screen, while it is
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // late engine replies check it
};

}  // namespace tessivo::gtk
