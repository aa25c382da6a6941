#pragma once

// When the host stops bringing the web engine back after it failed. A page that takes the
// engine down again as soon as it is loaded would otherwise be reloaded for ever; after a
// few recoveries in a short time the host gives up and leaves the window to be closed.
// Both backends count with this; which failures call for a recovery is theirs to say.

#include <chrono>
#include <cstddef>
#include <deque>

namespace tessivo {

class CrashBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t default_most = 3;
    static constexpr Clock::duration default_period = std::chrono::minutes(1);

    // Gives up at the failure that would be recovery number `most + 1` within `period`.
    explicit CrashBudget(std::size_t most = default_most, Clock::duration period = default_period);

    // A failure at `now` that calls for a recovery: true when the host may recover, and
    // the recovery is counted; false when it is time to give up, and for every failure
    // after that.
    bool may_recover(Clock::time_point now);

    bool gave_up() const { return gave_up_; }
    std::size_t most() const { return most_; }
    Clock::duration period() const { return period_; }

private:
    std::size_t most_;
    Clock::duration period_;
    std::deque<Clock::time_point> recent_;  // the recoveries within the period, oldest first
    bool gave_up_ = false;
};

}  // namespace tessivo
