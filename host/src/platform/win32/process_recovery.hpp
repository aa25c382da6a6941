#pragma once

// What to do when one of the engine's processes fails, as the WebView2 documentation
// recommends for each kind, and when to stop trying: an engine that keeps failing would
// otherwise be restarted for ever.

#include "platform/win32/webview2_sdk.hpp"

#include <chrono>
#include <cstddef>
#include <deque>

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
    using Clock = std::chrono::steady_clock;

    // Gives up at the failure that would be recovery number `most + 1` within `period`.
    explicit ProcessRecovery(std::size_t most = 3, Clock::duration period = std::chrono::seconds(60));

    Recovery on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock::time_point now);

private:
    std::size_t most_;
    Clock::duration period_;
    std::deque<Clock::time_point> recent_;  // the recoveries within the period, oldest first
    bool gave_up_ = false;
};

}  // namespace tessivo::win32
