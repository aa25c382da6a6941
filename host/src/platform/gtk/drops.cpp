#include "platform/gtk/drops.hpp"

#include "platform/gtk/gobject_ptr.hpp"

namespace tessivo::gtk {
namespace {

// What an outside drag that offers a URI list turns out to be, kept on the drag itself.
// Only a list with files in it is the host's; anything else is the engine's.
enum class OutsideDrag { unknown = 0, asking, files, not_files };
constexpr const char* outside_drag_key = "tessivo-outside-drag";
// The files of the drag, once its list has been read, kept on the drag too.
constexpr const char* dropped_files_key = "tessivo-dropped-files";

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

// The local files a URI list names.
std::vector<std::filesystem::path> listed_files(GtkSelectionData* data)
{
    gchar** uris = gtk_selection_data_get_uris(data);
    std::vector<std::filesystem::path> files;
    for (gchar** uri = uris; uri && *uri; ++uri) {
        if (gchar* name = g_filename_from_uri(*uri, nullptr, nullptr)) {
            files.emplace_back(name);
            g_free(name);
        }
    }
    g_strfreev(uris);
    return files;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer)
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

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                           guint time, gpointer)
{
    if (outside_drag(context) != OutsideDrag::asking) return;  // the engine's own request
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto files = listed_files(data);
    set_outside_drag(context, files.empty() ? OutsideDrag::not_files : OutsideDrag::files);
    if (!files.empty()) {
        g_object_set_data_full(G_OBJECT(context), dropped_files_key, give_data(std::move(files)),
                               &free_data<std::vector<std::filesystem::path>>);
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return;
    }
    // Hand the drag to the engine where the pointer is now, as if it had just come in.
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, "drag-motion", context, x, y, time, &handled);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    const OutsideDrag kind = outside_drag(context);
    if (kind == OutsideDrag::not_files) return FALSE;
    // Taken by the host, never the engine's. A drop before the list could be read is
    // refused: it may carry files.
    const auto* files =
        static_cast<const std::vector<std::filesystem::path>*>(g_object_get_data(G_OBJECT(context), dropped_files_key));
    gtk_drag_finish(context, kind == OutsideDrag::files && files, FALSE, time);
    if (kind == OutsideDrag::files && files) (*static_cast<FilesDropped*>(data))(*files);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer)
{
    // The engine never saw this drag enter, so it must not see it leave either.
    if (outside_drag(context) != OutsideDrag::not_files) g_signal_stop_emission_by_name(widget, "drag-leave");
}

}  // namespace

void take_dropped_files(WebKitWebView* view, FilesDropped dropped)
{
    GtkWidget* widget = GTK_WIDGET(view);
    auto* handler = static_cast<FilesDropped*>(give_data(std::move(dropped)));
    g_object_set_data_full(G_OBJECT(view), "tessivo-files-dropped", handler, &free_data<FilesDropped>);
    connect_signal(widget, "drag-motion", &on_drag_motion, nullptr);
    connect_signal(widget, "drag-data-received", &on_drag_data_received, nullptr);
    connect_signal(widget, "drag-drop", &on_drag_drop, static_cast<gpointer>(handler));
    connect_signal(widget, "drag-leave", &on_drag_leave, nullptr);
}

}  // namespace tessivo::gtk
