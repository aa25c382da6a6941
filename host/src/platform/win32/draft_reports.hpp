#pragma once

// Tells the user how the drafts of the unsaved text fare. The draft writer reports from a
// thread of its own: each report goes to standard error at once and is carried to the
// window's thread, where DraftNotices decides what the window shows, a line in the page's
// status line and, the first time drafts fail, a message box over the window.

#include "core/draft_notices.hpp"
#include "core/kept_text.hpp"
#include "platform/win32/later_queue.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessivo::win32 {

class DraftReports {
public:
    // Puts a line in the page's status line, or keeps it for the page once it has loaded.
    using ShowStatus = std::function<void(const std::string& status)>;

    // `later` is the window's queue: it must outlive every report (the kept text, and with
    // it the writer's thread, goes first).
    DraftReports(HWND window, LaterQueue& later, ShowStatus show_status);
    DraftReports(const DraftReports&) = delete;
    DraftReports& operator=(const DraftReports&) = delete;

    // What the kept text reports to: callable from any thread while this object lives.
    KeptText::Report report();

    // The window is on screen, or will be before the thread's messages run again: a
    // message box held back until now is shown from the message loop.
    void window_ready();

    // The window is closing with its text given up: what the drafts report from now on
    // goes to standard error only (the window says itself what became of the draft).
    void window_closing() { window_closing_ = true; }

private:
    // On the window's thread, outside any engine event.
    void reported(bool failing, const std::string& detail);
    void show_dialog(const std::string& text);

    HWND window_;
    LaterQueue& later_;
    ShowStatus show_status_;
    DraftNotices notices_;
    bool window_ready_ = false;
    bool window_closing_ = false;
    std::optional<std::string> waiting_dialog_;  // what failed before the window was shown
};

}  // namespace tessivo::win32
