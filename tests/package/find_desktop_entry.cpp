// Finds an application the way a desktop does: its entry through GIO's look-up of
// desktop ids in the XDG data folders, its icon through GTK's icon theme.
//
//   find-desktop-entry tessivo.desktop 16 32 48 ...
//
// Prints "entry <file>", "exec <command line>", then "icon <size> <file>" for each size
// asked; exits 1 when the entry or an icon is not found.

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: find-desktop-entry <desktop id> [icon size]...\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "find-desktop-entry: cannot open a display; set DISPLAY\n");
        return 2;
    }
    Owned<GDesktopAppInfo> entry{g_desktop_app_info_new(argv[1])};
    if (!entry) {
        std::fprintf(stderr, "find-desktop-entry: no desktop entry %s\n", argv[1]);
        return 1;
    }
    std::printf("entry %s\n", g_desktop_app_info_get_filename(entry.get()));
    std::printf("exec %s\n", g_app_info_get_commandline(G_APP_INFO(entry.get())));

    GIcon* icon = g_app_info_get_icon(G_APP_INFO(entry.get()));  // owned by the entry
    int status = 0;
    for (int index = 2; index < argc; ++index) {
        const int size = std::atoi(argv[index]);
        Owned<GtkIconInfo> found{
            icon ? gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size, GTK_ICON_LOOKUP_NO_SVG)
                 : nullptr};
        if (!found) {
            std::fprintf(stderr, "find-desktop-entry: no icon at size %d\n", size);
            status = 1;
            continue;
        }
        std::printf("icon %d %s\n", size, gtk_icon_info_get_filename(found.get()));
    }
    return status;
}
