// live-preview.js makes some of marked's block rules cheaper for JavaScriptCore; they must
// match exactly what marked's own rules match. The page's marked, tuned as the page tunes it,
// against an untouched copy: the same HTML for the real-world corpus, the edit-sequence
// corpus and the shapes each tuned rule is about.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';
import { realWorldCorpus } from '../../bench/corpus.mjs';
import { corpus } from './edit-sequences.mjs';

const source = (path) => readFileSync(new URL(path, import.meta.url), 'utf8');
const markedSource = source('../../node_modules/marked/lib/marked.umd.js');

function markedIn({ tuned }) {
  const context = vm.createContext({ console });
  context.globalThis = context;
  vm.runInContext(markedSource, context);
  // The engine file tunes marked when it loads; it needs nothing else until it is used.
  if (tuned) vm.runInContext(source('../../live-preview.js'), context);
  context.marked.setOptions({ breaks: true, gfm: true });
  return context.marked;
}

const shapes = [
  // thematic breaks, and what only looks like one
  '***', ' - - -', '   _ _ _ _', '    ***', '**', '* * x', '-\t-\t-', 'text\n***', 'text\n- - -\nmore',
  // setext headings, with and without an underline before a blank line
  'Title\n=====', 'Title\n---', 'Title\nline\n  ===  ', 'Title\n\n===', 'a\n    ===', 'a\n=\nb', '- item\n---', '> q\n===',
  // block quotes, raw HTML and their look-alikes after up to three spaces
  '> quote', '   > quote', '    > code', '>', 'a > b', '<div>\nx\n</div>', '   <div>x</div>', '    <div>', 'a <b>c</b>',
  '<!-- c -->', '<?php x ?>', '<!DOCTYPE html>', '<![CDATA[x]]>', '</div>', '<a href="x">\n\ny',
  // tables and lists whose lines contain the shapes above
  '| a |\n|---|\n| *** |', '- a\n- ***\n- b', '1. x\n   ---\n2. y',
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
