#pragma once

// What to do when one of the engine's processes fails, as the WebView2 documentation
// recommends for each kind. When to stop trying is the crash budget's to say.

#include "core/crash_budget.hpp"
#include "platform/win32/webview2_sdk.hpp"

namespace tessivo::win32 {

enum class Recovery {
    none,      // the engine recovers by itself (a helper process), or it does not touch the page
    reload,    // the page's renderer exited: load the page again
    ask,       // the page's renderer hangs: it may only be busy, so the user decides between
               // waiting and loading the page again (which loses what the page did not keep)
    recreate,  // the browser process is gone: a new environment and web view in the same window
    give_up,   // too many failures in a short time: stop, and tell the user
};

class ProcessRecovery {
public:
    using Clock = CrashBudget::Clock;

    explicit ProcessRecovery(CrashBudget budget = CrashBudget{}) : budget_(budget) {}

    // Once it has answered give_up, every later failure gets none.
    Recovery on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock::time_point now);

private:
    CrashBudget budget_;
};

}  // namespace tessivo::win32
