// Playing the test's script: one step a turn of the message loop.

#include "raise.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace stand_in {
namespace {

void probe_drop_target()
{
    Engine& engine = Engine::get();
    if (!engine.view) return;
    IDropTarget* probe = make_drop_target("ProbeDropTarget");
    const HRESULT registered = RegisterDragDrop(engine.view->child, probe);
    if (SUCCEEDED(registered)) RevokeDragDrop(engine.view->child);
    release_ref(probe);
    // Whose target the window has now, and who else holds the engine's own.
    const auto* own = reinterpret_cast<ObjectHeader*>(engine.view->drop_target);
    const bool own_registered = GetPropW(engine.view->child, L"OleDropTargetInterface") == engine.view->drop_target;
    engine.record(Record("probe-drop-target")
                      .hresult("register_result", registered)
                      .flag("engine_target_registered", own_registered)
                      .number("engine_target_references", own->references));
}

// What a dialog shows: the static text inside it, and the labels of its buttons.
struct DialogText {
    std::wstring text;
    std::vector<std::wstring> buttons;
};

BOOL CALLBACK collect_text(HWND child, LPARAM data)
{
    auto& collected = *reinterpret_cast<DialogText*>(data);
    wchar_t class_name[32] = {};
    GetClassNameW(child, class_name, 32);
    wchar_t text[1024] = {};
    GetWindowTextW(child, text, 1024);
    if (std::wstring_view(class_name) == L"Static" && *text) collected.text += text;
    if (std::wstring_view(class_name) == L"Button" && *text && IsWindowVisible(child)) collected.buttons.push_back(text);
    return TRUE;
}

std::string json_list(const std::vector<std::wstring>& texts)
{
    std::string list = "[";
    for (const auto& text : texts) list += (list.size() > 1 ? ", " : "") + Record::quoted(Record::utf8(text.c_str()));
    return list + "]";
}

// The first visible control of `class_name` inside `dialog`, at any depth.
HWND find_control(HWND dialog, const wchar_t* class_name)
{
    struct Search {
        const wchar_t* class_name;
        HWND found = nullptr;
    } search{class_name};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            GetClassNameW(child, name, 64);
            if (std::wstring_view(name) != search.class_name || !IsWindowVisible(child)) return TRUE;
            search.found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A message box or task dialog of the program's: a dialog without a box to type in.
HWND find_message_box()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t class_name[16] = {};
            GetClassNameW(window, class_name, 16);
            if (std::wstring_view(class_name) != L"#32770" || !IsWindowVisible(window) ||
                find_control(window, L"Edit")) {
                return TRUE;
            }
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The value of the "unsaved" member of the page's JSON message, if it has one: enough
// JSON for the few messages the tests send.
std::optional<bool> unsaved_member(std::string_view json)
{
    const auto name = json.find("\"unsaved\"");
    if (name == std::string_view::npos) return std::nullopt;
    std::string_view rest = json.substr(name + 9);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.remove_prefix(1);
    if (rest.starts_with("true")) return true;
    if (rest.starts_with("false")) return false;
    return std::nullopt;
}

// Steps that wait play again on a later turn of the loop until what they wait for is
// there; the host's own work goes on meanwhile.
constexpr int wait_turns = 1000;
constexpr DWORD wait_turn_ms = 10;

int open_message_boxes()
{
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t class_name[16] = {};
            GetClassNameW(window, class_name, 16);
            if (std::wstring_view(class_name) == L"#32770" && IsWindowVisible(window)) ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// Presses the box's button for `answer`: "yes", "no", else OK.
bool dismiss_message_box(const std::string& answer)
{
    HWND box = find_message_box();
    if (!box) return false;
    wchar_t title[256] = {};
    GetWindowTextW(box, title, 256);
    DialogText shown;
    EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&shown));
    Engine::get().record(Record("message-box")
                             .text("title", title)
                             .text("text", shown.text.c_str())
                             .raw("buttons", json_list(shown.buttons))
                             .flag("owner_visible", IsWindowVisible(GetWindow(box, GW_OWNER)) != FALSE)
                             .text("answer", answer.empty() ? "ok" : answer)
                             .number("open_boxes", open_message_boxes()));
    const WPARAM button = answer == "yes" ? IDYES : answer == "no" ? IDNO : answer == "cancel" ? IDCANCEL : IDOK;
    PostMessageW(box, WM_COMMAND, button, 0);
    return true;
}

// Whether the host has run a script holding `text` since the last wait for a script.
bool saw_script(const std::string& text)
{
    Engine& engine = Engine::get();
    const std::wstring wanted = widen(text);
    for (std::size_t i = engine.scripts_waited_for; i < engine.scripts_run.size(); ++i) {
        if (engine.scripts_run[i].find(wanted) == std::wstring::npos) continue;
        engine.scripts_waited_for = i + 1;
        return true;
    }
    return false;
}

std::wstring text_of(HWND window)
{
    wchar_t text[1024] = {};
    if (window) GetWindowTextW(window, text, 1024);
    return text;
}

// Whether the host's window has the title `title` now.
bool has_title(const std::string& title)
{
    const Engine& engine = Engine::get();
    return engine.window && text_of(engine.window) == widen(title);
}

// A file dialog of the program's (a dialog with a box to type a file name in): records
// its title, the name and the file types it offers, then types `answer` as the file's
// path and presses its OK button, or, for "cancel", presses Cancel.
bool answer_file_dialog(const std::string& answer)
{
    HWND dialog = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t class_name[16] = {};
            GetClassNameW(window, class_name, 16);
            if (std::wstring_view(class_name) != L"#32770" || !IsWindowVisible(window) ||
                !find_control(window, L"Edit")) {
                return TRUE;
            }
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return false;
    // Under Wine the file name box is the dialog's first Edit (the common dialogs' edt1).
    HWND name = find_control(dialog, L"Edit");
    Engine::get().record(Record("file-dialog")
                             .text("title", text_of(dialog).c_str())
                             .text("name", text_of(name).c_str())
                             .text("types", text_of(find_control(dialog, L"ComboBox")).c_str())
                             .text("answer", answer));
    if (answer == "cancel") {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    SetWindowTextW(name, widen(answer).c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}


// The user switches to another window and back: the host's window is activated anew, as
// Windows does it (WM_ACTIVATE with WA_ACTIVE), by a window of this thread taking the
// activation and giving it back.
void activate_the_window()
{
    Engine& engine = Engine::get();
    if (!engine.window) return;
    HWND other = CreateWindowExW(0, L"Static", L"another window", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    SetActiveWindow(other);
    const bool went_away = GetActiveWindow() == other;
    SetActiveWindow(engine.window);
    DestroyWindow(other);
    engine.record(Record("activate")
                      .flag("left_the_window", went_away)
                      .flag("active", GetActiveWindow() == engine.window));
}

void play(const std::vector<std::string>& step)
{
    Engine& engine = Engine::get();
    const std::string& what = step[0];
    const std::wstring argument = step.size() > 1 ? widen(step[1]) : std::wstring();
    engine.record(Record("step").text("what", what).text("argument", step.size() > 1 ? step[1] : ""));
    if (what == "fail" && step.size() == 3) {
        engine.fail_next(step[1], failure_code(step[2]));
    } else if (what == "request") {
        raise_request(argument);
    } else if (what == "request-picture") {
        // Under the page origin and the address of the document's pictures as the host gave it.
        raise_request(L"http://tessivo.localhost" + engine.pictures_address + argument);
    } else if (what == "navigate") {
        const std::string kind = step.size() > 2 ? step[2] : "new-document";
        navigate(argument, kind == "reload"            ? COREWEBVIEW2_NAVIGATION_KIND_RELOAD
                           : kind == "back-or-forward" ? COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD
                                                       : COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    } else if (what == "new-window") {
        raise_new_window(argument);
    } else if (what == "download") {
        raise_download(argument, step.size() > 2 ? widen(step[2]) : std::wstring());
    } else if (what == "download-ends") {
        end_download(step.size() > 1 ? step[1] : "completed", step.size() > 2 ? step[2] : "",
                     step.size() > 3 && step[3] == "resumable");
    } else if (what == "resize" && step.size() == 3 && engine.view) {
        SetWindowPos(engine.view->parent, nullptr, 0, 0, std::stoi(step[1]), std::stoi(step[2]),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(engine.view->parent, &client);
        engine.record(Record("resized").number("client_width", client.right).number("client_height", client.bottom));
    } else if (what == "web-message" || what == "web-message-from") {
        // The message is the rest of the line as written (script.cpp keeps it whole).
        const bool from = what == "web-message-from";
        const std::string text = step.size() > (from ? 2u : 1u) ? step.back() : std::string();
        if (!from) {
            if (const auto unsaved = unsaved_member(text)) engine.page_unsaved = *unsaved;
        }
        raise_web_message(from ? argument : std::wstring(), widen(text));
    } else if (what == "process-failed") {
        raise_process_failed(step.size() > 1 ? step[1] : "");
    } else if (what == "check-the-watch") {
        // What a forbidden handler would do: a message loop of its own and a window.
        const Forbidden seen = watch([] {
            MSG message;
            PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            while (PeekMessageW(&message, nullptr, WM_NULL, WM_NULL, PM_REMOVE)) DispatchMessageW(&message);
            DestroyWindow(CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
        });
        engine.record(Record("check-the-watch")
                          .number("messages_taken", seen.messages_taken)
                          .number("windows_created", seen.windows_created));
    } else if (what == "drag" && (step.size() == 4 || step.size() == 5)) {
        play_drag(step[1], step[2], step[3], step.size() == 5 ? widen(step[4]) : std::wstring());
    } else if (what == "activate") {
        activate_the_window();
    } else if (what == "write-file" && step.size() == 3) {
        // Another program changes a file: its bytes are the rest of the line, as UTF-8.
        HANDLE file = CreateFileW(argument.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        DWORD written = 0;
        const bool made = file != INVALID_HANDLE_VALUE &&
                          WriteFile(file, step[2].data(), static_cast<DWORD>(step[2].size()), &written, nullptr) &&
                          written == step[2].size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        engine.record(Record("write-file").flag("written", made));
    } else if (what == "probe-drop-target") {
        probe_drop_target();
    } else if (what == "close") {
        if (engine.window) PostMessageW(engine.window, WM_CLOSE, 0, 0);
    } else if (what == "end-session") {
        // What Windows sends at logout or shutdown, and then ends the process.
        if (!engine.window) return;
        const LRESULT may_end = SendMessageW(engine.window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        engine.record(Record("end-session").number("query_answer", static_cast<long>(may_end))
                          .number("open_boxes", open_message_boxes()));
        SendMessageW(engine.window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        engine.record(Record("session-ended").number("open_boxes", open_message_boxes()));
        TerminateProcess(GetCurrentProcess(), 0);
    } else if (what == "make-folder" && step.size() == 2) {
        engine.record(Record("make-folder").flag("made", CreateDirectoryW(argument.c_str(), nullptr) != FALSE));
    } else if (what == "remove-folder" && step.size() == 2) {
        engine.record(Record("remove-folder").flag("removed", RemoveDirectoryW(argument.c_str()) != FALSE));
    } else if (what == "remove-file" && step.size() == 2) {
        engine.record(Record("remove-file").flag("removed", DeleteFileW(argument.c_str()) != FALSE));
    } else if (what == "pause" && step.size() == 2) {
        Sleep(static_cast<DWORD>(std::stoul(step[1])));
    } else if (what == "kill") {
        TerminateProcess(GetCurrentProcess(), 9);
    } else {
        engine.record(Record("unknown-step").text("what", what));
    }
}

}  // namespace

void play_next_step()
{
    Engine& engine = Engine::get();
    if (engine.next_step >= engine.script().steps.size()) return;
    const auto& step = engine.script().steps[engine.next_step];
    // A renderer that hangs is reported again every few seconds while it lasts: the step
    // "process-failed <kind> <times>" raises the event on that many turns in a row, and
    // the next step waits for the last.
    if (step[0] == "process-failed" && step.size() > 2) {
        const int times = std::stoi(step[2]);
        if (engine.waited_turns == 0) engine.record(Record("step").text("what", step[0]).text("argument", step[1]));
        raise_process_failed(step[1]);
        if (++engine.waited_turns >= times) {
            engine.waited_turns = 0;
            ++engine.next_step;
        }
        engine.post(play_next_step);
        return;
    }
    const bool waits = step[0] == "wait-for-web-view" || step[0] == "dismiss-message-box" ||
                       step[0] == "wait-for-script" || step[0] == "answer-file-dialog" ||
                       step[0] == "wait-for-title";
    if (waits) {
        const std::string answer = step.size() > 1 ? step[1] : "";
        const bool done = step[0] == "wait-for-web-view"   ? engine.view != nullptr
                          : step[0] == "wait-for-script"    ? saw_script(answer)
                          : step[0] == "wait-for-title"     ? has_title(answer)
                          : step[0] == "answer-file-dialog" ? answer_file_dialog(answer)
                                                            : dismiss_message_box(answer);
        if (!done && ++engine.waited_turns < wait_turns) {
            Sleep(wait_turn_ms);
            engine.post(play_next_step);
            return;
        }
        if (step[0] == "wait-for-title") engine.record(Record("title").text("title", text_of(engine.window).c_str()));
        engine.record(Record("step").text("what", step[0]).flag("timed_out", !done));
        engine.waited_turns = 0;
        ++engine.next_step;
    } else {
        ++engine.next_step;
        play(step);
    }
    engine.post(play_next_step);
}

}  // namespace stand_in
