#include "lib/startup.hpp"

#include "core/document_file.hpp"
#include "core/exit_codes.hpp"

#include <optional>

namespace tessivo {
namespace {

int fail(std::ostream& errors, const std::string& message)
{
    errors << "tessivo: " << message << '\n' << std::flush;
    return exit_code::startup_failure;
}

}  // namespace

int run_application(const StartupEnvironment& environment, std::vector<std::string> arguments)
{
    std::ostream& errors = environment.errors;

    // The settings are built on a thread of their own with a large stack; the main
    // thread waits for it and takes its result.
    std::optional<Result<CompiledSettings>> built;
    const auto launched = environment.launch_thread(settings_thread_stack_bytes, settings_thread_name, [&] {
        built.emplace(environment.build_settings());
        if (!built->ok()) errors << "tessivo: " << built->error().message << '\n' << std::flush;
    });
    if (!launched) return fail(errors, "unable to create thread with 8MiB stack: " + launched.error().message);
    if (!built || !built->ok()) return fail(errors, "creating the compiled-in settings failed");
    const CompiledSettings settings = std::move(*built).value();

    // Each document the command line names gets a window of its own; with none, the
    // window starts with a new document.
    const auto documents = documents_on_command_line(arguments, environment.working_folder);
    if (const auto application = environment.backend.build_application(arguments); !application) {
        return fail(errors, "error while running the application: " + application.error().message);
    }

    const auto on_ready = [&]() -> Result<void> {
        for (const WindowSettings& window : settings.app.windows) {
            if (!window.create_at_start) continue;
            if (documents.empty()) {
                if (auto created = environment.backend.create_window(window, settings, std::nullopt); !created) {
                    return created;
                }
            }
            for (const auto& document : documents) {
                if (auto created = environment.backend.create_window(window, settings, document); !created) {
                    return created;
                }
            }
        }
        return environment.startup_hook();
    };
    if (const auto loop = environment.backend.run_event_loop(on_ready); !loop) {
        return fail(errors, "failed to set up the application: " + loop.error().message);
    }
    return exit_code::success;
}

}  // namespace tessivo
