#pragma once

// The question before a window with unsaved text closes, as a task dialog of that window.

#include "core/close_question.hpp"

#include <windows.h>

namespace tessivo::win32 {

// Asks, modal to `window`, and returns the answer. Runs a message loop of its own while
// the question is on screen: never call it inside an engine event.
CloseAnswer ask_before_closing(HWND window);

}  // namespace tessivo::win32
