#include "platform/win32/kept_text_saving.hpp"

#include "core/download_naming.hpp"
#include "core/private_files.hpp"
#include "platform/win32/com.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace tessivo::win32 {
namespace {

constexpr wchar_t title[] = L"tessivo";
constexpr wchar_t save_label[] = L"保存文本…";
constexpr wchar_t skip_label[] = L"不保存";

void show_error(HWND window, const std::string& text)
{
    MessageBoxW(window, widen(text).c_str(), title, MB_OK | MB_ICONERROR);
}

// The file the user picks; nothing when the dialog was cancelled or could not be shown
// (told to the user).
std::optional<std::filesystem::path> ask_for_file(HWND window)
{
    ComPtr<IFileSaveDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                      dialog.put_void());
    const auto fail = [&](HRESULT code) -> std::optional<std::filesystem::path> {
        show_error(window, "无法打开保存文件的对话框（" + hresult_text(code) + "）。\n\n文本仍在程序中。");
        return std::nullopt;
    };
    if (FAILED(result)) return fail(result);

    const COMDLG_FILTERSPEC types[] = {{L"Markdown 文档 (*.md)", L"*.md"}};
    const std::wstring name = widen(dated_document_name(std::chrono::system_clock::now()));
    FILEOPENDIALOGOPTIONS options = 0;
    for (const HRESULT step : {
             dialog->SetTitle(L"保存文本"),
             dialog->SetFileTypes(static_cast<UINT>(std::size(types)), types),
             dialog->SetFileTypeIndex(1),
             dialog->SetDefaultExtension(L"md"),
             dialog->SetFileName(name.c_str()),
             dialog->GetOptions(&options),
         }) {
        if (FAILED(step)) return fail(step);
    }
    // A file on disk the program can write; an existing one only once the user agrees.
    result = dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                                FOS_NOREADONLYRETURN);
    if (FAILED(result)) return fail(result);

    result = dialog->Show(window);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(result)) return fail(result);
    ComPtr<IShellItem> item;
    CoTaskString path;
    result = dialog->GetResult(item.put());
    if (SUCCEEDED(result)) result = item->GetDisplayName(SIGDN_FILESYSPATH, path.put());
    if (FAILED(result)) return fail(result);
    return std::filesystem::path(std::wstring(path.view()));
}

}  // namespace

bool offer_to_save_kept_text(HWND window, const std::string& message, const std::string& text)
{
    const std::wstring content = widen(message);
    const std::wstring save = std::wstring(save_label) + L"(&S)";
    const std::wstring skip = std::wstring(skip_label) + L"(&N)";
    // The buttons carry the ids of Yes and No, as the message box below does; Escape and
    // the dialog's own close button save nothing.
    const TASKDIALOG_BUTTON buttons[] = {
        {IDYES, save.c_str()},
        {IDNO, skip.c_str()},
    };
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title;
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = IDYES;
    int pressed = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        // Without the task dialog (an old common-controls library): the plain message box,
        // Yes being the save.
        const std::wstring with_buttons =
            content + L"\n\n“是”：" + save_label + L"　“否”：" + skip_label;
        pressed = MessageBoxW(window, with_buttons.c_str(), title, MB_YESNO | MB_ICONERROR);
    }
    return pressed == IDYES && save_kept_text(window, text);
}

bool save_kept_text(HWND window, const std::string& text)
{
    const auto file = ask_for_file(window);
    if (!file) return false;
    // Written beside it, then renamed over it: an earlier file stays whole if this fails.
    if (auto written = replace_file_atomically(*file, text); !written) {
        std::cerr << "tessivo: cannot save the text: " << written.error().message << '\n' << std::flush;
        const std::u8string place = file->u8string();
        show_error(window, "无法保存到 " + std::string(place.begin(), place.end()) + "：" + written.error().message +
                               "\n\n文本仍在程序中，可以换一个位置再试。");
        return false;
    }
    return true;
}

}  // namespace tessivo::win32
