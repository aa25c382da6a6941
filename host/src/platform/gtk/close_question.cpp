#include "platform/gtk/close_question.hpp"

#include "platform/gtk/gobject_ptr.hpp"

#include <string>

namespace tessivo::gtk {
namespace {

using Answered = std::function<void(CloseAnswer)>;

// "保存(_S)": GTK's access key follows the underscore.
std::string with_access_key(const close_question::Button& button)
{
    return std::string(button.label) + "(_" + button.key + ")";
}

void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    // Destroying the dialog frees the connection's copy.
    const Answered answered = std::move(*static_cast<Answered*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    switch (response) {
    case GTK_RESPONSE_ACCEPT: answered(CloseAnswer::save); break;
    case GTK_RESPONSE_REJECT: answered(CloseAnswer::discard); break;
    default: answered(CloseAnswer::cancel); break;
    }
}

}  // namespace

GtkWidget* ask_before_closing(GtkWindow* window, std::function<void(CloseAnswer)> answered)
{
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog = gtk_message_dialog_new(window, flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               close_question::heading);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", close_question::details);
    gtk_window_set_title(GTK_WINDOW(dialog), close_question::title);
    // In the interface's language whatever the system's locale; the usual order, the
    // default answer last.
    gtk_dialog_add_button(GTK_DIALOG(dialog), with_access_key(close_question::discard).c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), with_access_key(close_question::cancel).c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), with_access_key(close_question::save).c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Answered from the main loop, without a loop of its own: the window, its engine and a
    // save started from here go on meanwhile.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), give_data<Answered>(std::move(answered)),
                          [](gpointer data, GClosure*) { free_data<Answered>(data); }, GConnectFlags{});
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    return dialog;
}

}  // namespace tessivo::gtk
