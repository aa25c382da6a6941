// The live preview reuses the previous render where it can. These tests hold it to what the
// whole pipeline gives for the whole text, after every edit of random edit sequences, and
// check that it keeps the preview's scroll position and the nodes of untouched blocks.
//
// The edit sequences are seeded: SEED=n picks another sequence, EDITS=n makes them longer.
// A failure prints the seed, the document and the shortest edit sequence found that fails.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { generateDocument } from '../../bench/documents.mjs';
import { startingDocument, typeText, useEditor } from './editor.mjs';

const editorPage = useEditor();
const seed = Number(process.env.SEED) || 20261215;
const editsPerDocument = Number(process.env.EDITS) || 60;

const corpus = {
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
const snippets = ['\n', '\n\n', '```', '```js\n', '~~~', '- ', '1. ', '* ', '> ', '    ', '|', ' | ', '|---|', '[', ']', '(', ')',
  '[ref]', '[ref]: https://example.org/x\n', '<', '>', '<div>', '</div>', '<details>\n', '</details>', '<b>', '</b>', '<!--',
  '-->', '<pre>', '<a href="#x">', '</a>', '<form>', '</body>', '<table>', '<td>', '<noscript>', '<title>', '<select>', '<svg>', '#', '# ', '===\n', '---\n', '*', '**', '_',
  '`', '~~', '\\', '&amp;', 'x', 'word ', '中文', 'é', '\t', ' ', 'www.example.com ', '- [ ] '];

// A small, seedable generator: the same seed always gives the same edits.
function random(seedValue) {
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
function randomEdit(rng, text) {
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

function applyEdit(text, { at, remove, insert }) {
  const start = Math.min(at, text.length);
  return text.slice(0, start) + insert + text.slice(Math.min(text.length, start + remove));
}

// In the page: applies the edits one by one the way the text area does, and after each
// compares the preview with the whole pipeline's render of the same text and checks that all
// of it is drawn. Returns the index of the first edit after which something is amiss, with
// where the two differ, or null.
function replayInPage({ base, edits }) {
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
  editor.value = base;
  editor.dispatchEvent(new Event('input', { bubbles: true }));
  for (let i = 0; i <= edits.length; i++) {
    if (i > 0) {
      const { at, remove, insert } = edits[i - 1];
      const start = Math.min(at, editor.value.length);
      editor.setRangeText(insert, start, Math.min(editor.value.length, start + remove), 'end');
      editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    }
    // Every child of the preview is drawn, in order, through the preview's shadow tree.
    const drawn = [...preview.shadowRoot.querySelectorAll('slot')].flatMap((slot) => slot.assignedNodes());
    const children = [...preview.childNodes];
    if (drawn.length !== children.length || drawn.some((node, k) => node !== children[k])) {
      return { step: i, shown: `${drawn.length} nodes drawn`, whole: `${children.length} children` };
    }
    const shown = serialize(preview);
    const whole = serialize(renderDocument(editor.value));
    if (shown !== whole) {
      let d = 0;
      while (shown[d] === whole[d]) d++;
      return { step: i, shown: shown.slice(Math.max(0, d - 80), d + 120), whole: whole.slice(Math.max(0, d - 80), d + 120) };
    }
  }
  return null;
}

// The shortest edit sequence found that still makes the preview differ: cut after the failing
// edit, then drop edits one at a time while it still fails.
async function shrink(page, base, edits) {
  let failure = await page.evaluate(replayInPage, { base, edits });
  let shortest = edits.slice(0, failure.step);
  for (let i = shortest.length - 1; i >= 0; i--) {
    const candidate = shortest.toSpliced(i, 1);
    const result = await page.evaluate(replayInPage, { base, edits: candidate });
    if (result) {
      shortest = candidate.slice(0, result.step);
      failure = result;
      i = Math.min(i, shortest.length);
    }
  }
  return { edits: shortest, failure };
}

test('after every edit of random edit sequences the preview equals the whole render of the text', async (t) => {
  const page = await editorPage.open(t);
  for (const [name, base] of Object.entries(corpus)) {
    await t.test(name, async () => {
      const rng = random(seed + name.length * 7919);
      const edits = [];
      let text = base;
      for (let i = 0; i < editsPerDocument; i++) {
        const edit = randomEdit(rng, text);
        edits.push(edit);
        text = applyEdit(text, edit);
      }
      const failure = await page.evaluate(replayInPage, { base, edits });
      if (failure) {
        const shortest = await shrink(page, base, edits);
        assert.fail([
          `the preview differs from the whole render or is not all drawn (SEED=${seed}, document "${name}")`,
          `shortest failing edit sequence: ${JSON.stringify(shortest.edits)}`,
          `preview: ${shortest.failure.shown}`,
          `whole:   ${shortest.failure.whole}`,
        ].join('\n'));
      }
    });
  }
  // The edits went through the incremental route, not the whole pipeline.
  const stats = await page.evaluate(() => livePreview.stats);
  assert.equal(stats.renderedWhole, 0, 'no update fell back to the whole pipeline');
  assert.ok(stats.relexed > stats.lexedWhole, `most edits relexed only their region (${JSON.stringify(stats)})`);
});

test('edits in a 100 KB document, far apart, at its ends and across many blocks, match the whole render', async (t) => {
  const page = await editorPage.open(t);
  const base = generateDocument(100 * 1024);
  const rng = random(seed);
  const edits = [];
  let text = base;
  for (let i = 0; i < 24; i++) {
    // Typing at the end, pasting and cutting tens of blocks at once, and random edits.
    const edit = [
      () => ({ at: text.length, remove: 0, insert: rng.pick(snippets) }),
      () => ({ at: rng.below(text.length), remove: 0, insert: base.slice(0, 20000 + rng.below(20000)) }),
      () => ({ at: rng.below(text.length / 2), remove: 20000 + rng.below(20000), insert: '' }),
    ][i % 8]?.() ?? randomEdit(rng, text);
    edits.push(edit);
    text = applyEdit(text, edit);
  }
  const failure = await page.evaluate(replayInPage, { base, edits });
  assert.equal(failure, null, `SEED=${seed}: ${JSON.stringify(failure)}`);
});

test('typing replaces only the edited block and keeps the preview where it was scrolled', async (t) => {
  const page = await editorPage.open(t);
  await typeText(page, generateDocument(30 * 1024).trimEnd());
  const before = await page.evaluate(() => {
    preview.scrollTop = 2000;
    // Marks on every block, to tell kept nodes from new ones.
    for (const [i, el] of [...preview.children].entries()) el.dataset.mark = i;
    return { scrollTop: preview.scrollTop, blocks: preview.children.length };
  });
  assert.equal(before.scrollTop, 2000);

  // Type into a paragraph in the middle of the document and at its end.
  for (const where of ['middle', 'end']) {
    const result = await page.evaluate(async (place) => {
      const at = place === 'end' ? editor.value.length : editor.value.indexOf('Paragraph 20 with') + 'Paragraph 20'.length;
      editor.focus();
      editor.setSelectionRange(at, at);
      return at;
    }, where);
    assert.ok(result > 0);
    await page.keyboard.type(' typed');
    const after = await page.evaluate(() => ({
      scrollTop: preview.scrollTop,
      unmarked: [...preview.children].filter((el) => el.dataset.mark === undefined).map((el) => el.outerHTML.slice(0, 60)),
      blocks: preview.children.length,
    }));
    assert.equal(after.scrollTop, before.scrollTop, `typing at the ${where} keeps the preview scrolled`);
    assert.equal(after.blocks, before.blocks);
    assert.equal(after.unmarked.length, 1, `only the edited block is new: ${after.unmarked}`);
    assert.match(after.unmarked[0], where === 'end' ? /^<blockquote>/ : /^<p>Paragraph 20 typed/);
    await page.evaluate(() => { for (const [i, el] of [...preview.children].entries()) el.dataset.mark = i; });
  }
});
