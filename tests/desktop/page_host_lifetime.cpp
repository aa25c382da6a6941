// page-host-lifetime: closes the editor's window while a download is still running and
// the web context lives on (as it does when another window keeps the main loop going),
// then checks that nothing the engine does afterwards reaches the destroyed page host.
// Prints one line per failed check and exits 1; exits 0 when all hold. Needs a display;
// downloads go to $XDG_DOWNLOAD_DIR.

#include "core/app_settings.hpp"
#include "embedded/embedded_data.hpp"
#include "platform/gtk/page_host.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

using namespace tessivo;

namespace {

int failures = 0;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Runs the main loop until `done` or the time is up.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Whether the page's script has run: its page object is there. The answer is waited for:
// the engine calls back once, whatever happens.
bool page_started(WebKitWebView* view)
{
    struct Answer {
        bool done = false;
        bool started = false;
    };
    auto answer = std::make_shared<Answer>();
    auto held = std::make_unique<std::shared_ptr<Answer>>(answer);
    webkit_web_view_evaluate_javascript(
        view, "typeof tessivo === 'object'", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::shared_ptr<Answer>> owner(static_cast<std::shared_ptr<Answer>*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*owner)->started = value && jsc_value_to_boolean(value);
            if (value) g_object_unref(value);
            (*owner)->done = true;
        },
        held.release());
    while (!answer->done) g_main_context_iteration(nullptr, TRUE);
    return answer->started;
}

struct State {
    std::unique_ptr<gtk::PageHost> host;
    GtkWidget* window = nullptr;
    WebKitDownload* download = nullptr;
    bool download_ended = false;
    bool download_failed = false;
    int load_outcome = 0;  // 1 loaded, -1 failed
};

}  // namespace

int main()
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "page-host-lifetime needs a display\n");
        return 2;
    }
    const char* download_dir = std::getenv("XDG_DOWNLOAD_DIR");
    if (!download_dir) {
        std::fprintf(stderr, "page-host-lifetime needs XDG_DOWNLOAD_DIR\n");
        return 2;
    }
    auto built = build_settings({.assets = embedded::assets(), .window_icon_rgba = embedded::window_icon_rgba()});
    if (!built) return 2;
    const CompiledSettings& settings = built.value();

    State state;
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto created = gtk::PageHost::create(GTK_WINDOW(state.window), settings.app.windows.front(), settings,
                                         [](const std::string&) {}, std::nullopt);
    if (!created) return 2;
    state.host = std::move(created).value();
    const gtk::PageHost* host = state.host.get();
    // As the backend does: the host goes inside the window's destroy handler.
    g_signal_connect(state.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<State*>(data)->host.reset();
                     }), &state);
    gtk_widget_show_all(state.window);

    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(state.window)));
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view)));
    check(iterate_until([&] { return !webkit_web_view_is_loading(view) && page_started(view); }, std::chrono::seconds(30)),
          "the page loads");

    // A save, caught at its start: the window closes before its destination is decided.
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         s->download = WEBKIT_DOWNLOAD(g_object_ref(d));
                         g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer same) {
                                              static_cast<State*>(same)->download_failed = true;
                                          }), s);
                         g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer same) {
                                              static_cast<State*>(same)->download_ended = true;
                                          }), s);
                         gtk_widget_destroy(s->window);
                     }), &state);
    webkit_web_view_evaluate_javascript(view, "tessivo.saveAsMd()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    check(iterate_until([&] { return state.download != nullptr; }, std::chrono::seconds(10)), "a download starts");
    check(!state.host, "the host is gone with its window");
    if (state.download) {
        check(g_signal_handler_find(state.download, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    const_cast<gtk::PageHost*>(host)) == 0,
              "no handler of the destroyed host stays on the running download");
        check(iterate_until([&] { return state.download_ended; }, std::chrono::seconds(10)), "the download ends");
        check(state.download_failed, "the download, with no host left to place it, is cancelled");
    }
    check(std::filesystem::is_empty(download_dir), "nothing is saved once the host is gone");

    // The context outlives the host: a later request for the page must not reach it.
    GtkWidget* other_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* other = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(other_window), GTK_WIDGET(other));
    gtk_widget_show_all(other_window);
    g_signal_connect(other, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         if (event == WEBKIT_LOAD_FINISHED && s->load_outcome == 0) s->load_outcome = 1;
                     }), &state);
    g_signal_connect(other, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
                         std::fprintf(stderr, "the other view's load failed: %s\n", error->message);
                         static_cast<State*>(data)->load_outcome = -1;
                         return FALSE;
                     }), &state);
    webkit_web_view_load_uri(other, (std::string(gtk::page_origin) + "/").c_str());
    check(iterate_until([&] { return state.load_outcome != 0; }, std::chrono::seconds(15)), "the other view's load ends");
    check(state.load_outcome == -1, "the page origin answers nothing once its host is gone");

    gtk_widget_destroy(other_window);
    if (state.download) g_object_unref(state.download);
    g_object_unref(context);
    if (failures == 0) std::printf("all checks hold\n");
    return failures == 0 ? 0 : 1;
}
