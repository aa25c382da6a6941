#pragma once

// Messages and questions over the window that the host itself shows (the page cannot: its
// engine may be gone), as the document session asks for them (core/document_window.hpp).
// Each returns at once and is answered from the main loop, without a loop of its own: the
// window and its engine go on meanwhile.

#include "core/document_window.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tessivo::gtk {

// Shows `text` over `window`; `answered` runs once it is dismissed.
void show_message(GtkWindow* window, MessageKind kind, const std::string& text, std::function<void()> answered);

// Asks `question` over `window`, modal; `answered` gets the index of the answer (the cancel
// answer for Escape or closing the question). Returns the dialog, which destroys itself once
// answered and with its window.
GtkWidget* ask(GtkWindow* window, const Question& question, std::function<void(std::size_t)> answered);

}  // namespace tessivo::gtk
