#pragma once

// The file chooser a page's file input opens. The engine passes on only the media types
// of an input's accept list, so ".md" would filter nothing: the host reads the accept
// attribute of the input from the page and builds the chooser's filter from it.

#include <webkit2/webkit2.h>

namespace tessivo::gtk {

// Has every page of `view` note the file input whose click opens a chooser, and answers
// the view's "run-file-chooser" with a native chooser filtered by that input's accept
// list. Keeps no state outside a chooser on screen, so it stays with the view.
void choose_files_by_accept_list(WebKitWebView* view);

}  // namespace tessivo::gtk
