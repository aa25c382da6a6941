#pragma once

// The file chooser a page's file input opens. The engine passes on only the media types
// of an input's accept list, so ".md" would filter nothing: the host reads the accept
// attribute of the input from the page and builds the chooser's filter from it.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessivo::gtk {

// Has every page of `view` note the file input whose click opens a chooser, and answers
// the view's "run-file-chooser" with a native chooser filtered by that input's accept
// list. Keeps no state outside a chooser on screen, so it stays with the view.
void choose_files_by_accept_list(WebKitWebView* view);

// The host's own choosers for a document (打开, 另存为), modal to `window`, filtered to
// documents and starting in `folder` when given; `chosen` gets nothing when the user gave up.
using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
void choose_document_to_open(GtkWindow* window, const std::optional<std::filesystem::path>& folder, Chosen chosen);
// Asks before a file that is there is replaced.
void choose_document_to_save(GtkWindow* window, const std::optional<std::filesystem::path>& folder,
                             const std::string& name, Chosen chosen);
// The host's chooser for a picture to insert (插入图片), filtered to pictures.
void choose_picture_to_insert(GtkWindow* window, const std::optional<std::filesystem::path>& folder, Chosen chosen);

}  // namespace tessivo::gtk
