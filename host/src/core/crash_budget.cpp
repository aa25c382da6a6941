#include "core/crash_budget.hpp"

namespace tessivo {

CrashBudget::CrashBudget(std::size_t most, Clock::duration period) : most_(most), period_(period) {}

bool CrashBudget::may_recover(Clock::time_point now)
{
    if (gave_up_) return false;
    // A recovery exactly one period ago is outside the period.
    while (!recent_.empty() && now - recent_.front() >= period_) recent_.pop_front();
    if (recent_.size() >= most_) {
        gave_up_ = true;
        return false;
    }
    recent_.push_back(now);
    return true;
}

}  // namespace tessivo
