// Measurements shared by the page benchmarks, run in the page or on their results.

// In a page: types one character at `at` and returns { key, page }: `key` the time from the
// editing command until the preview is laid out (the text area's editing and layout, which
// WebKit does inside the command, and the page's work), `page` the part of it from the input
// event on (the page's listeners and the preview's layout: the page's share), `script` the
// part of that in the page's listeners, the rest being the engine's layout; or deletes
// the character again (untimed; the whole pipeline skips that render). With `bare`, the
// page's own listeners are left out: `key` is then the text area's share alone, a floor the
// page cannot go below.
export function keystroke({ at, typing, bare = false }) {
  editor.focus();
  if (!typing) {
    globalThis.deleting = true;
    editor.setSelectionRange(at, at + 1);
    document.execCommand('delete');
    void document.getElementById('preview').scrollHeight;
    globalThis.deleting = false;
    return { key: 0, page: 0 };
  }
  editor.setSelectionRange(at, at);
  let input = null;
  let listened = null;
  window.addEventListener('input', (event) => {
    input = performance.now();
    if (bare) event.stopImmediatePropagation();
  }, { capture: true, once: true });
  // Last on the event's way back up: the page's listeners (and the microtasks after them) are done.
  const done = () => { listened = performance.now(); };
  window.addEventListener('input', done, { once: true });
  const start = performance.now();
  document.execCommand('insertText', false, 'x');
  // The preview's scroll height needs its content laid out: its own box does not, as its
  // size never depends on what it shows.
  void document.getElementById('preview').scrollHeight;
  const end = performance.now();
  window.removeEventListener('input', done);
  return { key: end - start, page: end - input, script: (listened ?? end) - input };
}

export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
