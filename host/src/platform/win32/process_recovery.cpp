#include "platform/win32/process_recovery.hpp"

namespace tessivo::win32 {
namespace {

// The remedies follow the documentation of the failure kinds
// (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2processfailedkind)
// and of the event (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.processfailed):
// a browser process that exited leaves the web view closed, and only a new one recovers;
// a main-frame renderer that exited is replaced by the engine, and the page can be
// reloaded; an unresponsive renderer may only be running a long script or the system be
// busy, and the event is raised again every few seconds until it responds, so the user
// is asked whether to wait.
Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return Recovery::recreate;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return Recovery::reload;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return Recovery::ask;
        default: return Recovery::none;  // frames of other sites, GPU and utility processes
    }
}

}  // namespace

Recovery ProcessRecovery::on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock::time_point now)
{
    const Recovery wanted = recovery_for(kind);
    if (wanted == Recovery::none || budget_.gave_up()) return Recovery::none;
    // Asking is no recovery yet: only what the user then chooses is.
    if (wanted == Recovery::ask) return wanted;
    return budget_.may_recover(now) ? wanted : Recovery::give_up;
}

}  // namespace tessivo::win32
