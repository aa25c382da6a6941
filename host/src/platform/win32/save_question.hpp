#pragma once

// The question before a document read with bytes that stood for no character is written
// over (core/document_file.hpp, lossy_save_question), as a task dialog of the window.

#include <windows.h>

#include <string>

namespace tessivo::win32 {

// Asks `question` modal to `window` with the buttons 保存 and 取消 (the default: Escape and
// the dialog's own close button answer it too); true for 保存. Runs a message loop of its
// own while the question is on screen: never call it inside an engine event.
bool ask_to_save_anyway(HWND window, const std::string& question);

}  // namespace tessivo::win32
