#pragma once

// What a platform supplies to the host: one window system with its event loop, and one
// web view per window that shows the embedded page. Each platform implements this once.

#include "core/app_settings.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tessivo {

class Backend {
public:
    virtual ~Backend() = default;

    // Builds the application from the window system's defaults; fails when there is no
    // window system to talk to.
    virtual Result<void> build_application(std::span<const std::string> arguments) = 0;

    // Runs the event loop on the calling thread. `on_ready` runs once, when the loop is
    // ready; if it fails, the loop is abandoned, every window is closed and the error is
    // returned. Otherwise returns once the last window is gone.
    virtual Result<void> run_event_loop(const std::function<Result<void>()>& on_ready) = 0;

    // Creates a window from its settings, with a web view that fills it and shows the
    // settings' start page from the compiled-in assets; with `document`, the window edits
    // that file (core/document_file.hpp).
    virtual Result<void> create_window(const WindowSettings& window, const CompiledSettings& settings,
                                       const std::optional<std::filesystem::path>& document) = 0;
};

// Starts one thread with the given stack reservation and name, runs `work` on it and
// waits, without a time limit, until it has ended. The error is the system's own text.
using ThreadLauncher =
    std::function<Result<void>(std::size_t stack_bytes, const std::string& name, std::function<void()> work)>;

}  // namespace tessivo
