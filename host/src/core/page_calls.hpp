#pragma once

// The scripts the host runs in the page, built in one place from the names the page
// defines (page_names.hpp). Each is one call; what it returns, if anything, is said here.

#include <optional>
#include <string>
#include <string_view>

namespace tessivo::page_calls {

// Shows `message` in the status line (nothing on a page without one).
std::string show_status(std::string_view message);
// The toolbar's 保存.
std::string save();
// How a save the page handed over ended; the page answers whether its text is still
// unsaved, or null when `address` was none of its saves.
std::string save_finished(std::string_view address, bool written);
// The page's state and text as one message (page_message.hpp), for a host that must end now.
std::string current_text_message();
// Puts a file's text in place of the page's, as one step of undo, saved; the status line
// says `status`, else that `name` was opened, with `note` when there is one.
std::string open_text(std::string_view text, std::string_view name, std::string_view note,
                      const std::optional<std::string>& status = std::nullopt);
// Inserts a picture's reference where the selection stands, as 插入图片 does: "![alt](reference)";
// the status line says `status`.
std::string insert_picture(std::string_view alt, std::string_view reference, std::string_view status);
// The text is unsaved whatever it is: no file holds it any more.
std::string text_is_unsaved();
// The document's file is now `name` (nothing: it has none): the page's saves go to it, and
// its relative pictures are asked for under `pictures` (document_pictures.hpp).
std::string document_is(const std::optional<std::string>& name, const std::optional<std::string>& pictures);

// The start scripts: what a page loaded from now on knows before its script runs.
// The document's file, { name, choosesFiles, pictures } (page_names::host_document):
// choosesFiles, the host answers 打开 and 另存为 with choosers of its own.
std::string document_start_script(const std::optional<std::string>& name, const std::optional<std::string>& pictures);

}  // namespace tessivo::page_calls
