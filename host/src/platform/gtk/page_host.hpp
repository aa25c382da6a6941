#pragma once

// Gives a window its content: a WebKitGTK web view that shows the compiled-in page at a
// private origin and keeps the user's document from being navigated away.

#include "core/app_settings.hpp"
#include "core/automation_switch.hpp"
#include "core/close_question.hpp"
#include "core/crash_budget.hpp"
#include "core/kept_text.hpp"
#include "core/result.hpp"
#include "core/save_failure.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessivo::gtk {

// Hands a URL (http, https or mailto) to the system's default handler.
using ExternalOpener = std::function<void(const std::string& url)>;
void open_with_system(const std::string& url);

inline constexpr const char* page_scheme = "tessivo";
inline constexpr const char* page_origin = "tessivo://localhost";

class PageHost {
public:
    // Creates the web view inside `window`, filling it, and points it at the start page.
    static Result<std::unique_ptr<PageHost>> create(GtkWindow* window, const WindowSettings& window_settings,
                                                    const CompiledSettings& settings, ExternalOpener opener);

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
    void open_text_channel(const std::optional<std::filesystem::path>& profile);
    void give_kept_text_to_next_page(bool after_crash);
    // Closing: asks first while the text is unsaved.
    void answer_close(CloseAnswer answer);
    // Tells the page how a save it handed over ended; closes the window when that save was
    // asked for by closing and left nothing unsaved.
    void save_finished(const std::string& address, bool written);
    // Runs `script` in the page; `done` gets its value, or nothing when the page is gone.
    void run_in_page(const std::string& script, std::function<void(JSCValue*)> done);
    // Tells the user that `name` could not be saved, and where not and why: a message
    // on the window, the page's status line and one line on standard error.
    void report_save_failure(const std::string& name, const std::vector<SaveAttempt>& attempts);

    // The engine keeps the page scheme's handler as long as the web context lives, which
    // may be longer than this host; the handler reaches the host only through this link,
    // which the host cuts when it goes.
    struct SchemeLink {
        const PageHost* host = nullptr;
    };

    static void answer_request(WebKitURISchemeRequest* request, gpointer link);
    static void on_download_finished(WebKitDownload* download, gpointer self);
    static void on_download_failed(WebKitDownload* download, GError* error, gpointer self);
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
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer self);
    static gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self);
    static void on_zoom_changed(WebKitWebView* view, GParamSpec* property, gpointer self);
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer self);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* data, guint info, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);

    const CompiledSettings& settings_;
    ExternalOpener open_externally_;
    GObjectPtr<WebKitWebContext> context_;
    std::shared_ptr<SchemeLink> scheme_link_;
    WebKitWebView* view_ = nullptr;  // owned by the window it sits in; cleared when it goes
    std::vector<GObjectPtr<WebKitAutomationSession>> sessions_;
    // A download started and not yet finished, and the file made for it once it has one.
    struct Download {
        GObjectPtr<WebKitDownload> download;
        std::string name;
        std::optional<std::filesystem::path> file;
        bool failed = false;
    };
    Download* held(WebKitDownload* download);
    // Tells the page how the download of `held` ended.
    void finish_save(const Download& held, bool written);
    std::vector<Download> downloads_;
    CrashBudget crash_budget_;        // recoveries of the web content process
    std::string shown_uri_;          // the page's address once it has been committed
    Automation automation_ = Automation::off;  // open to a WebDriver session, and how it draws
    bool view_handed_to_automation_ = false;

    GtkWindow* window_ = nullptr;             // the window the view fills; it owns this host
    std::optional<KeptText> kept_text_;       // the page's text as the host knows it
    WebKitUserScript* kept_text_script_ = nullptr;  // gives it to the next page loaded
    GtkWidget* close_question_ = nullptr;     // while on screen
    bool close_after_save_ = false;           // a save the close question asked for runs
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // late engine replies check it
};

}  // namespace tessivo::gtk
