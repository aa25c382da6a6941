#include "platform/gtk/page_host.hpp"

#include "core/accept_list.hpp"
#include "core/automation_switch.hpp"
#include "core/download_naming.hpp"
#include "core/navigation_policy.hpp"
#include "core/page_names.hpp"
#include "core/request_answer.hpp"
#include "core/script_text.hpp"
#include "core/user_folders.hpp"
#include "platform/gtk/close_question.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tessivo::gtk {
namespace {

std::optional<std::string_view> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

std::optional<std::string_view> optional_text(const char* value)
{
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

std::string path_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

NavigationKind navigation_kind(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationKind::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::form_submission;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationKind::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationKind::reload;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
    default: return NavigationKind::other;
    }
}

// What an outside drag that offers a URI list turns out to be. Only a list with files in
// it is the host's (it reaches nothing, as dropped files never do); anything else, a web
// link dragged from a browser say, is the engine's to handle as it does by default.
enum class OutsideDrag { unknown = 0, asking, files, not_files };
constexpr const char* outside_drag_key = "tessivo-outside-drag";

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
    }
    return false;
}

// The engine's own drags (a selection dragged within the page) are always the engine's.
OutsideDrag outside_drag(GdkDragContext* context)
{
    if (gtk_drag_get_source_widget(context) || !offers_uri_list(context)) return OutsideDrag::not_files;
    return static_cast<OutsideDrag>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(context), outside_drag_key)));
}

void set_outside_drag(GdkDragContext* context, OutsideDrag kind)
{
    g_object_set_data(G_OBJECT(context), outside_drag_key, GINT_TO_POINTER(static_cast<int>(kind)));
}

bool lists_a_file(GtkSelectionData* data)
{
    gchar** uris = gtk_selection_data_get_uris(data);
    bool file = false;
    for (gchar** uri = uris; uri && *uri && !file; ++uri) file = g_str_has_prefix(*uri, "file:");
    g_strfreev(uris);
    return file;
}

// The chooser's filter from the input's accept list: its extensions as patterns in any
// letter case, and its media types.
GtkFileFilter* accept_filter(const AcceptList& accept)
{
    if (accept.extensions.empty() && accept.media_types.empty()) return nullptr;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const auto& extension : accept.extensions) {
        gtk_file_filter_add_pattern(filter, case_insensitive_glob(extension).c_str());
        name += (name.empty() ? "" : ", ") + extension;
    }
    for (const auto& type : accept.media_types) {
        gtk_file_filter_add_mime_type(filter, type.c_str());
        name += (name.empty() ? "" : ", ") + type;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    return filter;
}

void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* request = static_cast<WebKitFileChooserRequest*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        std::vector<const gchar*> names;
        for (GSList* file = files; file; file = file->next) names.push_back(static_cast<const gchar*>(file->data));
        names.push_back(nullptr);
        webkit_file_chooser_request_select_files(request, names.data());
        g_slist_free_full(files, g_free);
    } else {
        webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
    g_object_unref(dialog);
}

void show_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, const AcceptList& accept)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "选择文件", gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
    if (GtkFileFilter* filter = accept_filter(accept)) {
        gtk_file_chooser_add_filter(chooser, filter);
        GtkFileFilter* everything = gtk_file_filter_new();
        gtk_file_filter_set_name(everything, "所有文件");
        gtk_file_filter_add_pattern(everything, "*");
        gtk_file_chooser_add_filter(chooser, everything);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_chooser_response), g_object_ref(request));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::vector<std::string> engine_media_types(WebKitFileChooserRequest* request)
{
    std::vector<std::string> types;
    for (const gchar* const* type = webkit_file_chooser_request_get_mime_types(request); type && *type; ++type) {
        types.emplace_back(*type);
    }
    return types;
}

// Scripts of the host's own run in a script world apart from the page's: they see the
// same document, but the page cannot see or change their variables.
constexpr const char* host_script_world = "tessivo-host";

// Notes the file input whose click is about to open a chooser (a click from a script, a
// label or the keyboard goes through the document all the same).
constexpr const char* note_chooser_input = R"js(
document.addEventListener('click', (event) => {
  const target = event.target;
  if (target instanceof HTMLInputElement && target.type === 'file') globalThis.chooserInput = target;
}, true);
)js";

// The accept attribute of the input that opened the chooser. Failing that, those of all
// the page's file inputs: the host then picks the one that fits the engine's media types.
constexpr const char* read_accept_attributes = R"js(
globalThis.chooserInput
  ? [globalThis.chooserInput.getAttribute('accept') || '']
  : Array.from(document.querySelectorAll('input[type=file]'), input => input.getAttribute('accept') || '')
)js";

struct ChooserQuery {
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitFileChooserRequest> request;
};

void on_accept_attributes(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<ChooserQuery> query(static_cast<ChooserQuery*>(data));
    std::vector<std::string> attributes;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
        if (jsc_value_is_array(value)) {
            JSCValue* length = jsc_value_object_get_property(value, "length");
            const gint32 count = jsc_value_to_int32(length);
            g_object_unref(length);
            for (gint32 i = 0; i < count; ++i) {
                JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
                gchar* text = jsc_value_to_string(item);
                attributes.emplace_back(text ? text : "");
                g_free(text);
                g_object_unref(item);
            }
        }
        g_object_unref(value);
    }
    const auto media_types = engine_media_types(query->request.get());
    AcceptList accept = identify_accept_list(attributes, media_types).value_or(AcceptList{{}, media_types});
    show_file_chooser(query->view.get(), query->request.get(), accept);
}

}  // namespace

void open_with_system(const std::string& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        g_warning("cannot open %s: %s", url.c_str(), error->message);
        g_error_free(error);
    }
}

PageHost::PageHost(const CompiledSettings& settings, ExternalOpener opener)
    : settings_(settings), open_externally_(std::move(opener)), scheme_link_(std::make_shared<SchemeLink>(this))
{
}

PageHost::~PageHost()
{
    alive_.reset();
    scheme_link_->host = nullptr;
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
    if (close_question_) {
        g_object_remove_weak_pointer(G_OBJECT(close_question_), reinterpret_cast<gpointer*>(&close_question_));
        gtk_widget_destroy(close_question_);
    }
    if (kept_text_script_) webkit_user_script_unref(kept_text_script_);
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    if (view_) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    for (const auto& session : sessions_) g_signal_handlers_disconnect_by_data(session.get(), this);
    for (const auto& held : downloads_) {
        WebKitDownload* download = held.download.get();
        g_signal_handlers_disconnect_by_data(download, this);
        // Where it goes is the host's to decide, and the host is going.
        if (!webkit_download_get_destination(download)) webkit_download_cancel(download);
    }
}

Result<std::unique_ptr<PageHost>> PageHost::create(GtkWindow* window, const WindowSettings& window_settings,
                                                  const CompiledSettings& settings, ExternalOpener opener)
{
    auto host = std::make_unique<PageHost>(settings, std::move(opener));
    if (auto started = host->start_engine(settings.app.identifier); !started) return started.error();
    host->window_ = window;
    host->create_web_view(window);
    host->apply_settings();
    host->connect_signals();
    host->open_text_channel(profile_folder(environment("XDG_DATA_HOME"), environment("HOME"), settings.app.identifier));

    // The start page "index.html" is the origin's root; any other name is a path under it.
    const std::string start = window_settings.start_page == "index.html"
                                  ? std::string(page_origin) + "/"
                                  : std::string(page_origin) + "/" + window_settings.start_page;
    webkit_web_view_load_uri(host->view_, start.c_str());
    return host;
}

Result<void> PageHost::start_engine(const std::string& identifier)
{
    // The engine keeps its profile in the user's data folder; without one it keeps its
    // own default location.
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (const auto folder = profile_folder(environment("XDG_DATA_HOME"), environment("HOME"), identifier)) {
        std::error_code error;
        std::filesystem::create_directories(*folder, error);
        if (error) return Error{"cannot create the profile folder " + path_text(*folder) + ": " + error.message()};
        data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", path_text(*folder / "data").c_str(),
                         "base-cache-directory", path_text(*folder / "cache").c_str(), nullptr)));
    }
    context_ = GObjectPtr<WebKitWebContext>::adopt(
        data_manager ? webkit_web_context_new_with_website_data_manager(data_manager.get()) : webkit_web_context_new());

    // One page, loaded once, whose assets come from memory: keep no page cache and the
    // smallest memory caches. (No measurable effect at start-up; it bounds later growth.)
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

    // The page origin: answered here, never by a network. Blobs, downloads and file
    // readers work for it as for any web origin.
    webkit_web_context_register_uri_scheme(context_.get(), page_scheme, &PageHost::answer_request,
                                           new std::shared_ptr<SchemeLink>(scheme_link_),
                                           [](gpointer link) { delete static_cast<std::shared_ptr<SchemeLink>*>(link); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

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
    // Inputs that a document brings into the preview would otherwise make the chooser's
    // filter ambiguous.
    WebKitUserScript* script =
        webkit_user_script_new_for_world(note_chooser_input, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, host_script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
    webkit_user_script_unref(script);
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
    // slow for the whole text area once it holds a single combining mark: opening a 956 KB
    // changelog, 7.8 -> 2.0 s (bench/engine-settings.md). Where the face is missing the
    // engine falls back to the system's monospace font.
    webkit_settings_set_monospace_font_family(settings, "Noto Sans Mono CJK SC");

    // Never composite on the GPU. The page is text in two scrolling panes with nothing to
    // animate, so compositing buys it nothing, and on most machines without a GPU the
    // engine can use (virtual machines, remote displays) it runs on a software GL renderer
    // that costs far more than plain painting. Measured on this machine kind, same run
    // (bench/engine-settings.md): PSS of the process tree 203 -> 149 MiB, scrolling the
    // preview of a 100 KB document 46 -> 16 ms a frame and a third of the CPU, a keystroke
    // 57 -> 50 ms, and no shaders to compile, so a first start on a fresh cache costs
    // little more than any other.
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
    connect_signal(view_, "run-file-chooser", &PageHost::on_run_file_chooser, this);
    connect_signal(view_, "notify::zoom-level", &PageHost::on_zoom_changed, this);
    // The engine's own drop handling would open a dropped file in place of the page.
    connect_signal(GTK_WIDGET(view_), "drag-motion", &PageHost::on_drag_motion, this);
    connect_signal(GTK_WIDGET(view_), "drag-data-received", &PageHost::on_drag_data_received, this);
    connect_signal(GTK_WIDGET(view_), "drag-drop", &PageHost::on_drag_drop, this);
    connect_signal(GTK_WIDGET(view_), "drag-leave", &PageHost::on_drag_leave, this);
}

void PageHost::answer_request(WebKitURISchemeRequest* request, gpointer link)
{
    const PageHost* self = (*static_cast<std::shared_ptr<SchemeLink>*>(link))->host;
    if (!self) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the editor's window has closed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string expected_prefix = std::string(page_origin);
    const bool on_page_origin = uri.starts_with(expected_prefix) &&
                                (uri.size() == expected_prefix.size() ||
                                 std::string_view("/?#").find(uri[expected_prefix.size()]) != std::string::npos);
    if (!on_page_origin) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such origin: %s", uri.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    AssetResponse answer = tessivo::answer_request(self->settings_.assets, uri, page_origin);
    const gsize size = answer.body.size();
    GBytes* bytes = g_bytes_new(answer.body.data(), size);
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(answer.header("Content-Type")).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean PageHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A blob the page hands to the window is saved, never shown in the page's place.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const std::string url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
            decide_navigation({.target = url, .current = self->shown_uri_, .page_origin = page_origin}) ==
                NavigationDecision::download) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        return FALSE;  // otherwise the engine decides whether to show or download
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const NavigationRequest request{
        .target = target,
        .current = self->shown_uri_,
        .page_origin = page_origin,
        .kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                    ? NavigationKind::new_window
                    : navigation_kind(webkit_navigation_action_get_navigation_type(action)),
    };
    switch (decide_navigation(request)) {
    case NavigationDecision::allow: webkit_policy_decision_use(decision); break;
    case NavigationDecision::refuse: webkit_policy_decision_ignore(decision); break;
    case NavigationDecision::download: webkit_policy_decision_use(decision); break;
    case NavigationDecision::open_externally:
        webkit_policy_decision_ignore(decision);
        self->open_externally_(target);
        break;
    }
    return TRUE;
}

void PageHost::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && self->shown_uri_.empty()) {
        if (const gchar* uri = webkit_web_view_get_uri(view)) self->shown_uri_ = uri;
    }
}

void PageHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer data)
{
    // Ended on the host's own request: the window is closing.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* self = static_cast<PageHost*>(data);
    const char* cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of its memory limit" : "crashed";

    // A page that takes its process down again at once would do so for ever: once the
    // crash budget is spent the window stays as it is, and can still be closed.
    if (!self->crash_budget_.may_recover(CrashBudget::Clock::now())) {
        const auto period = std::chrono::duration_cast<std::chrono::seconds>(self->crash_budget_.period());
        g_printerr("tessivo: the editor's web content process %s again, %zu times within %lld s; "
                   "not loading the editor again. Close the window and start tessivo anew.\n",
                   cause, self->crash_budget_.most() + 1, static_cast<long long>(period.count()));
        return;
    }
    // The page is the whole editor: a new process loads it afresh in the same window.
    g_printerr("tessivo: the editor's web content process %s; loading the editor again\n", cause);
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
    auto* self = static_cast<PageHost*>(data);
    connect_signal(download, "decide-destination", &PageHost::on_decide_destination, self);
    connect_signal(download, "failed", &PageHost::on_download_failed, self);
    connect_signal(download, "finished", &PageHost::on_download_finished, self);
    self->downloads_.push_back({GObjectPtr<WebKitDownload>::retain(download), {}, {}, false});
}

PageHost::Download* PageHost::held(WebKitDownload* download)
{
    const auto found =
        std::ranges::find_if(downloads_, [&](const auto& held) { return held.download.get() == download; });
    return found == downloads_.end() ? nullptr : &*found;
}

void PageHost::on_download_finished(WebKitDownload* download, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    g_signal_handlers_disconnect_by_data(download, self);
    // Raised after "failed" too, and for the downloads the host cancelled.
    if (const Download* held = self->held(download)) self->finish_save(*held, !held->failed && held->file.has_value());
    std::erase_if(self->downloads_, [&](const auto& held) { return held.download.get() == download; });
}

void PageHost::finish_save(const Download& held, bool written)
{
    save_finished(webkit_uri_request_get_uri(webkit_download_get_request(held.download.get())), written);
}

// Raised before "finished" when the file could not be written (a full disk, a folder
// that went away) or the download was cancelled.
void PageHost::on_download_failed(WebKitDownload* download, GError* error, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    Download* held = self->held(download);
    if (held) held->failed = true;
    // The host's own cancellations (a refused download, a link handed on, no folder)
    // have been dealt with where they were made.
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    if (!held || !held->file) return;
    // The file was made empty for this download; what is left of it is no saved document.
    std::error_code ignored;
    std::filesystem::remove(*held->file, ignored);
    // The engine's error says little ("Load request cancelled" for a full disk): a disk
    // without room left is told as such.
    const std::filesystem::path folder = held->file->parent_path();
    const auto space = std::filesystem::space(folder, ignored);
    const std::string reason = !ignored && space.available == 0
                                   ? save_error_reason(std::make_error_code(std::errc::no_space_on_device))
                                   : std::string("无法写入文件（") + (error ? error->message : "unknown error") + "）";
    self->report_save_failure(held->name, {{folder, reason}});
}

void PageHost::report_save_failure(const std::string& name, const std::vector<SaveAttempt>& attempts)
{
    g_printerr("%s\n", save_failure_log_line(name, attempts).c_str());
    if (!view_) return;
    // The page said "saved" as it handed the text over; it learns otherwise here.
    const std::string status = show_status_script(save_failure_status(attempts));
    webkit_web_view_evaluate_javascript(view_, status.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);

    const SaveFailureMessage message = save_failure_message(name, attempts);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               message.heading.c_str());
    // In the interface's language whatever the system's locale.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    // Shown without a loop of its own: the window and its engine go on meanwhile.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

gboolean PageHost::on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    const std::string url = webkit_uri_request_get_uri(webkit_download_get_request(download));
    switch (decide_download(url, page_origin)) {
    case NavigationDecision::allow:
    case NavigationDecision::download: break;
    case NavigationDecision::open_externally:
        webkit_download_cancel(download);
        self->open_externally_(url);
        return TRUE;
    case NavigationDecision::refuse:
        webkit_download_cancel(download);
        return TRUE;
    }

    const char* system_folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const auto folders =
        download_folders(environment("XDG_DOWNLOAD_DIR"), optional_text(system_folder), optional_text(g_get_home_dir()));
    const std::string name = suggested_name ? suggested_name : "";
    // Never replace an earlier file: a second save on the same day gets "name (1).md".
    // The file is made here, so a folder counts only when a file can really be made in it.
    const DownloadPlace place = choose_download_path(folders, name, prepare_folder_on_disk, claim_file_on_disk);
    if (!place.path) {
        // The page's text stays as it is; the user can free a folder and save again.
        webkit_download_cancel(download);
        std::vector<SaveAttempt> attempts;
        for (const auto& refusal : place.refusals) {
            attempts.push_back({refusal.folder, save_error_reason(refusal.error)});
        }
        self->report_save_failure(safe_download_name(name), attempts);
        return TRUE;
    }
    for (const auto& problem : place.problems) {
        g_printerr("tessivo: cannot save %s in %s\n", name.c_str(), problem.c_str());
    }
    if (Download* held = self->held(download)) {
        held->name = safe_download_name(name);
        held->file = place.path;
    }
    // The empty file is this download's own.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path_text(*place.path).c_str());
    return TRUE;
}

gboolean PageHost::on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer)
{
    // The engine passes on only an accept list's media types, so ".md" would filter
    // nothing; the extensions are read from the page before the chooser opens.
    auto query = std::make_unique<ChooserQuery>(
        ChooserQuery{GObjectPtr<WebKitWebView>::retain(view), GObjectPtr<WebKitFileChooserRequest>::retain(request)});
    webkit_web_view_evaluate_javascript(view, read_accept_attributes, -1, host_script_world, nullptr, nullptr,
                                        on_accept_attributes, query.release());
    return TRUE;
}

void PageHost::on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer)
{
    // The page is never zoomed: not by Ctrl with the wheel, keys or a pinch.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean PageHost::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    switch (outside_drag(context)) {
    case OutsideDrag::not_files: return FALSE;
    case OutsideDrag::files: gdk_drag_status(context, GDK_ACTION_COPY, time); return TRUE;
    case OutsideDrag::unknown:
        // The targets alone do not tell a file from a web link: read the list first, and
        // keep the engine out of the drag until then.
        set_outside_drag(context, OutsideDrag::asking);
        gtk_drag_get_data(widget, context, uri_list_target(), time);
        [[fallthrough]];
    case OutsideDrag::asking: gdk_drag_status(context, static_cast<GdkDragAction>(0), time); return TRUE;
    }
    return FALSE;
}

void PageHost::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                     GtkSelectionData* data, guint, guint time, gpointer)
{
    if (outside_drag(context) != OutsideDrag::asking) return;  // the engine's own request
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const bool files = lists_a_file(data);
    set_outside_drag(context, files ? OutsideDrag::files : OutsideDrag::not_files);
    if (files) {
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return;
    }
    // Hand the drag to the engine where the pointer is now, as if it had just come in.
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, "drag-motion", context, x, y, time, &handled);
}

gboolean PageHost::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (outside_drag(context) == OutsideDrag::not_files) return FALSE;
    // Taken by the host: a dropped file is neither opened nor inserted. (A drop before the
    // list could be read is refused too: it may carry files.)
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void PageHost::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer)
{
    // The engine never saw this drag enter, so it must not see it leave either.
    if (outside_drag(context) != OutsideDrag::not_files) g_signal_stop_emission_by_name(widget, "drag-leave");
}

// The page's messages reach the host through a script message handler. Only the editor
// page is ever shown in the view (the navigation policy keeps every other document out,
// and the preview's documents run no script); a message while anything else is shown is
// ignored all the same.
void PageHost::open_text_channel(const std::optional<std::filesystem::path>& profile)
{
    kept_text_.emplace(
        KeptText::in_profile(profile, [](const std::string& message) { g_printerr("tessivo: %s\n", message.c_str()); }));

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    const std::string signal = std::string("script-message-received::") + page_names::message_handler;
    connect_signal(content, signal.c_str(), &PageHost::on_script_message, this);
    webkit_user_content_manager_register_script_message_handler(content, page_names::message_handler);
    // A draft left by an earlier run is shown in place of the starting document.
    give_kept_text_to_next_page(false);
    connect_signal(GTK_WIDGET(window_), "delete-event", &PageHost::on_delete_event, this);
}

void PageHost::give_kept_text_to_next_page(bool after_crash)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (kept_text_script_) {
        webkit_user_content_manager_remove_script(content, kept_text_script_);
        webkit_user_script_unref(std::exchange(kept_text_script_, nullptr));
    }
    const auto script = kept_text_->restore_script(after_crash);
    if (!script) return;
    // In the page's own world, before the page's script runs.
    kept_text_script_ = webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, kept_text_script_);
}

void PageHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* self = static_cast<PageHost*>(data);
    const gchar* shown = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!shown || !g_str_has_prefix(shown, (std::string(page_origin) + "/").c_str())) return;
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    self->kept_text_->take_page_message(text);
    g_free(text);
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
        kept_text_->discard();
        gtk_widget_destroy(GTK_WIDGET(window_));  // this host goes with it
        break;
    case CloseAnswer::save:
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
        kept_text_->take_page_message(unsaved ? "unsaved" : "saved");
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
            const std::unique_ptr<Call> call(static_cast<Call*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (!call->alive.expired()) call->done(value);
            if (value) g_object_unref(value);
        },
        new Call{alive_, std::move(done)});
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
        if (value && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            kept_text_->take_page_message(text);
            g_free(text);
        }
        once();
    });
    constexpr guint page_answer_ms = 1000;
    g_timeout_add_full(G_PRIORITY_DEFAULT, page_answer_ms,
                       [](gpointer data) -> gboolean {
                           (*static_cast<std::function<void()>*>(data))();
                           return G_SOURCE_REMOVE;
                       },
                       new std::function<void()>(once),
                       [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tessivo::gtk
