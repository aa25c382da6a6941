#include "platform/gtk/drops.hpp"

#include "platform/gtk/gobject_ptr.hpp"

namespace tessivo::gtk {
namespace {

// What an outside drag that offers a URI list turns out to be, kept on the drag itself.
// Only a list with files in it is the host's; anything else is the engine's.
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

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (outside_drag(context) == OutsideDrag::not_files) return FALSE;
    // Taken by the host: a dropped file is neither opened nor inserted. A drop before the
    // list could be read is refused too: it may carry files.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer)
{
    // The engine never saw this drag enter, so it must not see it leave either.
    if (outside_drag(context) != OutsideDrag::not_files) g_signal_stop_emission_by_name(widget, "drag-leave");
}

}  // namespace

void keep_dropped_files_out(WebKitWebView* view)
{
    GtkWidget* widget = GTK_WIDGET(view);
    connect_signal(widget, "drag-motion", &on_drag_motion, nullptr);
    connect_signal(widget, "drag-data-received", &on_drag_data_received, nullptr);
    connect_signal(widget, "drag-drop", &on_drag_drop, nullptr);
    connect_signal(widget, "drag-leave", &on_drag_leave, nullptr);
}

}  // namespace tessivo::gtk
