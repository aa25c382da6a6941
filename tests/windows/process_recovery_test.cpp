#include "platform/win32/process_recovery.hpp"

#include <gtest/gtest.h>

namespace tessivo::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = ProcessRecovery::Clock;

TEST(ProcessRecovery, EachKindGetsTheRemedyTheDocumentationRecommends)
{
    const struct {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        Recovery expected;
    } cases[] = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, Recovery::recreate},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, Recovery::reload},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, Recovery::ask},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, Recovery::none},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, Recovery::none},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, Recovery::none},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, Recovery::none},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, Recovery::none},
    };
    for (const auto& [kind, expected] : cases) {
        ProcessRecovery recovery;
        EXPECT_EQ(recovery.on_failure(kind, Clock::time_point{}), expected) << "kind " << kind;
    }
}

TEST(ProcessRecovery, GivesUpOnceFailuresComeTooOftenAndStaysQuietAfterwards)
{
    ProcessRecovery recovery(CrashBudget(3, 60s));
    const Clock::time_point start{};
    const auto browser = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    const auto renderer = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    EXPECT_EQ(recovery.on_failure(browser, start), Recovery::recreate);
    EXPECT_EQ(recovery.on_failure(renderer, start + 10s), Recovery::reload);
    // Failures the engine recovers from by itself do not count.
    EXPECT_EQ(recovery.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, start + 11s), Recovery::none);
    EXPECT_EQ(recovery.on_failure(browser, start + 20s), Recovery::recreate);
    EXPECT_EQ(recovery.on_failure(renderer, start + 30s), Recovery::give_up);
    EXPECT_EQ(recovery.on_failure(browser, start + 40s), Recovery::none);
    EXPECT_EQ(recovery.on_failure(browser, start + 1h), Recovery::none);
}

// A renderer that hangs is reported every few seconds while it lasts: each report asks
// again, none counts towards giving up, and none is asked after giving up.
TEST(ProcessRecovery, AHangingRendererIsAskedAboutAndNeverCounted)
{
    ProcessRecovery recovery(CrashBudget(3, 60s));
    const Clock::time_point start{};
    const auto hang = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    const auto renderer = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(recovery.on_failure(hang, start + i * 1s), Recovery::ask) << i;
    for (const auto at : {11s, 12s, 13s}) EXPECT_EQ(recovery.on_failure(renderer, start + at), Recovery::reload);
    EXPECT_EQ(recovery.on_failure(hang, start + 14s), Recovery::ask);
    EXPECT_EQ(recovery.on_failure(renderer, start + 15s), Recovery::give_up);
    EXPECT_EQ(recovery.on_failure(hang, start + 16s), Recovery::none);
}

}  // namespace
}  // namespace tessivo::win32
