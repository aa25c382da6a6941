#include "platform/gtk/web_process_recovery.hpp"

#include <chrono>

namespace tessivo::gtk {

WebProcessRecovery::Step WebProcessRecovery::on_terminated(WebKitWebProcessTerminationReason reason,
                                                           CrashBudget::Clock::time_point now)
{
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return Step::none;
    const char* cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of its memory limit" : "crashed";
    if (!budget_.may_recover(now)) {
        const auto period = std::chrono::duration_cast<std::chrono::seconds>(budget_.period());
        g_printerr("tessivo: the editor's web content process %s again, %zu times within %lld s; "
                   "not loading the editor again. Close the window and start tessivo anew.\n",
                   cause, budget_.most() + 1, static_cast<long long>(period.count()));
        return Step::give_up;
    }
    g_printerr("tessivo: the editor's web content process %s; loading the editor again\n", cause);
    return Step::reload;
}

}  // namespace tessivo::gtk
