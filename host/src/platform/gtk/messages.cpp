#include "platform/gtk/messages.hpp"

#include "core/download_naming.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <chrono>
#include <memory>

namespace tessivo::gtk {
namespace {

using Done = std::function<void(bool)>;

GtkWidget* new_message(GtkWindow* window, GtkMessageType type, GtkButtonsType buttons, const std::string& text)
{
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog = gtk_message_dialog_new(window, flags, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "tessivo");
    return dialog;
}

}  // namespace

void show_message(GtkWindow* window, GtkMessageType type, const std::string& text)
{
    GtkWidget* dialog = new_message(window, type, GTK_BUTTONS_NONE, text);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "确定(_O)", GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void run_message(GtkWindow* window, GtkMessageType type, const std::string& text)
{
    GtkWidget* dialog = new_message(window, type, GTK_BUTTONS_NONE, text);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "确定(_O)", GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

bool ask_yes_no(GtkWindow* window, const std::string& question, const char* yes, const char* no)
{
    GtkWidget* dialog = new_message(window, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, question);
    gtk_dialog_add_button(GTK_DIALOG(dialog), no, GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), yes, GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
}

void save_kept_text(GtkWindow* window, const std::string& text, std::function<void(bool saved)> done)
{
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("保存文本", window, GTK_FILE_CHOOSER_ACTION_SAVE, "保存(_S)", "取消(_C)");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_name(files, dated_document_name(std::chrono::system_clock::now()).c_str());
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(files) : nullptr;
    g_object_unref(chooser);
    if (!chosen) return done(false);
    const std::string path = chosen;
    g_free(chosen);

    // GIO writes a file beside it and renames it over the old one: whole or not at all.
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean written = g_file_replace_contents(file, text.data(), text.size(), nullptr, FALSE,
                                                     G_FILE_CREATE_NONE, nullptr, nullptr, &error);
    g_object_unref(file);
    if (!written) {
        run_message(window, GTK_MESSAGE_ERROR,
                    "无法保存到 " + path + "：" + (error ? error->message : "未知错误") + "\n\n文本仍在程序中，可以换一个位置再试。");
        if (error) g_error_free(error);
        return done(false);
    }
    done(true);
}

void offer_to_save_kept_text(GtkWindow* window, const std::string& message, const std::string& text,
                             std::function<void(bool saved)> done)
{
    GtkWidget* dialog = new_message(window, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, message);
    // Not now: the text stays with the host, and closing the window asks about it again.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "暂不保存(_N)", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "保存文本…(_S)", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (response != GTK_RESPONSE_ACCEPT) return done(false);
    save_kept_text(window, text, std::move(done));
}

}  // namespace tessivo::gtk
