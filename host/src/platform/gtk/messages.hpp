#pragma once

// Messages over the window that the host itself shows (the page cannot: its engine may be
// gone), and the host's own save of the text it keeps, for when the page cannot save it.

#include "core/result.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tessivo::gtk {

// Shows `text` over `window` and returns at once; the message goes when it is answered.
void show_message(GtkWindow* window, GtkMessageType type, const std::string& text);

// Asks `question` over `window`; true when `yes` is the answer.
bool ask_yes_no(GtkWindow* window, const std::string& question, const char* yes, const char* no);

// Shows `text` over `window` and returns once it is answered.
void run_message(GtkWindow* window, GtkMessageType type, const std::string& text);

// The engine is gone for good: says so over `window` and offers to save `text`, the host's
// copy, through a save dialog. `done` is told whether it was saved (false when declined).
void offer_to_save_kept_text(GtkWindow* window, const std::string& message, const std::string& text,
                             std::function<void(bool saved)> done);

// Asks where to save `text` and saves it there; a failure is shown and counts as not saved.
void save_kept_text(GtkWindow* window, const std::string& text, std::function<void(bool saved)> done);

}  // namespace tessivo::gtk
