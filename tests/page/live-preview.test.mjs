// The live preview reuses the previous render where it can. These tests hold it to what the
// whole pipeline gives for the whole text, after every edit of random edit sequences, and
// check that it keeps the preview's scroll position and the nodes of untouched blocks.
//
// The edit sequences are seeded: SEED=n picks another sequence, EDITS=n makes them longer.
// A failure prints the seed, the document and the shortest edit sequence found that fails.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { generateDocument } from '../support/documents.mjs';
import { typeText, useEditor } from '../support/editor.mjs';
import { applyEdit, corpus, random, randomEdit, randomEdits, replayInPage, replayAndExplain, snippets } from '../support/edit-sequences.mjs';

const editorPage = useEditor();
const seed = Number(process.env.SEED) || 20261215;
const editsPerDocument = Number(process.env.EDITS) || 60;

test('after every edit of random edit sequences the preview equals the whole render of the text', async (t) => {
  const page = await editorPage.open(t);
  for (const [name, base] of Object.entries(corpus)) {
    await t.test(name, async () => {
      const edits = randomEdits(random(seed + name.length * 7919), base, editsPerDocument);
      const problem = await replayAndExplain((args) => page.evaluate(replayInPage, args), base, edits, { seed, name });
      if (problem) assert.fail(problem);
    });
  }
  // The edits went through the incremental route, not the whole pipeline.
  const stats = await page.evaluate(() => tessivo.livePreview.stats);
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
  // The panes apart, as the switch 同步滚动 leaves them when off: the preview's own place is
  // what is checked here (tests/page/scroll-sync.test.mjs checks the panes together).
  await page.getByRole('button', { name: '同步滚动' }).click();
  await typeText(page, generateDocument(30 * 1024).trimEnd());
  const before = await page.evaluate(async () => {
    await tessivo.livePreview.whenComplete();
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

// Prose written with single line breaks makes long paragraphs; typing in one of their
// lines changes that line's text node alone where nothing can take the line into a
// construct. Paragraphs here hold constructs that span lines around plain ones.
test('typing inside the lines of long paragraphs changes their text, and matches the whole render', async (t) => {
  const page = await editorPage.open(t);
  const groups = [
    (i) => [`第 ${i} 行：今天天气很好，我们去公园散步`, `Line ${i} of plain prose, with commas and "quotes".`],
    () => ['an emphasis *starts here', 'words in between', 'and ends here* after'],
    () => ['a code span `starts', 'inside the code', 'and ends` here'],
    () => ['a reference [ref', 'middle words', 'label] closes it'],
    () => ['a tag <span', 'title words', 'data-x="1">closes it'],
    () => ['visit www.example.org or mail a@b.org', 'entities &amp; and escapes \\* stay', 'Plain again'],
    () => ['a lone *star here', 'plain words here', 'more plain words'],
  ];
  const paragraphs = [];
  for (let i = 0; i < 28; i++) paragraphs.push(Array.from({ length: 4 }, () => groups[i % groups.length](i)).flat().join('\n'));
  const base = `# Prose\n\n${paragraphs.join('\n\n')}\n\n[ref middle words label]: https://example.org/ref\n`;
  const rng = random(seed);
  const inserts = ['x', '字', 'ab', ' ', 'label', 'words', '*', '`', '[', '<', '\n', '1. ', '# ', 'www.'];
  const edits = [];
  let text = base;
  // In the middle of each line that a construct runs through: a letter, then the
  // characters that would start one.
  for (const line of ['words in between', 'inside the code', 'middle words', 'title words', 'Plain again', 'plain words here']) {
    for (const insert of ['x', '*', '`', ']', '>']) {
      const at = text.indexOf(line) + 3;
      for (const edit of [{ at, remove: 0, insert }, { at, remove: insert.length, insert: '' }]) {
        edits.push(edit);
        text = applyEdit(text, edit);
      }
    }
  }
  for (let i = 0; i < 160; i++) {
    const at = rng.below(text.length);
    const edit = rng.below(4) ? { at, remove: 0, insert: inserts[rng.below(i % 3 ? 6 : inserts.length)] } : { at, remove: 1, insert: '' };
    edits.push(edit);
    text = applyEdit(text, edit);
  }
  const problem = await replayAndExplain((args) => page.evaluate(replayInPage, args), base, edits, { seed, name: 'long paragraphs' });
  if (problem) assert.fail(problem);
  const stats = await page.evaluate(() => tessivo.livePreview.stats);
  assert.equal(stats.renderedWhole, 0, 'no update fell back to the whole pipeline');
  assert.ok(stats.linesPatched > 20, `most keystrokes in plain lines changed their text node alone (${JSON.stringify(stats)})`);
});

// A list is one block: a keystroke in or next to a long one relexes the list, but once, not
// in windows that stop inside it and are lexed again larger.
test('a keystroke in or before a long list lexes the list about once, renders the items it changed, and matches the whole render', async (t) => {
  const page = await editorPage.open(t);
  const items = Array.from({ length: 700 }, (_, i) => `* [\`${(i * 2654435761 % 2 ** 32).toString(16)}\`](https://example.org/c/${i}) - fix item ${i} (Author ${i % 17})`);
  const list = items.join('\n');
  const after = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} after the list, with some words in it to fill a line or two.`).join('\n\n');
  const base = `# Changes\n\n## Before\n\nIntro.\n\n${list}\n\n## After\n\n${after}\n`;
  const listAt = base.indexOf(list);
  const places = {
    'end of the paragraph before': listAt - 2,
    'first item': listAt + 2,
    'middle item': base.indexOf(items[350]) + 5,
    'last item': base.indexOf(items.at(-1)) + 5,
    'blank line after': listAt + list.length + 1,
  };
  const { bytes: lexed, items: rendered } = await page.evaluate(async ({ base, places }) => {
    editor.value = base;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    await tessivo.livePreview.whenComplete();
    const bytes = {};
    const items = {};
    for (const [name, at] of Object.entries(places)) {
      for (const [insert, remove] of [['x', 0], ['', 1]]) {
        const before = { ...tessivo.livePreview.stats };
        editor.setRangeText(insert, at, at + remove, 'end');
        editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        await tessivo.livePreview.whenComplete();
        bytes[name] = Math.max(bytes[name] ?? 0, tessivo.livePreview.stats.bytesLexed - before.bytesLexed);
        items[name] = Math.max(items[name] ?? 0, tessivo.livePreview.stats.itemsRendered - before.itemsRendered);
      }
    }
    return { bytes, items };
  }, { base, places });
  t.diagnostic(`bytes lexed: ${JSON.stringify(lexed)}, list: ${list.length}; items rendered: ${JSON.stringify(rendered)}`);
  for (const [name, bytes] of Object.entries(lexed)) {
    assert.ok(bytes <= 1.25 * list.length + 8192, `${name}: ${bytes} bytes lexed for a list of ${list.length} (${JSON.stringify(lexed)})`);
  }
  // An edit of one item renders that item (or the item it makes).
  for (const [name, count] of Object.entries(rendered)) assert.ok(count <= 1, `${name}: ${count} items rendered`);
  const edits = Object.values(places).flatMap((at) => [{ at, remove: 0, insert: 'x' }, { at, remove: 1, insert: '' }]);
  const failure = await page.evaluate(replayInPage, { base, edits });
  assert.equal(failure, null, JSON.stringify(failure));
});

// A section in raw HTML (a <details> around a long list, as READMEs have) is one piece of
// the preview, told closed by parsing its HTML: its raw HTML, not the Markdown blocks
// inside it, which the parser reads the same wherever they stand in a block container.
test('a keystroke inside a raw HTML section parses its raw HTML, not the blocks inside', async (t) => {
  const page = await editorPage.open(t);
  const items = Array.from({ length: 400 }, (_, i) => `* [person${i}](https://example.org/${i}) -\n  **Person ${i}** <<p${i}@example.org>>`);
  const section = `<details>\n\n<summary>Emeriti</summary>\n\n<!-- a comment -->\n\n### Emeriti\n\n${items.join('\n')}\n\n</details>`;
  const base = `# Title\n\nIntro.\n\n${section}\n\n<!-- after -->\n\n## Next\n\nText.\n`;
  const at = base.indexOf('**Person 200**') + 4;
  const parsed = await page.evaluate(async ({ base, at }) => {
    editor.value = base;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    await tessivo.livePreview.whenComplete();
    const before = tessivo.livePreview.stats.bytesParsed;
    editor.setRangeText('x', at, at, 'end');
    editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    await tessivo.livePreview.whenComplete();
    return tessivo.livePreview.stats.bytesParsed - before;
  }, { base, at });
  assert.ok(parsed < 2048, `${parsed} bytes of HTML parsed for a keystroke in a section of ${section.length}`);
  const failure = await page.evaluate(replayInPage, { base, edits: [{ at, remove: 0, insert: 'x' }, { at: base.indexOf('## Next'), remove: 0, insert: '</details>\n' }] });
  assert.equal(failure, null, JSON.stringify(failure));
});

// Raw HTML left open (an unclosed <details>) takes in the rest of the document. Typing in a
// block there gives the block's element its new contents, and keeps every element.
test('typing inside an element raw HTML left open keeps its blocks, and matches the whole render', async (t) => {
  const page = await editorPage.open(t);
  const kinds = [
    (i) => `## Entry ${i}`,
    (i) => `Some text for entry ${i} with a [link](https://example.org/${i}).`,
    (i) => `\`\`\`js\nconst entry = ${i};\n\`\`\``,
    (i) => `| a | b |\n|---|---|\n| ${i} | x |`,
    (i) => `> quoted ${i}`,
  ];
  const base = `# Notes\n\n<details>\n<summary>Older entries</summary>\n\n1. first\n2. second\n\n${Array.from({ length: 60 }, (_, i) => kinds[i % kinds.length](i)).join('\n\n')}\n`;
  const typed = await page.evaluate(async (text) => {
    editor.value = text;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    await tessivo.livePreview.whenComplete();
    const details = preview.querySelector('details');
    const kept = [...details.children];
    const shown = [];
    for (const [place, insert, expected] of [['## Entry 20', 'x', 'Entry 20x'], ['text for entry 31', 'y', 'entry 31y with'],
      ['entry = 42', '7', 'entry = 427;'], ['| 53', '9', '539'], ['quoted 44', 'z', 'quoted 44z']]) {
      const at = editor.value.indexOf(place) + place.length;
      editor.setRangeText(insert, at, at, 'end');
      editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
      await tessivo.livePreview.whenComplete();
      shown.push(details.textContent.includes(expected));
    }
    return { shown, lost: kept.filter((element) => !element.isConnected).map((element) => element.outerHTML.slice(0, 60)) };
  }, base);
  assert.deepEqual(typed.shown, [true, true, true, true, true], 'each keystroke shows in the preview');
  assert.deepEqual(typed.lost, [], 'no element inside the <details> was replaced');

  // Edits that change a block's kind or attributes (a list's start, the code's language), split or join
  // blocks, or close the element, are checked against the whole render after each one.
  const edits = [];
  let text = base;
  for (const [place, remove, insert] of [['js\nconst entry = 2;', 2, 'py'], ['1. first', 1, '4'], ['## Entry 10', 3, ''], ['Entry 15', 0, '\n\n'], ['> quoted 9', 2, ''],
    ['text for entry 6', 0, '\n\nSplit '], ['| 23 |', 0, ' | extra'], ['## Entry 30', 0, '</details>\n\n'], ['Some text for entry 36', 0, '- ']]) {
    const edit = { at: text.indexOf(place), remove, insert };
    edits.push(edit);
    text = applyEdit(text, edit);
  }
  const problem = await replayAndExplain((args) => page.evaluate(replayInPage, args), base, edits, { seed, name: 'unclosed details' });
  if (problem) assert.fail(problem);
});

test('a link definition whose title runs past blank lines is read as the whole render reads it', async (t) => {
  const page = await editorPage.open(t);
  const base = '[x]: /url (see\n\nSome text\nmore text\n\nTail\n\nUses [x].';
  // Typing ")" after "more text" closes the title: the definition now takes in both blocks.
  const failure = await page.evaluate(replayInPage, { base, edits: [{ at: base.indexOf('\n\nTail'), remove: 0, insert: ')' }] });
  assert.equal(failure, null, JSON.stringify(failure));
  const shown = await page.evaluate(() => ({ text: preview.textContent.trim(), href: preview.querySelector('a')?.getAttribute('href') }));
  assert.deepEqual(shown, { text: 'Tail\nUses x.', href: '/url' });
});

// A long text is filled in with the links of the lines that read as definitions on their
// own; where the text's own differ, the blocks that used them change once it is all lexed.
test('a long text filled in links its references as its own definitions do once complete', async (t) => {
  const page = await editorPage.open(t);
  const middle = generateDocument(24 * 1024);
  const cases = [
    { name: 'a definition only inside code', tail: '```\n[probe]: /ahead\n```', own: null },
    { name: 'a definition-like line inside a paragraph', tail: 'A paragraph\n[probe]: /ahead', own: null },
    { name: 'a label defined in code, then for real', tail: '```\n[probe]: /ahead\n```\n\n[probe]: /own', own: '/own' },
  ];
  for (const { name, tail, own } of cases) {
    await t.test(name, async () => {
      const base = `Uses [probe] at the top.\n\n${middle}\n\n${tail}\n`;
      const whileFilling = await page.evaluate((text) => {
        editor.value = '';
        editor.dispatchEvent(new Event('input', { bubbles: true }));
        editor.value = text;
        editor.dispatchEvent(new Event('input', { bubbles: true }));
        return { pending: tessivo.livePreview.pending, href: preview.querySelector('p')?.querySelector('a')?.getAttribute('href') ?? null };
      }, base);
      assert.deepEqual(whileFilling, { pending: true, href: '/ahead' }, 'filled in with the links found ahead');
      const failure = await page.evaluate(replayInPage, { base, edits: [] });
      assert.equal(failure, null, JSON.stringify(failure));
      const href = await page.evaluate(() => preview.querySelector('p')?.querySelector('a')?.getAttribute('href') ?? null);
      assert.equal(href, own);
    });
  }
});

test('named and identified elements are sanitised as on an empty preview, whatever it shows', async (t) => {
  const page = await editorPage.open(t);
  const text = '<img name="shot" src="a.png"> <a id="anchor">a</a> <form name="f"></form>\n\n<img name="shot" src="b.png">';
  const result = await page.evaluate((markdown) => {
    const serialize = (root) => [...root.querySelectorAll('*')].map((el) => `${el.localName}[${[...el.attributes].map((a) => a.name).join(',')}]`).join(' ');
    editor.value = markdown;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    const shown = serialize(preview);
    const whileShown = serialize(tessivo.renderDocument(markdown));
    preview.replaceChildren();
    const onEmpty = serialize(tessivo.renderDocument(markdown));
    return { shown, whileShown, onEmpty };
  }, text);
  assert.equal(result.whileShown, result.onEmpty, 'the whole render does not depend on what the preview shows');
  assert.equal(result.shown, result.onEmpty);
  assert.match(result.onEmpty, /img\[name,src\]/);
});

// Each keystroke after an element that raw HTML leaves open (one that is not a block
// container: a <font>) makes new HTML for the group it opens, whose shape the engine keeps
// for the next keystroke: what it keeps of those stays bounded however long typing goes on.
test('typing on after a long open element keeps what it remembers bounded', async (t) => {
  const page = await editorPage.open(t);
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const paragraphs = Array.from({ length: 800 }, (_, i) => `Paragraph ${i} of the section, with a few words more.`);
  await page.evaluate(async (text) => {
    editor.value = text;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    await tessivo.livePreview.whenComplete();
  }, `<font color="gray">\n\n${paragraphs.join('\n\n')}\n`);
  const before = await heap();
  const groupLength = await page.evaluate(() => {
    editor.focus();
    for (let i = 0; i < 250; i++) {
      editor.setSelectionRange(30 + i, 30 + i);
      document.execCommand('insertText', false, 'x');
    }
    return preview.innerHTML.length;
  });
  const grown = (await heap()) - before;
  assert.ok(groupLength > 40000, `the group is long (${groupLength} characters)`);
  assert.ok(grown < 8 * 1024 * 1024, `the heap grew by ${(grown / 1024 / 1024).toFixed(1)} MiB over 250 keystrokes`);
});
