#pragma once

// What a document session (document_session.hpp) needs of the window it lives in: a few
// things each platform shows or runs its own way. Every call returns at once; answers come
// later, on the window's event loop, through the callbacks. A callback whose window has gone
// is never run.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivo {

enum class MessageKind { information, warning, error };

// A question over the window with two or three answers; Escape (or closing the question)
// answers `cancel`.
struct Question {
    struct Button {
        std::string label;
        char key = 0;  // the access key, shown after the label ("保存(S)"); 0 for none
    };
    MessageKind kind = MessageKind::warning;
    std::string heading;
    std::string details;
    std::vector<Button> buttons;     // in the order shown
    std::size_t default_answer = 0;  // the index Enter answers
    std::size_t cancel = 0;          // the index Escape answers
};

// The scripts a page loaded from now on runs before its own: the text the host has for it,
// and the file the document lives in.
enum class StartScript { kept_text, document };

class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;

    // Runs `work` on the window's event loop, outside whatever runs now; callable from any
    // thread.
    virtual void post(std::function<void()> work) = 0;
    virtual void set_title(const std::string& title) = 0;
    // Runs `script` in the page shown now; `done` gets its value as JSON, or nothing when
    // no page is there or the script failed.
    virtual void call_page(const std::string& script, std::function<void(std::optional<std::string> json)> done) = 0;
    // What every page loaded from now on runs first, in `slot` (nothing: none).
    virtual void set_start_script(StartScript slot, const std::optional<std::string>& script) = 0;

    // A message over the window; `answered` runs once it is dismissed.
    virtual void show_message(MessageKind kind, const std::string& text, std::function<void()> answered) = 0;
    // `answered` gets the index of the answer.
    virtual void ask(const Question& question, std::function<void(std::size_t answer)> answered) = 0;
    // The system's file choosers, filtered to documents (.md, .markdown, .txt), starting in
    // `folder` when given; `chosen` gets nothing when the user gave up.
    virtual void choose_file_to_open(const std::optional<std::filesystem::path>& folder,
                                     std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;
    // Asks before replacing a file that is there.
    virtual void choose_file_to_save(const std::optional<std::filesystem::path>& folder, const std::string& name,
                                     std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;

    // The system's file chooser for a picture to insert, filtered to pictures, starting in
    // `folder` when given.
    virtual void choose_picture(const std::optional<std::filesystem::path>& folder,
                                std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;

    // Closes the window now; the session goes with it.
    virtual void destroy() = 0;
    // One line for standard error.
    virtual void log(const std::string& line) = 0;
};

}  // namespace tessivo
