#include "platform/win32/save_question.hpp"

#include "core/close_question.hpp"
#include "platform/win32/com.hpp"

#include <commctrl.h>

#include <iterator>
#include <string>

namespace tessivo::win32 {
namespace {

// "保存(&S)": the access key follows the ampersand, as in the close question.
std::wstring with_access_key(const close_question::Button& button)
{
    return widen(button.label) + L"(&" + static_cast<wchar_t>(button.key) + L")";
}

}  // namespace

bool ask_to_save_anyway(HWND window, const std::string& question)
{
    const std::wstring save = with_access_key(close_question::save);
    const std::wstring cancel = with_access_key(close_question::cancel);
    const std::wstring content = widen(question);
    const TASKDIALOG_BUTTON buttons[] = {
        {IDYES, save.c_str()},
        {IDCANCEL, cancel.c_str()},
    };
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = L"tessivo";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    // Nothing is replaced for good by a key pressed in passing.
    config.nDefaultButton = IDCANCEL;
    int pressed = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        // Without the task dialog (an old common-controls library): the plain message box,
        // OK being the save.
        const std::wstring text = content + L"\n\n“确定”：" + widen(close_question::save.label);
        pressed = MessageBoxW(window, text.c_str(), L"tessivo", MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK
                      ? IDYES
                      : IDCANCEL;
    }
    return pressed == IDYES;
}

}  // namespace tessivo::win32
