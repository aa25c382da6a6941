// Random Markdown documents and edits of the kinds real documents hold and users make, for
// the differential fuzzer of the live preview: every generator is driven by a seeded
// random source (`random` of tests/support/edit-sequences.mjs), so a seed always gives back the
// same document and the same edits.
import { applyEdit } from '../../support/edit-sequences.mjs';

const words = ['the', 'editor', 'preview', 'block', 'line', 'text', 'link', 'value', 'list', 'item', 'note', 'table',
  'render', 'quick', 'open', 'save', 'README', 'API', 'v2.1', 'node', 'file'];
const cjkWords = ['预览', '编辑器', '文本', '段落', '链接', '表格', '代码', '今天', '我们', '保存', '打开', '标题'];
const labels = ['ref', 'Ref', 'docs', 'api', 'x', 'issue 12', 'docs-link', '链接'];
const languages = ['js', 'python', 'bash', 'json', 'unknownlang', '', 'html', 'diff'];

function word(rng) {
  return rng.below(5) ? rng.pick(words) : rng.pick(cjkWords);
}

function phrase(rng, count) {
  return Array.from({ length: count }, () => word(rng)).join(rng.below(6) ? ' ' : '');
}

// A run of inline text: words with emphasis, code, links, raw inline HTML, bare URLs,
// entities, escapes and the odd line separator.
function inline(rng, length = 3 + rng.below(8)) {
  const parts = [];
  for (let i = 0; i < length; i++) {
    const w = word(rng);
    switch (rng.below(24)) {
      case 0: parts.push(`*${w}*`); break;
      case 1: parts.push(`**${w} ${word(rng)}**`); break;
      case 2: parts.push(`\`${w}()\``); break;
      case 3: parts.push(`[${w}](https://example.org/${w})`); break;
      case 4: parts.push(`[${rng.pick(labels)}]`); break;
      case 5: parts.push(`[${w}][${rng.pick(labels)}]`); break;
      case 6: parts.push(`<span class="x">${w}</span>`); break;
      case 7: parts.push(`www.example.com/${w}`); break;
      case 8: parts.push(`${w}@example.org`); break;
      case 9: parts.push(`&amp; ${w}`); break;
      case 10: parts.push(`\\*${w}`); break;
      case 11: parts.push(`~~${w}~~`); break;
      case 12: parts.push(`_${w}_`); break;
      case 13: parts.push(`${w}${rng.pick(['\u2028', '\u2029'])}${word(rng)}`); break;
      case 14: parts.push(`![${w}](/${w}.png)`); break;
      case 15: parts.push(`<a href="https://example.org">${w}`); break;
      default: parts.push(w);
    }
  }
  return parts.join(' ');
}

function paragraph(rng) {
  return Array.from({ length: 1 + rng.below(4) }, () => inline(rng)).join(rng.below(6) ? '\n' : '  \n');
}

function heading(rng) {
  if (rng.below(4)) return `${'#'.repeat(1 + rng.below(6))} ${inline(rng, 1 + rng.below(4))}`;
  return `${inline(rng, 2)}\n${rng.pick(['===', '---', '=========', '- - -'])}`;
}

function list(rng, depth = 0) {
  const ordered = rng.below(3) === 0;
  const marker = ordered ? null : rng.pick(['-', '*', '+']);
  const loose = rng.below(4) === 0;
  const indent = '  '.repeat(depth);
  const items = [];
  for (let i = 0, n = 1 + rng.below(6); i < n; i++) {
    const bullet = ordered ? `${i + 1 + (rng.below(5) ? 0 : 4)}.` : marker;
    const task = rng.below(6) === 0 ? `[${rng.pick([' ', 'x'])}] ` : '';
    let item = `${indent}${bullet} ${task}${inline(rng, 2 + rng.below(5))}`;
    if (rng.below(5) === 0) item += `\n${indent}  ${inline(rng, 3)}`;
    if (rng.below(6) === 0) item += `\n${inline(rng, 2)}`;  // a lazy continuation line
    if (depth < 2 && rng.below(7) === 0) item += `\n${list(rng, depth + 1)}`;
    if (rng.below(9) === 0) item += `\n\n${indent}   \`\`\`\n${indent}   code in item\n${indent}   \`\`\``;
    items.push(item);
  }
  return items.join(loose ? '\n\n' : '\n');
}

function table(rng) {
  const columns = 1 + rng.below(4);
  const row = (cell) => {
    const cells = Array.from({ length: columns }, cell);
    return rng.below(4) ? `| ${cells.join(' | ')} |` : cells.join(' | ');
  };
  const lines = [row(() => inline(rng, 1)), row(() => rng.pick(['---', ':--', '--:', ':-:']))];
  for (let i = 0, n = rng.below(5); i < n; i++) lines.push(row(() => inline(rng, 1 + rng.below(2))));
  if (rng.below(6) === 0) lines.push(inline(rng, 2));   // a lazy row
  return lines.join('\n');
}

function fence(rng) {
  const mark = rng.pick(['```', '```', '~~~', '````']);
  const body = Array.from({ length: 1 + rng.below(4) }, () => rng.pick([
    'const x = 1;', 'def f(): return "<b>"', '', '[ref]: https://example.org/in-fence', '<div>', '# not a heading', '```inner', '  indented',
  ])).join('\n');
  return `${mark}${rng.pick(languages)}\n${body}${rng.below(8) ? `\n${mark}` : ''}`;
}

function indentedCode(rng) {
  return Array.from({ length: 1 + rng.below(3) }, () => `    ${rng.pick(['code line', 'x = 1', '<b>not html</b>', '- not a list'])}`).join('\n');
}

function quote(rng) {
  const depth = rng.below(5) === 0 ? '> > ' : '> ';
  const lines = [`${depth}${inline(rng)}`];
  if (rng.below(3) === 0) lines.push(`> - ${inline(rng, 3)}`);
  if (rng.below(4) === 0) lines.push(inline(rng, 3));   // lazy
  return lines.join('\n');
}

// Link definitions: titles in every quoting, across lines, angle destinations, labels that
// differ in case only, and the odd broken one.
function definition(rng) {
  const label = rng.pick(labels);
  const url = rng.pick([`https://example.org/${word(rng)}`, `</with space/${word(rng)}>`, `/local/${word(rng)}`]);
  switch (rng.below(7)) {
    case 0: return `[${label}]: ${url} "A title"`;
    case 1: return `[${label}]: ${url}\n  "a title on the next line"`;
    case 2: return `[${label}]: ${url} (a title\n\nthat runs past a blank line)`;
    case 3: return `[${label}]: ${url} 'single\nquoted'`;
    case 4: return `[${label.toUpperCase()}]:\n${url}`;
    case 5: return `[${label}]: ${url} "unclosed title`;
    default: return `[${label}]: ${url}`;
  }
}

// Raw HTML that opens a group of blocks and may or may not close it.
function htmlGroup(rng, depth) {
  const [open, close] = rng.pick([
    ['<details>\n<summary>More</summary>', '</details>'],
    ['<div align="center">', '</div>'],
    ['<div>', '</div>'],
    ['<section class="s">', '</section>'],
    ['<blockquote>', '</blockquote>'],
  ]);
  const inside = Array.from({ length: 1 + rng.below(4) }, () => block(rng, depth + 1)).join('\n\n');
  return rng.below(3) ? `${open}\n\n${inside}\n\n${close}` : `${open}\n\n${inside}`;
}

// Raw HTML whose parse starts with text (the parser drops the tag, or the line is indented),
// and other raw HTML blocks.
function htmlBlock(rng) {
  return rng.pick([
    `<td> ${phrase(rng, 2)}`, `</td> ${phrase(rng, 2)}`, `<tr> ${phrase(rng, 2)}`, `<caption> ${phrase(rng, 2)}`,
    `<body> ${phrase(rng, 2)}`, `${' '.repeat(1 + rng.below(3))}<div>${phrase(rng, 2)}</div>`, '<!-- a comment\n\nover blank lines -->',
    `<pre>\n${phrase(rng, 3)}\n\n${phrase(rng, 2)}\n</pre>`, '<table><tr><td>cell</td></tr></table>', `<p align="center">${phrase(rng, 3)}</p>`,
    `<img src="/a.png" alt="${word(rng)}">`, '<br>', `<b>${phrase(rng, 2)}`, '</div>', '</details>',
  ]);
}

function block(rng, depth = 0) {
  const kinds = [paragraph, paragraph, paragraph, heading, list, list, table, fence, indentedCode, quote, definition, htmlBlock];
  if (depth < 2) kinds.push(htmlGroup);
  if (rng.below(25) === 0) return rng.pick(['---', '***', '___', '+++\ntoml = 1\n+++']);
  return rng.pick(kinds)(rng, depth);
}

// A document of about `size` characters.
export function randomDocument(rng, size) {
  const blocks = [];
  let length = 0;
  while (length < size) {
    const next = block(rng);
    blocks.push(next);
    length += next.length + 2;
  }
  // Blocks mostly apart, sometimes run together.
  return blocks.reduce((text, next) => text + (rng.below(8) ? '\n\n' : '\n') + next);
}

// Small pieces that change how the text around them is read.
const keystrokes = ['x', 'a', '字', ' ', '\n', '\n\n', '*', '_', '`', '[', ']', '(', ')', '<', '>', '|', '-', '#', '!', '\\', '&', ':',
  '"', "'", '\t', '    ', '> ', '- ', '1. ', '```', '~~~', '===', '---', '<details>', '</details>', '<div>', '</div>', '<td>',
  '[ref]: /new\n', '\u2028', '\u2029', 'www.', '@', '- [ ] '];

// One edit of `text`: mostly keystrokes (typing or deleting at one place), sometimes a paste
// or a cut of a run, a changed link definition, or a closing tag added or taken away.
export function randomEdit(rng, text) {
  const lineStarts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lineStarts.push(at + 1);
  let at = rng.below(text.length + 1);
  if (rng.below(3) === 0) at = Math.min(text.length, rng.pick(lineStarts) + rng.below(4));
  const room = text.length - at;
  switch (rng.below(12)) {
    case 0: case 1: case 2: case 3:
      return { at, remove: 0, insert: rng.pick(keystrokes) };
    case 4: case 5:
      return { at, remove: Math.min(room, 1), insert: '' };
    case 6:
      return { at, remove: Math.min(room, 1 + rng.below(6)), insert: rng.below(2) ? rng.pick(keystrokes) : '' };
    case 7:
      return { at: rng.pick(lineStarts), remove: 0, insert: `${block(rng)}\n\n` };
    case 8:
      return { at, remove: Math.min(room, 1 + rng.below(400)), insert: '' };
    case 9: {
      // A definition's destination or label changed, or one added at a line start.
      const found = [...text.matchAll(/^ {0,3}\[[^\]\n]*\]:[ \t]*\S+/gm)];
      if (found.length && rng.below(2)) {
        const match = rng.pick(found);
        return { at: match.index + match[0].length - 1, remove: 1, insert: rng.pick(['1', 'z', '/', '']) };
      }
      return { at: rng.pick(lineStarts), remove: 0, insert: `${definition(rng)}\n\n` };
    }
    case 10: {
      // A closing tag of raw HTML taken away, or one added.
      const found = [...text.matchAll(/<\/(?:details|div|section|blockquote)>/g)];
      if (found.length && rng.below(2)) {
        const match = rng.pick(found);
        return { at: match.index, remove: match[0].length, insert: '' };
      }
      return { at: rng.pick(lineStarts), remove: 0, insert: `${rng.pick(['</details>', '</div>', '<details>', '<div align="center">'])}\n\n` };
    }
    default: {
      // A line separator typed or deleted.
      const found = text.search(/[\u2028\u2029]/);
      if (found >= 0 && rng.below(2)) return { at: found, remove: 1, insert: '' };
      return { at, remove: 0, insert: rng.pick(['\u2028', '\u2029']) };
    }
  }
}

// Lines of code, blank lines among them, for long code blocks (coloured stretch by stretch).
const codeLines = ['const x = 1;', 'let s = "a <b> & c";', "function f(a, b) { return a / b; }", '/* a comment', 'that ends */',
  '// line comment', 'const t = `template ${x}', 'over lines`;', 'if (x < 2) { y = x * 2; }', '  return [1, 2, 3];', '', '', '# not a heading',
  '<div class="x">', '    indented', 'a\u00a0b', 'def g(): return "<i>"', 'x = re.compile(r"/[a-z]+/")', '} else {', 'const re = /ab+c/g;'];

function longCode(rng, size) {
  const lines = [];
  for (let length = 0; length < size;) {
    const line = rng.pick(codeLines);
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n');
}

// A block that takes in the rest of the text until it is closed, and what closes it.
const openBlocks = [['```js\n', '\n```'], ['```python\n', '\n```'], ['```\n', '\n```'], ['~~~\n', '\n~~~'], ['````bash\n', '\n````'],
  ['```unknownlang\n', '\n```'], ['<!--\n', '\n-->'], ['<details>\n\n', '\n\n</details>'], ['<div>\n\n', '\n\n</div>']];
const typedInCode = ['x', 'a', ' ', ';', '\n', '\n', '\n\n', '"', "'", '`', '/*', '*/', '//', '{', '}', '<b>', '&amp;', '\u00a0', '#', '${', '\t',
  'const y = 2;', '```', '~~~', '-->', '</details>'];

// A long block opened near the top of a text of several kilobytes (which may hold a long
// code block of its own), typed into for many keystrokes, often without waiting for the
// preview to settle, with the odd deletion or edit further down, and then maybe closed.
export function openBlockSequence(rng) {
  let base = randomDocument(rng, 2000 + rng.below(12000));
  if (rng.below(2)) {
    const at = base.indexOf('\n\n', rng.below(base.length));
    const code = `\`\`\`${rng.pick(['js', 'python', 'bash', ''])}\n${longCode(rng, 2000 + rng.below(8000))}\n\`\`\``;
    base = at < 0 ? `${base}\n\n${code}` : `${base.slice(0, at)}\n\n${code}${base.slice(at)}`;
  }
  const lineStarts = [0];
  for (let at = base.indexOf('\n'); at >= 0 && at < base.length / 8; at = base.indexOf('\n', at + 1)) lineStarts.push(at + 1);
  const [open, close] = rng.pick(openBlocks);
  let caret = rng.pick(lineStarts);
  const edits = [{ at: caret, remove: 0, insert: open }];
  caret += open.length;
  let text = applyEdit(base, edits[0]);
  for (let i = 0, n = 15 + rng.below(40); i < n; i++) {
    let edit;
    switch (rng.below(10)) {
      case 0: edit = { at: Math.max(0, caret - 1), remove: 1, insert: '' }; break;
      case 1: edit = randomEdit(rng, text); break;
      default: edit = { at: caret, remove: 0, insert: rng.pick(typedInCode) };
    }
    if (edit.at < caret) caret += edit.insert.length - edit.remove;
    else if (edit.at === caret) caret += edit.insert.length;
    caret = Math.max(0, Math.min(caret, text.length + edit.insert.length - edit.remove));
    if (rng.below(3)) edit.settle = false;
    edits.push(edit);
    text = applyEdit(text, edit);
  }
  if (rng.below(2)) edits.push({ at: caret, remove: 0, insert: close });
  return { base, edits };
}

// A sequence to check: a document and edits of it. Most are documents of up to a few
// windows of the live preview's lexing (4 KB) edited at every step; some are long texts
// (filled in after the input event) that are typed in while they are still being filled in.
export function randomSequence(rng) {
  const long = rng.below(8) === 0;
  const base = randomDocument(rng, long ? 20000 + rng.below(30000) : 200 + rng.below(rng.below(2) ? 3000 : 14000));
  const edits = [];
  let text = base;
  for (let i = 0, n = long ? 6 + rng.below(10) : 10 + rng.below(30); i < n; i++) {
    const edit = randomEdit(rng, text);
    if (long && i < 4) edit.settle = false;
    edits.push(edit);
    text = applyEdit(text, edit);
  }
  return long ? { base, edits, baseSettles: false } : { base, edits };
}

// Long lists and tables of the kinds READMEs fold away: items with inline markup, nested
// items and tasks now and then; rows of a few columns.
function longList(rng, size) {
  const ordered = rng.below(3) === 0;
  const items = [];
  for (let length = 0, k = 1; length < size; k++) {
    let item = `${ordered ? `${k}.` : '-'} ${rng.below(8) ? '' : '[ ] '}${inline(rng, 2 + rng.below(6))}`;
    if (rng.below(10) === 0) item += `\n  - ${inline(rng, 2)}`;
    items.push(item);
    length += item.length + 1;
  }
  return items.join(rng.below(6) ? '\n' : '\n\n');
}

function longTable(rng, size) {
  const columns = 2 + rng.below(3);
  const row = (cell) => `| ${Array.from({ length: columns }, cell).join(' | ')} |`;
  const lines = [row(() => inline(rng, 1)), row(() => rng.pick(['---', ':--', '--:', ':-:']))];
  for (let length = 0; length < size;) {
    const line = row(() => inline(rng, 1 + rng.below(3)));
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n');
}

// What a README folds into raw HTML, and what typing into each looks like.
const foldedContents = [
  { make: (rng) => `\`\`\`${rng.pick(['js', 'python', 'bash', ''])}\n${longCode(rng, 2000 + rng.below(14000))}\n\`\`\``, typed: typedInCode },
  { make: (rng) => longList(rng, 2000 + rng.below(10000)), typed: ['x', ' ', '字', '\n- ', '\n', '\n\n', '*', '`', '[ref]', '  - ', '1. ', '<b>', '|', '</details>'] },
  { make: (rng) => longTable(rng, 2000 + rng.below(10000)), typed: ['x', ' ', ' | ', '|', '\n| a | b |', '\n', '\n\n', '`', '*', '\\|', '<i>', '</div>'] },
];
const folds = [['<details>\n<summary>Show</summary>\n\n', '\n\n</details>'], ['<details>\n\n', '\n\n</details>'],
  ['<div align="center">\n\n', '\n\n</div>'], ['<div>\n\n', '\n\n</div>']];

// Long code, a long list or a long table inside a <details> or <div> of a text of a few
// kilobytes: the raw HTML there from the start (closed or left open) or typed in, then
// typed in the middle of the long block, often without waiting for the preview, with the
// odd edit elsewhere, the closing tag taken away or put back, the details opened.
export function foldedBlockSequence(rng) {
  const content = rng.pick(foldedContents);
  const [open, close] = rng.pick(folds);
  const long = content.make(rng);
  const around = randomDocument(rng, 500 + rng.below(5000));
  const cut = Math.max(0, around.indexOf('\n\n', rng.below(around.length)));
  const before = `${around.slice(0, cut)}\n\n`;
  const after = around.slice(cut);
  const shape = rng.below(3);   // 0: there and closed; 1: there, left open; 2: typed in
  const base = `${before}${shape < 2 ? open : ''}${long}${shape === 0 ? close : ''}${after}`;
  const edits = [];
  let text = base;
  const push = (edit) => {
    if (rng.below(3)) edit.settle = false;
    edits.push(edit);
    text = applyEdit(text, edit);
  };
  if (shape === 2) push({ at: before.length, remove: 0, insert: open });
  const start = before.length + open.length;
  let caret = text.indexOf('\n', start + rng.below(long.length)) + 1 || start;
  for (let i = 0, n = 15 + rng.below(35); i < n; i++) {
    let edit;
    switch (rng.below(14)) {
      case 0: edit = { at: Math.max(0, caret - 1), remove: 1, insert: '' }; break;
      case 1: case 2: edit = randomEdit(rng, text); break;
      case 3: {
        // The closing tag taken away or put back after the long block.
        const end = text.indexOf(close.trim(), caret);
        edit = end >= 0 ? { at: end, remove: close.trim().length, insert: '' }
          : { at: Math.min(text.length, text.indexOf('\n\n', caret) + 1 || text.length), remove: 0, insert: `${close}\n` };
        break;
      }
      case 4: {
        const tag = text.lastIndexOf('<details', caret);
        edit = tag >= 0 && text.startsWith('<details>', tag) ? { at: tag + 8, remove: 0, insert: ' open' } : { at: caret, remove: 0, insert: rng.pick(content.typed) };
        break;
      }
      default: edit = { at: caret, remove: 0, insert: rng.pick(content.typed) };
    }
    if (edit.at < caret) caret += edit.insert.length - edit.remove;
    else if (edit.at === caret) caret += edit.insert.length;
    caret = Math.max(0, Math.min(caret, text.length + edit.insert.length - edit.remove));
    push(edit);
  }
  return { base, edits };
}
