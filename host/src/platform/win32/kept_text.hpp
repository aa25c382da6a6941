#pragma once

// The host's own copy of the editor's text. The page keeps a copy in its session
// storage, which the engine holds in its browser process: a page loaded again after its
// renderer has gone finds it there. When the browser process itself is gone, that copy
// has gone with it, and a text too long for the storage has none at all. So a script of
// the host's sends the text to the host in idle time after it changes, and a page that
// is loaded without a copy of its own gets the host's back.

#include <string>
#include <string_view>

namespace tessivo::win32 {

// Added to every document: sends the text area's value, as a web message holding one
// string, when it has changed (looked at after an input event, and once a second for
// changes a script made), at most once a second and in idle time.
extern const wchar_t* const send_text_script;

// A script that puts `text` into the editor of a page that finds no copy of its own in
// its session storage, renders it and says so on the status line, as the page does with
// its own copy.
std::wstring restore_text_script(std::wstring_view text);

}  // namespace tessivo::win32
