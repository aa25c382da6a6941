/*
 * Shows the program's modal dialogs: messages, questions with labelled buttons, and file choosers
 * for opening, saving and inserting pictures. The three choosers share one template, which differs
 * by dialog interface, suggested name and filter. A question is shown as a task dialog, or as a
 * plain message box if that fails; both use the button ids from answer_button_id, so one loop
 * turns the pressed id back into an answer's index. Failures of a file chooser are told to the
 * user here, and the caller sees them as no choice.
 */
#include "platform/win32/dialogs.hpp"

#include "core/accept_list.hpp"
#include "platform/win32/com.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <string>
#include <vector>

namespace tessivo::win32 {
namespace {

constexpr wchar_t title[] = L"tessivo";

// The error icon is returned after the switch, so a value outside the enumeration gets it too.
UINT message_box_icon(MessageKind kind)
{
    switch (kind) {
        case MessageKind::information: return MB_ICONINFORMATION;
        case MessageKind::warning: return MB_ICONWARNING;
        case MessageKind::error: break;
    }
    return MB_ICONERROR;
}

PCWSTR task_dialog_icon(MessageKind kind)
{
    switch (kind) {
        case MessageKind::information: return TD_INFORMATION_ICON;
        case MessageKind::warning: return TD_WARNING_ICON;
        case MessageKind::error: break;
    }
    return TD_ERROR_ICON;
}

// "保存(&S)": the access key follows the ampersand.
std::wstring button_label(const Question::Button& button)
{
    // A key of zero means the button has no access key, and the label stays as it is.
    std::wstring label = widen(button.label);
    if (button.key) label += std::wstring(L"(&") + static_cast<wchar_t>(button.key) + L")";
    return label;
}

// The filter of every document dialog: the extensions the page's document chooser takes.
std::wstring document_patterns()
{
    std::wstring patterns;
    // Extensions .md and .txt would give "*.md;*.txt": the semicolon goes before each pattern but
    // the first.
    for (const auto& extension : parse_accept_list(document_accept_list).extensions) {
        patterns += (patterns.empty() ? L"*" : L";*") + widen(extension);
    }
    return patterns;
}

// A suggested name makes this a save dialog, so `name` must be given exactly when Dialog is the
// save interface. An empty result means either that the user cancelled or that a step failed; in
// the second case the user has already seen the error. COM must be initialised on the calling
// thread.
template <class Dialog>
std::optional<std::filesystem::path> run_file_dialog(HWND window, const CLSID& kind, REFIID interface_id,
                                                     const wchar_t* dialog_title,
                                                     const std::optional<std::filesystem::path>& folder,
                                                     const std::optional<std::string>& name, bool pictures = false)
{
    const bool saving = name.has_value();
    const auto fail = [&](HRESULT code) -> std::optional<std::filesystem::path> {
        show_message_box(window, MessageKind::error,
                         std::string(saving ? "无法打开保存文件的对话框" : "无法打开选择文件的对话框") + "（" +
                             hresult_text(code) + "）。" + (saving ? "\n\n文本仍在程序中。" : ""));
        return std::nullopt;
    };
    ComPtr<Dialog> dialog;
    HRESULT result = CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, interface_id, dialog.put_void());
    if (FAILED(result)) return fail(result);

    const std::wstring patterns =
        pictures ? L"*.png;*.apng;*.jpg;*.jpeg;*.gif;*.webp;*.avif;*.bmp;*.ico;*.svg" : document_patterns();
    const std::wstring type_name = (pictures ? L"图片 (" : L"Markdown 和文本文件 (") + patterns + L")";
    // Holds bare pointers into type_name and patterns, so both strings must outlive the
    // SetFileTypes call.
    const COMDLG_FILTERSPEC types[] = {{type_name.c_str(), patterns.c_str()}};
    FILEOPENDIALOGOPTIONS options = 0;
    // The list is built before the loop starts, so all four calls run, in this order, even if one
    // fails; the loop then reports the first failure. GetOptions fetches the dialog's own
    // defaults, which the flags below are added to rather than replace.
    for (const HRESULT step : {
             dialog->SetTitle(dialog_title),
             dialog->SetFileTypes(1, types),
             dialog->SetFileTypeIndex(1),
             dialog->GetOptions(&options),
         }) {
        if (FAILED(step)) return fail(step);
    }
    // Files on disk the program can read, or write: an existing one only once the user agrees.
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    options |= saving ? FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN : FOS_FILEMUSTEXIST;
    if (result = dialog->SetOptions(options); FAILED(result)) return fail(result);
    if (saving) {
        const std::wstring suggested = widen(*name);
        // "md" is the extension for a name typed without one.
        for (const HRESULT step : {dialog->SetDefaultExtension(L"md"), dialog->SetFileName(suggested.c_str())}) {
            if (FAILED(step)) return fail(step);
        }
    }
    if (folder) {
        // A folder that is no longer there is no reason not to ask: the dialog starts where it would.
        ComPtr<IShellItem> start;
        if (SUCCEEDED(SHCreateItemFromParsingName(folder->c_str(), nullptr, IID_IShellItem, start.put_void()))) {
            dialog->SetFolder(start.Get());
        }
    }

    result = dialog->Show(window);
    // Cancelling also arrives as a failed HRESULT, so it has to be tested before FAILED or the
    // user would get an error message for pressing Cancel.
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(result)) return fail(result);
    ComPtr<IShellItem> item;
    CoTaskString path;
    result = dialog->GetResult(item.put());
    // Asks for the file system path; the string is allocated by the shell and freed by
    // CoTaskString, so the return below copies it.
    if (SUCCEEDED(result)) result = item->GetDisplayName(SIGDN_FILESYSPATH, path.put());
    if (FAILED(result)) return fail(result);
    return std::filesystem::path(std::wstring(path.view()));
}

}  // namespace

void show_message_box(HWND window, MessageKind kind, const std::string& text)
{
    MessageBoxW(window, widen(text).c_str(), title, MB_OK | message_box_icon(kind));
}

// Maps an answer's index to a button id that also works in a message box. With three buttons,
// default 0 and cancel 2, the ids are IDYES, IDNO and IDCANCEL; with default 1, answer 1 gets
// IDYES and answer 0 gets IDNO. With two buttons the cancel answer is IDNO, because a Yes/No box
// has no Cancel.
int answer_button_id(const Question& question, std::size_t answer)
{
    if (answer == question.cancel) return question.buttons.size() == 2 ? IDNO : IDCANCEL;
    // The others in the order they get Yes and No: the default first.
    std::vector<std::size_t> others;
    // When the default is the cancel answer or out of range, the others simply keep their own
    // order.
    if (question.default_answer != question.cancel && question.default_answer < question.buttons.size()) {
        others.push_back(question.default_answer);
    }
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        if (i != question.cancel && i != question.default_answer) others.push_back(i);
    }
    constexpr int ids[] = {IDYES, IDNO};
    for (std::size_t place = 0; place < others.size(); ++place) {
        if (others[place] != answer) continue;
        // Past Yes and No the id is 100 plus the index: with four buttons, default 0 and cancel 3,
        // answer 2 gets 102. The offset keeps it clear of the standard ids.
        return place < std::size(ids) ? ids[place] : 100 + static_cast<int>(answer);
    }
    return 100 + static_cast<int>(answer);
}

std::size_t ask_question(HWND window, const Question& question)
{
    // All labels are made before any pointer to them is taken, since a growing vector could move
    // the strings and leave the buttons pointing at old memory.
    std::vector<std::wstring> labels;
    for (const auto& button : question.buttons) labels.push_back(button_label(button));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        buttons.push_back({answer_button_id(question, i), labels[i].c_str()});
    }
    const std::wstring heading = widen(question.heading);
    const std::wstring details = widen(question.details);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title;
    config.pszMainIcon = task_dialog_icon(question.kind);
    config.pszMainInstruction = heading.c_str();
    config.pszContent = details.empty() ? nullptr : details.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = answer_button_id(question, question.default_answer);
    // Starts as Cancel, so a dialog that fails before setting it leaves no accidental answer.
    int pressed = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        // Without the task dialog (an old common-controls library): the plain message box,
        // its Yes and No standing for the answers with those ids, as the text says.
        std::wstring text = heading + (details.empty() ? L"" : L"\n\n" + details) + L"\n\n";
        for (std::size_t i = 0; i < question.buttons.size(); ++i) {
            const int id = answer_button_id(question, i);
            if (id == IDYES) text += L"“是”：" + widen(question.buttons[i].label) + L"　";
            if (id == IDNO) text += L"“否”：" + widen(question.buttons[i].label) + L"　";
        }
        // With two buttons the cancel answer is already No, so the box gets no third button.
        const bool has_cancel = question.buttons.size() > 2;
        const UINT style = has_cancel ? MB_YESNOCANCEL : MB_YESNO;
        // Yes, No and Cancel stand in that order in the box, so the default's id decides its
        // position.
        const UINT default_button = config.nDefaultButton == IDYES  ? MB_DEFBUTTON1
                                    : config.nDefaultButton == IDNO ? MB_DEFBUTTON2
                                                                    : MB_DEFBUTTON3;
        pressed = MessageBoxW(window, text.c_str(), title, style | default_button | message_box_icon(question.kind));
    }
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        if (answer_button_id(question, i) == pressed) return i;
    }
    // Reached when no button has the pressed id. Escape in a two-button task dialog gives IDCANCEL
    // while the cancel answer there has IDNO, and a message box that fails returns 0; both count
    // as cancel.
    return question.cancel;
}

std::optional<std::filesystem::path> choose_document_to_open(HWND window,
                                                             const std::optional<std::filesystem::path>& folder)
{
    return run_file_dialog<IFileOpenDialog>(window, CLSID_FileOpenDialog, IID_IFileOpenDialog, L"打开", folder,
                                            std::nullopt);
}

// Passing `name` is what selects saving, with its overwrite prompt and its own error text.
std::optional<std::filesystem::path> choose_document_to_save(HWND window,
                                                             const std::optional<std::filesystem::path>& folder,
                                                             const std::string& name)
{
    return run_file_dialog<IFileSaveDialog>(window, CLSID_FileSaveDialog, IID_IFileSaveDialog, L"另存为", folder,
                                            name);
}

// The final argument swaps the document filter for the picture one.
std::optional<std::filesystem::path> choose_picture_to_insert(HWND window,
                                                              const std::optional<std::filesystem::path>& folder)
{
    return run_file_dialog<IFileOpenDialog>(window, CLSID_FileOpenDialog, IID_IFileOpenDialog, L"插入图片", folder,
                                            std::nullopt, true);
}

}  // namespace tessivo::win32
