#pragma once

// The question before a window with unsaved text closes, as a GTK dialog of that window.

#include "core/close_question.hpp"

#include <gtk/gtk.h>

#include <functional>

namespace tessivo::gtk {

// Shows the question, modal to `window`, and returns at once: `answered` gets the answer
// from the main loop, once. Escape and closing the question answer "cancel". Returns the
// dialog, which destroys itself once answered (and with its window).
GtkWidget* ask_before_closing(GtkWindow* window, std::function<void(CloseAnswer)> answered);

}  // namespace tessivo::gtk
