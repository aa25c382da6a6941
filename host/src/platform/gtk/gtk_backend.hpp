#pragma once

// The Linux backend: GTK 3 windows, each holding a WebKitGTK web view.

#include "lib/backend.hpp"
#include "platform/gtk/page_host.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

namespace tessivo::gtk {

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(ExternalOpener opener = open_with_system);
    ~GtkBackend() override;

    Result<void> build_application(std::span<const std::string> arguments) override;
    Result<void> run_event_loop(const std::function<Result<void>()>& on_ready) override;
    Result<void> create_window(const WindowSettings& window, const CompiledSettings& settings,
                               const std::optional<std::filesystem::path>& document) override;

private:
    struct Window {
        GtkWindow* widget = nullptr;
        std::unique_ptr<PageHost> page;
    };

    static void on_window_destroyed(GtkWidget* widget, gpointer self);
    // A termination signal, or logout: every window's unsaved text goes to disk, then the
    // program ends, without asking.
    static gboolean on_end_signal(gpointer self);
    void close_all_windows();

    ExternalOpener opener_;
    std::vector<Window> windows_;
    std::optional<Error> setup_error_;
    bool ending_ = false;
};

}  // namespace tessivo::gtk

namespace tessivo {
using PlatformBackend = gtk::GtkBackend;
}
