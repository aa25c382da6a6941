// One keystroke's full update in the editor page, for generated documents of about 10 KB,
// 100 KB and 1 MB: the text area's value is set, the input event re-renders the preview
// (parse, sanitise, replace) and layout is forced. Measured against the plain pipeline
// (marked, DOMPurify to a string, innerHTML, layout) in the same page and the same run.
//
//   npm run bench:page            (RUNS=n for more runs per size; default 15)
//
// The page is served by the development server, like in the page tests.
import { launchChromium } from '../tests/page/chromium.mjs';
import { startServer } from '../tests/page/server.mjs';

const runs = Math.max(15, Number(process.env.RUNS) || 15);
const warmups = 2;
const sizes = [
  ['10 KB', 10 * 1024],
  ['100 KB', 100 * 1024],
  ['1 MB', 1024 * 1024],
];

const fences = [
  ['js', 'function double(n) {\n  return n * 2; // twice\n}'],
  ['python', 'def double(n):\n    return n * 2  # twice'],
  ['cpp', '#include <vector>\nint sum(const std::vector<int>& v) { int s = 0; for (int x : v) s += x; return s; }'],
  ['rust', 'fn double(n: u32) -> u32 {\n    n * 2\n}'],
  ['sql', 'SELECT id, name FROM users WHERE active = 1 ORDER BY name;'],
  ['yaml', 'name: tessivo\nversion: 0.1.0\nitems:\n  - one\n  - two'],
  ['bash', 'for f in *.md; do echo "$f"; done'],
  ['json', '{"name": "tessivo", "tags": ["md", "editor"], "n": 3}'],
];

// A Markdown document of about `bytes` UTF-8 bytes, built from varied sections.
function generateDocument(bytes) {
  const parts = [];
  let size = 0;
  for (let n = 0; size < bytes; n++) {
    const [lang, code] = fences[n % fences.length];
    const section = `## Section ${n}

Paragraph ${n} with **bold**, *italic*, \`inline code\`, ~~struck~~ text, a [link](https://example.org/${n})
and some 中文内容 on a second line, plus www.example.com/${n} as an autolink.

- item one
- item two with \`code\`
  - nested item
- [x] done task
- [ ] open task

1. first
2. second

| column a | column b | column c |
|---|:-:|--:|
| ${n} | *x* | **y** |
| ${n + 1} | \`z\` | w |

\`\`\`${lang}
${code}
\`\`\`

<div class="note"><b>Note ${n}:</b> raw <i>HTML</i> block</div>

> A quotation with **emphasis**.

`;
    parts.push(section);
    size += Buffer.byteLength(section);
  }
  return parts.join('');
}

// Runs in the page: times each pipeline `runs` times on `text`, alternating which goes first.
async function measureInPage({ text, runs, warmups }) {
  const plainPurify = DOMPurify(window);
  const settle = () => preview.getBoundingClientRect().height;
  let flip = 0;
  const setValue = () => {
    // A different value each time, like a keystroke.
    flip ^= 1;
    editor.value = flip ? text : `${text}x`;
  };
  const pipelines = {
    page() {
      setValue();
      editor.dispatchEvent(new Event('input'));
      settle();
    },
    plain() {
      setValue();
      preview.innerHTML = plainPurify.sanitize(marked.parse(editor.value));
      settle();
    },
  };
  const times = { page: [], plain: [] };
  for (let i = 0; i < warmups + runs; i++) {
    const order = i % 2 ? ['page', 'plain'] : ['plain', 'page'];
    for (const name of order) {
      const start = performance.now();
      pipelines[name]();
      const elapsed = performance.now() - start;
      if (i >= warmups) times[name].push(elapsed);
    }
  }
  return times;
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}

const server = await startServer();
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto(server.url);
  const rows = [];
  for (const [label, bytes] of sizes) {
    const text = generateDocument(bytes);
    const times = await page.evaluate(measureInPage, { text, runs, warmups });
    rows.push({ label, kb: Buffer.byteLength(text) / 1024, times });
  }
  print(rows);
} finally {
  await browser.close();
  await server.close();
}

function print(rows) {
  const ms = (v) => v.toFixed(1).padStart(9);
  console.log(`Keystroke update in the page vs the plain pipeline, ${runs} runs each (ms)`);
  console.log('document        size   page med   page p90  plain med  plain p90       ratio');
  for (const { label, kb, times } of rows) {
    // Each run times both pipelines back to back, so their ratio is little affected by what
    // else the machine is doing at that moment.
    const ratios = times.page.map((t, i) => t / times.plain[i]);
    console.log(
      `${label.padEnd(9)} ${`${kb.toFixed(0)} KB`.padStart(10)} ${ms(quantile(times.page, 0.5))}  ${ms(quantile(times.page, 0.9))}  ${ms(quantile(times.plain, 0.5))}  ${ms(quantile(times.plain, 0.9))}   ${quantile(ratios, 0.5).toFixed(2).padStart(9)}`,
    );
  }
  console.log('ratio = median over the runs of page time / plain time; below 1 means the page is faster.');
}
