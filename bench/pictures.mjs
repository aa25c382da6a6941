// Typing in a document that shows 200 of its own pictures, against the same text without
// them, in both engines, in the same run. The document is about 100 KB of generated
// Markdown with a picture (320 by 200 pixels, a PNG of its folder) every few paragraphs;
// "without" is the same text with the picture lines taken out. A keystroke is timed as in
// page-keystroke.mjs (in-page.mjs: the page's share, from the input event until the preview
// is laid out), typed in the middle and near the end, deleted again after each.
//
// The real program opens the document from the command line and serves the pictures from
// its folder; in Chromium the same files are served under the page's address for them.
//
// Goal: with the pictures within a frame (16 ms) of without, median and slowest.
//
//   node bench/pictures.mjs            (RUNS=n keystrokes per row; default 25)

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { generateDocument } from '../tests/support/documents.mjs';
import { png } from '../tests/support/pictures.mjs';
import { keystroke, quantile } from './in-page.mjs';
import { engineNames } from './engines.mjs';

const runs = Math.max(5, Number(process.env.RUNS) || 25);
const warmups = 3;
const pictureCount = 200;

// The document's folder: notes.md with the pictures, plain.md without, img/ with the files.
function makeFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'tessivo-bench-pictures-'));
  mkdirSync(join(folder, 'img'));
  for (let n = 0; n < pictureCount; n++) {
    writeFileSync(join(folder, 'img', `p${n}.png`), png(320, 200, [n % 256, (n * 37) % 256, (n * 91) % 256]));
  }
  const paragraphs = generateDocument(100 * 1024).split('\n\n');
  const every = Math.max(1, Math.floor(paragraphs.length / pictureCount));
  const withPictures = [];
  let placed = 0;
  paragraphs.forEach((paragraph, k) => {
    withPictures.push(paragraph);
    // Between blocks of their own, never inside an open fence.
    const fencesOpen = (withPictures.join('\n\n').match(/^```/gm) ?? []).length % 2;
    if (k % every === every - 1 && placed < pictureCount && !fencesOpen) withPictures.push(`![p${placed}](img/p${placed++}.png)`);
  });
  const text = withPictures.join('\n\n');
  const plain = text.split('\n\n').filter((block) => !/^!\[p\d+\]\(img\//.test(block)).join('\n\n');
  writeFileSync(join(folder, 'notes.md'), text);
  writeFileSync(join(folder, 'plain.md'), plain);
  return { folder, placed, text, plain };
}

// In the page: once every picture has loaded, how many did.
async function picturesLoaded() {
  const images = [...preview.querySelectorAll('img')];
  await Promise.all(images.map((img) => (img.complete ? null : new Promise((done) => { img.onload = img.onerror = done; }))));
  return images.filter((img) => img.naturalWidth > 0).length;
}

// Keystrokes in the middle and near the end of the text shown: the page's share of each.
async function typeIn(evaluate, length) {
  const rows = {};
  for (const [place, at] of [['middle', Math.floor(length / 2)], ['end', length - 2]]) {
    const times = [];
    for (let i = 0; i < warmups + runs; i++) {
      const { page } = await evaluate(keystroke, { at, typing: true });
      await evaluate(keystroke, { at, typing: false });
      if (i >= warmups) times.push(page);
    }
    rows[place] = times;
  }
  return rows;
}

async function inChromium({ folder, text, plain }) {
  const { launchChromium } = await import('../tests/support/chromium.mjs');
  const { startServer } = await import('../tests/support/server.mjs');
  const server = await startServer();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    // The pictures' address, answered from the folder as the host does.
    await page.route('**/.pictures/bench/**', (route) => {
      const path = decodeURIComponent(new URL(route.request().url()).pathname.slice('/.pictures/bench/'.length));
      return route.fulfill({ status: 200, contentType: 'image/png', body: readFileSync(join(folder, path)) });
    });
    await page.goto(server.url);
    const evaluate = (fn, arg) => page.evaluate(fn, arg);
    const measure = async (value) => {
      await page.evaluate(async (value) => {
        tessivo.documentIs(null, '/.pictures/bench/');
        editor.value = value;
        editor.dispatchEvent(new Event('input'));
        await tessivo.livePreview.whenComplete();
      }, value);
      const loaded = await page.evaluate(picturesLoaded);
      return { loaded, ...(await typeIn(evaluate, value.length)) };
    };
    return { with: await measure(text), without: await measure(plain) };
  } finally {
    await browser.close();
    await server.close();
  }
}

async function inProgram({ folder, text, plain }) {
  const { closeProgram, startProgram } = await import('../tests/support/program.mjs');
  const measure = async (file, length) => {
    const program = await startProgram({ env: { TESSIVO_AUTOMATION: 'as-shipped' }, args: [join(folder, file)] });
    try {
      const driver = program.driver;
      await driver.manage().setTimeouts({ script: 600000 });
      const evaluate = (fn, arg) => driver.executeScript(`return (${fn})(arguments[0]);`, arg);
      await driver.executeScript('return tessivo.livePreview.whenComplete()');
      const loaded = await evaluate(picturesLoaded);
      return { loaded, ...(await typeIn(evaluate, length)) };
    } finally {
      await closeProgram(program);
    }
  };
  return { with: await measure('notes.md', text.length), without: await measure('plain.md', plain.length) };
}

const made = makeFolder();
try {
  const ms = (v) => v.toFixed(1).padStart(8);
  console.log(`Typing with ${made.placed} pictures of the document's folder shown, against the same text without them`);
  console.log(`(${(Buffer.byteLength(made.text) / 1024).toFixed(0)} KB; the page's share of a keystroke, ${runs} keystrokes a row, ms)`);
  console.log('engine                  typing at  loaded   with med  with max   w/o med   w/o max   diff med  diff max   goal');
  for (const [name, run] of [['chromium', inChromium], ['program', inProgram]]) {
    const result = await run(made);
    for (const place of ['middle', 'end']) {
      const a = result.with[place];
      const b = result.without[place];
      const diffMedian = quantile(a, 0.5) - quantile(b, 0.5);
      const diffMax = Math.max(...a) - Math.max(...b);
      const met = diffMedian <= 16 && diffMax <= 16 ? 'met' : 'MISSED';
      console.log(`${engineNames[name].padEnd(22)}  ${place.padEnd(9)}  ${String(result.with.loaded).padStart(6)}  ${ms(quantile(a, 0.5))}  ${ms(Math.max(...a))}  ${ms(quantile(b, 0.5))}  ${ms(Math.max(...b))}  ${ms(diffMedian)}  ${ms(diffMax)}   16 ms ${met}`);
    }
  }
  console.log('loaded = pictures with a natural size once the preview is complete; diff = with - without.');
} finally {
  rmSync(made.folder, { recursive: true, force: true });
}
