#include "platform/win32/draft_reports.hpp"

#include "platform/win32/com.hpp"

#include <iostream>
#include <utility>

namespace tessivo::win32 {

DraftReports::DraftReports(HWND window, LaterQueue& later, ShowStatus show_status)
    : window_(window), later_(later), show_status_(std::move(show_status))
{
}

KeptText::Report DraftReports::report()
{
    return [this](bool failing, const std::string& detail) {
        // One write for the whole line: the window's thread may be writing too.
        const std::string line = failing ? "tessivo: cannot keep a draft of the unsaved text: " + detail + "\n"
                                         : "tessivo: the drafts folder can be written again (" + detail + ")\n";
        std::cerr << line << std::flush;
        later_.post([this, failing, detail] { reported(failing, detail); });
    };
}

void DraftReports::reported(bool failing, const std::string& detail)
{
    if (window_closing_) return;
    const auto notice = notices_.reported(failing, detail);
    if (!notice) return;
    show_status_(notice->status);
    if (notice->dialog) show_dialog(*notice->dialog);
}

void DraftReports::show_dialog(const std::string& text)
{
    // Before the window is on screen (the drafts folder fails as the window is made) the
    // box would stand alone, and hold up the window behind it.
    if (!window_ready_) {
        waiting_dialog_ = text;
        return;
    }
    MessageBoxW(window_, widen(text).c_str(), L"tessivo", MB_OK | MB_ICONWARNING);
}

void DraftReports::window_ready()
{
    if (std::exchange(window_ready_, true)) return;
    if (auto text = std::exchange(waiting_dialog_, std::nullopt)) {
        later_.post([this, text = std::move(*text)] { show_dialog(text); });
    }
}

}  // namespace tessivo::win32
