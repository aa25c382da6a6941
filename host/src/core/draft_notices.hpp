#pragma once

// What the window tells the user about the drafts of the unsaved text, written once for
// both backends: when drafts start failing, the status line and, the first time only, a
// dialog (what failed, that the text is only in memory, that 保存 keeps it); when they work
// again, the status line.

#include <optional>
#include <string>

namespace tessivo {

struct WindowNotice {
    std::string status;                 // for the page's status line
    std::optional<std::string> dialog;  // for a message box over the window
};

class DraftNotices {
public:
    // The drafts' health as the writer reports it (KeptText::Report).
    std::optional<WindowNotice> reported(bool failing, const std::string& detail);

private:
    bool failing_ = false;
    bool dialog_shown_ = false;
};

// 不保存 was answered and the draft could not be removed: it will come back at the next start.
std::string draft_not_removed_message(const std::string& detail);

// The engine was given up on after failing again and again; the host still has the text.
std::string engine_given_up_message(bool has_text);

}  // namespace tessivo
