// Edit sequences for checking the live preview against the whole render: a corpus of
// documents that stress how blocks depend on each other, a seeded generator of random edits,
// and the in-page check that replays a sequence. Used in Chromium (tests/page) and in the
// real program (tests/e2e).
import { generateDocument } from './documents.mjs';
import { startingDocument } from './editor.mjs';

export const corpus = {
  'starting document': startingDocument,
  'generated 10 KB': generateDocument(10 * 1024),
  'details around Markdown': [
    'Intro paragraph.',
    '',
    '<details>',
    '<summary>More</summary>',
    '',
    '- hidden *list*',
    '- second',
    '',
    '```js',
    'const x = 1;',
    '```',
    '',
    '</details>',
    '',
    'After the details.',
    '',
    '<div class="box">',
    '',
    '## Heading in a div',
    '',
    '</div>',
    '',
    'Tail with <b>bold raw</b> and <i>open italic',
    '',
    'Next paragraph.',
  ].join('\n'),
  'raw HTML edge cases': [
    '<!-- a comment',
    '',
    'spanning blank lines -->',
    '',
    '<pre>',
    'pre text',
    '',
    'more pre',
    '</pre>',
    '',
    '  <div>indented raw</div>',
    '',
    '<table><tr><td>cell',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
    '',
    '</td></tr></table>',
    '',
    '<style>p { color: red }</style>',
    '',
    '<td>stray cell</td>',
    '',
    'paragraph <span>inline</span> <a href="https://example.org">raw link</a> www.example.com',
    '',
    '<noscript><p>in noscript</p></noscript>',
    '',
    '<textarea>unclosed',
    '',
    'text after',
  ].join('\n'),
  'lists and tables': [
    '1. first',
    '   - nested',
    '     - deeper',
    '2. second',
    '',
    '   continued item',
    '',
    '- [ ] task',
    '- [x] done',
    '',
    '* other marker',
    '',
    '| left | centre | right |',
    '|:-----|:------:|------:|',
    '| a | b | c |',
    '| `code` | **bold** | [link](https://example.org) |',
    'lazy row',
    '',
    '> quote with list',
    '> - item',
    'lazy continuation',
    '',
    '    indented code',
    '',
    '    more code',
    '',
    'Setext heading',
    '==============',
    '',
    'Another',
    '---',
  ].join('\n'),
  fences: [
    '```python',
    'def f():',
    '',
    '    return "<b>"',
    '```',
    '',
    '```',
    'no language <tag>',
    '```',
    '',
    '~~~unknownlang',
    'plain',
    '~~~',
    '',
    '````md',
    '```',
    'inner fence',
    '```',
    '````',
    '',
    'Text between.',
    '',
    '```bash',
    'echo unclosed fence',
  ].join('\n'),
  'reference links': [
    'Used before: [early][ref] and [Ref] and ![img][pic].',
    '',
    '[ref]: https://example.org/first "First"',
    '[pic]: /image.png',
    '',
    'Used after: [ref] and [missing].',
    '',
    '[REF]: https://example.org/second',
    '',
    '> [quoted]: https://example.org/quoted',
    '',
    '- [listed]: https://example.org/listed',
    '',
    'Uses [quoted] and [listed].',
  ].join('\n'),
  'link definitions reaching past blank lines': [
    '[x]: /url (see',
    '',
    'Some text',
    'more text',
    '',
    'Tail uses [x] and [y].',
    '',
    '[y]: /other "a title',
    '',
    'that goes on"',
    '',
    '<a href="https://example.org/open">an open raw link',
    '',
    'www.example.com is not linked inside it',
    '',
    '</a> closed; www.example.org is linked again',
    '',
    '<img name="shot" src="a.png"> <a id="anchor"></a> <img name="shot" src="b.png">',
  ].join('\n'),
  'front matter-like text': [
    '---',
    'title: Notes',
    'tags: [a, b]',
    '---',
    '',
    '# Notes',
    '',
    'Body text.',
    '',
    '***',
    '',
    '+++',
    'toml = "like"',
    '+++',
  ].join('\n'),
};

// Bits of Markdown and HTML that change how the text around them is read.
export const snippets = ['\n', '\n\n', '```', '```js\n', '~~~', '- ', '1. ', '* ', '> ', '    ', '|', ' | ', '|---|', '[', ']', '(', ')',
  '[ref]', '[ref]: https://example.org/x\n', '<', '>', '<div>', '</div>', '<details>\n', '</details>', '<b>', '</b>', '<!--',
  '-->', '<pre>', '<a href="#x">', '</a>', '<form>', '</body>', '<table>', '<td>', '<noscript>', '<title>', '<select>', '<svg>', '#', '# ', '===\n', '---\n', '*', '**', '_',
  '`', '~~', '\\', '&amp;', 'x', 'word ', '中文', 'é', '\t', ' ', 'www.example.com ', '- [ ] ',
  '"', '(see\n\n', '[x]: /url (', '[x]: /url "', '[y]: /y\n', '<a href="https://example.org">', '<a id="a1"></a>', '<img name="n1" src="n.png">'];

// A small, seedable generator: the same seed always gives the same edits.
export function random(seedValue) {
  let state = seedValue >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { below, pick: (list) => list[below(list.length)] };
}

// One edit of `text`: typing or deleting a little, or pasting or cutting a run, at a random
// place or at the start of a random line (where list markers, fences and rows begin).
export function randomEdit(rng, text) {
  let at = rng.below(text.length + 1);
  if (rng.below(2)) {
    const lineStarts = [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)];
    at = Math.min(text.length, rng.pick(lineStarts) + rng.below(4));
  }
  const room = text.length - at;
  switch (rng.pick(['insert', 'insert', 'delete', 'paste', 'cut'])) {
    case 'insert':
      return { at, remove: 0, insert: rng.pick(snippets) + (rng.below(3) ? '' : rng.pick(snippets)) };
    case 'delete':
      return { at, remove: Math.min(room, 1 + rng.below(8)), insert: '' };
    case 'paste': {
      const source = rng.pick(Object.values(corpus));
      const start = rng.below(source.length);
      return { at, remove: 0, insert: source.slice(start, start + 1 + rng.below(200)) };
    }
    default:
      return { at, remove: Math.min(room, 1 + rng.below(300)), insert: '' };
  }
}

// `count` random edits, each of the text the ones before it leave.
export function randomEdits(rng, base, count) {
  const edits = [];
  let text = base;
  for (let i = 0; i < count; i++) {
    const edit = randomEdit(rng, text);
    edits.push(edit);
    text = applyEdit(text, edit);
  }
  return edits;
}

export function applyEdit(text, { at, remove, insert }) {
  const start = Math.min(at, text.length);
  return text.slice(0, start) + insert + text.slice(Math.min(text.length, start + remove));
}

// In the page: applies the edits one by one the way the text area does, and after each
// compares the preview with the whole pipeline's render of the same text and checks that all
// of it is drawn. A long new text is filled in after the input event: with `waitEach` the
// check waits for that after every edit, without it the edits come while it is still being
// filled in and only the final text is checked. Single steps can come without waiting too:
// the base with `baseSettles: false`, an edit with `settle: false`. Returns the index of the
// first edit after which something is amiss, with where the two differ, or null. Every
// third edit scrolls the preview to a place of its own (what is on screen may be coloured
// or filled in first).
export async function replayInPage({ base, edits, waitEach = true, baseSettles = true }) {
  const serialize = (node) => {
    let out = '';
    for (const child of node.childNodes) {
      if (child.nodeType === Node.ELEMENT_NODE) {
        out += `<${child.namespaceURI}:${child.localName}`;
        for (const attr of child.attributes) out += ` ${attr.name}=${JSON.stringify(attr.value)}`;
        out += `>${serialize(child)}${child.content ? serialize(child.content) : ''}</>`;
      } else {
        out += `#${child.nodeName}${JSON.stringify(child.data ?? '')}`;
      }
    }
    return out;
  };
  // From an empty preview, so that a sequence replays the same wherever it runs.
  for (const value of ['', base]) {
    editor.value = value;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  }
  for (let i = 0; i <= edits.length; i++) {
    if (i > 0) {
      const { at, remove, insert } = edits[i - 1];
      const start = Math.min(at, editor.value.length);
      editor.setRangeText(insert, start, Math.min(editor.value.length, start + remove), 'end');
      editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
      if (i % 3 === 1) preview.scrollTop = (Math.imul(i, 0x9e3779b1) >>> 0) % Math.max(1, preview.scrollHeight);
    }
    const settles = waitEach && (i === 0 ? baseSettles : edits[i - 1].settle !== false);
    if (!settles && i < edits.length) continue;
    await tessivo.livePreview.whenComplete();
    // Where the preview draws its children through a shadow tree, every one is drawn, in order.
    if (preview.shadowRoot) {
      const drawn = [...preview.shadowRoot.querySelectorAll('slot')].flatMap((slot) => slot.assignedNodes());
      const children = [...preview.childNodes];
      if (drawn.length !== children.length || drawn.some((node, k) => node !== children[k])) {
        return { step: i, shown: `${drawn.length} nodes drawn`, whole: `${children.length} children` };
      }
    }
    const shown = serialize(preview);
    const whole = serialize(tessivo.renderDocument(editor.value));
    if (shown !== whole) {
      let d = 0;
      while (shown[d] === whole[d]) d++;
      return { step: i, shown: shown.slice(Math.max(0, d - 80), d + 120), whole: whole.slice(Math.max(0, d - 80), d + 120) };
    }
  }
  return null;
}

// The shortest edit sequence found that still makes the preview differ (`replay` runs
// replayInPage in the page): cut after the failing
// edit, then drop edits one at a time while it still fails.
export async function shrink(replay, base, edits) {
  let failure = await replay({ base, edits });
  let shortest = edits.slice(0, failure.step);
  for (let i = shortest.length - 1; i >= 0; i--) {
    const candidate = shortest.toSpliced(i, 1);
    const result = await replay({ base, edits: candidate });
    if (result) {
      shortest = candidate.slice(0, result.step);
      failure = result;
      i = Math.min(i, shortest.length);
    }
  }
  return { edits: shortest, failure };
}

// Replays `edits` on `base` through `replay` (replayInPage, run in the page); null when the
// preview matched the whole render after every step, else what to report: the seed and the
// document, the shortest failing sequence found, and where the two renders differ.
export async function replayAndExplain(replay, base, edits, { seed, name }) {
  if (!(await replay({ base, edits }))) return null;
  const shortest = await shrink(replay, base, edits);
  return [
    `the preview differs from the whole render or is not all drawn (SEED=${seed}, "${name}")`,
    `shortest failing edit sequence: ${JSON.stringify(shortest.edits)}`,
    `preview: ${shortest.failure.shown}`,
    `whole:   ${shortest.failure.whole}`,
  ].join('\n');
}
