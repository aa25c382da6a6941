// Measurements shared by the page benchmarks, run in the page or on their results.

// In a page: types one character at `at` and returns the time from the input event to the
// laid-out preview; or deletes it again (untimed; the whole pipeline skips that render).
// With `bare`, the page's own listeners are left out of the keystroke: what remains is the
// text area's share (its editing and its layout), a floor the page cannot go below.
export function keystroke({ at, typing, bare = false }) {
  editor.focus();
  if (!typing) {
    globalThis.deleting = true;
    editor.setSelectionRange(at, at + 1);
    document.execCommand('delete');
    document.body.getBoundingClientRect();
    globalThis.deleting = false;
    return 0;
  }
  editor.setSelectionRange(at, at);
  let start = null;
  window.addEventListener('input', (event) => {
    start = performance.now();
    if (bare) event.stopImmediatePropagation();
  }, { capture: true, once: true });
  document.execCommand('insertText', false, 'x');
  document.getElementById('preview').getBoundingClientRect();
  return performance.now() - start;
}

export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
