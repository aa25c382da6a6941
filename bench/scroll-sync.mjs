// Synchronised scrolling at a megabyte, in Chromium (Blink, WebView2's engine) and in the
// real program (WebKitGTK), with the switch on and off in the same run.
//
//   node bench/scroll-sync.mjs [rounds]
//
// For each engine and each pane led: the pane is scrolled 200 pixels an animation frame
// over 120 frames from 40 % of its height, with the other pane following (on) or left
// alone (off). Figures: the median and the 95th percentile of the time between frames, and
// the mean time the scroll event's handlers took (the synchronisation's own work: from a
// listener that runs before the page's to one that runs after it; WebKit's clock counts
// whole milliseconds, so there the mean says more than any one frame). And a keystroke in
// the middle of the text, from the edit to the second frame after it, on and off: the
// follower is put right after every edit.

import { scrollDocuments } from '../tests/support/scroll-documents.mjs';
import { launchChromium } from '../tests/support/chromium.mjs';
import { startServer } from '../tests/support/server.mjs';
import { closeProgram, startProgram } from '../tests/support/program.mjs';

const rounds = Number(process.argv[2] ?? 3);
const text = scrollDocuments.find((doc) => doc.name === 'a megabyte').text;

// In the page: loads the text as typing it in does; resolves once the preview shows it all.
function load(value, done) {
  editor.value = value;
  editor.dispatchEvent(new Event('input'));
  tessivo.livePreview.whenComplete().then(() => requestAnimationFrame(() => done(true)));
}

// In the page: with the switch `on` or off, scrolls `led` ('editor' or 'preview') 200 px a
// frame for 120 frames; resolves to { frames, work }.
function scroll(led, on, done) {
  if (tessivo.scrollSync.on !== on) tessivo.scrollSync.toggle();
  const pane = led === 'editor' ? editor : preview;
  editor.scrollTop = 0;
  preview.scrollTop = 0;
  pane.scrollTop = Math.floor(pane.scrollHeight * 0.4);
  const frames = [];
  const work = [];
  let started = 0;
  const before = (event) => { if (event.target === pane) started = performance.now(); };
  const after = () => { if (started) work.push(performance.now() - started); started = 0; };
  window.addEventListener('scroll', before, { capture: true });
  pane.addEventListener('scroll', after);
  let last = 0;
  let count = 0;
  const step = (now) => {
    if (last) frames.push(now - last);
    last = now;
    if (count++ === 120) {
      window.removeEventListener('scroll', before, { capture: true });
      pane.removeEventListener('scroll', after);
      return done({ frames, work });
    }
    pane.dispatchEvent(new WheelEvent('wheel', { deltaY: 200 }));
    pane.scrollTop += 200;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(() => requestAnimationFrame(step));
}

// In the page: with the switch `on` or off and the source scrolled to the middle, types one
// character into a heading there and deletes it again, 30 times; resolves to the times from
// the edit to the second frame after it (the preview shown, the follower put right).
async function keystrokes(on, done) {
  if (tessivo.scrollSync.on !== on) tessivo.scrollSync.toggle();
  const frames = () => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
  const heading = editor.value.indexOf('## Part 1000') + 5;
  editor.focus();
  editor.setSelectionRange(heading, heading);
  editor.dispatchEvent(new WheelEvent('wheel', { deltaY: 1 }));
  editor.scrollTop = Math.floor(editor.scrollHeight / 2);
  await frames();
  const times = [];
  for (let k = 0; k < 30; k++) {
    editor.setSelectionRange(heading, heading);
    const started = performance.now();
    document.execCommand('insertText', false, 'x');
    await frames();
    times.push(performance.now() - started);
    editor.setSelectionRange(heading, heading + 1);
    document.execCommand('delete');
    await frames();
  }
  done(times);
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] ?? NaN;
};

async function measureIn(run) {
  await run(load, text);
  const results = [];
  for (const led of ['editor', 'preview']) {
    for (const on of [true, false]) {
      await run(scroll, led, on);   // warm-up: the first pass lays out and paints the stretch
      const frames = [];
      const work = [];
      for (let round = 0; round < rounds; round++) {
        const result = await run(scroll, led, on);
        frames.push(...result.frames);
        work.push(...result.work);
      }
      const mean = work.reduce((sum, ms) => sum + ms, 0) / Math.max(1, work.length);
      results.push({ led, on, median: quantile(frames, 0.5), p95: quantile(frames, 0.95), work: mean });
    }
  }
  for (const on of [true, false]) {
    const times = [];
    for (let round = 0; round < rounds; round++) times.push(...await run(keystrokes, on));
    results.push({ led: 'keystroke', on, median: quantile(times, 0.5), p95: quantile(times, 0.95), work: NaN });
  }
  return results;
}

async function chromiumRun() {
  const [server, browser] = await Promise.all([startServer(), launchChromium()]);
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(server.url);
    return await measureIn((body, ...args) => page.evaluate(
      ([source, values]) => new Promise((done) => (0, eval)(`(${source})`)(...values, done)), [body.toString(), args]));
  } finally {
    await browser.close();
    await server.close();
  }
}

async function programRun() {
  const program = await startProgram({ env: { TESSIVO_AUTOMATION: 'as-shipped' } });
  try {
    return await measureIn((body, ...args) => program.driver.executeAsyncScript(`(${body})(...arguments)`, ...args));
  } finally {
    await closeProgram(program);
  }
}

const column = (value) => `${value.toFixed(1)} ms`.padStart(11);
console.log(`synchronised scrolling, ${(text.length / 1e6).toFixed(2)} MB document, 120 frames x ${rounds} rounds a case`);
console.log('engine        pane led  switch      median          p95  scroll handlers');
for (const [engine, run] of [['Chromium', chromiumRun], ['the program', programRun]]) {
  for (const row of await run()) {
    const work = Number.isNaN(row.work) ? '' : `${row.work.toFixed(2)} ms`.padStart(11);
    console.log(`${engine.padEnd(14)}${row.led.padEnd(10)}${(row.on ? 'on' : 'off').padEnd(6)}${column(row.median)}  ${column(row.p95)}  ${work}`);
  }
}
