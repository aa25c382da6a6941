#include "core/exit_codes.hpp"
#include "lib/startup.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace tessivo {
namespace {

// Records what the start-up sequence asks of the platform, and fails where told to.
class FakeBackend final : public Backend {
public:
    std::vector<std::string> calls;
    std::vector<std::string> arguments;
    bool fail_build = false;
    bool fail_window = false;

    Result<void> build_application(std::span<const std::string> args) override
    {
        calls.push_back("build");
        arguments.assign(args.begin(), args.end());
        if (fail_build) return Error{"no display"};
        return {};
    }
    Result<void> run_event_loop(const std::function<Result<void>()>& on_ready) override
    {
        calls.push_back("loop");
        if (auto ready = on_ready(); !ready) return ready;
        calls.push_back("closed");  // the user closes the last window
        return {};
    }
    Result<void> create_window(const WindowSettings& window, const CompiledSettings&,
                               const std::optional<std::filesystem::path>& document) override
    {
        calls.push_back("window " + window.label + (document ? " " + document->generic_string() : ""));
        if (fail_window) return Error{"no web view runtime"};
        return {};
    }
};

const std::vector<std::uint8_t> icon(window_icon_bytes);

class StartupTest : public ::testing::Test {
protected:
    FakeBackend backend;
    std::ostringstream errors;
    std::thread::id settings_thread;
    std::size_t requested_stack = 0;
    std::string requested_name;
    bool hook_ran = false;
    bool hook_fails = false;
    // The folder relative paths are taken from, and an absolute path elsewhere.
    const std::filesystem::path work_folder = std::filesystem::temp_directory_path() / "work";
    const std::filesystem::path elsewhere = std::filesystem::temp_directory_path() / "笔记.md";
    std::string window_for(const std::filesystem::path& document) const { return "window main " + document.generic_string(); }
    Result<CompiledSettings> (*settings_builder)() = [] { return build_settings({.assets = {}, .window_icon_rgba = icon}); };

    StartupEnvironment environment(ThreadLauncher launcher = {})
    {
        if (!launcher) {
            launcher = [this](std::size_t stack, const std::string& name, std::function<void()> work) -> Result<void> {
                requested_stack = stack;
                requested_name = name;
                std::thread thread([&] {
                    settings_thread = std::this_thread::get_id();
                    work();
                });
                thread.join();
                return {};
            };
        }
        return {.backend = backend,
                .launch_thread = std::move(launcher),
                .build_settings =
                    [this] {
                        EXPECT_EQ(std::this_thread::get_id(), settings_thread);
                        return settings_builder();
                    },
                .errors = errors,
                .working_folder = work_folder,
                .startup_hook =
                    [this]() -> Result<void> {
                        hook_ran = true;
                        if (hook_fails) return Error{"hook failed"};
                        return {};
                    }};
    }
};

TEST_F(StartupTest, RunsTheStepsInOrderAndEndsWithZero)
{
    const int code = run_application(environment(), {"tessivo", "--ignored", "file.md"});
    EXPECT_EQ(code, exit_code::success);
    EXPECT_EQ(requested_stack, std::size_t{8} * 1024 * 1024);
    EXPECT_EQ(requested_name, "build-settings");
    EXPECT_NE(settings_thread, std::this_thread::get_id());
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"build", "loop", window_for(work_folder / "file.md"), "closed"}));
    EXPECT_EQ(backend.arguments, (std::vector<std::string>{"tessivo", "--ignored", "file.md"}));
    EXPECT_TRUE(hook_ran);
    EXPECT_EQ(errors.str(), "");
}

// Options are passed over; every other argument is a document with a window of its own.
TEST_F(StartupTest, EachDocumentOnTheCommandLineGetsAWindow)
{
    const std::u8string absolute = elsewhere.u8string();
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> windows;
    } cases[] = {
        {{"tessivo"}, {"window main"}},
        {{"tessivo", "--automation"}, {"window main"}},
        {{"tessivo", "a.md", std::string(absolute.begin(), absolute.end())}, {window_for(work_folder / "a.md"), window_for(elsewhere)}},
        {{"tessivo", "--", "-dash.md"}, {window_for(work_folder / "-dash.md")}},
    };
    for (const auto& c : cases) {
        backend.calls.clear();
        EXPECT_EQ(run_application(environment(), c.arguments), exit_code::success);
        std::vector<std::string> windows(backend.calls.begin() + 2, backend.calls.end() - 1);
        EXPECT_EQ(windows, c.windows);
    }
}

TEST_F(StartupTest, ThreadThatCannotStart)
{
    const int code = run_application(environment([](std::size_t, const std::string&, std::function<void()>) -> Result<void> {
                                         return Error{"Resource temporarily unavailable (os error 11)"};
                                     }),
                                     {});
    EXPECT_EQ(code, exit_code::startup_failure);
    EXPECT_EQ(errors.str(), "tessivo: unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n");
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(StartupTest, SettingsThatCannotBeBuilt)
{
    settings_builder = [] { return build_settings({.assets = {}, .window_icon_rgba = icon, .version = "zero"}); };
    EXPECT_EQ(run_application(environment(), {}), exit_code::startup_failure);
    EXPECT_EQ(errors.str(), "tessivo: package version: invalid semantic version \"zero\"\n"
                            "tessivo: creating the compiled-in settings failed\n");
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(StartupTest, ApplicationThatCannotBeBuilt)
{
    backend.fail_build = true;
    EXPECT_EQ(run_application(environment(), {}), exit_code::startup_failure);
    EXPECT_EQ(errors.str(), "tessivo: error while running the application: no display\n");
    EXPECT_EQ(backend.calls, std::vector<std::string>{"build"});
}

TEST_F(StartupTest, WindowThatCannotBeCreated)
{
    backend.fail_window = true;
    EXPECT_EQ(run_application(environment(), {}), exit_code::startup_failure);
    EXPECT_EQ(errors.str(), "tessivo: failed to set up the application: no web view runtime\n");
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"build", "loop", "window main"}));
    EXPECT_FALSE(hook_ran);
}

TEST_F(StartupTest, StartupHookThatFails)
{
    hook_fails = true;
    EXPECT_EQ(run_application(environment(), {}), exit_code::startup_failure);
    EXPECT_EQ(errors.str(), "tessivo: failed to set up the application: hook failed\n");
}

}  // namespace
}  // namespace tessivo
