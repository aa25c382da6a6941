#pragma once

// Drags onto the web view from outside. The engine's own drop handling would open a
// dropped file in place of the editor page; a drag that carries files is the host's
// instead, offered a copy, and the engine never sees it: the files dropped go to the host.
// Every other drag (a web link from a browser, a selection moved within the page) is the
// engine's, as by default.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace tessivo::gtk {

using FilesDropped = std::function<void(std::vector<std::filesystem::path>)>;

// Connects the view's drag signals to the host's handlers, ahead of the engine's;
// `dropped` gets the local files of each drop that carries some, from within the drop.
// The handlers keep no state of their own outside the drag and `dropped`, which stays
// with the view.
void take_dropped_files(WebKitWebView* view, FilesDropped dropped);

}  // namespace tessivo::gtk
