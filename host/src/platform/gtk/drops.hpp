#pragma once

// Drags onto the web view from outside. The engine's own drop handling would open a
// dropped file in place of the editor page; a drag that carries files is the host's
// instead, offered a copy and refused at the drop, and the engine never sees it. Every
// other drag (a web link from a browser, a selection moved within the page) is the
// engine's, as by default.

#include <webkit2/webkit2.h>

namespace tessivo::gtk {

// Connects the view's drag signals to the host's handlers, ahead of the engine's. The
// handlers keep no state of their own outside the drag, so they stay with the view.
void keep_dropped_files_out(WebKitWebView* view);

}  // namespace tessivo::gtk
