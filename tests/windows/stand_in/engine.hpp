#pragma once

// The stand-in engine's shared state: the recording, the script, the task queue that
// stands for the engine's asynchronous replies, the host's event handlers, and the
// objects it made. One per process, like the engine a real loader starts.

#include "com_object.hpp"
#include "recording.hpp"
#include "script.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stand_in {

// The state behind the web view and its controller.
struct WebViewState {
    HWND parent = nullptr;
    HWND child = nullptr;  // the engine's own window inside the host's
    std::wstring source;
    std::vector<std::wstring> filters;
    bool closed = false;
    bool browser_gone = false;  // the browser process failed: every call now fails
    ICoreWebView2Settings9* settings = nullptr;
    ICoreWebView2Profile* profile = nullptr;
    IDropTarget* drop_target = nullptr;  // the engine's own, registered on `child`
    bool allow_external_drop = true;     // the engine's default
    IDataObject* page_drag = nullptr;    // the data of a drag the page started, while it lasts
};

class Engine {
public:
    static Engine& get();
    // The engine when one was started, else null.
    static Engine* started();

    void record(const Record& record);
    // The scripted result of `call`: the next failure the script gives it, else S_OK.
    HRESULT result_for(const std::string& call);
    void fail_next(const std::string& call, HRESULT result) { script_.failures[call].push_back(result); }

    // Runs `task` from the thread's message loop, after everything posted before it:
    // how the engine hands its replies to the host's thread.
    void post(std::function<void()> task);

    // Event handlers of the host, by event name, in the order they were added.
    EventRegistrationToken add_handler(const std::string& event, IUnknown* handler);
    void remove_handler(const std::string& event, EventRegistrationToken token);
    std::vector<IUnknown*> handlers(const std::string& event) const;
    void release_all_handlers();

    // The objects alive now, for the tally at the end.
    void track(ObjectHeader* header) { alive_.push_back(header); }
    void untrack(ObjectHeader* header);
    void record_objects_left();

    const std::filesystem::path& folder() const { return folder_; }
    const Script& script() const { return script_; }

    // The current web view and its controller; null before one is made.
    ICoreWebView2Environment* environment = nullptr;  // not owned: the host's
    ICoreWebView2Controller4* controller = nullptr;   // owned while open
    ICoreWebView2_13* web_view = nullptr;             // owned while open
    ICoreWebView2DownloadOperation* last_download = nullptr;  // owned until it ends or the web view closes
    std::unique_ptr<WebViewState> view;
    HWND window = nullptr;  // the host's window the last web view was made in
    bool page_unsaved = false;  // the state the page last posted ("unsaved" in its message); saved once a save is written
    std::vector<std::wstring> scripts_run;  // every script the host ran in the page, in order
    // The address the host last told the page its document's pictures are under, from a
    // document script or a documentIs call; a "request-picture" step asks under it.
    std::wstring pictures_address;
    void note_pictures_address(std::wstring_view script);
    std::size_t scripts_waited_for = 0;     // how many of them a wait-for-script step has seen
    long long navigations = 0;              // counts the navigations that went ahead
    bool script_started = false;
    std::size_t next_step = 0;
    int waited_turns = 0;
    int environments_made = 0;

private:
    Engine();
    static LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_next_task();

    std::filesystem::path folder_;
    HANDLE recording_ = INVALID_HANDLE_VALUE;
    Script script_;
    HWND task_window_ = nullptr;
    std::deque<std::function<void()>> tasks_;
    std::map<std::string, std::vector<std::pair<INT64, IUnknown*>>> handlers_;
    INT64 next_token_ = 1;
    std::vector<ObjectHeader*> alive_;
};

// Records a call of `object` and returns what the script makes it return.
HRESULT called(const std::string& call, Record record);
inline HRESULT called(const std::string& call) { return called(call, Record(call)); }

// Hands `text` out the way COM getters do (CoTaskMemAlloc).
HRESULT hand_out(const std::wstring& text, LPWSTR* out);

// The engine's objects and events: web_view.cpp, requests.cpp, events.cpp, drags.cpp, steps.cpp.
ICoreWebView2Environment* make_environment();
void create_web_view(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
void close_web_view();
void play_next_step();
// The page or the host navigates: NavigationStarting for a new document, for a jump
// within the current one only a new source.
void navigate(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind);
void raise_navigation_starting(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind);
// The navigation numbered `navigation` (Engine::navigations) has loaded its document,
// or failed to; nothing when another navigation or web view has come since. Navigation
// 0 is one cancelled in NavigationStarting, which completes unsuccessfully.
void raise_navigation_completed(long long navigation, bool success);
// Returns the status the host answered with; 0 when it did not answer.
int raise_request(const std::wstring& uri);
void raise_new_window(const std::wstring& uri);
void raise_download(const std::wstring& uri, const std::wstring& proposed_path);
// The last download that went on ends: "completed" (the file is written), or
// "interrupted" with a reason (file-no-space, file-access-denied, user-canceled, user-paused,
// file-failed), which the engine's dialog can resume when `resumable` (and for a pause).
void end_download(const std::string& how, const std::string& reason_name, bool resumable);
void raise_process_failed(const std::string& kind);
// The page posts a string; from `source`, else from the web view's current address.
void raise_web_message(const std::wstring& source, const std::wstring& text);
ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers);
IDropTarget* make_drop_target(const std::string& kind);
// A drag over the engine's window: from "page" or "outside", carrying "text", "files" or
// "files+text", ending in "drop" or "leave".
// `file`: the file a drag with files carries (its Windows path); empty for the usual one.
void play_drag(const std::string& from, const std::string& carries, const std::string& ends,
               const std::wstring& file = {});

std::wstring widen(const std::string& utf8);

}  // namespace stand_in
