// Documents for synchronised scrolling, shared by the page tests and the real program's:
// each with a line to bring to the top of the source and the preview block it starts.
// `line` starts a line of the text and is found nowhere else; `block` is the preview element
// it makes, as [tag name, its text content].

const words = 'the quick brown fox jumps over the lazy dog while the panes follow one another'.split(' ');
const sentence = (k, n) => Array.from({ length: n }, (_, j) => words[(k + j) % words.length]).join(' ');

// Headings every 40 lines, short paragraphs between them.
function headings(sections = 60) {
  const lines = [];
  for (let s = 0; s < sections; s++) {
    lines.push(`## Section ${s}`, '');
    for (let p = 0; p < 38; p++) lines.push(p % 6 === 5 ? '' : `${sentence(s + p, 6 + (p % 5))}.`);
  }
  return lines.join('\n');
}

// A 5 KB fenced code block between headings.
function code() {
  const body = Array.from({ length: 150 }, (_, k) => `const value${k} = compute(${k}, "item-${k}");`).join('\n');
  return `${headings(6)}\n\n## Before the code\n\n\`\`\`js\n${body}\n\`\`\`\n\n## After the code\n\n${headings(6)}`;
}

// A table of 300 rows.
function table() {
  const rows = Array.from({ length: 300 }, (_, k) => `| row ${k} | ${sentence(k, 4)} | ${k * 7} |`).join('\n');
  return `${headings(4)}\n\n## The table\n\n| name | words | number |\n| --- | --- | --- |\n${rows}\n\n## After the table\n\n${headings(4)}`;
}

// Long Chinese paragraphs with tabs, each wrapping over many lines of the text area.
function chinese() {
  const phrase = '同步滚动让两个窗格显示同一段内容，\t表格、代码和图片都不会漂移。';
  const parts = [];
  for (let k = 0; k < 60; k++) {
    if (k % 5 === 0) parts.push(`## 第 ${k / 5} 章`);
    parts.push(`段落 ${k}：${phrase.repeat(8 + (k % 7))}`);
  }
  return parts.join('\n\n');
}

// Pictures of a known size (`picture(name)` answers them), one to a section.
export const pictureSize = { width: 320, height: 240 };
export const picture = () => `<svg xmlns="http://www.w3.org/2000/svg" width="${pictureSize.width}" height="${pictureSize.height}"><rect width="100%" height="100%" fill="#8ab4f8"/></svg>`;
function pictures(prefix) {
  const parts = [];
  for (let k = 0; k < 30; k++) parts.push(`## Picture ${k}`, `![图 ${k}](/late/${prefix}-${k}.svg)`, sentence(k, 20));
  return parts.join('\n\n');
}

// About a megabyte of sections, each with paragraphs, a list and some code.
function megabyte() {
  const sections = [];
  for (let s = 0, size = 0; size < 1_000_000; s++) {
    const section = [`## Part ${s}`, '', `${sentence(s, 40)}.`, '', `${sentence(s + 3, 30)}.`, '',
      `- ${sentence(s, 5)}`, `- ${sentence(s + 1, 5)}`, '', '```c', `int part${s}(void) { return ${s}; }`, '```', ''].join('\n');
    sections.push(section);
    size += section.length + 1;
  }
  return sections.join('\n');
}

// name, text, the line to bring to the top, and the block it starts.
export const scrollDocuments = [
  { name: 'headings every 40 lines', text: headings(), line: '## Section 31', block: ['h2', 'Section 31'] },
  { name: 'a 5 KB code block', text: code(), line: '## After the code', block: ['h2', 'After the code'],
    inside: { line: 'const value75 ', within: 'const value75 ' } },
  { name: 'a table of 300 rows', text: table(), line: '## After the table', block: ['h2', 'After the table'],
    inside: { line: '| row 150 |', within: 'row 150' } },
  { name: 'long Chinese paragraphs with tabs', text: chinese(), line: '段落 37：', block: ['p', '段落 37：'] },
  { name: 'a megabyte', text: megabyte(), line: '## Part 1100', block: ['h2', 'Part 1100'] },
];

export const lateDocuments = (prefix) => ({ name: 'pictures loading late', text: pictures(prefix), line: '## Picture 17', block: ['h2', 'Picture 17'] });
