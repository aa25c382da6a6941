// A megabyte of code in one fence (an opened log or data file), in both engines: opened
// the way the open command does (the editor not focused), then typed in. Per engine:
//   first screen   the text put into the editor, until the frame that shows it (the text
//                  area's own layout of a megabyte is most of it)
//   longest gap    the longest gap between two ticks of a 5 ms timer while the rest of the
//                  block is filled in and coloured: a task and the frame after it
//   gaps > 50 ms   how many such gaps there were
//   coloured       until the preview is complete (all of the block coloured)
//   page, script   a character typed 20 KB into the code: the page's share (input event to
//                  laid-out preview) and its listeners' part of it, median of 8
//   key            the same keystroke from the editing command on (the text area included)
//   far            the page's share of a character typed four fifths into the code, median of 8,
//                  and after how many of the 8 the preview still showed all of the code
//
//   node bench/long-code.mjs [chromium|program]
import { engineNames, withEngine } from './engines.mjs';
import { quantile } from './in-page.mjs';
import { longCodeText } from '../tests/support/long-code.mjs';

const engines = process.argv.slice(2).length ? process.argv.slice(2) : ['chromium', 'program'];
const text = longCodeText(42000);   // a megabyte

async function openAndType(value) {
  const tick = 5;
  let last = performance.now();
  let start = last;
  const gaps = [];
  const ticker = setInterval(() => {
    const now = performance.now();
    if (now - last > 10 * tick) gaps.push(now - last);
    last = now;
  }, tick);
  editor.blur();
  start = performance.now();
  editor.value = value;
  editor.dispatchEvent(new Event('input'));
  // Until the frame after the one that shows it has begun: the first screen's task and the
  // frame that paints it (with the text area's megabyte), not counted as filling in.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const firstScreen = performance.now() - start;
  const gapsBefore = gaps.length;
  while (tessivo.livePreview.pending) await new Promise((resolve) => setTimeout(resolve, 20));
  const coloured = performance.now() - start;
  clearInterval(ticker);
  const filling = gaps.slice(gapsBefore);
  const codeStart = value.indexOf('\n', value.indexOf('```')) + 1;
  const far = value.indexOf('\n', codeStart + Math.floor((value.lastIndexOf('```') - codeStart) * 0.8)) + 1;
  const keys = [];
  editor.focus();
  for (let k = 0; k < 16; k++) {
    const at = k < 8 ? codeStart + 20000 + k : far + k;
    editor.setSelectionRange(at, at);
    let input = 0;
    let listened = 0;
    window.addEventListener('input', () => { input = performance.now(); }, { capture: true, once: true });
    window.addEventListener('input', () => { listened = performance.now(); }, { once: true });
    const began = performance.now();
    document.execCommand('insertText', false, 'x');
    void document.getElementById('preview').scrollHeight;
    const end = performance.now();
    const codeShown = document.querySelector('#preview pre code').textContent.length;
    keys.push({ key: end - began, page: end - input, script: listened - input, far: k >= 8, whole: codeShown >= far - codeStart });
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { firstScreen, longest: Math.max(0, ...filling), gaps: filling.length, coloured, keys };
}

console.log('a megabyte of JavaScript in one fence (ms)');
console.log('engine                 first screen  longest gap  gaps > 50 ms   coloured   page med  script med   key med   far med  far whole');
for (const engine of engines) {
  const r = await withEngine(engine, (evaluate) => evaluate(openAndType, text));
  const median = (name, far = false) => quantile(r.keys.filter((key) => key.far === far).map((key) => key[name]), 0.5);
  const cell = (value, width) => value.toFixed(0).padStart(width);
  console.log(`${engineNames[engine].padEnd(22)}${cell(r.firstScreen, 13)}${cell(r.longest, 13)}${cell(r.gaps, 14)}${cell(r.coloured, 11)}${cell(median('page'), 11)}${cell(median('script'), 12)}${cell(median('key'), 10)}${cell(median('page', true), 10)}${`${r.keys.filter((key) => key.far && key.whole).length}/8`.padStart(11)}`);
}
