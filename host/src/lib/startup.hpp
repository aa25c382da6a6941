#pragma once

// The program's start-up sequence, written once for every platform.

#include "lib/backend.hpp"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tessivo {

inline constexpr std::size_t settings_thread_stack_bytes = std::size_t{8} << 20;
inline constexpr const char* settings_thread_name = "build-settings";

struct StartupEnvironment {
    Backend& backend;
    ThreadLauncher launch_thread;
    std::function<Result<CompiledSettings>()> build_settings;
    std::ostream& errors;
    // Where relative paths on the command line are.
    std::filesystem::path working_folder = std::filesystem::current_path();
    // Runs once, right after the windows of the settings have been created.
    std::function<Result<void>()> startup_hook = [] { return Result<void>{}; };
};

// Builds the settings on their own thread, builds the application, runs the event loop
// and creates the main window when it is ready. Returns the process exit code: 0 once
// the last window has closed, 101 after a start-up failure (reported on `errors`).
int run_application(const StartupEnvironment& environment, std::vector<std::string> arguments);

}  // namespace tessivo
