// The lexing side of the live preview in plain Node, no browser: the page's marked, tuned as
// the page tunes it, with the link definitions, the block index and the inline state loaded
// as the page loads them. Named edits at fixed offsets are checked against a fresh lex of the
// whole new text, each with a ceiling on the bytes it may lex (and on the blocks whose inline
// tokens it lexes); and the link definitions against marked's own reading of them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { realWorldCorpus } from '../support/corpus.mjs';
import { generateDocument } from '../support/documents.mjs';
import { random } from '../support/edit-sequences.mjs';
import { freshScript, importPage } from '../support/page-files.mjs';
import { randomDocument } from '../fuzz/live-preview/documents.mjs';


const { setUpMarked } = await importPage('/whole-render.js');
const { createLinkDefinitions } = await importPage('/live-preview/link-definitions.js');
const { createBlockIndex } = await importPage('/live-preview/block-index.js');
const { createInlineState } = await importPage('/live-preview/inline-state.js');

function lexingSide() {
  const marked = freshScript('/vendor/marked/marked.umd.js');
  setUpMarked(marked);
  const stats = { bytesLexed: 0, blocksInlined: 0 };
  const timed = (phase, work) => work();
  const definitions = createLinkDefinitions(marked);
  const blocks = createBlockIndex(marked, definitions, { stats, timed });
  const inline = createInlineState(marked, { stats, timed });
  // marked's block tokens of a whole text, as the whole pipeline lexes it.
  const fresh = (text) => new marked.Lexer({ ...marked.defaults }).blockTokens(text.replace(/\r\n?/g, '\n'), []);
  return { marked, stats, definitions, blocks, inline, fresh };
}

const side = lexingSide();
const plain = (value) => JSON.parse(JSON.stringify(value));

// Checks an index against a fresh lex of its text: the same tokens, their starts, and the
// same definition lines with the same reach.
function assertEqualsWhole(index, what) {
  const { text } = index;
  assert.equal(index.lexedEnd, text.length, `${what}: lexed to the end`);
  assert.deepEqual(plain(index.tokens), plain(side.fresh(text)), `${what}: the tokens of a fresh lex`);
  let at = 0;
  index.starts.forEach((start, k) => {
    assert.equal(start, at, `${what}: token ${k} starts where the ones before end`);
    at += index.tokens[k].raw.length;
  });
  assert.deepEqual(index.definitions, side.definitions.definitionLines(text, 0, text.length), `${what}: the definition lines`);
}

const apply = (text, { at, remove = 0, insert = '' }) => text.slice(0, at) + insert + text.slice(at + remove);

test('a text lexed window by window, and filled in window by window, equals a fresh lex', () => {
  const documents = { ...realWorldCorpus(), 'generated 200 KB': generateDocument(200 * 1024) };
  const rng = random(7);
  for (let i = 0; i < 6; i++) documents[`random ${i}`] = randomDocument(rng, 30000);
  for (const [name, text] of Object.entries(documents)) {
    if (text.length > 300 * 1024) continue;
    assertEqualsWhole(side.blocks.lexWhole(text).index, name);
    let index = side.blocks.cut(null, text, 0);
    while (index.lexedEnd < text.length) index = side.blocks.extend(index, side.blocks.lexWindow(text, index.lexedEnd));
    assertEqualsWhole(index, `${name}, filled in`);
  }
});

// A document of many kinds of blocks, and edits that change how blocks around them are
// read, each with the most it may lex: about one window around a keystroke.
const paragraphs = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} with **bold** and a [link][ref${i % 5}] in it.\nA second line ${i}.`);
const base = [
  '# Title', '', ...paragraphs.slice(0, 40).flatMap((p) => [p, '']),
  '[ref1]: https://example.org/one', '    indented after a definition', '    second indented line', '', 'After them.', '',
  '<details>', '<summary>More</summary>', '', ...paragraphs.slice(40, 80).flatMap((p) => [p, '']), '</details>', '',
  '```js', 'const x = 1;', '```', '', '| a | b |', '|---|---|', '| 1 | 2 |', '',
  ...paragraphs.slice(80).flatMap((p) => [p, '']),
  '[ref2]: https://example.org/two', '  "a title on the next line"', '', 'Tail.',
].join('\n');
const place = (text, marker, offset = 0) => {
  const at = text.indexOf(marker);
  assert.ok(at >= 0, marker);
  return at + offset;
};
const edits = [
  ['a letter typed in a paragraph', (t) => ({ at: place(t, 'Paragraph 60 with', 9), insert: 'x' }), 8192],
  ['a letter deleted at the end', (t) => ({ at: t.length - 1, remove: 1 }), 8192],
  ['a blank line taken out between two paragraphs', (t) => ({ at: place(t, '\n\nParagraph 20 '), remove: 1 }), 8192],
  ['a letter typed in the second indented line after a link definition', (t) => ({ at: place(t, 'second indented', 6), insert: 'x' }), 8192],
  ['a letter typed in the paragraph after those lines', (t) => ({ at: place(t, 'After them', 5), insert: 'x' }), 8192],
  ['a line typed after a link definition, indented', (t) => ({ at: place(t, '    indented after'), insert: '    more indented\n' }), 8192],
  ['a definition typed above indented lines', (t) => ({ at: place(t, 'Paragraph 10 '), insert: '[new]: /new\n    code?\n\n' }), 8192],
  ['a fence opened: the rest of the text is code', (t) => ({ at: place(t, 'Paragraph 30 '), insert: '```\n' }), Infinity],
  ['the fence closed again', (t) => ({ at: place(t, '```\nParagraph 30 '), remove: 4 }), Infinity],
  ['the closing tag of the details taken out', (t) => ({ at: place(t, '</details>'), remove: 10 }), 12288],
  ['a title opened that runs past blank lines', (t) => ({ at: place(t, '[ref1]: https://example.org/one', 31), insert: ' (a title' }), Infinity],
  // (The title opened above still reaches to the end: no boundary before it is final, and
  // the windows from the definition grow until they reach it.)
  ['a table row typed', (t) => ({ at: place(t, '| 1 | 2 |', 9), insert: '\n| 3 | 4 |' }), 12288],
  ['a line separator typed into a paragraph line', (t) => ({ at: place(t, 'A second line 100', 4), insert: '\u2028' }), 8192],
  ['a paragraph turned into a setext heading', (t) => ({ at: place(t, 'A second line 90.', 17), insert: '\n===' }), 8192],
];

test('named edits relex only around themselves and equal a fresh lex of the new text', () => {
  let { index } = side.blocks.lexWhole(base);
  for (const [name, edit, most] of edits) {
    const next = apply(index.text, edit(index.text));
    const before = side.stats.bytesLexed;
    const result = side.blocks.relex(index, next);
    assert.ok(result?.index, `${name}: relexed`);
    assertEqualsWhole(result.index, name);
    const lexed = side.stats.bytesLexed - before;
    assert.ok(lexed <= most, `${name}: ${lexed} bytes lexed, at most ${most}`);
    index = result.index;
  }
});

test('a long paste is handed to filling in from the block it starts in', () => {
  const { index } = side.blocks.lexWhole(base);
  const at = place(base, 'Paragraph 50 ');
  const result = side.blocks.relex(index, apply(base, { at, insert: generateDocument(20000) }), { longEdit: 16384 });
  assert.ok(result.fillFrom > 0, 'the blocks before it stay');
  assert.ok(index.starts[result.fillFrom] <= at && index.starts[result.fillFrom + 1] > at - 40, 'lexing starts near the paste');
});

// A definition line's reach covers what marked's definition rule reads there: whatever
// follows the reach, the rule matches the same.
test('link definitions: the reach covers what marked reads, and the links are marked\'s', () => {
  const tokenizer = new side.marked.Lexer({ ...side.marked.defaults }).tokenizer;
  const rng = random(11);
  const texts = [base, ...Array.from({ length: 12 }, () => randomDocument(rng, 6000))];
  let tried = 0;
  for (const text of texts) {
    for (const { at, reach } of side.definitions.definitionLines(text, 0, text.length)) {
      const whole = plain(tokenizer.def(text.slice(at)) ?? null);
      for (const after of ['', '\n', ' "x"\n', ')\n\nz', '\n[y]: /y']) {
        assert.deepEqual(plain(tokenizer.def(text.slice(at, reach) + after) ?? null), whole, `definition at ${at} with "${after}" after its reach`);
      }
      tried++;
    }
    assert.deepEqual(plain(side.definitions.linksOf(side.fresh(text))), plain(side.marked.lexer(text).links), 'the first definition of a label wins');
  }
  assert.ok(tried > 50, `${tried} definition lines tried`);
});

// Block and inline lexing together, as the engine does them: after each edit every block's
// inline tokens are marked's for the whole text, and only the blocks whose in-link state or
// looked-up links changed are lexed again.
test('named edits leave every block with the inline tokens of a fresh lex, lexing few blocks again', () => {
  const { blocks, inline, definitions, marked, stats } = side;
  // Each with the most blocks it may have lexed inline beyond the fresh ones: an edit that
  // changes the in-link state or a link changes the blocks after it or that use the link.
  const inlineEdits = [
    // (Edits that may lex the rest of the text, a definition among it, may change links.)
    ...edits.map(([name, edit, bytes]) => [name, edit, bytes === Infinity ? Infinity : 2]),
    ['an <a> left open in a paragraph: bare URLs after it are not linked', (t) => ({ at: place(t, 'Paragraph 70 with', 9), insert: ' <a href="/x">open www.example.org' }), Infinity],
    ['the <a> closed again', (t) => ({ at: place(t, 'open www.example.org', 20), insert: '</a>' }), Infinity],
    ['a letter typed after it', (t) => ({ at: place(t, 'Paragraph 75 with', 9), insert: 'x' }), 2],
    ['a definition added for a label used above', (t) => ({ at: place(t, 'Tail'), insert: '[ref3]: https://example.org/three\n\n' }), Infinity],
    ['its destination changed', (t) => ({ at: place(t, 'example.org/three', 12), remove: 5, insert: 'four' }), Infinity],
    // marked reads the quote twice, and the first reading's <a> leaves the second in a link.
    ['a nested block quote with an indented lazy line after an unclosed <a>', (t) => ({ at: place(t, 'Tail'), insert: '> > a@b.org <a href="/y">z\n    lazy line\n\n> c@d.org\n\n' }), Infinity],
    ['a letter typed in its lazy line', (t) => ({ at: place(t, 'lazy line', 4), insert: 'x' }), 2],
  ];
  let { index, jobs } = blocks.lexWhole(base);
  inline.begin();
  inline.adoptJobs(jobs);
  inline.setLinks(definitions.linksOf(index.tokens));
  inline.inlineFrom(index.tokens, 0, index.tokens.length, false);
  const expectWhole = (what) => assert.deepEqual(plain(index.tokens), plain(marked.lexer(index.text)), `${what}: the tokens of marked's whole lex`);
  expectWhole('the base');
  for (const [name, edit, most] of inlineEdits) {
    const next = apply(index.text, edit(index.text));
    const before = stats.blocksInlined;
    const result = blocks.relex(index, next);
    inline.begin();
    inline.adoptJobs(result.jobs);
    if (result.definitionsChanged) inline.setLinks(definitions.linksOf(result.index.tokens));
    inline.inlineFrom(result.index.tokens, result.restart, result.restart + result.count, result.definitionsChanged);
    index = result.index;
    expectWhole(name);
    const inlined = stats.blocksInlined - before;
    assert.ok(inlined <= result.count + most, `${name}: ${inlined} blocks lexed inline, ${result.count} of them fresh`);
  }
});
