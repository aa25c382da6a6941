// The undo history under load: 2,000 edits in a generated 1 MB document, then undo after
// undo (EDITS=n, UNDOS=n and KB=n change those: the real program takes about as long per
// edit as per keystroke, a second at 1 MB on a busy machine). Reports the history's memory (its own count of the bytes its steps hold; in
// Chromium also the growth of the script heap over the edits, after a collection) and the
// cost of one undo, from the call until the preview is laid out (median and p90), in
// Chromium (the engine of the Windows program) and in the real program (WebKitGTK).
//
//   node bench/undo-history.mjs [chromium|program]     (both when none is named)
//
// It also times the history's check for changes no event told of (sync, run before every
// preview update), on the same text.
//
// The edits are those of a user, through the browser's editing commands as keys give them:
// runs of 1 to 20 typed characters or deletions at random places (a caret move between
// runs), now and then a pasted paragraph or a toolbar command. Undo is measured on the
// steps the edits left, newest first, as Ctrl+Z takes them.
import { generateDocument } from '../tests/support/documents.mjs';
import { launchChromium } from '../tests/support/chromium.mjs';
import { startServer } from '../tests/support/server.mjs';

const which = process.argv[2];
const edits = Number(process.env.EDITS) || 2000;
const undos = Number(process.env.UNDOS) || 300;
const documentKB = Number(process.env.KB) || 1024;
const batch = 100; // edits per call into the page, well inside the driver's script timeout

// In the page: loads `text` as opening a file does, if given, and makes `edits` edits;
// returns the history's figures and the random state to go on with. `state` makes the
// places the same in both engines.
function makeEdits({ text, edits, state }) {
  if (text !== null) {
    tessivo.editHistory.replaceAll(text);
    tessivo.updatePreview();
  }
  const random = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  editor.focus();
  let made = 0;
  while (made < edits) {
    const at = random(editor.value.length);
    editor.setSelectionRange(at, at);
    const kind = random(20);
    if (kind === 0) {
      document.execCommand('insertText', false, '\nA pasted paragraph, of a few words and a [link](https://example.com).\n');
      made++;
    } else if (kind === 1) {
      editor.setSelectionRange(at, Math.min(editor.value.length, at + 12));
      tessivo.insertText('**', '**');
      made++;
    } else {
      const run = 1 + random(20);
      const deleting = kind < 6;
      for (let i = 0; i < run && made < edits; i++, made++) {
        if (deleting) document.execCommand('delete');
        else document.execCommand('insertText', false, 'abcdefghij '[random(11)]);
      }
    }
  }
  return { steps: tessivo.editHistory.history.steps, bytes: tessivo.editHistory.history.bytes, length: editor.value.length, state };
}

// In the page: the history's check for unseen changes, `count` times with nothing changed.
function timeSync(count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    tessivo.editHistory.sync();
    times.push(performance.now() - start);
  }
  return times;
}

// Loads the text and makes the edits, through `run(body, arg)` (a call into the page).
async function loadAndEdit(run, settle) {
  const loaded = await run(makeEdits, { text, edits: 0, state: seed });
  await settle(); // the preview fills in below the first screen
  let state = seed;
  let last = loaded;
  for (let made = 0; made < edits; made += batch) {
    last = await run(makeEdits, { text: null, edits: Math.min(batch, edits - made), state });
    state = last.state;
  }
  return { steps: last.steps - loaded.steps, bytes: last.bytes - loaded.bytes, loadBytes: loaded.bytes, length: last.length };
}

// In the page: `count` undos, each timed until the preview is laid out.
function timeUndos(count) {
  const times = [];
  for (let i = 0; i < count && tessivo.editHistory.history.canUndo; i++) {
    const start = performance.now();
    tessivo.editHistory.undo();
    void preview.scrollHeight;
    times.push(performance.now() - start);
  }
  return times;
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
};
const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(2)} MiB`;

function report(engine, figures, times, syncTimes, heap) {
  console.log(`${engine}: ${edits} edits in a document of ${(figures.length / 1e6).toFixed(2)} M characters gave ${figures.steps} steps holding ${mib(figures.bytes)}` +
    ` (the open before them: ${mib(figures.loadBytes)})${heap === undefined ? '' : `; script heap grew by ${mib(heap)}`}`);
  console.log(`${engine}: one undo, ${times.length} undos: median ${quantile(times, 0.5).toFixed(1)} ms, p90 ${quantile(times, 0.9).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  console.log(`${engine}: the check for unseen changes (sync), ${syncTimes.length} times: median ${quantile(syncTimes, 0.5).toFixed(2)} ms, p90 ${quantile(syncTimes, 0.9).toFixed(2)} ms`);
}

const text = generateDocument(documentKB * 1024);
const seed = 12345;

if (!which || which === 'chromium') {
  const server = await startServer();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.goto(server.url);
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    };
    let before;
    const figures = await loadAndEdit((body, arg) => page.evaluate(body, arg), async () => {
      await page.waitForTimeout(3000);
      before = await heap();
    });
    await page.waitForTimeout(3000);
    const grown = (await heap()) - before;
    const syncTimes = await page.evaluate(timeSync, 50);
    report('chromium', figures, await page.evaluate(timeUndos, undos), syncTimes, grown);
  } finally {
    await browser.close();
    await server.close();
  }
}

if (!which || which === 'program') {
  const { startProgram, closeProgram } = await import('../tests/support/program.mjs');
  const program = await startProgram({ env: { TESSIVO_AUTOMATION: 'as-shipped' } });
  try {
    const run = (body, arg) => program.driver.executeScript(`return (${body})(arguments[0])`, arg);
    const figures = await loadAndEdit(run, () => new Promise((resolve) => setTimeout(resolve, 3000)));
    const syncTimes = await run(timeSync, 50);
    report('program (WebKitGTK)', figures, await run(timeUndos, undos), syncTimes);
  } finally {
    await closeProgram(program);
  }
}
