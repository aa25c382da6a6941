// tessivo: one window whose web view shows the compiled-in Markdown editor page.

#include "core/app_settings.hpp"
#include "embedded/embedded_data.hpp"
#include "lib/startup.hpp"
#include "platform/platform.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    tessivo::PlatformBackend backend;
    const tessivo::StartupEnvironment environment{
        .backend = backend,
        .launch_thread = tessivo::launch_and_join_thread,
        .build_settings =
            [] {
                return tessivo::build_settings({.assets = tessivo::embedded::assets(),
                                                .window_icon_rgba = tessivo::embedded::window_icon_rgba()});
            },
        .errors = std::cerr,
    };
    return tessivo::run_application(environment, std::vector<std::string>(argv, argv + argc));
}
