// page/live-preview/marked-tuning.js makes some of marked's block and inline rules cheaper for JavaScriptCore;
// they must match exactly what marked's own rules match. The page's marked, tuned as the page tunes it,
// against an untouched copy: the same HTML for the real-world corpus, the edit-sequence
// corpus and the shapes each tuned rule is about.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { realWorldCorpus } from '../support/corpus.mjs';
import { corpus } from '../support/edit-sequences.mjs';
import { freshScript, importPage } from '../support/page-files.mjs';

const { markedOptions, setUpMarked } = await importPage('/whole-render.js');

// A copy of marked of its own, set up as the page sets up its marked, or with the page's
// options alone.
function markedIn({ tuned }) {
  const marked = freshScript('/vendor/marked/marked.umd.js');
  if (tuned) setUpMarked(marked);
  else marked.setOptions(markedOptions);
  return marked;
}

const shapes = [
  // thematic breaks, and what only looks like one
  '***', ' - - -', '   _ _ _ _', '    ***', '**', '* * x', '-\t-\t-', 'text\n***', 'text\n- - -\nmore',
  // setext headings, with and without an underline before a blank line
  'Title\n=====', 'Title\n---', 'Title\nline\n  ===  ', 'Title\n\n===', 'a\n    ===', 'a\n=\nb', '- item\n---', '> q\n===',
  // block quotes, raw HTML and their look-alikes after up to three spaces
  '> quote', '   > quote', '    > code', '>', 'a > b', '<div>\nx\n</div>', '   <div>x</div>', '    <div>', 'a <b>c</b>',
  '<!-- c -->', '<?php x ?>', '<!DOCTYPE html>', '<![CDATA[x]]>', '</div>', '<a href="x">\n\ny',
  // fenced code blocks and tables, and their look-alikes
  '```js\ncode\n```', '~~~\nx\n~~~', '   ```', '    ```', '``', '`` `', '~~', '~~~~ a', '\t```', 'a\n```',
  'a\n|-|', 'a | b\n--|--\n1 | 2', 'a\n :--', 'a\n   |---|', 'a\n    |---|', 'a\n-', '| a |\n', 'a\n\n|-|', 'a\n|',
  // tables and lists whose lines contain the shapes above
  '| a |\n|---|\n| *** |', '- a\n- ***\n- b', '1. x\n   ---\n2. y',
  // link definitions, and what only looks like one
  '[a]: /u', '   [a]: /u "t"', '[a\\]b]: /u', '[a[b]: /u', '[a]b]: /u', '[a] : /u', '[]: /u', '[a]:', '[a\nb]: /u',
  // inline links of the common shape and of every other
  '[a](b)', '![a](b.png)', '[](b)', '[a]()', '[a](<b c>)', '[a]( b )', '[a](b "t")', '[a](b(c))', '[a](b\\)c)',
  '*[a](b) `c` <d>*', '_x [`y`](z(w)) ``v`` <e f>_', '[a](b)[c](d)`e`<f>', '`` a ` b ``', 'a`b`c [d', '<a <b>', '[`a`](b\\)c)',
  '[a [b]](c)', '[a `]` b](c)', '[`x`](y)', '[a `b` c](d)', '[`a``b`](c)', '[``x](y)', '[`a`` b](c)', '[` `](c)', '[``](c)', '[a\\]](c)', '[a](b\nc)', '[a\nb](c)', '[a] (b)', '[a](b', '[a][b]', '[中文](https://例子.org/路径)',
  // bare URLs and e-mail addresses, and their look-alikes
  'see https://example.org/x?y.', 'www.example.org', 'HTTP://EXAMPLE.ORG', 'ftp://x.y', 'mailto:a@b.org', 'xmpp:a@b.org/r',
  'a.b+c@d.org', 'b@d.org', '@d.org', 'a@', 'wwwx.org', 'http:/x', '第 1 行 mailto:x',
];

test('the tuned rules match what marked matches, on real documents and on every tuned shape', () => {
  const plain = markedIn({ tuned: false });
  const tuned = markedIn({ tuned: true });
  assert.ok(Object.hasOwn(tuned.Lexer.rules.block.gfm.lheading, 'exec'), 'the page tunes the rules');
  const texts = { ...realWorldCorpus(), ...corpus };
  shapes.forEach((shape, i) => {
    texts[`shape ${i}`] = shape;
    texts[`shape ${i} in context`] = `Para\n${shape}\n\n${shape}\n- ${shape}\n> ${shape}`;
  });
  for (const [name, text] of Object.entries(texts)) {
    assert.equal(tuned.parse(text), plain.parse(text), name);
  }
});

// Every tuned rule on its own, on the shapes above changed at random by the pieces its quick
// tests look at: the same match, the same captures, at the same place.
test('each tuned rule returns what the untouched rule returns', () => {
  const plain = markedIn({ tuned: false });
  const tuned = markedIn({ tuned: true });
  const rulesOf = (m) => ({ ...m.Lexer.rules.block.gfm, ...m.Lexer.rules.inline.breaks });
  const plainRules = rulesOf(plain);
  const tunedRules = Object.entries(rulesOf(tuned)).filter(([, rule]) => Object.hasOwn(rule, 'exec'));
  assert.deepEqual(tunedRules.map(([name]) => name).sort(),
    ['blockSkip', 'blockquote', 'def', 'fences', 'hr', 'html', 'lheading', 'lheadingAfterDef', 'link', 'table', 'url']);
  const pieces = ['[', ']', '(', ')', '!', '\\', '`', ' ', '   ', '\n', '\n\n', '\t', '<', '>', ':', '"t"', 'a', 'b c',
    '-', '---', '===', '*', '_', '~', '```', '|', ':', 'http://', 'HTTPS://', 'www.', 'x@y.org', 'mailto:', 'xmpp:', '.', '—', '中'];
  let seed = 20261215;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const shown = (match) => match && JSON.stringify([...match, match.index, match.groups]);
  // A global rule: every match of a scan from the start, as marked scans.
  const run = (rule, text) => {
    if (!rule.global) return shown(rule.exec(text));
    const found = [];
    rule.lastIndex = 0;
    for (let match; (match = rule.exec(text));) found.push(shown(match), rule.lastIndex);
    return found.join(' ');
  };
  for (let i = 0; i < 30000; i++) {
    let text = shapes[random(shapes.length)];
    for (let n = random(4); n > 0; n--) {
      const at = random(text.length + 1);
      text = random(3) ? text.slice(0, at) + pieces[random(pieces.length)] + text.slice(at) : text.slice(0, at) + text.slice(at + 1);
    }
    for (const [name, rule] of tunedRules) {
      assert.equal(run(rule, text), run(plainRules[name], text), `${name} on ${JSON.stringify(text)}`);
    }
  }
});
