#include "platform/win32/kept_text.hpp"

#include "core/script_text.hpp"
#include "platform/win32/com.hpp"

namespace tessivo::win32 {

// The key is the page's own (index.html, keptTextKey).
// At most once a second, in idle time: a long text costs its copy each time.
const wchar_t* const send_text_script = LR"js((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  let sent = null;
  let sentAt = 0;
  let pending = false;
  const send = () => {
    pending = false;
    const editor = document.getElementById('editor');
    if (!editor || editor.value === sent) return;
    sent = editor.value;
    sentAt = Date.now();
    webview.postMessage(sent);
  };
  const sendSoon = () => {
    if (pending) return;
    pending = true;
    setTimeout(() => {
      if (window.requestIdleCallback) requestIdleCallback(send, { timeout: 1000 });
      else send();
    }, Math.max(0, sentAt + 1000 - Date.now()));
  };
  addEventListener('DOMContentLoaded', () => {
    sendSoon();
    document.addEventListener('input', sendSoon, true);
    setInterval(sendSoon, 1000);
  });
})();)js";

std::wstring restore_text_script(std::wstring_view text)
{
    return LR"js((() => {
  let ownCopy = false;
  try { ownCopy = sessionStorage.getItem('tessivo.text') !== null; } catch { /* no storage */ }
  if (ownCopy) return;
  const kept = )js" +
           widen(js_string_literal(narrow(text))) + LR"js(;
  addEventListener('DOMContentLoaded', () => {
    const editor = document.getElementById('editor');
    if (!editor || editor.value === kept) return;
    editor.value = kept;
    editor.dispatchEvent(new Event('input'));
    if (typeof showStatus === 'function') showStatus('已恢复未保存的文本');
  });
})();)js";
}

}  // namespace tessivo::win32
