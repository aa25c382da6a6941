#pragma once

// What the document session shows over a window (core/document_window.hpp), the Windows
// way: message boxes, questions as task dialogs, and the shell's file dialogs. Each runs a
// message loop of its own while it is on screen: never call one inside an engine event.

#include "core/document_window.hpp"

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tessivo::win32 {

void show_message_box(HWND window, MessageKind kind, const std::string& text);

// Asks `question` modal to `window` and returns the index of the answer: Escape, the
// dialog's own close button and any answer it does not know answer `question.cancel`.
std::size_t ask_question(HWND window, const Question& question);

// The button id an answer's button carries, as a message box's would: of two answers the
// other one IDYES and the cancel answer IDNO; of more, the cancel answer IDCANCEL, the
// default (or else the first other) IDYES, the next IDNO, any further ones ids of their
// own. A script that presses Yes, No or Cancel presses these.
int answer_button_id(const Question& question, std::size_t answer);

// The shell's file dialogs, filtered to documents (.md, .markdown, .txt) and starting in
// `folder` when given; nothing when the user gave up, or when the dialog could not be
// shown (told in a message box).
std::optional<std::filesystem::path> choose_document_to_open(HWND window,
                                                             const std::optional<std::filesystem::path>& folder);
// Suggests `name`, and asks before replacing a file that is there.
std::optional<std::filesystem::path> choose_document_to_save(HWND window,
                                                             const std::optional<std::filesystem::path>& folder,
                                                             const std::string& name);

// The shell's open dialog for a picture to insert (插入图片), filtered to pictures.
std::optional<std::filesystem::path> choose_picture_to_insert(HWND window,
                                                              const std::optional<std::filesystem::path>& folder);

}  // namespace tessivo::win32
