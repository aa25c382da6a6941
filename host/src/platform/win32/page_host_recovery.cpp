// The page host when the engine's processes fail: the page loaded again, a renderer that
// stopped answering asked about, and the engine given up after too many failures.

#include "platform/win32/page_host.hpp"

#include "platform/win32/dialogs.hpp"
#include "platform/win32/page_rules.hpp"

#include <iostream>
#include <utility>

namespace tessivo::win32 {

HRESULT PageHost::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    // Each remedy runs after this handler has returned: it starts engine work of its own.
    switch (recovery_.on_failure(kind, ProcessRecovery::Clock::now())) {
        case Recovery::none: break;
        case Recovery::ask:
            // The event comes again every few seconds while the renderer hangs: one question at a time.
            if (!std::exchange(asking_about_hang_, true)) later_.post([this] { ask_about_unresponsive_page(); });
            break;
        case Recovery::reload:
            ++page_generation_;
            later_.post([this] { reload_page(); });
            break;
        case Recovery::recreate:
            ++page_generation_;
            later_.post([this] { recreate(); });
            break;
        case Recovery::give_up:
            later_.post([this] { give_up("the web engine failed again and again within a minute"); });
            break;
    }
    return S_OK;
}

void PageHost::ask_about_unresponsive_page()
{
    const unsigned asked_about = page_generation_;
    const std::weak_ptr<bool> alive = alive_;
    // "No", waiting, is the default: a renderer that is only busy comes back with all the text.
    const int answer = MessageBoxW(window_,
                                   L"编辑器的网页没有响应。它可能只是在处理很长的文本，稍后就会恢复。\n\n"
                                   L"要现在重新加载编辑器吗？重新加载会丢失最近还没有保留下来的修改。\n\n"
                                   L"选择“是”重新加载；选择“否”继续等待。",
                                   L"tessivo", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (alive.expired()) return;
    asking_about_hang_ = false;
    // Meanwhile the renderer may have gone and the page been loaded again: nothing to do then.
    if (answer != IDYES || asked_about != page_generation_) return;
    ++page_generation_;
    reload_page();
}

void PageHost::reload_page()
{
    if (!web_view_) return;
    // The navigation policy refuses reloads, which would throw away the user's text;
    // this one is the host's own, after the page's renderer has gone. The text comes back
    // from the host's copy.
    session_->page_gone(true);
    reload_requested_ = true;
    if (FAILED(web_view_->Reload())) reload_requested_ = false;
}

void PageHost::recreate()
{
    // The old web view is unusable once its browser process has gone: let it go, and
    // start a new engine in the same window; its page gets the host's copy of the text.
    release_engine();
    session_->page_gone(true);
    start_web_view([this](Result<void> started) {
        if (!started) later_.post([this, reason = started.error().message] { give_up(reason); });
    });
}

void PageHost::give_up(const std::string& reason)
{
    release_engine();
    session_->page_gone(false);
    std::cerr << "tessivo: " << reason << "; it is not started again. Close the window and start tessivo again.\n"
              << std::flush;
    // The window stays, empty, and can be closed as always; the text the host has can be
    // saved from here.
    session_->engine_given_up();
}

}  // namespace tessivo::win32
