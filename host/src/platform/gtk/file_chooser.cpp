/*
 * Answers a page's file input with a native chooser, and shows the host's own choosers for
 * documents and pictures. For a page, a user script remembers the clicked input; when the engine
 * asks for files, its accept attribute is fetched asynchronously, matched against the engine's
 * media types and turned into a filter, and the response handler settles the engine's request. The
 * host's choosers share one display routine and hand their result to a callback. Both kinds return
 * before the user has answered, so whatever the response needs travels with the signal connection
 * and is released by its handler.
 */
#include "platform/gtk/file_chooser.hpp"

#include "core/accept_list.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tessivo::gtk {
namespace {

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

// The chooser's filter from the input's accept list: its extensions as patterns in any
// letter case, and its media types.
GtkFileFilter* accept_filter(const AcceptList& accept)
{
    // Null stands for "no restriction": the caller then adds no filter at all, whereas an empty
    // GtkFileFilter would match no file.
    if (accept.extensions.empty() && accept.media_types.empty()) return nullptr;
    GtkFileFilter* filter = gtk_file_filter_new();
    // The visible label is the joined list: extensions ".md" and ".txt" with the type "text/plain"
    // give ".md, .txt, text/plain".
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

// Settles the engine's request exactly one way, with the chosen names or with a cancel, because
// the page's input waits until one of them arrives. It then gives up the reference to the request
// taken at connection time and the one to the dialog from its creation.
void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* request = static_cast<WebKitFileChooserRequest*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        std::vector<const gchar*> names;
        for (GSList* file = files; file; file = file->next) names.push_back(static_cast<const gchar*>(file->data));
        // The engine takes a null-terminated array. Its entries borrow the strings of the GSList,
        // so the list is freed after the call.
        names.push_back(nullptr);
        webkit_file_chooser_request_select_files(request, names.data());
        g_slist_free_full(files, g_free);
    } else {
        webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
    g_object_unref(dialog);
}

// Takes its own references, so the caller may drop the view and the request as soon as this
// returns. The dialog's creation reference is kept alive on purpose until the response handler
// releases it; nothing else owns a native dialog.
void show_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, const AcceptList& accept)
{
    // For a view that is not inside a window, GTK returns the topmost ancestor, possibly the view
    // itself, hence the check before it is used as the parent.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "选择文件", gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
    if (GtkFileFilter* filter = accept_filter(accept)) {
        gtk_file_chooser_add_filter(chooser, filter);
        // A second filter lets the user reach files that the accept list leaves out, which a page
        // may still be able to read. The narrow one is selected at the start.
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

// The engine's list is null when the input sets no restriction; that gives an empty vector here.
std::vector<std::string> engine_media_types(WebKitFileChooserRequest* request)
{
    std::vector<std::string> types;
    for (const gchar* const* type = webkit_file_chooser_request_get_mime_types(request); type && *type; ++type) {
        types.emplace_back(*type);
    }
    return types;
}

// Keeps the view and the request alive between the script's start and its result, since the
// signal's own references may be gone by then.
struct ChooserQuery {
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitFileChooserRequest> request;
};

// Receives the array of accept attributes and always goes on to show a chooser. If the script
// fails or its value is not an array, the attributes stay empty and the filter has to come from
// the media types.
void on_accept_attributes(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back what on_run_file_chooser released, so both references are dropped on leaving,
    // after the chooser has taken its own.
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
    // When no attribute can be identified, the engine's media types alone form the list; if those
    // are empty too, the chooser opens without a filter.
    AcceptList accept = identify_accept_list(attributes, media_types).value_or(AcceptList{{}, media_types});
    show_file_chooser(query->view.get(), query->request.get(), accept);
}

// Starts the path from request to chooser: evaluate the script, then on_accept_attributes, then
// show_file_chooser.
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer)
{
    // The extensions are read from the page before the chooser opens.
    auto query = std::make_unique<ChooserQuery>(
        ChooserQuery{GObjectPtr<WebKitWebView>::retain(view), GObjectPtr<WebKitFileChooserRequest>::retain(request)});
    // Must name the same script world as the click listener, as chooserInput is a global of that
    // world and is undefined elsewhere. Ownership of the query passes to the callback.
    webkit_web_view_evaluate_javascript(view, read_accept_attributes, -1, host_script_world, nullptr, nullptr,
                                        on_accept_attributes, query.release());
    // TRUE keeps WebKit from opening its default chooser; the retained request is answered later.
    return TRUE;
}

// Adds the document filter, selected at the start, and one for everything. The document list must
// name at least one extension or media type, since accept_filter returns null for an empty one.
void add_document_filters(GtkFileChooser* chooser)
{
    GtkFileFilter* documents = accept_filter(parse_accept_list(document_accept_list));
    // Replaces the label accept_filter joined from the extensions and types with a readable one.
    gtk_file_filter_set_name(documents, "Markdown 和文本文件");
    gtk_file_chooser_add_filter(chooser, documents);
    GtkFileFilter* everything = gtk_file_filter_new();
    gtk_file_filter_set_name(everything, "所有文件");
    gtk_file_filter_add_pattern(everything, "*");
    gtk_file_chooser_add_filter(chooser, everything);
    gtk_file_chooser_set_filter(chooser, documents);
}

// Calls `chosen` with the path, or with nothing when the user cancelled or the selection has no
// local filename. Taking the data back into a unique_ptr frees the callback once it has run.
void on_document_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    const std::unique_ptr<Chosen> chosen = take_data<Chosen>(data);
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = std::filesystem::path(name);
            g_free(name);
        }
    }
    // The dialog goes first, so the callback runs with this chooser released and can open another.
    g_object_unref(dialog);
    (*chosen)(std::move(path));
}

// Common end of the host's choosers. It takes over the caller's reference to `dialog`, which
// on_document_chooser_response releases, and moves `chosen` to the heap because this function
// returns while the dialog is still open.
void show_document_chooser(GtkFileChooserNative* dialog, const std::optional<std::filesystem::path>& folder,
                           Chosen chosen, bool pictures = false)
{
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Pictures get a single filter with no "everything" alternative, unlike documents.
    if (pictures) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "图片");
        for (const char* type : {"image/png", "image/apng", "image/jpeg", "image/gif", "image/webp", "image/avif",
                                 "image/bmp", "image/x-icon", "image/vnd.microsoft.icon", "image/svg+xml"}) {
            gtk_file_filter_add_mime_type(filter, type);
        }
        gtk_file_chooser_add_filter(chooser, filter);
    } else {
        add_document_filters(chooser);
    }
    if (folder) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_document_chooser_response), give_data(std::move(chosen)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// In the button labels, the underscore marks the access key: "打开(_O)" answers to Alt+O.
void choose_document_to_open(GtkWindow* window, const std::optional<std::filesystem::path>& folder, Chosen chosen)
{
    show_document_chooser(
        gtk_file_chooser_native_new("打开", window, GTK_FILE_CHOOSER_ACTION_OPEN, "打开(_O)", "取消(_C)"), folder,
        std::move(chosen));
}

void choose_document_to_save(GtkWindow* window, const std::optional<std::filesystem::path>& folder,
                             const std::string& name, Chosen chosen)
{
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("另存为", window, GTK_FILE_CHOOSER_ACTION_SAVE, "保存(_S)", "取消(_C)");
    // GTK asks before an existing file is chosen, so a path that reaches `chosen` needs no second
    // question about replacing it.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    // Only fills in the name field; the file need not exist. The folder is set separately by
    // show_document_chooser.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
    show_document_chooser(dialog, folder, std::move(chosen));
}

// The final argument switches the shared routine from document filters to picture types.
void choose_picture_to_insert(GtkWindow* window, const std::optional<std::filesystem::path>& folder, Chosen chosen)
{
    show_document_chooser(
        gtk_file_chooser_native_new("插入图片", window, GTK_FILE_CHOOSER_ACTION_OPEN, "插入(_I)", "取消(_C)"), folder,
        std::move(chosen), true);
}

// Call this before the page loads: a user script is injected into documents loaded after it was
// added. It runs at document start in the top frame, so its listener is in place before the page's
// inputs can be clicked. A click inside a subframe is not noted.
void choose_files_by_accept_list(WebKitWebView* view)
{
    // Inputs that a document brings into the preview would otherwise make the chooser's
    // filter ambiguous.
    WebKitUserScript* script =
        webkit_user_script_new_for_world(note_chooser_input, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, host_script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    connect_signal(view, "run-file-chooser", &on_run_file_chooser, nullptr);
}

}  // namespace tessivo::gtk
