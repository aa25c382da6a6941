// One keystroke's update of the preview, for generated documents of about 10 KB, 100 KB and
// 1 MB, typing in the middle and at the end of the document. A character is typed through the
// browser's editing command, as a key press does (and then deleted again, so the size stays
// put); the time runs from the input event, when the text area has taken the character, until
// the preview is laid out. Measured against the whole pipeline (the whole text parsed,
// highlighted, sanitised and put into the preview) in a second tab of the same browser,
// keystroke for keystroke in the same run.
//
// Goals: at most 16 ms at 100 KB and 50 ms at 1 MB (median).
//
//   npm run bench:page            (RUNS=n for more runs per row; at least and by default 15)
//
// The page is served by the development server, like in the page tests.
import { launchChromium } from '../tests/support/chromium.mjs';
import { startServer } from '../tests/support/server.mjs';
import { generateDocument } from '../tests/support/documents.mjs';
import { keystroke, quantile } from './in-page.mjs';

const runs = Math.max(15, Number(process.env.RUNS) || 15);
const warmups = 3;
const sizes = [
  ['10 KB', 10 * 1024, null],
  ['100 KB', 100 * 1024, 16],
  ['1 MB', 1024 * 1024, 50],
];

// In a page: loads the text into the editor, the way opening a file does. In the tab of the
// whole pipeline, the preview is a fresh copy of the element that every input event fills
// with the whole render.
function load({ text, whole }) {
  if (whole) {
    const plainPreview = preview.cloneNode(false);
    preview.replaceWith(plainPreview);
    tessivo.livePreview.show = (value) => {
      if (!globalThis.deleting) plainPreview.replaceChildren(tessivo.renderDocument(value));
    };
  }
  editor.value = text;
  editor.dispatchEvent(new Event('input'));
  void document.getElementById('preview').scrollHeight;
}

const server = await startServer();
const browser = await launchChromium();
try {
  const [live, plain] = await Promise.all([0, 1].map(async () => {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.goto(server.url);
    return page;
  }));
  const rows = [];
  for (const [label, bytes, goal] of sizes) {
    const text = generateDocument(bytes);
    await Promise.all([[live, false], [plain, true]].map(([page, whole]) => page.evaluate(load, { text, whole })));
    for (const [place, at] of [['middle', Math.floor(text.length / 2)], ['end', text.length]]) {
      const times = { live: [], plain: [] };
      for (let i = 0; i < warmups + runs; i++) {
        // The whole pipeline is timed without warm-up runs (it takes seconds at 1 MB); the
        // two tabs take turns going first.
        for (const page of i % 2 ? [live, plain] : [plain, live]) {
          if (page === plain && i < warmups) continue;
          times[page === live ? 'live' : 'plain'].push((await page.evaluate(keystroke, { at, typing: true })).page);
          await page.evaluate(keystroke, { at, typing: false });
        }
      }
      times.live.splice(0, warmups);
      rows.push({ label, kb: Buffer.byteLength(text) / 1024, place, goal, times });
    }
  }
  const stats = await live.evaluate(() => tessivo.livePreview.stats);
  print(rows, stats);
} finally {
  await browser.close();
  await server.close();
}

function print(rows, stats) {
  const ms = (v) => v.toFixed(1).padStart(9);
  console.log(`Keystroke update of the preview: live preview vs the whole pipeline, ${runs} runs each (ms)`);
  console.log('document        size  typing at   live med   live p90  whole med  whole p90      ratio   goal');
  for (const { label, kb, place, goal, times } of rows) {
    // Each run times both back to back, so their ratio is little affected by what else the
    // machine is doing at that moment.
    const ratios = times.live.map((t, i) => t / times.plain[i]);
    const median = quantile(times.live, 0.5);
    const verdict = goal === null ? '' : `${goal} ms ${median <= goal ? 'met' : 'MISSED'}`;
    console.log(
      `${label.padEnd(9)} ${`${kb.toFixed(0)} KB`.padStart(10)}  ${place.padEnd(9)}${ms(median)}  ${ms(quantile(times.live, 0.9))}  ${ms(quantile(times.plain, 0.5))}  ${ms(quantile(times.plain, 0.9))}  ${quantile(ratios, 0.5).toFixed(3).padStart(9)}   ${verdict}`,
    );
  }
  console.log('ratio = median over the runs of live time / whole-pipeline time; below 1 means the live preview is faster.');
  console.log(`live preview updates: ${JSON.stringify(stats)}`);
}
