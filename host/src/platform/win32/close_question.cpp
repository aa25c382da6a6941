#include "platform/win32/close_question.hpp"

#include "platform/win32/com.hpp"

#include <commctrl.h>

#include <string>

namespace tessivo::win32 {
namespace {

// "保存(&S)": the access key follows the ampersand.
std::wstring with_access_key(const close_question::Button& button)
{
    return widen(button.label) + L"(&" + static_cast<wchar_t>(button.key) + L")";
}

}  // namespace

CloseAnswer ask_before_closing(HWND window)
{
    const std::wstring save = with_access_key(close_question::save);
    const std::wstring discard = with_access_key(close_question::discard);
    const std::wstring cancel = with_access_key(close_question::cancel);
    const std::wstring title = widen(close_question::title);
    const std::wstring heading = widen(close_question::heading);
    const std::wstring details = widen(close_question::details);
    // The buttons carry the ids of Yes, No and Cancel; Escape and the dialog's own close
    // button answer Cancel.
    const TASKDIALOG_BUTTON buttons[] = {
        {IDYES, save.c_str()},
        {IDNO, discard.c_str()},
        {IDCANCEL, cancel.c_str()},
    };
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = heading.c_str();
    config.pszContent = details.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = IDYES;
    int pressed = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        // Without the task dialog (an old common-controls library): the plain message box,
        // Yes being save and No discard.
        const std::wstring text = heading + L"\n\n" + details + L"\n\n“是”：" + widen(close_question::save.label) +
                                  L"　“否”：" + widen(close_question::discard.label);
        pressed = MessageBoxW(window, text.c_str(), title.c_str(), MB_YESNOCANCEL | MB_ICONWARNING);
    }
    switch (pressed) {
        case IDYES: return CloseAnswer::save;
        case IDNO: return CloseAnswer::discard;
        default: return CloseAnswer::cancel;
    }
}

}  // namespace tessivo::win32
