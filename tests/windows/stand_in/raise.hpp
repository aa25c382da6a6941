#pragma once

// Raising an engine event on the host's handlers, watching each handler for what
// WebView2's threading model forbids inside its events.

#include "engine.hpp"

#include <functional>
#include <string>

namespace stand_in {

// What a handler did that WebView2's threading model forbids inside its events: run a
// message loop of its own (messages taken from the queue) or bring up a window (a
// dialog). Watched through hooks on this thread while a handler runs.
struct Forbidden {
    int messages_taken = 0;
    int windows_created = 0;
};

// Runs `call`, counting what it does that is forbidden inside an engine event.
Forbidden watch(const std::function<void()>& call);

// Calls every handler of `event` with `args`, recording what each returned and whether
// it did anything forbidden meanwhile.
template <class Handler, class Args>
void raise(const std::string& event, Args* args)
{
    Engine& engine = Engine::get();
    auto* sender = reinterpret_cast<ICoreWebView2*>(engine.web_view);
    for (IUnknown* unknown : engine.handlers(event)) {
        auto* handler = reinterpret_cast<Handler*>(unknown);
        add_ref(handler);
        HRESULT returned = E_PENDING;
        const Forbidden forbidden = watch([&] { returned = handler->lpVtbl->Invoke(handler, sender, args); });
        engine.record(Record("handler-returned")
                          .text("event", event)
                          .hresult("result", returned)
                          .number("messages_taken", forbidden.messages_taken)
                          .number("windows_created", forbidden.windows_created));
        release_ref(handler);
    }
}

}  // namespace stand_in
