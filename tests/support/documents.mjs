// Generated Markdown documents of a given size, shared by the benchmarks and the page tests:
// headings, paragraphs with inline markup, nested and task lists, tables, fenced code in
// several languages, a raw HTML block and a quotation in every section.
import { Buffer } from 'node:buffer';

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
export function generateDocument(bytes) {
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
