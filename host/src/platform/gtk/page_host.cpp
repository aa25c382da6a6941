#include "platform/gtk/page_host.hpp"

#include "core/automation_switch.hpp"
#include "core/page_message.hpp"
#include "core/page_names.hpp"
#include "core/script_text.hpp"
#include "core/user_folders.hpp"
#include "platform/gtk/close_question.hpp"
#include "platform/gtk/drops.hpp"
#include "platform/gtk/file_chooser.hpp"
#include "platform/gtk/glib_values.hpp"
#include "platform/gtk/messages.hpp"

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
          [this](const std::string& address, bool written) { save_finished(address, written); })
{
}

PageHost::~PageHost()
{
    alive_.reset();
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
    if (close_question_) {
        g_object_remove_weak_pointer(G_OBJECT(close_question_), reinterpret_cast<gpointer*>(&close_question_));
        gtk_widget_destroy(close_question_);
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
    host->open_text_channel(profile_folder(environment("XDG_DATA_HOME"), environment("HOME"), settings.app.identifier),
                            !document);
    if (document) host->open_document(*document);
    host->give_kept_text_to_next_page(false);
    host->update_title();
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
    keep_dropped_files_out(view_);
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
    if (event == WEBKIT_LOAD_FINISHED) {
        self->page_loaded_ = true;
        if (auto failure = std::exchange(self->open_failure_, std::nullopt)) {
            show_message(self->window_, GTK_MESSAGE_ERROR, *failure);
        }
        if (auto status = std::exchange(self->pending_status_, std::nullopt)) self->show_status(*status);
    }
}

void PageHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    self->page_loaded_ = false;
    const auto step = self->recovery_.on_terminated(reason, CrashBudget::Clock::now());
    if (step == WebProcessRecovery::Step::give_up) {
        self->given_up_ = true;
        // Out of the engine's signal: the question runs a loop of its own.
        run_later([self, alive = std::weak_ptr<bool>(self->alive_)] {
            if (!alive.expired()) self->offer_kept_text();
        });
        return;
    }
    if (step != WebProcessRecovery::Step::reload) return;
    self->shown_uri_.clear();  // the page is not shown any more: its origin may load again
    // The new page shows the text as the host last had it.
    self->give_kept_text_to_next_page(true);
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
void PageHost::open_text_channel(const std::optional<std::filesystem::path>& profile, bool restore_drafts)
{
    // The writer reports from a thread of its own; the window hears of it on the main loop.
    const auto report = [this, alive = std::weak_ptr<bool>(alive_)](bool failing, const std::string& detail) {
        if (failing) g_printerr("tessivo: cannot keep a draft of the unsaved text: %s\n", detail.c_str());
        else g_printerr("tessivo: the drafts folder can be written again (%s)\n", detail.c_str());
        run_later([this, alive, failing, detail] {
            if (!alive.expired()) drafts_reported(failing, detail);
        });
    };
    kept_text_.emplace(KeptText::in_profile(
        profile, report, [](const std::string& line) { g_printerr("tessivo: %s\n", line.c_str()); }, restore_drafts));

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    const std::string signal = std::string("script-message-received::") + page_names::message_handler;
    connect_signal(content, signal.c_str(), &PageHost::on_script_message, this);
    webkit_user_content_manager_register_script_message_handler(content, page_names::message_handler);
    connect_signal(GTK_WIDGET(window_), "delete-event", &PageHost::on_delete_event, this);
}

void PageHost::open_document(const std::filesystem::path& path)
{
    auto opened = DocumentFile::open(path);
    if (!opened) {
        g_printerr("tessivo: %s\n", opened.error().message.c_str());
        open_failure_ = "无法打开 " + path_text(path) + "：" + opened.error().message;
        return;
    }
    auto& [file, text] = opened.value();
    kept_text_->opened(std::move(text.text), file.name(), file.note());
    document_ = std::move(file);
    give_document_to_next_page();
}

void PageHost::give_document_to_next_page()
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (document_script_) webkit_user_content_manager_remove_script(content, document_script_.get());
    document_script_.reset();
    if (!document_) return;
    const std::string script =
        std::string("globalThis.") + page_names::host_document + " = { name: " + js_string_literal(document_->name()) + " };";
    document_script_.reset(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, document_script_.get());
}

void PageHost::update_title()
{
    const auto name = document_ ? std::optional<std::string>(document_->name()) : std::nullopt;
    gtk_window_set_title(window_, window_title(name, kept_text_->unsaved()).c_str());
}

void PageHost::save_to_document(const std::string& id, const std::string& text)
{
    if (!document_) return save_finished(id, false);
    if (document_->lossy()) {
        const bool go_on = ask_yes_no(window_, lossy_save_question(document_->name()), "保存(_S)", "取消(_C)");
        if (!go_on) return save_finished(id, false);
    }
    if (auto written = document_->save(text); !written) {
        g_printerr("tessivo: cannot save %s: %s\n", path_text(document_->path()).c_str(), written.error().message.c_str());
        show_status("保存失败");
        run_message(window_, GTK_MESSAGE_ERROR, save_back_failure_message(document_->name(), written.error().message));
        return save_finished(id, false);
    }
    show_status("已保存: " + document_->name());
    save_finished(id, true);
}

void PageHost::give_kept_text_to_next_page(bool after_crash)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (kept_text_script_) webkit_user_content_manager_remove_script(content, kept_text_script_.get());
    kept_text_script_.reset();
    const auto script = kept_text_->restore_script(after_crash);
    if (!script) return;
    // In the page's own world, before the page's script runs.
    kept_text_script_.reset(webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, kept_text_script_.get());
}

void PageHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (!self->view_ || !on_page_origin(webkit_web_view_get_uri(self->view_))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;
    self->take_page_message(value);
    self->update_title();
}

void PageHost::take_page_message(JSCValue* message)
{
    // With its length: the envelope holds no NUL, but nothing here relies on it.
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto parsed = parse_page_message(std::string_view(data ? data : "", size));
    g_bytes_unref(bytes);
    if (!parsed) return;
    if (parsed->kind == PageMessage::Kind::detach) {
        // Another file was opened in the page: saving no longer goes to this one.
        document_.reset();
        give_document_to_next_page();
    }
    if (parsed->kind != PageMessage::Kind::save) return kept_text_->take(std::move(*parsed));
    // The text to save is the newest copy too; it is written out of the script's call.
    auto save = std::make_shared<const std::pair<std::string, std::string>>(parsed->id, *parsed->text);
    kept_text_->take(std::move(*parsed));
    run_later([this, alive = std::weak_ptr<bool>(alive_), save] {
        if (!alive.expired()) save_to_document(save->first, save->second);
    });
}

void PageHost::drafts_reported(bool failing, const std::string& detail)
{
    // Once the text is given up, what becomes of its draft is told by the closing itself.
    if (closing_) return;
    const auto notice = draft_notices_.reported(failing, detail);
    if (!notice) return;
    show_status(notice->status);
    if (notice->dialog) show_message(window_, GTK_MESSAGE_WARNING, *notice->dialog);
}

void PageHost::show_status(const std::string& status)
{
    if (!page_loaded_) {
        pending_status_ = status;
        return;
    }
    run_in_page(std::string(page_names::show_status) + "(" + js_string_literal(status) + ")", [](JSCValue*) {});
}

void PageHost::offer_kept_text()
{
    const auto& text = kept_text_->text();
    const std::string message = engine_given_up_message(text.has_value());
    if (!text) {
        show_message(window_, GTK_MESSAGE_ERROR, message);
        return;
    }
    offer_to_save_kept_text(window_, message, *text, [this](bool saved) {
        if (saved) kept_text_->take_page_state(false);
    });
}

gboolean PageHost::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (!self->kept_text_->unsaved()) return FALSE;
    if (self->close_question_) {
        gtk_window_present(GTK_WINDOW(self->close_question_));
        return TRUE;
    }
    const std::weak_ptr<bool> alive = self->alive_;
    self->close_question_ = ask_before_closing(self->window_, [self, alive](CloseAnswer answer) {
        if (!alive.expired()) self->answer_close(answer);
    });
    g_object_add_weak_pointer(G_OBJECT(self->close_question_), reinterpret_cast<gpointer*>(&self->close_question_));
    return TRUE;
}

void PageHost::answer_close(CloseAnswer answer)
{
    switch (answer) {
    case CloseAnswer::cancel: break;
    case CloseAnswer::discard:
        closing_ = true;
        if (auto discarded = kept_text_->discard(); !discarded) {
            g_printerr("tessivo: cannot remove the draft of the unsaved text: %s\n", discarded.error().message.c_str());
            run_message(window_, GTK_MESSAGE_WARNING, draft_not_removed_message(discarded.error().message));
        }
        gtk_widget_destroy(GTK_WIDGET(window_));  // this host goes with it
        break;
    case CloseAnswer::save:
        if (given_up_) {
            // No page to save it: the host's own copy is saved, and the window closes once it is.
            save_kept_text(window_, kept_text_->text().value_or(""), [this](bool saved) {
                if (!saved) return;
                kept_text_->take_page_state(false);
                gtk_widget_destroy(GTK_WIDGET(window_));
            });
            break;
        }
        // The toolbar's own save; the window closes once its file is written.
        close_after_save_ = true;
        run_in_page(std::string(page_names::save_document) + "()", [](JSCValue*) {});
        break;
    }
}

void PageHost::save_finished(const std::string& address, bool written)
{
    const std::string script = std::string(page_names::save_finished) + "(" + js_string_literal(address) + ", " +
                               (written ? "true" : "false") + ")";
    run_in_page(script, [this, written](JSCValue* unsaved_value) {
        if (!unsaved_value || !jsc_value_is_boolean(unsaved_value)) return;
        const bool unsaved = jsc_value_to_boolean(unsaved_value);
        // The page's answer is the newest word on its state.
        kept_text_->take_page_state(unsaved);
        update_title();
        if (!std::exchange(close_after_save_, false)) return;
        if (!written) return;  // the failure is on screen; the window stays with the text
        if (!unsaved) {
            gtk_widget_destroy(GTK_WIDGET(window_));
            return;
        }
        // Typed on while the file was written: what is unsaved now is asked about anew.
        gtk_window_close(window_);
    });
}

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
    auto finish = std::make_shared<std::function<void()>>([this, alive = std::weak_ptr<bool>(alive_),
                                                           done = std::move(done)] {
        if (!alive.expired()) kept_text_->flush();
        done();
    });
    auto once = [finish] {
        if (auto run = std::exchange(*finish, nullptr)) run();
    };
    run_in_page(std::string(page_names::current_text_message) + "()", [this, once](JSCValue* value) {
        if (value && jsc_value_is_string(value)) take_page_message(value);
        once();
    });
    constexpr guint page_answer_ms = 1000;
    g_timeout_add_full(G_PRIORITY_DEFAULT, page_answer_ms,
                       [](gpointer data) -> gboolean {
                           (*static_cast<std::function<void()>*>(data))();
                           return G_SOURCE_REMOVE;
                       },
                       give_data(std::function<void()>(once)), &free_data<std::function<void()>>);
}

}  // namespace tessivo::gtk
