// What the engine alone takes to lay out the smallest change a keystroke makes to the
// preview, with none of the page's script: the preview holds the whole render of a document
// of the real-world corpus (tests/support/corpus.mjs), and the benchmark changes it directly:
//   text            one character added to a text node (random places, and the last one),
//                   what typing inside a paragraph comes down to
//   block at end    a paragraph added after the last block, in the element that holds it
//                   (what typing a first character after a blank line at the end does), and
//                   removed again
// and, with a block left open near the top (bench/open-blocks.mjs, as real-documents.mjs
// types in it):
//   in open block   one character added to the first text node inside the block, what
//                   typing there comes down to, and taken away again
// Each change is timed with the layout after it (median). The page's share of a keystroke
// (real-documents.mjs) cannot go below these while the preview shows the same nodes as the
// whole render; what lies between is the page's script and what it changes beyond them.
//
//   node bench/preview-floor.mjs [chromium|program]   (RUNS=n changes per kind, default 25;
//   MAX_KB=n documents up to n KB; ONLY=text documents whose name contains text; BLOCKS=a,b
//   those open blocks alone, by their labels in bench/open-blocks.mjs)
import { Buffer } from 'node:buffer';
import { realWorldCorpus } from '../tests/support/corpus.mjs';
import { engineNames, withEngine } from './engines.mjs';
import { quantile } from './in-page.mjs';
import { openerLabels, openerPlace, openers } from './open-blocks.mjs';

const runs = Number(process.env.RUNS) || 25;
const engines = process.argv.slice(2).length ? process.argv.slice(2) : ['chromium', 'program'];

// In the page: shows `text` as the editor does, then times the changes above.
async function floors({ text, runs }) {
  editor.blur();
  editor.value = text;
  editor.dispatchEvent(new Event('input'));
  if (tessivo.livePreview.whenComplete) await tessivo.livePreview.whenComplete();
  const layOut = () => void preview.scrollHeight;
  layOut();
  const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
  const texts = [];
  while (walker.nextNode()) if (walker.currentNode.data.trim()) texts.push(walker.currentNode);
  const timed = (change) => {
    const start = performance.now();
    change();
    layOut();
    return performance.now() - start;
  };
  let state = texts.length;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return texts[Math.floor((state / 2147483648) * texts.length)];
  };
  const result = { random: [], last: [], block: [] };
  for (let i = 0; i < runs; i++) {
    for (const [kind, node] of [['random', random()], ['last', texts.at(-1)]]) {
      result[kind].push(timed(() => { node.data += 'x'; }));
      node.data = node.data.slice(0, -1);
      layOut();
    }
    // The element the last block sits in: the preview, or an element raw HTML left open.
    let holder = preview;
    while (holder.lastElementChild && ['DETAILS', 'DIV'].includes(holder.lastElementChild.tagName)) holder = holder.lastElementChild;
    const paragraph = document.createElement('p');
    paragraph.textContent = 'x';
    result.block.push(timed(() => holder.append(paragraph)));
    paragraph.remove();
    layOut();
  }
  // Left as the editor would show it: the next document starts from a settled preview.
  return result;
}

// In the page: shows `text` with `opener` put at `at`, then times one character added to
// the first text node after the place where the opener's block starts showing (inside
// the code or the details; a comment shows nothing, so the first text after it).
async function openBlockFloor({ text, at, opener, runs }) {
  editor.blur();
  editor.value = text.slice(0, at) + opener + text.slice(at);
  editor.dispatchEvent(new Event('input'));
  if (tessivo.livePreview.whenComplete) await tessivo.livePreview.whenComplete();
  const layOut = () => void preview.scrollHeight;
  layOut();
  const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
  const within = preview.querySelector('pre code, details');
  let node = null;
  while (walker.nextNode()) {
    const candidate = walker.currentNode;
    if (candidate.data.trim() && (!within || within.contains(candidate))) {
      node = candidate;
      break;
    }
  }
  const times = [];
  for (let i = 0; node && i < runs; i++) {
    const start = performance.now();
    node.data += 'x';
    layOut();
    times.push(performance.now() - start);
    node.data = node.data.slice(0, -1);
    layOut();
  }
  return times;
}

async function measure(evaluate) {
  const limit = (Number(process.env.MAX_KB) || Infinity) * 1024;
  for (const [name, text] of Object.entries(realWorldCorpus())) {
    if (text.length > limit || (process.env.ONLY && !name.includes(process.env.ONLY))) continue;
    const times = await evaluate(floors, { text, runs });
    const ms = (values) => quantile(values, 0.5).toFixed(1).padStart(10);
    let open = '';
    for (const label of openerLabels()) {
      const inBlock = await evaluate(openBlockFloor, { text, at: openerPlace(text), opener: openers[label], runs });
      open += inBlock.length ? ms(inBlock) : '-'.padStart(10);
    }
    console.log(`${name.padEnd(48)}${(Buffer.byteLength(text) / 1024).toFixed(0).padStart(5)}${ms(times.random)}${ms(times.last)}${ms(times.block)}${open}`);
  }
}

function printHeader(engine) {
  console.log(`\n${engine}: the engine's layout of the smallest keystroke change, no page script (ms, median of ${runs})`);
  console.log(`${'document'.padEnd(48)}   KB      text  text last  block end${openerLabels().map((label) => `  in ${label}`.padStart(10)).join('')}`);
}

for (const engine of engines) {
  await withEngine(engine, (evaluate) => {
    printHeader(engineNames[engine]);
    return measure(evaluate);
  });
}
process.exit(0);
