// The page host as the document session's window (core/document_window.hpp): titles,
// messages, questions and file dialogs, each shown from the message loop, never inside an
// engine event.

#include "platform/win32/page_host.hpp"

#include "platform/win32/dialogs.hpp"
#include "platform/win32/page_rules.hpp"

#include <iostream>
#include <utility>

namespace tessivo::win32 {

void PageHost::run_modal(std::function<void()> work)
{
    // A window of its own runs a loop of its own, which an engine event must not; before
    // the window is on screen it would stand alone, and hold up the window behind it.
    if (!window_shown_) return held_back_.push_back(std::move(work));
    post(std::move(work));
}

void PageHost::post(std::function<void()> work)
{
    // From any thread: the queue takes posts from all of them; the work runs on this one.
    later_.post([this, work = std::move(work)] {
        if (!closed_) work();
    });
}

void PageHost::set_title(const std::string& title) { SetWindowTextW(window_, widen(title).c_str()); }

void PageHost::show_message(MessageKind kind, const std::string& text, std::function<void()> answered)
{
    run_modal([this, kind, text, answered = std::move(answered)] {
        show_message_box(window_, kind, text);
        // The window may have gone meanwhile; then so has the work that would run here.
        if (!closed_) answered();
    });
}

void PageHost::ask(const Question& question, std::function<void(std::size_t)> answered)
{
    run_modal([this, question, answered = std::move(answered)] {
        const std::size_t answer = ask_question(window_, question);
        if (!closed_) answered(answer);
    });
}

void PageHost::choose_file_to_open(const std::optional<std::filesystem::path>& folder,
                                   std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    run_modal([this, folder, chosen = std::move(chosen)] {
        auto file = choose_document_to_open(window_, folder);
        if (!closed_) chosen(std::move(file));
    });
}

void PageHost::choose_picture(const std::optional<std::filesystem::path>& folder,
                              std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    run_modal([this, folder, chosen = std::move(chosen)] {
        auto file = choose_picture_to_insert(window_, folder);
        if (!closed_) chosen(std::move(file));
    });
}

void PageHost::choose_file_to_save(const std::optional<std::filesystem::path>& folder, const std::string& name,
                                   std::function<void(std::optional<std::filesystem::path>)> chosen)
{
    run_modal([this, folder, name, chosen = std::move(chosen)] {
        auto file = choose_document_to_save(window_, folder, name);
        if (!closed_) chosen(std::move(file));
    });
}

// Never inside an engine event, whose objects go with the window: from the loop. This host
// goes with the window.
void PageHost::destroy()
{
    post([this] { DestroyWindow(window_); });
}

void PageHost::log(const std::string& line)
{
    // One write for the whole line: the draft writer's thread may be writing too.
    std::cerr << "tessivo: " + line + "\n" << std::flush;
}

}  // namespace tessivo::win32
