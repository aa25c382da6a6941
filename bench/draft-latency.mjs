// How soon the draft of an unsaved text reaches the disk after the last change, in the
// real program (WebKitGTK), for texts of 1, 5 and 10 MB; and, in Chromium, the page's own
// share of it: from the change until the page hands the text to the host's channel.
//
//   node bench/draft-latency.mjs [program|chromium|both] [rounds]
//   BASELINE=/path/to/other/build node bench/draft-latency.mjs program
//
// program: a burst of five characters typed at the end of the text (key presses through
//   WebDriver, 120 ms apart), then the draft file polled every 10 ms until it holds them; the
//   time from the page's input event to the file, and in brackets the time from the key to
//   that event (the engine's own editing of the text, before the page hears of it). With
//   BASELINE, the other build is measured in turn.
// chromium: a key pressed at the end of the text in the page served to Chromium (the text
//   area focused, the key through the engine's own input path), with a stand-in channel that
//   notes when the message is posted: from the key's input event until then.

import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { generateDocument } from '../tests/support/documents.mjs';
import { launchChromium } from '../tests/support/chromium.mjs';
import { startServer } from '../tests/support/server.mjs';
import { closeProgram, press, startProgram } from '../tests/support/program.mjs';

const which = process.argv[2] ?? 'both';
const rounds = Number(process.argv[3] ?? 3);
const sizes = [1, 5, 10];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function draftFile(home) {
  const folder = join(home.data, 'com.varnelt.tessivo', 'drafts');
  if (!existsSync(folder)) return null;
  const name = readdirSync(folder).find((entry) => entry.endsWith('.md'));
  return name ? join(folder, name) : null;
}

async function untilDraftHolds(home, length, last, timeout = 60000) {
  const start = Date.now();
  for (;;) {
    const file = draftFile(home);
    if (file) {
      try {
        if (statSync(file).size === length) {
          const text = readFileSync(file, 'utf8');
          if (text.endsWith(last)) return;
        }
      } catch { /* replaced meanwhile */ }
    }
    if (Date.now() - start > timeout) throw new Error('the draft never came');
    await sleep(10);
  }
}

async function measureProgram(build) {
  const env = build ? { TESSIVO_BUILD: build } : {};
  const program = await startProgram({ env });
  const figures = {};
  try {
    for (const megabytes of sizes) {
      const text = generateDocument(megabytes * 1024 * 1024);
      await program.driver.executeScript(`
        editor.focus();
        editor.value = arguments[0];
        editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        editor.setSelectionRange(editor.value.length, editor.value.length);`, text);
      await untilDraftHolds(program.home, Buffer.byteLength(text), text.slice(-20));
      // The change's moment as the page saw it, on the wall clock: the engine's own editing
      // of a long text before the input event is not the drafts' share.
      await program.driver.executeScript(`
        window.lastChangeAt = 0;
        editor.addEventListener('input', () => { lastChangeAt = performance.timeOrigin + performance.now(); }, true);`);
      const times = [];
      const engine = [];
      for (let round = 0; round < rounds; round++) {
        // A burst of typing, as a user types: the draft must follow the last of it.
        const burst = 'typed'.split('').map((letter) => (round % 2 ? letter.toUpperCase() : letter)).join('');
        const length = Buffer.byteLength(await program.driver.executeScript('return editor.value')) + burst.length;
        for (const letter of burst.slice(0, -1)) {
          await press(program.driver, letter);
          await sleep(120);
        }
        const pressedAt = Date.now();
        await press(program.driver, burst.at(-1));
        await untilDraftHolds(program.home, length, burst);
        const seenAt = Date.now();
        const changedAt = await program.driver.executeScript('return lastChangeAt');
        times.push(seenAt - changedAt);
        engine.push(changedAt - pressedAt);
        await sleep(1500);
      }
      figures[megabytes] = `${Math.round(median(times))} (+${Math.round(median(engine))})`;
    }
  } finally {
    await closeProgram(program);
  }
  return figures;
}

async function measureChromium() {
  const [server, browser] = await Promise.all([startServer(), launchChromium()]);
  const figures = {};
  try {
    for (const megabytes of sizes) {
      const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
      await page.addInitScript(() => {
        window.posted = [];
        window.webkit = { messageHandlers: { tessivoHost: { postMessage: (message) => {
          if (message.length > 100) window.posted.push({ at: performance.now(), length: message.length });
        } } } };
      });
      await page.goto(server.url);
      const text = generateDocument(megabytes * 1024 * 1024);
      await page.evaluate((text) => {
        editor.value = text;
        editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        editor.focus();
        editor.setSelectionRange(editor.value.length, editor.value.length);
        // The change's moment: the key's input event, as the page hears of it.
        window.lastChangeAt = 0;
        editor.addEventListener('input', () => { lastChangeAt = performance.now(); }, true);
      }, text);
      await page.waitForTimeout(3000);
      const times = [];
      for (let round = 0; round < rounds; round++) {
        const seen = await page.evaluate(() => posted.length);
        // A key pressed as the user presses it (the engine's own input path), not a script's edit.
        await page.keyboard.press(round % 2 ? 'y' : 'x');
        await page.waitForFunction((seen) => posted.length > seen, seen, { timeout: 60000, polling: 5 });
        times.push(await page.evaluate((seen) => posted[seen].at - lastChangeAt, seen));
        await page.waitForTimeout(1500);
      }
      figures[megabytes] = Math.round(median(times));
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  return figures;
}

const rows = [];
if (which === 'chromium' || which === 'both') rows.push(['chromium: key\'s change to channel', await measureChromium()]);
if (which === 'program' || which === 'both') {
  rows.push(['program: change to draft on disk (+ key to change)', await measureProgram(null)]);
  if (process.env.BASELINE) rows.push(['baseline program: change to draft on disk (+ key to change)', await measureProgram(process.env.BASELINE)]);
}
console.log(`draft latency, median of ${rounds} (ms)`);
console.log(['', ...sizes.map((size) => `${size} MB`)].join('\t'));
for (const [name, figures] of rows) console.log([name, ...sizes.map((size) => figures[size])].join('\t'));
