#include "platform/gtk/page_host.hpp"

#include "core/automation_switch.hpp"
#include "core/page_calls.hpp"
#include "core/page_names.hpp"
#include "core/user_folders.hpp"
#include "platform/gtk/drops.hpp"
#include "platform/gtk/file_chooser.hpp"
#include "platform/gtk/glib_values.hpp"
#include "platform/gtk/messages.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

namespace tessivo::gtk {
namespace {

// Runs `work` from the main loop, outside whatever signal is running now; callable from any
// thread. `work` checks that what it touches is still there.
void run_later(std::function<void()> work)
{
    g_idle_add_full(G_PRIORITY_DEFAULT,
                    [](gpointer data) -> gboolean {
                        (*static_cast<std::function<void()>*>(data))();
                        return G_SOURCE_REMOVE;
                    },
                    give_data(std::move(work)), &free_data<std::function<void()>>);
}

}  // namespace

PageHost::PageHost(const CompiledSettings& settings, ExternalOpener opener)
    : settings_(settings),
      open_externally_(std::move(opener)),
      downloads_(
          open_externally_,
          [this](const std::string& name, const std::vector<SaveAttempt>& attempts) {
              report_save_failure(view_, name, attempts);
          },
          [this](const std::string& address, const std::optional<std::filesystem::path>& file, bool written) {
              if (session_) session_->download_finished(address, file, written);
          })
{
}

PageHost::~PageHost()
{
    alive_.reset();
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
    if (question_) {
        g_object_remove_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
        gtk_widget_destroy(question_);
    }
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    if (view_) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    for (const auto& session : sessions_) g_signal_handlers_disconnect_by_data(session.get(), this);
    // The members finish the rest as they go: the downloads disconnect from those still
    // running, and the page scheme answers no more requests.
}

Result<std::unique_ptr<PageHost>> PageHost::create(GtkWindow* window, const WindowSettings& window_settings,
                                                  const CompiledSettings& settings, ExternalOpener opener,
                                                  const std::optional<std::filesystem::path>& document)
{
    auto host = std::make_unique<PageHost>(settings, std::move(opener));
    if (auto started = host->start_engine(settings.app.identifier); !started) return started.error();
    host->window_ = window;
    host->create_web_view(window);
    host->apply_settings();
    host->connect_signals();
    host->open_text_channel();
    host->session_.emplace(*host,
                           profile_folder(environment("XDG_DATA_HOME"), environment("HOME"), settings.app.identifier),
                           document);
    host->page_scheme_->serve_pictures([session = &*host->session_]() -> const PictureFolder* {
        return session->pictures() ? &*session->pictures() : nullptr;
    });
    webkit_web_view_load_uri(host->view_, start_address(window_settings.start_page).c_str());
    return host;
}

Result<void> PageHost::start_engine(const std::string& identifier)
{
    // The engine keeps its profile in the user's data folder; without one it keeps its
    // own default location.
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (const auto folder = profile_folder(environment("XDG_DATA_HOME"), environment("HOME"), identifier)) {
        // The drafts of unsaved texts live in it too: the user's alone, whatever the umask.
        if (auto made = create_private_folder(*folder); !made) {
            return Error{"cannot create the profile folder " + path_text(*folder) + ": " + made.error().message};
        }
        data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", path_text(*folder / "data").c_str(),
                         "base-cache-directory", path_text(*folder / "cache").c_str(), nullptr)));
    }
    context_ = GObjectPtr<WebKitWebContext>::adopt(
        data_manager ? webkit_web_context_new_with_website_data_manager(data_manager.get()) : webkit_web_context_new());

    // One page, loaded once, whose assets come from memory: keep no page cache and the
    // smallest memory caches, which bounds their growth over a long session.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::vector<std::string> locales;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) locales.emplace_back(*name);
    const auto tags = language_tags_from_locales(locales);
    if (!tags.empty()) {
        std::vector<const gchar*> languages;
        for (const auto& tag : tags) languages.push_back(tag.c_str());
        languages.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context_.get(), languages.data());
    }

    page_scheme_.emplace(context_.get(), settings_.assets);

    connect_signal(context_.get(), "download-started", &PageHost::on_download_started, this);

    automation_ = automation_requested(environment(automation_switch));
    if (automation_ != Automation::off) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        connect_signal(context_.get(), "automation-started", &PageHost::on_automation_started, this);
    }
    return {};
}

void PageHost::create_web_view(GtkWindow* window)
{
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "is-controlled-by-automation", automation_ != Automation::off, nullptr));
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void PageHost::apply_settings()
{
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    g_object_set(settings,
                 "enable-developer-extras", FALSE,                 // no inspector, no shortcut for it
                 "enable-javascript", TRUE,                        //
                 "enable-back-forward-navigation-gestures", FALSE, // no swipe back or forward
                 "javascript-can-open-windows-automatically", FALSE, nullptr);

    // The editor asks for Consolas, else the generic monospace family. Here that family is
    // the CJK monospace face the package depends on: Latin at half and Han at full width keep
    // the columns of a Chinese text aligned, and the engine lays a long text out several
    // times faster in it than in the usual default (DejaVu Sans Mono), whose shaping turns
    // slow for the whole text area once it holds a single combining mark
    // (bench/engine-settings.md measures it). Where the face is missing the engine falls
    // back to the system's monospace font.
    webkit_settings_set_monospace_font_family(settings, "Noto Sans Mono CJK SC");

    // Never composite on the GPU. The page is text in two scrolling panes with nothing to
    // animate, so compositing buys it nothing, and on most machines without a GPU the
    // engine can use (virtual machines, remote displays) it runs on a software GL renderer
    // that costs far more memory and processor time than plain painting, and compiles
    // shaders on a first start (bench/engine-settings.md measures it).
    // Under a WebDriver session that takes screenshots the engine's default stays:
    // WebKitWebDriver's screenshots never complete without compositing (WebKitGTK 2.50).
    if (automation_ != Automation::with_screenshots) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

void PageHost::connect_signals()
{
    connect_signal(view_, "decide-policy", &PageHost::on_decide_policy, this);
    connect_signal(view_, "load-changed", &PageHost::on_load_changed, this);
    connect_signal(view_, "web-process-terminated", &PageHost::on_web_process_terminated, this);
    connect_signal(view_, "notify::zoom-level", &PageHost::on_zoom_changed, this);
    choose_files_by_accept_list(view_);
    take_dropped_files(view_, [this](std::vector<std::filesystem::path> files) {
        if (files.empty()) return;
        // The first document of the drop, out of the drag's signal: opening may ask first.
        const auto document = std::ranges::find_if(files, [](const auto& file) { return is_document_file_name(file); });
        post([this, file = document != files.end() ? *document : files.front()] { session_->file_dropped(file); });
    });
}

gboolean PageHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    return decide_policy(decision, type, self->shown_uri_, self->open_externally_) ? TRUE : FALSE;
}

void PageHost::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && self->shown_uri_.empty()) {
        if (const gchar* uri = webkit_web_view_get_uri(view)) self->shown_uri_ = uri;
    }
    if (event == WEBKIT_LOAD_FINISHED) self->session_->page_loaded();
}

void PageHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    const auto step = self->recovery_.on_terminated(reason, CrashBudget::Clock::now());
    if (step == WebProcessRecovery::Step::give_up) {
        self->session_->page_gone(false);
        // Out of the engine's signal.
        self->post([self] { self->session_->engine_given_up(); });
        return;
    }
    self->session_->page_gone(step == WebProcessRecovery::Step::reload);
    if (step != WebProcessRecovery::Step::reload) return;
    self->shown_uri_.clear();  // the page is not shown any more: its origin may load again
    webkit_web_view_reload(view);
}

void PageHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tessivo");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // A session drives the one editor window; it gets no other.
    connect_signal(session, "create-web-view", &PageHost::on_automation_wants_view, self);
    self->sessions_.push_back(GObjectPtr<WebKitAutomationSession>::retain(session));
}

WebKitWebView* PageHost::on_automation_wants_view(WebKitAutomationSession*, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (self->view_handed_to_automation_) return nullptr;
    self->view_handed_to_automation_ = true;
    // WebDriver's Close Window closes the editor window. Only a session may do this: a
    // page's window.close() must never close the editor.
    connect_signal(self->view_, "close", &PageHost::on_automation_closes_view, self);
    return self->view_;
}

void PageHost::on_automation_closes_view(WebKitWebView* view, gpointer)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (gtk_widget_is_toplevel(toplevel)) gtk_window_close(GTK_WINDOW(toplevel));
}

void PageHost::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    static_cast<PageHost*>(data)->downloads_.follow(download);
}

void PageHost::on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer)
{
    // The page is never zoomed: not by Ctrl with the wheel, keys or a pinch.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// The page's messages reach the host through a script message handler. Only the editor
// page is ever shown in the view (the navigation policy keeps every other document out,
// and the preview's documents run no script); a message while anything else is shown is
// ignored all the same.
void PageHost::open_text_channel()
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    const std::string signal = std::string("script-message-received::") + page_names::message_handler;
    connect_signal(content, signal.c_str(), &PageHost::on_script_message, this);
    webkit_user_content_manager_register_script_message_handler(content, page_names::message_handler);
    connect_signal(GTK_WIDGET(window_), "delete-event", &PageHost::on_delete_event, this);
    connect_signal(GTK_WIDGET(window_), "focus-in-event", &PageHost::on_focus_in, this);
}

void PageHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (!self->view_ || !on_page_origin(webkit_web_view_get_uri(self->view_))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (jsc_value_is_string(value)) self->take_page_message(value);
}

void PageHost::take_page_message(JSCValue* message)
{
    // Read in place, with its length, not copied: a message holds the whole text.
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    session_->take_page_message(std::string_view(data ? data : "", size));
    g_bytes_unref(bytes);
}

gboolean PageHost::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (self->question_) {
        gtk_window_present(GTK_WINDOW(self->question_));
        return TRUE;
    }
    return self->session_->may_close() ? FALSE : TRUE;
}

gboolean PageHost::on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    // Out of the event: the session may ask.
    self->post([self] { self->session_->window_activated(); });
    return FALSE;
}

void PageHost::post(std::function<void()> work)
{
    run_later([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

void PageHost::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

void PageHost::call_page(const std::string& script, std::function<void(std::optional<std::string>)> done)
{
    run_in_page(script, [done = std::move(done)](JSCValue* value) {
        if (!value) return done(std::nullopt);
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        done(std::string(json ? json : "null"));
        g_free(json);
    });
}

void PageHost::set_start_script(StartScript slot, const std::optional<std::string>& script)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    auto& held = start_scripts_[static_cast<std::size_t>(slot)];
    if (held) webkit_user_content_manager_remove_script(content, held.get());
    held.reset();
    if (!script) return;
    // In the page's own world, before the page's script runs.
    held.reset(webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, held.get());
}

void PageHost::show_message(MessageKind kind, const std::string& text, std::function<void()> answered)
{
    gtk::show_message(window_, kind, text, std::move(answered));
}

void PageHost::ask(const Question& question, std::function<void(std::size_t)> answered)
{
    // Every question is answered: one asked while another is on screen stands above it.
    if (question_) g_object_remove_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
    question_ = gtk::ask(window_, question, std::move(answered));
    g_object_add_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
}

void PageHost::choose_file_to_open(const std::optional<std::filesystem::path>& folder,
                                   std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    choose_document_to_open(window_, folder, std::move(chosen));
}

void PageHost::choose_file_to_save(const std::optional<std::filesystem::path>& folder, const std::string& name,
                                   std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    choose_document_to_save(window_, folder, name, std::move(chosen));
}

void PageHost::choose_picture(const std::optional<std::filesystem::path>& folder,
                              std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    choose_picture_to_insert(window_, folder, std::move(chosen));
}

void PageHost::destroy() { gtk_widget_destroy(GTK_WIDGET(window_)); }  // this host goes with it

void PageHost::log(const std::string& line) { g_printerr("tessivo: %s\n", line.c_str()); }

void PageHost::run_in_page(const std::string& script, std::function<void(JSCValue*)> done)
{
    struct Call {
        std::weak_ptr<bool> alive;
        std::function<void(JSCValue*)> done;
    };
    if (!view_) return done(nullptr);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Call> call = take_data<Call>(data);
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (!call->alive.expired()) call->done(value);
            if (value) g_object_unref(value);
        },
        give_data(Call{alive_, std::move(done)}));
}

void PageHost::keep_text_before_ending(std::function<void()> done)
{
    // Whichever comes first, the page's answer or the time limit, ends the wait.
    auto finish = std::make_shared<std::function<void(std::optional<std::string>)>>(
        [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](std::optional<std::string> message) {
            if (!alive.expired()) session_->end_now(message);
            done();
        });
    auto once = [finish](std::optional<std::string> message) {
        if (auto run = std::exchange(*finish, nullptr)) run(std::move(message));
    };
    run_in_page(page_calls::current_text_message(), [once](JSCValue* value) {
        std::optional<std::string> message;
        if (value && jsc_value_is_string(value)) {
            GBytes* bytes = jsc_value_to_string_as_bytes(value);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            message.emplace(data ? data : "", size);
            g_bytes_unref(bytes);
        }
        once(std::move(message));
    });
    constexpr guint page_answer_ms = 1000;
    g_timeout_add_full(G_PRIORITY_DEFAULT, page_answer_ms,
                       [](gpointer data) -> gboolean {
                           (*static_cast<std::function<void()>*>(data))();
                           return G_SOURCE_REMOVE;
                       },
                       give_data(std::function<void()>([once] { once(std::nullopt); })),
                       &free_data<std::function<void()>>);
}

}  // namespace tessivo::gtk
