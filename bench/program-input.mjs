// Typing and scrolling in the real program (WebKitGTK, driven through WebKitWebDriver), for
// a generated document of about 100 KB: what the engine's configuration costs once the
// page is up. Compares this build with another one in the same run, so that a change of
// the engine's settings is measured against the program as it was.
//
//   BASELINE=/path/to/other/build node bench/program-input.mjs [rounds]
//
// The program runs with TESSIVO_AUTOMATION=as-shipped: it draws as it does for its users
// (the tests' default keeps the engine's compositing for WebKitWebDriver's screenshots).
//
// Without BASELINE only this build is measured. The two programs take turns, one round
// each, so that drifting load on the machine touches both alike.
//
// keystroke: one character typed in the middle of the document (the browser's editing
//   command, as a key press does), from the input event until the second animation frame
//   after it, by which time the edit has been laid out and painted.
// CPU per keystroke: processor time of the program's whole process tree (the window,
//   the web and network processes) over 40 keystrokes, divided by 40.
// scroll frame: the preview scrolled from top to bottom, 200 pixels per animation frame;
//   the median time between frames, and the CPU time of the tree per frame.

import { readFileSync } from 'node:fs';
import { generateDocument } from '../tests/support/documents.mjs';
import { startProgram, closeProgram } from '../tests/support/program.mjs';
import * as x11 from '../tests/support/x11.mjs';

const rounds = Number(process.argv[2] ?? 3);
const keystrokes = 40;
const text = generateDocument(100 * 1024);

// Processor time (user + system) of the program's own processes, in milliseconds: the
// driver and its session bus, in the same tree, are left out.
function cpuOf(pids) {
  const tick = 1000 / 100;  // USER_HZ
  let total = 0;
  for (const pid of pids) {
    try {
      const [name, rest] = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ');
      if (!/\((tessivo|WebKitWebProces|WebKitNetworkPr)$/.test(name)) continue;
      const fields = rest.split(' ');
      total += (Number(fields[11]) + Number(fields[12])) * tick;
    } catch { /* gone */ }
  }
  return total;
}

// In the page: loads the document as opening a file does.
function load(value) {
  editor.value = value;
  editor.dispatchEvent(new Event('input'));
  preview.scrollTop = 0;
  void preview.scrollHeight;
}

// In the page: types one character at `at` and deletes it again; resolves to the time
// from the input event to the second frame after it.
function keystroke(at, done) {
  editor.focus();
  editor.setSelectionRange(at, at);
  let start = 0;
  editor.addEventListener('input', () => { start = performance.now(); }, { capture: true, once: true });
  document.execCommand('insertText', false, 'x');
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const elapsed = performance.now() - start;
    editor.setSelectionRange(at, at + 1);
    document.execCommand('delete');
    requestAnimationFrame(() => requestAnimationFrame(() => done(elapsed)));
  }));
}

// In the page: scrolls the preview to its end, 200 pixels a frame; resolves to the
// intervals between frames.
function scroll(done) {
  preview.scrollTop = 0;
  const intervals = [];
  let last = 0;
  const step = (now) => {
    if (last) intervals.push(now - last);
    last = now;
    if (preview.scrollTop + preview.clientHeight >= preview.scrollHeight) return done(intervals);
    preview.scrollTop += 200;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(build) {
  const program = await startProgram({ env: { TESSIVO_BUILD: build, TESSIVO_AUTOMATION: 'as-shipped' } });
  try {
    const driver = program.driver;
    await driver.executeScript(`(${load})(arguments[0])`, text);
    const at = Math.floor(text.length / 2);
    const run = (body, ...args) => driver.executeAsyncScript(`(${body})(...arguments)`, ...args);
    for (let i = 0; i < 5; i++) await run(keystroke, at);  // warm-up
    const times = [];
    let cpu = cpuOf(program.pids());
    for (let i = 0; i < keystrokes; i++) times.push(await run(keystroke, at));
    const keyCpu = (cpuOf(program.pids()) - cpu) / keystrokes;
    await run(scroll);  // warm-up: the first pass lays out and paints every block once
    cpu = cpuOf(program.pids());
    const intervals = await run(scroll);
    const scrollCpu = (cpuOf(program.pids()) - cpu) / intervals.length;
    return { key: median(times), keyCpu, frame: median(intervals), scrollCpu };
  } finally {
    await closeProgram(program);
  }
}

const builds = [['this build', x11.build]];
if (process.env.BASELINE) builds.push(['baseline', process.env.BASELINE]);
const results = new Map(builds.map(([name]) => [name, []]));
for (let round = 0; round < rounds; round++) {
  for (const [name, build] of round % 2 ? [...builds].reverse() : builds) results.get(name).push(await measure(build));
}

const column = (value, unit) => `${value.toFixed(1)} ${unit}`.padStart(12);
console.log(`typing and scrolling in the real program, 100 KB document, median of ${rounds} rounds`);
console.log('program        keystroke  CPU/keystroke  scroll frame    CPU/frame');
const rows = new Map();
for (const [name] of builds) {
  const list = results.get(name);
  const row = {
    key: median(list.map((r) => r.key)), keyCpu: median(list.map((r) => r.keyCpu)),
    frame: median(list.map((r) => r.frame)), scrollCpu: median(list.map((r) => r.scrollCpu)),
  };
  rows.set(name, row);
  console.log(`${name.padEnd(12)}${column(row.key, 'ms')}${column(row.keyCpu, 'ms')}  ${column(row.frame, 'ms')}${column(row.scrollCpu, 'ms')}`);
}
if (rows.has('baseline')) {
  const [a, b] = [rows.get('this build'), rows.get('baseline')];
  console.log(`ratio this/baseline ${(a.key / b.key).toFixed(2).padStart(6)}${(a.keyCpu / b.keyCpu).toFixed(2).padStart(14)}  ${(a.frame / b.frame).toFixed(2).padStart(12)}${(a.scrollCpu / b.scrollCpu).toFixed(2).padStart(12)}`);
}
