// The undo history under load: 2,000 edits in a generated 1 MB document, then undo after
// undo. Reports the history's memory (its own count of the bytes its steps hold; in
// Chromium also the growth of the script heap over the edits, after a collection) and the
// cost of one undo, from the call until the preview is laid out (median and p90), in
// Chromium (the engine of the Windows program) and in the real program (WebKitGTK).
//
//   node bench/undo-history.mjs [chromium|program]     (both when none is named)
//
// The edits are those of a user, through the browser's editing commands as keys give them:
// runs of 1 to 20 typed characters or deletions at random places (a caret move between
// runs), now and then a pasted paragraph or a toolbar command. Undo is measured on the
// steps the edits left, newest first, as Ctrl+Z takes them.
import { generateDocument } from './documents.mjs';
import { launchChromium } from '../tests/page/chromium.mjs';
import { startServer } from '../tests/page/server.mjs';

const which = process.argv[2];
const edits = 2000;
const undos = 300;

// In the page: loads the text as opening a file does and makes `edits` edits; returns the
// history's figures. `seed` makes the places the same in both engines.
function makeEdits({ text, edits, seed }) {
  editHistory.replaceAll(text);
  updatePreview();
  const startBytes = editHistory.history.bytes;
  const startSteps = editHistory.history.steps;
  let state = seed;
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
      insertText('**', '**');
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
  return {
    steps: editHistory.history.steps - startSteps,
    bytes: editHistory.history.bytes - startBytes,
    loadBytes: startBytes,
    length: editor.value.length,
  };
}

// In the page: `count` undos, each timed until the preview is laid out.
function timeUndos(count) {
  const times = [];
  for (let i = 0; i < count && editHistory.history.canUndo; i++) {
    const start = performance.now();
    editHistory.undo();
    preview.getBoundingClientRect();
    times.push(performance.now() - start);
  }
  return times;
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
};
const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(2)} MiB`;

function report(engine, figures, times, heap) {
  console.log(`${engine}: ${edits} edits in a document of ${(figures.length / 1e6).toFixed(2)} M characters gave ${figures.steps} steps holding ${mib(figures.bytes)}` +
    ` (the open before them: ${mib(figures.loadBytes)})${heap === undefined ? '' : `; script heap grew by ${mib(heap)}`}`);
  console.log(`${engine}: one undo, ${times.length} undos: median ${quantile(times, 0.5).toFixed(1)} ms, p90 ${quantile(times, 0.9).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
}

const text = generateDocument(1024 * 1024);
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
    await page.evaluate(makeEdits, { text, edits: 0, seed });
    await page.waitForTimeout(3000); // the preview fills in below the first screen
    const before = await heap();
    const figures = await page.evaluate(makeEdits, { text, edits, seed });
    await page.waitForTimeout(3000);
    const grown = (await heap()) - before;
    report('chromium', figures, await page.evaluate(timeUndos, undos), grown);
  } finally {
    await browser.close();
    await server.close();
  }
}

if (!which || which === 'program') {
  const { startProgram, closeProgram } = await import('../tests/e2e/program.mjs');
  const program = await startProgram({ env: { TESSIVO_AUTOMATION: 'as-shipped' } });
  try {
    const run = (body, arg) => program.driver.executeScript(`return (${body})(arguments[0])`, arg);
    await run(makeEdits, { text, edits: 0, seed });
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const figures = await run(makeEdits, { text, edits, seed });
    report('program (WebKitGTK)', figures, await run(timeUndos, undos));
  } finally {
    await closeProgram(program);
  }
}
