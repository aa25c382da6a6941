#include "platform/win32/download_folders.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

namespace tessivo::win32 {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id)
{
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder && *folder) path = std::filesystem::path(folder);
    CoTaskMemFree(folder);
    return path;
}

}  // namespace

std::vector<std::filesystem::path> download_folders(const std::optional<std::filesystem::path>& proposed_folder)
{
    std::vector<std::filesystem::path> folders;
    for (const auto& folder : {proposed_folder, known_folder(FOLDERID_Downloads), known_folder(FOLDERID_Profile)}) {
        if (folder && folder->is_absolute() && std::ranges::find(folders, *folder) == folders.end()) {
            folders.push_back(*folder);
        }
    }
    return folders;
}

// The reasons as the engine names them:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_download_interrupt_reason
std::string interrupt_reason_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason)
{
    switch (reason) {
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED: return "没有写入这个文件夹的权限";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE: return "磁盘空间不足";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG: return "路径太长";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE: return "文件对这个磁盘来说太大";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR: return "磁盘暂时无法写入";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED: return "系统的安全策略阻止了保存";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED: return "网页引擎在保存时出错";
        default: return "无法写入文件（错误 " + std::to_string(static_cast<int>(reason)) + "）";
    }
}

bool interrupted_by_the_user(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason)
{
    return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN;
}

// The reasons after which the engine may go on by itself
// (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2downloadoperation.canresume),
// and a pause, which the user ends in the engine's download dialog.
bool resumes_by_itself(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason)
{
    return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT;
}

}  // namespace tessivo::win32
