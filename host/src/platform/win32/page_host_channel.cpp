// The page host's channel to its page: the scripts it adds to every page and runs in the
// one shown, and the messages the page posts, which go to the document session.

#include "platform/win32/page_host.hpp"

#include "platform/win32/page_rules.hpp"

#include <utility>

namespace tessivo::win32 {

// Scripts added before a navigation run in its document before the document's own
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated).
Result<void> PageHost::add_host_scripts()
{
    // A new web view (at start, or after the browser process has gone) has none of the
    // scripts of the old one: its page gets the host's text and the document's name.
    ++web_view_serial_;
    for (std::size_t slot = 0; slot < std::size(host_scripts_); ++slot) {
        host_scripts_[slot].id.clear();
        ++host_scripts_[slot].version;
        replace_script(host_scripts_[slot], start_scripts_[slot]);
    }
    return {};
}

void PageHost::replace_script(HostScript& slot, const std::optional<std::string>& script)
{
    if (!web_view_) return;
    if (!slot.id.empty()) web_view_->RemoveScriptToExecuteOnDocumentCreated(slot.id.c_str());
    slot.id.clear();
    const unsigned version = ++slot.version;
    if (!script) return;
    const std::weak_ptr<bool> alive = alive_;
    const auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this, alive, &slot, version, serial = web_view_serial_](HRESULT result, LPCWSTR id) {
            if (alive.expired() || FAILED(result) || !id || serial != web_view_serial_) return S_OK;
            if (version == slot.version) {
                slot.id = id;
            } else if (web_view_) {
                // Replaced before its id came: taken back now.
                web_view_->RemoveScriptToExecuteOnDocumentCreated(id);
            }
            return S_OK;
        });
    web_view_->AddScriptToExecuteOnDocumentCreated(widen(*script).c_str(), added.Get());
}

HRESULT PageHost::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    // Only the editor page's own document may hand the host its text: the source is the
    // sending document's address
    // (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs).
    CoTaskString source;
    if (FAILED(args->get_Source(source.put()))) return S_OK;
    const std::string from = source.utf8();
    if (!from.starts_with(std::string(page_origin) + "/")) return S_OK;
    // The page sends JSON (core/page_message.hpp) as a string: a NUL or a lone surrogate
    // of its text is an escape in it, so nothing is cut short or lost on the way.
    CoTaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
    // What the session does about it that shows a window of its own waits for the loop.
    if (session_) session_->take_page_message(text.utf8());
    return S_OK;
}

HRESULT PageHost::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args)
{
    BOOL success = FALSE;
    CoTaskString source;
    if (FAILED(args->get_IsSuccess(&success)) || !success || FAILED(web_view_->get_Source(source.put()))) return S_OK;
    // Only the editor's own page is ever let in; anything else has no status line.
    if (!source.utf8().starts_with(std::string(page_origin) + "/")) return S_OK;
    // The script and the message it may show run later, in the engine's and the loop's
    // own time: nothing waits for them here.
    if (session_) session_->page_loaded();
    return S_OK;
}

void PageHost::call_page(const std::string& script, std::function<void(std::optional<std::string>)> done)
{
    if (!web_view_) return done(std::nullopt);
    const std::weak_ptr<bool> alive = alive_;
    // The result is the script's value as JSON ("null" for undefined).
    const auto completed = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [alive, done](HRESULT result, LPCWSTR json) {
            if (alive.expired()) return S_OK;
            if (FAILED(result) || !json) done(std::nullopt);
            else done(narrow(json));
            return S_OK;
        });
    if (FAILED(web_view_->ExecuteScript(widen(script).c_str(), completed.Get()))) done(std::nullopt);
}

void PageHost::set_start_script(StartScript slot, const std::optional<std::string>& script)
{
    const auto index = static_cast<std::size_t>(slot);
    // The same script again: the engine keeps the one it has.
    if (start_scripts_[index] == script) return;
    start_scripts_[index] = script;
    replace_script(host_scripts_[index], script);
}

}  // namespace tessivo::win32
