#pragma once

// Saves the host's own copy of the editor's text into a file the user picks, for when no
// page is left to save it: after the engine has been given up on. Each function runs a
// message loop of its own while it asks: never call one inside an engine event.

#include <windows.h>

#include <string>

namespace tessivo::win32 {

// Tells the user `message` (why the text is offered) over `window` with a button that
// saves `text` ("保存文本…") and one that does not; true once the text is in a file.
bool offer_to_save_kept_text(HWND window, const std::string& message, const std::string& text);

// Asks for a file (a Markdown file, named after today's date unless the user names it)
// and puts `text` there, whole or not at all. A failure is told in a message box over
// `window`; true once the text is in the file.
bool save_kept_text(HWND window, const std::string& text);

}  // namespace tessivo::win32
