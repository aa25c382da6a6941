#include "platform/gtk/gtk_backend.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <utility>

namespace tessivo::gtk {
namespace {

void set_icon(GtkWindow* window, const WindowIcon& icon)
{
    GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
                                                  window_icon_size, window_icon_size * 4);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
}

void apply_window_settings(GtkWindow* window, const WindowSettings& settings)
{
    gtk_window_set_title(window, settings.title.c_str());
    // GTK sizes are logical pixels; the window system scales them for the display.
    gtk_window_set_default_size(window, static_cast<gint>(settings.width), static_cast<gint>(settings.height));
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    gtk_window_set_accept_focus(window, settings.focus);
    gtk_window_set_position(window, settings.centre_on_screen ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    if (settings.position) {
        gtk_window_move(window, static_cast<gint>((*settings.position)[0]), static_cast<gint>((*settings.position)[1]));
    }
    if (settings.maximized) gtk_window_maximize(window);
    if (settings.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

GtkBackend::GtkBackend(ExternalOpener opener) : opener_(std::move(opener)) {}

GtkBackend::~GtkBackend() { close_all_windows(); }

Result<void> GtkBackend::build_application(std::span<const std::string>)
{
    // The program name ties the windows to the desktop entry "tessivo.desktop".
    g_set_prgname("tessivo");
    g_set_application_name("tessivo");
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"cannot open a display (is DISPLAY or WAYLAND_DISPLAY set to a running display server?)"};
    }
    return {};
}

Result<void> GtkBackend::run_event_loop(const std::function<Result<void>()>& on_ready)
{
    struct Ready {
        GtkBackend* backend;
        const std::function<Result<void>()>* on_ready;
    } ready{this, &on_ready};

    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* state = static_cast<Ready*>(data);
            if (auto result = (*state->on_ready)(); !result) {
                state->backend->setup_error_ = result.error();
                state->backend->close_all_windows();
                gtk_main_quit();
            } else if (state->backend->windows_.empty()) {
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        &ready, nullptr);
    std::vector<guint> signal_sources;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        signal_sources.push_back(g_unix_signal_add(signal, &GtkBackend::on_end_signal, this));
    }
    gtk_main();
    for (const guint source : signal_sources) g_source_remove(source);

    if (setup_error_) return *setup_error_;
    return {};
}

Result<void> GtkBackend::create_window(const WindowSettings& window_settings, const CompiledSettings& settings,
                                       const std::optional<std::filesystem::path>& document)
{
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_window_settings(window, window_settings);
    set_icon(window, settings.icon);

    auto page = PageHost::create(window, window_settings, settings, opener_, document);
    if (!page) {
        gtk_widget_destroy(GTK_WIDGET(window));
        return page.error();
    }
    windows_.push_back({window, std::move(page).value()});
    connect_signal(GTK_WIDGET(window), "destroy", &GtkBackend::on_window_destroyed, this);
    if (window_settings.visible) gtk_widget_show(GTK_WIDGET(window));
    return {};
}

void GtkBackend::on_window_destroyed(GtkWidget* widget, gpointer data)
{
    auto* self = static_cast<GtkBackend*>(data);
    std::erase_if(self->windows_, [&](const Window& window) { return GTK_WIDGET(window.widget) == widget; });
    // The last window gone ends the loop; nothing asks and nothing is saved.
    if (self->windows_.empty()) gtk_main_quit();
}

gboolean GtkBackend::on_end_signal(gpointer data)
{
    auto* self = static_cast<GtkBackend*>(data);
    if (std::exchange(self->ending_, true)) return G_SOURCE_CONTINUE;
    auto waiting = std::make_shared<std::size_t>(self->windows_.size());
    const auto end = [self] {
        self->close_all_windows();
        gtk_main_quit();
    };
    if (*waiting == 0) end();
    for (const Window& window : self->windows_) {
        window.page->keep_text_before_ending([waiting, end] {
            if (--*waiting == 0) end();
        });
    }
    return G_SOURCE_CONTINUE;
}

void GtkBackend::close_all_windows()
{
    while (!windows_.empty()) {
        GtkWindow* window = windows_.back().widget;
        g_signal_handlers_disconnect_by_data(window, this);
        windows_.pop_back();
        gtk_widget_destroy(GTK_WIDGET(window));
    }
}

}  // namespace tessivo::gtk
