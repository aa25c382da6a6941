#pragma once

// Work that must not run inside an engine event: WebView2 forbids nested message loops
// and modal UI in its event handlers, and handing a link to the shell can show a dialog.
// A LaterQueue runs such work from the thread's message loop, after the handler has
// returned, in the order it was posted. Work may be posted from any thread (the draft
// writer reports from its own); it always runs on the thread that made the queue.

#include "platform/win32/webview2_sdk.hpp"

#include <deque>
#include <functional>
#include <mutex>

namespace tessivo::win32 {

class LaterQueue {
public:
    LaterQueue();
    LaterQueue(const LaterQueue&) = delete;
    LaterQueue& operator=(const LaterQueue&) = delete;
    // Work not yet run is dropped.
    ~LaterQueue();

    // Runs `work` on the queue's thread once its message loop next gets to it. Returns
    // false, with `work` dropped, when the queue has no window to post through. Safe from
    // any thread while the queue lives.
    bool post(std::function<void()> work);

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_next();

    HWND window_ = nullptr;  // message-only: it only carries the queue's wake-ups
    std::mutex mutex_;       // guards work_: posts may come from other threads
    std::deque<std::function<void()>> work_;
};

}  // namespace tessivo::win32
