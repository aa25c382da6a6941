// Long code inside raw HTML (a README's <details>, closed or open, a centred <div>) against
// the same code on its own, in the same run, in both engines: 40 KB of JavaScript in a
// fence, and 68 KB in a fence left open to the end of the text. Per case:
//   complete      the text put into the editor, until the preview shows all of it coloured
//   longest gap   the longest gap between two ticks of a 5 ms timer meanwhile
//   page med/max  a character typed in the middle of the code: the page's share (input
//                 event to laid-out preview), median and slowest of 16
//   script med    its listeners' part of it
// and for a case in raw HTML, how much more than the same code on its own (+ms).
//
//   node bench/folded-code.mjs [chromium|program]
import { engineNames, withEngine } from './engines.mjs';
import { keystroke, quantile } from './in-page.mjs';
import { codeAround, longCodeText } from '../tests/support/long-code.mjs';

const engines = process.argv.slice(2).length ? process.argv.slice(2) : ['chromium', 'program'];
// Without its closing fence, the code takes in the rest of the text.
const leftOpen = (fence) => fence.slice(0, fence.lastIndexOf('\n```'));
const cases = [
  { name: '40 KB alone', lines: 1750, around: codeAround.alone },
  { name: '40 KB in <details>', lines: 1750, around: codeAround.details, baseline: '40 KB alone' },
  { name: '40 KB in <details open>', lines: 1750, around: codeAround['details open'], baseline: '40 KB alone' },
  { name: '40 KB in <div align>', lines: 1750, around: codeAround['div align'], baseline: '40 KB alone' },
  { name: '68 KB open alone', lines: 3000, around: (fence) => leftOpen(fence) },
  { name: '68 KB open in <details>', lines: 3000, around: (fence) => codeAround['details left open'](leftOpen(fence)), baseline: '68 KB open alone' },
];

async function openAndType({ value, keystrokeSource }) {
  const keystroke = new Function(`return (${keystrokeSource})`)();
  editor.value = '';
  editor.dispatchEvent(new Event('input'));
  const tick = 5;
  let last = performance.now();
  let longest = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, tick);
  editor.blur();
  const start = performance.now();
  editor.value = value;
  editor.dispatchEvent(new Event('input'));
  while (tessivo.livePreview.pending) await new Promise((resolve) => setTimeout(resolve, 10));
  const complete = performance.now() - start;
  clearInterval(ticker);
  const codeStart = value.indexOf('\n', value.indexOf('```js')) + 1;
  const middle = value.indexOf('\n', codeStart + Math.floor((value.length - codeStart) / 2)) + 1;
  const keys = [];
  for (let k = 0; k < 16; k++) {
    keys.push(keystroke({ at: middle + k, typing: true }));
    while (tessivo.livePreview.pending) await new Promise((resolve) => setTimeout(resolve, 10));
    await new Promise((resolve) => setTimeout(resolve, 30));
  }
  return { complete, longest, keys };
}

const cell = (value, width) => value.toFixed(0).padStart(width);
const plus = (value, width) => `${value >= 0 ? '+' : ''}${value.toFixed(0)}`.padStart(width);
console.log('long code on its own and inside raw HTML (ms; +ms: more than on its own)');
console.log('engine               case                        complete  longest gap  page med  page max  script med   +complete  +med  +max');
for (const engine of engines) {
  const results = new Map();
  await withEngine(engine, async (evaluate) => {
    for (const [k, { name, lines, around, baseline }] of cases.entries()) {
      // Lines as long in every case, told apart so that none is coloured from another's colours.
      const value = longCodeText(lines, { around, salt: 'ABCDEF'[k] });
      const r = await evaluate(openAndType, { value, keystrokeSource: keystroke.toString() });
      const pages = r.keys.map((key) => key.page);
      const figures = { complete: r.complete, longest: r.longest, med: quantile(pages, 0.5), max: Math.max(...pages), script: quantile(r.keys.map((key) => key.script), 0.5) };
      results.set(name, figures);
      const base = baseline && results.get(baseline);
      const more = base ? `${plus(figures.complete - base.complete, 12)}${plus(figures.med - base.med, 6)}${plus(figures.max - base.max, 6)}` : '';
      console.log(`${engineNames[engine].padEnd(21)}${name.padEnd(26)}${cell(figures.complete, 10)}${cell(figures.longest, 13)}${cell(figures.med, 10)}${cell(figures.max, 10)}${cell(figures.script, 12)}${more}`);
    }
  });
}
