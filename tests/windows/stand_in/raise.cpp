#include "raise.hpp"

namespace stand_in {
namespace {

Forbidden* watched = nullptr;  // set only while a watched call runs

LRESULT CALLBACK watch_messages(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HC_ACTION && wparam == PM_REMOVE && watched) ++watched->messages_taken;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK watch_windows(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && watched) ++watched->windows_created;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}


}  // namespace

Forbidden watch(const std::function<void()>& call)
{
    Forbidden forbidden;
    watched = &forbidden;
    HHOOK messages = SetWindowsHookExW(WH_GETMESSAGE, watch_messages, nullptr, GetCurrentThreadId());
    HHOOK windows = SetWindowsHookExW(WH_CBT, watch_windows, nullptr, GetCurrentThreadId());
    call();
    if (messages) UnhookWindowsHookEx(messages);
    if (windows) UnhookWindowsHookEx(windows);
    watched = nullptr;
    return forbidden;
}

}  // namespace stand_in
