#pragma once

// The question the host asks before a window with unsaved text closes, the same on every
// platform, in the interface's language.

namespace tessivo {

enum class CloseAnswer {
    save,     // save as the toolbar does, and close once the file is written
    discard,  // close now; the unsaved text is given up
    cancel,   // keep the window as it is (Escape, or closing the question itself)
};

namespace close_question {
inline constexpr const char* title = "tessivo";
inline constexpr const char* heading = "文档有未保存的更改。关闭前要保存吗？";
inline constexpr const char* details = "如果不保存，这些更改将会丢失。";
// Each answer's button: its label and its access key (shown after the label, as "保存(S)");
// Escape answers "cancel".
struct Button {
    const char* label;
    char key;
};
inline constexpr Button save{"保存", 'S'};
inline constexpr Button discard{"不保存", 'N'};
inline constexpr Button cancel{"取消", 'C'};
}  // namespace close_question

}  // namespace tessivo
