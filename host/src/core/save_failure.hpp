#pragma once

// What the user is told when a document could not be saved: the same words on every
// platform, in the interface's language, naming each folder and why it failed.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessivo {

// One folder that was tried, and why the file could not be written there.
struct SaveAttempt {
    std::filesystem::path folder;
    std::string reason;  // already in words for the user
};

// Why a folder could not take a file, in words for the user; the system's own text
// follows in brackets when the reason is not one of the usual ones.
std::string save_error_reason(const std::error_code& error);

// The message box: a heading, then one line for each folder tried, then what still holds.
struct SaveFailureMessage {
    std::string title;
    std::string heading;
    std::string details;
};
SaveFailureMessage save_failure_message(std::string_view file_name, const std::vector<SaveAttempt>& attempts);

// The status line's short form.
std::string save_failure_status(const std::vector<SaveAttempt>& attempts);

// The line on standard error, without its line end.
std::string save_failure_log_line(std::string_view file_name, const std::vector<SaveAttempt>& attempts);

// A script that shows `message` on the page's status line through the page's own
// page_names::show_status, and does nothing on a page without it.
std::string show_status_script(std::string_view message);

}  // namespace tessivo
