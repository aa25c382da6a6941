#include "platform/win32/process_recovery.hpp"

namespace tessivo::win32 {
namespace {

Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return Recovery::recreate;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return Recovery::reload;
        default: return Recovery::none;  // frames of other sites, GPU and utility processes
    }
}

}  // namespace

ProcessRecovery::ProcessRecovery(std::size_t most, Clock::duration period) : most_(most), period_(period) {}

Recovery ProcessRecovery::on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock::time_point now)
{
    const Recovery wanted = recovery_for(kind);
    if (wanted == Recovery::none || gave_up_) return Recovery::none;
    while (!recent_.empty() && now - recent_.front() >= period_) recent_.pop_front();
    if (recent_.size() >= most_) {
        gave_up_ = true;
        return Recovery::give_up;
    }
    recent_.push_back(now);
    return wanted;
}

}  // namespace tessivo::win32
