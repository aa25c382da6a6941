#pragma once

// What happens when the web view's content process ends without the host asking for it
// (a crash, or the engine's memory limit): the page is the whole editor, so a new process
// loads it again in the same window, showing the text as the host last had it. Once the
// crash budget is spent the host stops, and the window stays to be closed.

#include "core/crash_budget.hpp"

#include <webkit2/webkit2.h>

namespace tessivo::gtk {

class WebProcessRecovery {
public:
    enum class Step {
        none,     // the host ended the process itself: the window is closing
        reload,   // load the page again
        give_up,  // leave the window as it is
    };

    explicit WebProcessRecovery(CrashBudget budget = CrashBudget{}) : budget_(budget) {}

    // What to do about a process that ended for `reason` at `now`; tells the user on
    // standard error what happened and what the host does about it.
    Step on_terminated(WebKitWebProcessTerminationReason reason, CrashBudget::Clock::time_point now);

private:
    CrashBudget budget_;
};

}  // namespace tessivo::gtk
