// When the engine's web content process dies (an out-of-memory kill, a crash), the window
// loads the editor again in a new one: shown with the text typed before, saying so in the
// status line, and usable for typing and saving. A new start shows the starting document.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startingDocument } from '../support/editor.mjs';
import * as x11 from '../support/x11.mjs';

const shots = join(x11.build, 'desktop-shots');
const editor = { x: 200, y: 300 };
const saveButton = { x: 488, y: 25 };
const statusText = { x: 5, y: 578, width: 60, height: 18 };
// Past the end of "就绪": blank while the status reads that, not when it says more.
const longStatus = { x: 45, y: 578, width: 120, height: 18 };
const home = x11.makeHome();
let instance = x11.start(home);
after(() => {
  instance.stop();
  rmSync(home.root, { recursive: true, force: true });
});

function webProcesses() {
  return instance.pids().filter((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; } catch { return false; }
  });
}

async function editorShown(window, name) {
  await x11.waitFor('the editor to be drawn', () => {
    const file = x11.screenshot(window, join(shots, `${name}.png`));
    return x11.regionStatistics(file, statusText).deviation > 0.05 &&
      x11.regionStatistics(file, { x: 0, y: 0, width: 800, height: 48 }).deviation > 0.05;
  }, { timeout: 30000, interval: 250 });
}

// Types a line in place of the text and saves it; resolves to the saved file's text. On a
// busy machine a synthetic key is now and then lost, so a second try is allowed.
async function typeAndSave(window, line) {
  const text = await typeAndSaveOnce(window, line);
  return text === line ? text : typeAndSaveOnce(window, line);
}

async function typeAndSaveOnce(window, line) {
  x11.click(window, editor.x, editor.y);
  x11.key('ctrl+a', 'BackSpace');
  x11.type(line);
  return save(window, line);
}

// The file a new document's first save made, which later saves write again; one per start.
let documentFile = null;

// Saves the text as it stands; resolves to the saved file's text.
async function save(window, expected) {
  const before = readdirSync(home.downloads);
  x11.click(window, saveButton.x, saveButton.y);
  documentFile ??= await x11.waitFor('the save', () => readdirSync(home.downloads).find((name) => !before.includes(name)));
  const file = documentFile;
  return x11.waitFor('the whole file', () => {
    const text = readFileSync(join(home.downloads, file), 'utf8');
    return text === expected ? text : null;
  }).catch(() => readFileSync(join(home.downloads, file), 'utf8'));
}

test('a killed web content process is replaced and the editor comes back with its text, twice', async () => {
  const window = await x11.mainWindow(instance);
  await editorShown(window, 'recovery-start');
  assert.ok(x11.regionStatistics(join(shots, 'recovery-start.png'), longStatus).deviation < 0.01, 'a normal start says "就绪"');
  let typed = 'before the crash';
  assert.equal(await typeAndSave(window, typed), typed);

  for (const round of [1, 2]) {
    // The page keeps its copy of the text within a quarter of a second of a change.
    await sleep(500);
    const last = await x11.steadyScreenshot(window, join(shots, `recovery-before-${round}.png`));
    const [victim] = webProcesses();
    assert.ok(victim, 'a web content process runs');
    process.kill(victim, 'SIGKILL');
    await x11.waitFor('a new web content process', () => {
      const now = webProcesses();
      return now.length > 0 && !now.includes(victim);
    }, { timeout: 10000 });
    // The window goes on showing its last picture until the page is drawn anew (here: the
    // starting document in place of the typed line).
    await x11.waitFor('the editor to be drawn anew', () =>
      x11.differingPixels(last, x11.screenshot(window, join(shots, `recovery-${round}.png`))) > 0,
    { timeout: 15000, interval: 250 });
    // The status line says the text was restored, for three seconds.
    await x11.waitFor('the status to say the text was restored', () =>
      x11.regionStatistics(x11.screenshot(window, join(shots, `recovery-status-${round}.png`)), longStatus).deviation > 0.05,
    { timeout: 15000, interval: 200 });
    await editorShown(window, `recovery-${round}`);
    assert.equal(await save(window, typed), typed, 'the text typed before the crash is back');
    typed = `typed after crash ${round}`;
    assert.equal(await typeAndSave(window, typed), typed);
  }

  x11.closeWindow(window);
  const result = await x11.exitWithin(instance, 10000);
  assert.equal(result.code, 0);
  assert.match(result.stderr, /web content process crashed; loading the editor again/);

  // Nothing of the text outlives the program.
  instance = x11.start(home);
  documentFile = null;
  const fresh = await x11.mainWindow(instance);
  await editorShown(fresh, 'recovery-fresh-start');
  assert.equal(await save(fresh, startingDocument), startingDocument);
});

// At the fourth death within a minute the host stops loading the editor: the window says so
// and offers to save the text it still has, which is written where the user says.
test('a web process that keeps dying is given up on, and the host\'s copy of the text can be saved', async () => {
  const program = instance;
  const processes = () => program.pids().filter((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; } catch { return false; }
  });
  const others = (window) => x11.windowsOf(program.pids()).filter((id) => id !== window);
  try {
    // The window of the start above, titled by the file its save made.
    const window = await x11.waitFor('the main window', () => x11.windowsOf(program.pids(), '.* — tessivo')[0]);
    await editorShown(window, 'given-up-start');
    x11.click(window, editor.x, editor.y);
    x11.key('ctrl+a', 'BackSpace');
    const line = 'kept by the host';
    x11.type(line);
    await sleep(1500);  // the page hands its text over within a second of the change

    for (let death = 1; death <= 4; death++) {
      const [victim] = await x11.waitFor('a web content process', () => (processes().length ? processes() : null), { timeout: 15000 });
      process.kill(victim, 'SIGKILL');
      await x11.waitFor('the process to go', () => !processes().includes(victim));
      if (death === 4) break;
      await x11.waitFor(`web content process ${death + 1}`, () => processes().length > 0, { timeout: 15000 });
      await sleep(2000);  // loaded again before the next death, as a page that crashes as it works
    }
    const offer = await x11.waitFor('the offer to save the text', () => others(window)[0], { timeout: 15000 });
    x11.screenshot(offer, join(shots, 'given-up-offer.png'));
    x11.run('xdotool', ['windowfocus', '--sync', offer]);
    x11.key('alt+s');
    const chooser = await x11.waitFor('the save dialog', () => x11.windowsOf(program.pids(), '另存为')[0], { timeout: 15000 });
    const target = join(home.root, 'rescued.md');
    x11.run('xdotool', ['windowfocus', '--sync', chooser]);
    x11.key('ctrl+a');
    x11.type(target);
    x11.key('Return');
    await x11.waitFor('the saved file', () => {
      try { return readFileSync(target, 'utf8') === line; } catch { return false; }
    });
    // Saved: closing asks nothing.
    x11.closeWindow(window);
    const result = await x11.exitWithin(program, 10000);
    assert.equal(result.code, 0);
    assert.match(result.stderr, /not loading the editor again/);
  } finally {
    program.stop();
  }
});
