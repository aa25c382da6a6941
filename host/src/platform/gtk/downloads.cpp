#include "platform/gtk/downloads.hpp"

#include "core/download_naming.hpp"
#include "core/navigation_policy.hpp"
#include "core/user_folders.hpp"
#include "platform/gtk/glib_values.hpp"

#include <algorithm>
#include <system_error>

namespace tessivo::gtk {

void report_save_failure(WebKitWebView* view, const std::string& name, const std::vector<SaveAttempt>& attempts)
{
    g_printerr("%s\n", save_failure_log_line(name, attempts).c_str());
    if (!view) return;
    // The page said "saved" as it handed the text over; it learns otherwise here.
    const std::string status = show_status_script(save_failure_status(attempts));
    webkit_web_view_evaluate_javascript(view, status.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);

    const SaveFailureMessage message = save_failure_message(name, attempts);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               message.heading.c_str());
    // In the interface's language whatever the system's locale.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    // Shown without a loop of its own: the window and its engine go on meanwhile.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

Downloads::Downloads(ExternalOpener open_externally, Failed failed, Ended ended)
    : open_externally_(std::move(open_externally)), failed_(std::move(failed)), ended_(std::move(ended))
{
}

Downloads::~Downloads()
{
    for (const auto& held : downloads_) {
        WebKitDownload* download = held.download.get();
        g_signal_handlers_disconnect_by_data(download, this);
        if (!webkit_download_get_destination(download)) webkit_download_cancel(download);
    }
}

void Downloads::follow(WebKitDownload* download)
{
    connect_signal(download, "decide-destination", &Downloads::on_decide_destination, this);
    connect_signal(download, "failed", &Downloads::on_failed, this);
    connect_signal(download, "finished", &Downloads::on_finished, this);
    downloads_.push_back({GObjectPtr<WebKitDownload>::retain(download), {}, {}, false});
}

Downloads::Download* Downloads::held(WebKitDownload* download)
{
    const auto found =
        std::ranges::find_if(downloads_, [&](const auto& held) { return held.download.get() == download; });
    return found == downloads_.end() ? nullptr : &*found;
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data)
{
    auto* self = static_cast<Downloads*>(data);
    const std::string url = webkit_uri_request_get_uri(webkit_download_get_request(download));
    switch (decide_download(url, page_origin)) {
    case NavigationDecision::allow:
    case NavigationDecision::download: break;
    case NavigationDecision::open_externally:
        webkit_download_cancel(download);
        self->open_externally_(url);
        return TRUE;
    case NavigationDecision::refuse:
        webkit_download_cancel(download);
        return TRUE;
    }

    const char* system_folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const auto folders =
        download_folders(environment("XDG_DOWNLOAD_DIR"), optional_text(system_folder), optional_text(g_get_home_dir()));
    const std::string name = suggested_name ? suggested_name : "";
    // Never replace an earlier file: a second save on the same day gets "name (1).md".
    // The file is made here, so a folder counts only when a file can really be made in it.
    const DownloadPlace place = choose_download_path(folders, name, prepare_folder_on_disk, claim_file_on_disk);
    if (!place.path) {
        // The page's text stays as it is; the user can free a folder and save again.
        webkit_download_cancel(download);
        std::vector<SaveAttempt> attempts;
        for (const auto& refusal : place.refusals) {
            attempts.push_back({refusal.folder, save_error_reason(refusal.error)});
        }
        self->failed_(safe_download_name(name), attempts);
        return TRUE;
    }
    for (const auto& problem : place.problems) {
        g_printerr("tessivo: cannot save %s in %s\n", name.c_str(), problem.c_str());
    }
    if (Download* held = self->held(download)) {
        held->name = safe_download_name(name);
        held->file = place.path;
    }
    // The empty file is this download's own.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path_text(*place.path).c_str());
    return TRUE;
}

// Raised before "finished" when the file could not be written (a full disk, a folder
// that went away) or the download was cancelled.
void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data)
{
    auto* self = static_cast<Downloads*>(data);
    Download* held = self->held(download);
    if (held) held->failed = true;
    // The host's own cancellations (a refused download, a link handed on, no folder)
    // have been dealt with where they were made.
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    if (!held || !held->file) return;
    // The file was made empty for this download; what is left of it is no saved document.
    std::error_code ignored;
    std::filesystem::remove(*held->file, ignored);
    // The engine's error says little ("Load request cancelled" for a full disk): a disk
    // without room left is told as such.
    const std::filesystem::path folder = held->file->parent_path();
    const auto space = std::filesystem::space(folder, ignored);
    const std::string reason = !ignored && space.available == 0
                                   ? save_error_reason(std::make_error_code(std::errc::no_space_on_device))
                                   : std::string("无法写入文件（") + (error ? error->message : "unknown error") + "）";
    self->failed_(held->name, {{folder, reason}});
}

// Raised after "failed" too, and for the downloads the host cancelled.
void Downloads::on_finished(WebKitDownload* download, gpointer data)
{
    auto* self = static_cast<Downloads*>(data);
    g_signal_handlers_disconnect_by_data(download, self);
    const auto found =
        std::ranges::find_if(self->downloads_, [&](const auto& held) { return held.download.get() == download; });
    if (found == self->downloads_.end()) return;
    // Off the list before the page hears of it: the list holds the downloads still running.
    const Download ended = std::move(*found);
    self->downloads_.erase(found);
    self->ended_(webkit_uri_request_get_uri(webkit_download_get_request(download)), ended.file,
                 !ended.failed && ended.file.has_value());
}

}  // namespace tessivo::gtk
