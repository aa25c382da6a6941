// drag-source FILE-OR-URL: a small window that drags what it is given when the pointer
// drags out of it. A file goes as a file list (text/uri-list), as a file manager drags
// it; a URL ("https://...") goes as a URI list and as text, as a browser drags a link.
// The desktop tests drop it on the editor with xdotool.

#include <gtk/gtk.h>

#include <cstdio>

namespace {

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer uri)
{
    if (gtk_selection_data_get_target(selection) == gdk_atom_intern_static_string("text/uri-list")) {
        gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
        gtk_selection_data_set_uris(selection, uris);
    } else {
        gtk_selection_data_set_text(selection, static_cast<gchar*>(uri), -1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!gtk_init_check(&argc, &argv) || argc != 2) {
        std::fprintf(stderr, "usage: drag-source FILE-OR-URL (needs a display)\n");
        return 2;
    }
    const bool link = g_uri_peek_scheme(argv[1]) != nullptr;
    gchar* uri = link ? g_strdup(argv[1]) : g_filename_to_uri(argv[1], nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), area);

    gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(area);
    if (link) gtk_drag_source_add_text_targets(area);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), uri);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_main();
    g_free(uri);
    return 0;
}
