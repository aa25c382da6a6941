// The live preview on real-world Markdown (tests/support/corpus.mjs), in both engines: headless
// Chromium (Blink, as in WebView2) against the development server, and the real Linux
// program (WebKitGTK) through WebKitWebDriver. Per document:
//   open → first screen   the text put into the editor, until the preview is laid out
//   open → complete       ... until all of it is shown (long texts are filled in after)
//   key                   a character typed through the editing command at random places
//                         and at the end, from the command to the laid-out preview: the text
//                         area's editing and layout and the page's work (median)
//   floor                 the same keystrokes with the page's listeners left out: the text
//                         area's own editing and layout, which the page cannot go below
//                         (median)
//   page                  the page's share of the keystroke: from the input event to the
//                         laid-out preview (median and p90)
//   script                the part of the page's share spent in the page's listeners (median);
//                         the rest is the engine laying out the changed preview
//   whole                 the whole pipeline for the same text in the same run: parse,
//                         highlight, sanitise, put into a preview element and lay out
// and, in a second table, typing inside a block left open near the top (a fence with a
// language, one without, an HTML comment, a <details>): until it is closed the block takes
// in the whole rest of the document. `key`, `floor` and `page` as above, median and
// slowest of the characters of two lines of code typed one after the other.
// Goals (medians): the page's share ≤ 16 ms up to 200 KB, p90 ≤ 2× the median; first screen ≤ 100 ms up to 1 MB; no task over 50 ms while a text is filled in
// ("longest": the longest gap between two timer ticks while filling, a task and the frame
// after it; "long task": the longest task the engine reports, where it reports them).
// Opening figures are medians of OPENS openings.
//
//   node bench/real-documents.mjs [chromium|program]   (RUNS=n keystrokes per place, default 15;
//   OPENS=n openings per document, default 3; MAX_KB=n documents up to n KB; ONLY=text
//   documents whose name contains text; OPEN_BLOCKS_ONLY=1 the second table alone; BLOCKS=a,b
//   those blocks alone, by their labels)
import { Buffer } from 'node:buffer';
import { realWorldCorpus } from '../tests/support/corpus.mjs';
import { engineNames, withEngine } from './engines.mjs';
import { keystroke, quantile } from './in-page.mjs';
import { openerLabels, openerPlace, openers, typedInBlock } from './open-blocks.mjs';

const runs = Number(process.env.RUNS) || 15;
const opens = Number(process.env.OPENS) || 3;
const engines = process.argv.slice(2).length ? process.argv.slice(2) : ['chromium', 'program'];

// In the page: opens `text` the way the open command does and times the first screen and
// the rest; meanwhile a timer ticking every 5 ms records the longest gap (a long task).
async function open(text) {
  const settle = () => document.getElementById('preview').scrollHeight;
  // The open command runs with the focus on its button. A focused text area would also
  // bring its caret, which a new value puts at the end, into view once the text is laid
  // out: 250 to 300 ms more for the 956 KB changelog in WebKitGTK.
  editor.blur();
  editor.value = '';
  editor.dispatchEvent(new Event('input'));
  settle();
  let longest = 0;
  let last = performance.now();
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 5);
  const start = performance.now();
  editor.value = text;
  editor.dispatchEvent(new Event('input'));
  settle();
  const firstScreen = performance.now() - start;
  last = performance.now();
  // A gap between ticks holds a task and the frame drawn after it; where the engine
  // reports long tasks (Blink does, WebKit does not), the longest task after the first
  // screen is told apart.
  const shown = last;
  let longestTask = 0;
  const reportsTasks = PerformanceObserver.supportedEntryTypes?.includes('longtask');
  const countTasks = (entries) => {
    for (const entry of entries) if (entry.startTime >= shown) longestTask = Math.max(longestTask, entry.duration);
  };
  const tasks = reportsTasks ? new PerformanceObserver((list) => countTasks(list.getEntries())) : null;
  tasks?.observe({ type: 'longtask' });
  if (tessivo.livePreview.whenComplete) await tessivo.livePreview.whenComplete();
  settle();
  const complete = performance.now() - start;
  clearInterval(ticker);
  if (tasks) {
    await new Promise((done) => setTimeout(done, 100));
    countTasks(tasks.takeRecords());
    tasks.disconnect();
  }
  const filled = tessivo.livePreview.pending !== undefined;
  return {
    firstScreen,
    complete,
    longest: filled ? longest : complete,
    longestTask: !reportsTasks ? -1 : filled ? longestTask : complete,
  };
}

// In the page: the whole pipeline's cost for the text in the editor.
function whole() {
  const element = document.createElement('div');
  element.style.cssText = 'position: fixed; left: 0; top: 0; width: 380px; height: 500px; overflow: auto; padding: 15px; visibility: hidden';
  document.body.append(element);
  const start = performance.now();
  element.replaceChildren(tessivo.renderDocument(editor.value));
  element.getBoundingClientRect();
  const time = performance.now() - start;
  element.remove();
  return time;
}

// Random places at line starts and inside lines, the same for every engine.
function places(text, count, seed) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  return Array.from({ length: count }, () => Math.floor(next() * text.length));
}

// In the page: opens `text` with `opener` put at `at`, then types `typed` character by character right after it; returns
// per character { key, page, script } and, with the page's listeners left out, the floor.
async function typeInOpenBlock({ text, at, opener, typed }) {
  const settle = () => void document.getElementById('preview').scrollHeight;
  editor.blur();
  editor.value = text.slice(0, at) + opener + text.slice(at);
  editor.dispatchEvent(new Event('input'));
  if (tessivo.livePreview.whenComplete) await tessivo.livePreview.whenComplete();
  settle();
  const times = [];
  const floors = [];
  let caret = at + opener.length;
  editor.focus();
  for (const bare of [false, true]) {
    for (const character of typed) {
      editor.setSelectionRange(caret, caret);
      let input = null;
      let listened = null;
      window.addEventListener('input', (event) => {
        input = performance.now();
        if (bare) event.stopImmediatePropagation();
      }, { capture: true, once: true });
      const done = () => { listened = performance.now(); };
      window.addEventListener('input', done, { once: true });
      const start = performance.now();
      document.execCommand('insertText', false, character);
      settle();
      const end = performance.now();
      window.removeEventListener('input', done);
      if (bare) floors.push(end - start);
      else times.push({ key: end - start, page: end - input, script: (listened ?? end) - input });
      caret++;
    }
    // The typed text taken out again, untimed, and the preview settled.
    editor.setSelectionRange(at + opener.length, caret);
    document.execCommand('delete');
    caret = at + opener.length;
    if (tessivo.livePreview.whenComplete) await tessivo.livePreview.whenComplete();
    settle();
  }
  return { times, floors };
}

async function measureOpenBlocks(evaluate) {
  const limit = (Number(process.env.MAX_KB) || Infinity) * 1024;
  console.log(`\ntyping inside a block left open near the top (ms; ${[...typedInBlock].length} characters each)`);
  console.log(`${'document'.padEnd(48)}${'block'.padEnd(11)}  key med  key max    floor  page med  page max   script`);
  for (const [name, text] of Object.entries(realWorldCorpus())) {
    if (text.length > limit || (process.env.ONLY && !name.includes(process.env.ONLY))) continue;
    for (const label of openerLabels()) {
      const { times, floors } = await evaluate(typeInOpenBlock, { text, at: openerPlace(text), opener: openers[label], typed: typedInBlock });
      const of = (key, q) => ms(quantile(times.map((t) => t[key]), q));
      console.log(`${name.padEnd(48)}${label.padEnd(11)}${of('key', 0.5)} ${of('key', 1)} ${ms(quantile(floors, 0.5))}  ${of('page', 0.5)}  ${of('page', 1)} ${of('script', 0.5)}`);
    }
  }
}

async function measure(evaluate) {
  const rows = [];
  const limit = (Number(process.env.MAX_KB) || Infinity) * 1024;
  for (const [name, text] of Object.entries(realWorldCorpus())) {
    if (text.length > limit || (process.env.ONLY && !name.includes(process.env.ONLY))) continue;
    // The longest gap is one maximum and catches any pause of the machine: the median of a
    // few openings is printed.
    const openings = [];
    for (let i = 0; i < opens; i++) openings.push(await evaluate(open, text));
    const opened = Object.fromEntries(['firstScreen', 'complete', 'longest', 'longestTask'].map((key) => [key, quantile(openings.map((o) => o[key]), 0.5)]));
    const times = { random: [], end: [] };
    const floors = { random: [], end: [] };
    const at = { random: places(text, runs + 2, name.length), end: [] };
    for (const place of ['random', 'end']) {
      for (let i = 0; i < runs + 2; i++) {
        const where = place === 'end' ? (await evaluate(() => editor.value.length)) : at.random[i];
        const typed = await evaluate(keystroke, { at: where, typing: true });
        await evaluate(keystroke, { at: where, typing: false });
        const bare = await evaluate(keystroke, { at: where, typing: true, bare: true });
        await evaluate(keystroke, { at: where, typing: false });
        if (i >= 2) {
          times[place].push(typed);
          floors[place].push(bare.key);
        }
      }
    }
    const wholeTime = await evaluate(whole);
    const row = { name, kb: Buffer.byteLength(text) / 1024, opened, times, floors, wholeTime };
    printRow(row);
    rows.push(row);
  }
  return rows;
}

const ms = (v) => v.toFixed(1).padStart(8);
// Engines report tasks over 50 ms only; "-" where the engine reports no tasks (-1).
const longTask = (v) => (v < 0 ? '-' : v === 0 ? '< 50' : v.toFixed(1)).padStart(8);

function printHeader(engine) {
  console.log(`\n${engine}: live preview on real documents (ms; keystrokes: ${runs} per place)`);
  console.log(`${''.padEnd(48)}                                        ${'at random places'.padEnd(50)}${'at the end'.padEnd(50)}`);
  console.log(`${'document'.padEnd(48)} first scr  complete  longest  long task   key med     floor  page med  page p90    script   key med     floor  page med  page p90    script     whole`);
}

function printRow({ name, opened, times, floors, wholeTime }) {
  const place = (where) => `${ms(quantile(times[where].map((t) => t.key), 0.5))}  ${ms(quantile(floors[where], 0.5))}  `
    + `${ms(quantile(times[where].map((t) => t.page), 0.5))}  ${ms(quantile(times[where].map((t) => t.page), 0.9))}  `
    + `${ms(quantile(times[where].map((t) => t.script), 0.5))}  `;
  console.log(`${name.padEnd(48)}${ms(opened.firstScreen)}  ${ms(opened.complete)} ${ms(opened.longest)}  ${longTask(opened.longestTask)} `
    + `${place('random')}${place('end')}${ms(wholeTime)}`);
}

for (const engine of engines) {
  await withEngine(engine, async (evaluate) => {
    printHeader(engineNames[engine]);
    if (!process.env.OPEN_BLOCKS_ONLY) await measure(evaluate);
    return measureOpenBlocks(evaluate);
  });
}
process.exit(0);
