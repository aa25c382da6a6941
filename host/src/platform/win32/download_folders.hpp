#pragma once

// Where a download may be saved on Windows, and how the engine's reasons for a broken
// download read for the user.

#include "platform/win32/webview2_sdk.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::win32 {

// The folders a download may go into, most wanted first: the folder of the path the
// engine proposes (the user's download folder as the engine knows it), the Downloads
// known folder, the user's profile folder; each once.
std::vector<std::filesystem::path> download_folders(const std::optional<std::filesystem::path>& proposed_folder);

// Why the engine stopped a download, in words for the user.
std::string interrupt_reason_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// The user stopped it (in the engine's download dialog), or the program is ending: no
// failure to report.
bool interrupted_by_the_user(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// The download is paused, or the engine goes on with it by itself: not over yet.
bool resumes_by_itself(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

}  // namespace tessivo::win32
