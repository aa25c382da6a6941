/*
 * Builds GTK message dialogs and turns their responses into answer indexes. A question's buttons
 * are numbered by position, and the callback travels with the response connection, so nothing is
 * kept outside the dialog. A plain message is a question with one button.
 */
#include "platform/gtk/messages.hpp"

#include "platform/gtk/gobject_ptr.hpp"

#include <memory>

namespace tessivo::gtk {
namespace {

using Answered = std::function<void(std::size_t)>;

// The final return covers a value outside the enumeration.
GtkMessageType message_type(MessageKind kind)
{
    switch (kind) {
    case MessageKind::information: return GTK_MESSAGE_INFO;
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_OTHER;
}

// "保存(_S)": GTK's access key follows the underscore.
std::string with_access_key(const Question::Button& button)
{
    // A zero key means the button has no access key and the label is used as it is.
    if (!button.key) return button.label;
    return button.label + "(_" + button.key + ")";
}

// What a response needs after ask() has returned: the callback, and the index that stands in for a
// dismissal without a button.
struct Asked {
    Answered answered;
    std::size_t cancel = 0;
};

void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    // Destroying the dialog frees the connection's copy.
    const Asked asked = std::move(*static_cast<Asked*>(data));
    // Closed before the answer runs, so the callback can put up another dialog without this modal
    // one in the way.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Answers are numbered from 0 as responses; Escape and closing give negative ones.
    asked.answered(response >= 0 ? static_cast<std::size_t>(response) : asked.cancel);
}

}  // namespace

GtkWidget* ask(GtkWindow* window, const Question& question, std::function<void(std::size_t)> answered)
{
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    // Texts go through "%s", so a percent sign in a file name is shown rather than read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(window, flags, message_type(question.kind), GTK_BUTTONS_NONE, "%s",
                                               question.heading.c_str());
    if (!question.details.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.details.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), "tessivo");
    // In the interface's language whatever the system's locale.
    for (std::size_t k = 0; k < question.buttons.size(); ++k) {
        // The button's position is its response id: the third button answers 2.
        gtk_dialog_add_button(GTK_DIALOG(dialog), with_access_key(question.buttons[k]).c_str(), static_cast<gint>(k));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(question.default_answer));
    // The destroy notify frees the data however the dialog ends. If it goes down with its window
    // there is no response, and `answered` is not called.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                          give_data(Asked{std::move(answered), question.cancel}),
                          [](gpointer data, GClosure*) { free_data<Asked>(data); }, GConnectFlags{});
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    return dialog;
}

// Default and cancel are both 0, the one button, so Enter, Escape and closing all lead to
// `answered`.
void show_message(GtkWindow* window, MessageKind kind, const std::string& text, std::function<void()> answered)
{
    ask(window, Question{kind, text, "", {{"确定", 'O'}}, 0, 0},
        [answered = std::move(answered)](std::size_t) { answered(); });
}

}  // namespace tessivo::gtk
