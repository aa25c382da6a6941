// Reads and moves the two panes the way a user sees them, for the tests of synchronised
// scrolling in both engines: run `scrollProbe` in the page once (page.evaluate or
// executeScript), then call window.scrollProbe's functions. Where a line of the text area
// is comes from the engine's own hit testing (caretPositionFromPoint) where it reaches into
// a text area, and else from a copy of the text laid out as the text area lays it out (one
// block, not the page's chunks); never from the page's code. A move is a turn of the wheel over the pane that lands exactly: a wheel event,
// then the position.
export const scrollProbe = `window.scrollProbe = (() => {
  const view = (pane) => {
    const box = pane.getBoundingClientRect();
    return { left: box.left + pane.clientLeft, top: box.top + pane.clientTop };
  };
  // Where WebKit's hit testing does not reach into a text area (caretRangeFromPoint gives
  // the text area itself), a copy of the text in one block of the text area's text width,
  // font and wrapping says where its lines are; its height is the text area's, as checked.
  let copy = null;
  function copied() {
    if (copy?.text === editor.value && copy.width === editor.clientWidth) return copy;
    copy?.block.remove();
    const block = document.createElement('div');
    const style = getComputedStyle(editor);
    for (const name of ['font', 'lineHeight', 'letterSpacing', 'wordSpacing', 'tabSize', 'whiteSpace', 'overflowWrap',
      'wordBreak', 'padding']) block.style[name] = style[name];
    Object.assign(block.style, { position: 'fixed', top: '0', left: '0', visibility: 'hidden', boxSizing: 'border-box',
      width: editor.clientWidth + 'px' });
    // A text area shows a line after a final line break; a block shows none.
    block.textContent = editor.value + (editor.value.endsWith('\\n') ? '\\u200b' : '');
    document.body.append(block);
    if (Math.abs(block.offsetHeight - editor.scrollHeight) > 1) throw new Error('the copy is ' + block.offsetHeight + ' px high, the text area ' + editor.scrollHeight);
    const starts = [0];
    for (let at = editor.value.indexOf('\\n'); at >= 0; at = editor.value.indexOf('\\n', at + 1)) starts.push(at + 1);
    copy = { text: editor.value, width: editor.clientWidth, block, starts };
    return copy;
  }
  function topInCopy(at) {
    const { block, text } = copied();
    if (at >= text.length) return block.offsetHeight;
    const range = document.createRange();
    const lineBox = (k) => { range.setStart(block.firstChild, k); range.setEnd(block.firstChild, k + 1); return range.getClientRects()[0].top; };
    return lineBox(at) - lineBox(0) + parseFloat(getComputedStyle(editor).paddingTop);
  }
  // The offset of the start of the text area's line at height y of its view.
  function lineAt(y) {
    if (!document.caretPositionFromPoint) {
      const { starts } = copied();
      const target = editor.scrollTop + y;
      let low = 0;
      let high = starts.length - 1;
      while (low < high) {
        const mid = (low + high + 1) >> 1;
        if (topInCopy(starts[mid]) <= target) low = mid; else high = mid - 1;
      }
      return starts[low];
    }
    const { left, top } = view(editor);
    const x = left + parseFloat(getComputedStyle(editor).paddingLeft) + 2;
    const offset = document.caretPositionFromPoint(x, top + y)?.offset;
    return offset === undefined ? -1 : editor.value.lastIndexOf('\\n', offset - 1) + 1;
  }
  const wheel = (pane) => pane.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 1 }));
  // Scrolls the source so that the line starting with lineText is at the top of its view,
  // found by halving; returns the scroll position.
  function sourceToLine(lineText) {
    const at = editor.value.indexOf(lineText);
    if (at < 0 || (at > 0 && editor.value[at - 1] !== '\\n')) throw new Error('no line ' + lineText);
    let low = 0;
    let high = editor.scrollHeight - editor.clientHeight;
    while (low < high) {
      const mid = Math.floor((low + high) / 2);
      editor.scrollTop = mid;
      if (lineAt(1) >= at) high = mid; else low = mid + 1;
    }
    wheel(editor);
    editor.scrollTop = low + 1;
    return editor.scrollTop;
  }
  function block(tag, text) {
    return [...preview.querySelectorAll(tag)].find((el) => el.textContent.trim().startsWith(text));
  }
  // How far below the preview's top the block's top is (negative: above it).
  function blockTop(tag, text) {
    return block(tag, text).getBoundingClientRect().top - view(preview).top;
  }
  function previewToBlock(tag, text) {
    wheel(preview);
    preview.scrollTop += blockTop(tag, text);
    return preview.scrollTop;
  }
  // How far below the preview's top the first text holding 'text' is.
  function textTop(text) {
    const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
    let joined = '';
    const nodes = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      nodes.push([joined.length, node]);
      joined += node.data;
    }
    const at = joined.indexOf(text);
    const [start, node] = nodes.findLast(([from]) => from <= at);
    const range = document.createRange();
    range.setStart(node, at - start);
    range.setEnd(node, at - start + 1);
    return range.getBoundingClientRect().top - view(preview).top;
  }
  // Counts the scroll events of both panes from now on.
  function countScrolls() {
    const counts = { source: 0, preview: 0 };
    editor.addEventListener('scroll', () => counts.source++);
    preview.addEventListener('scroll', () => counts.preview++);
    return counts;
  }
  const positions = () => ({ source: editor.scrollTop, preview: preview.scrollTop });
  const frames = (n = 2) => new Promise((done) => {
    const step = () => (n-- > 0 ? requestAnimationFrame(step) : done());
    step();
  });
  return { lineAt, sourceToLine, block, blockTop, previewToBlock, textTop, countScrolls, positions, frames };
})();`;
