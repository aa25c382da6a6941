#include "core/crash_budget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessivo {
namespace {

using namespace std::chrono_literals;

// Each case is a run of failures that call for a recovery, at the given times after the
// first; `answers` has one letter a failure: r when the host recovers, x when it gives up.
TEST(CrashBudget, GivesUpAtTheRecoveryTooManyWithinThePeriodAndForGoodThen)
{
    const struct {
        const char* name;
        CrashBudget budget;
        std::vector<std::chrono::seconds> at;
        std::string answers;
    } cases[] = {
        {"a fourth within the minute of the first", CrashBudget{}, {0s, 1s, 2s, 59s}, "rrrx"},
        {"a fourth a whole minute after the first", CrashBudget{}, {0s, 1s, 2s, 60s}, "rrrr"},
        {"a fourth after the minute of the first", CrashBudget{}, {0s, 1s, 2s, 61s}, "rrrr"},
        {"one every 25 s, for ever", CrashBudget{}, {0s, 25s, 50s, 75s, 100s, 125s, 150s, 175s, 200s}, "rrrrrrrrr"},
        {"quiet for good once given up", CrashBudget{}, {0s, 1s, 2s, 3s, 4s, 3600s}, "rrrxxx"},
        {"the oldest is forgotten, the rest still count", CrashBudget{}, {0s, 30s, 40s, 61s, 62s}, "rrrrx"},
        {"one within ten seconds", CrashBudget{1, 10s}, {0s, 10s, 15s, 100s}, "rrxx"},
        {"none at all", CrashBudget{0, 10s}, {0s, 100s}, "xx"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.at.size(), c.answers.size()) << c.name;
        CrashBudget budget = c.budget;
        const CrashBudget::Clock::time_point start{};
        std::string answers;
        for (const auto at : c.at) answers += budget.may_recover(start + at) ? 'r' : 'x';
        EXPECT_EQ(answers, c.answers) << c.name;
        EXPECT_EQ(budget.gave_up(), c.answers.back() == 'x') << c.name;
    }
}

}  // namespace
}  // namespace tessivo
