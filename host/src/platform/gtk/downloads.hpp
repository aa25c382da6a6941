#pragma once

// Saving. The page saves by handing its text to the window as a download; this chooses
// the file each download goes to and tells how it ended: to the page, and a failure to
// the user as well. The rules for folders and names are the core's (user_folders,
// download_naming, save_failure).

#include "core/save_failure.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_rules.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::gtk {

// Tells the user that `name` could not be saved, and where not and why: one line on
// standard error, and while `view` is there (it may be null) the page's status line and a
// message on the window.
void report_save_failure(WebKitWebView* view, const std::string& name, const std::vector<SaveAttempt>& attempts);

class Downloads {
public:
    // A download's address once it has ended, the file made for it, and whether that was
    // written.
    using Ended = std::function<void(const std::string& address, const std::optional<std::filesystem::path>& file,
                                     bool written)>;
    // A save that failed: the file's name, and the folders tried with their reasons.
    using Failed = std::function<void(const std::string& name, const std::vector<SaveAttempt>& attempts)>;

    // `open_externally` gets the addresses the navigation policy hands on rather than
    // downloads.
    Downloads(ExternalOpener open_externally, Failed failed, Ended ended);
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;
    // Lets go of the downloads still running; one still waiting for its destination is
    // cancelled, as where it goes is the host's to decide and the host is going.
    ~Downloads();

    // Follows a download the web context started, until it has ended.
    void follow(WebKitDownload* download);

private:
    struct Download {
        GObjectPtr<WebKitDownload> download;
        std::string name;                          // the saved file's name, once it has one
        std::optional<std::filesystem::path> file;  // made empty for the download
        bool failed = false;
    };
    Download* held(WebKitDownload* download);

    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);

    ExternalOpener open_externally_;
    Failed failed_;
    Ended ended_;
    std::vector<Download> downloads_;  // started and not yet finished
};

}  // namespace tessivo::gtk
