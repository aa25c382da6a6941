// Long fenced code in the live preview: a fence left open near the top of a long text takes
// in all of it, and a megabyte of code may be opened in one. Its text is always the
// document's; its colours may come a slice later, and once the preview settles it equals
// the whole render node for node.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { manyLanguagesList } from '../support/corpus.mjs';
import { useEditor } from '../support/editor.mjs';
import { checkLongCodeAround, codeAround, colouringOrderInPage, longCodeText, typedInLongCodeInPage } from '../support/long-code.mjs';

const editorPage = useEditor();

// In the page: shows `text`, then types `typed` character by character at `at` through the
// input event, as the text area does. After each character: whether the code's text was the
// whole render's, and how many of the code element's children before it were kept. Once
// settled: whether the preview is the whole render.
async function typeInCode({ text, at, typed }) {
  const codeText = (root) => root.querySelector('pre code')?.textContent;
  const wholeOf = (value) => {
    const holder = document.createElement('div');
    holder.append(tessivo.renderDocument(value));
    return holder;
  };
  editor.value = text;
  editor.dispatchEvent(new Event('input'));
  await tessivo.livePreview.whenComplete();
  const steps = [];
  let caret = at;
  for (const character of typed) {
    const before = [...preview.querySelector('pre code').childNodes];
    editor.setRangeText(character, caret, caret, 'end');
    editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    caret += character.length;
    const after = new Set(preview.querySelector('pre code').childNodes);
    steps.push({
      sameText: codeText(preview) === codeText(wholeOf(editor.value)),
      kept: before.filter((node) => after.has(node)).length,
      children: before.length,
    });
  }
  await tessivo.livePreview.whenComplete();
  // What a copy of the code from the preview gives: its text, the stretches' blocks adding
  // no line breaks of their own.
  const range = document.createRange();
  range.selectNodeContents(preview.querySelector('pre code'));
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  // (Blink leaves the line breaks at the very end out, as it does for any code block.)
  const copied = getSelection().toString().replace(/\n+$/, '') === codeText(preview).replace(/\n+$/, '');
  getSelection().removeAllRanges();
  return { steps, copied, settled: preview.innerHTML === wholeOf(editor.value).innerHTML, stats: tessivo.livePreview.stats };
}

test('typing inside a fence left open near the top changes the stretch typed in, and settles to the whole render', async (t) => {
  const page = await editorPage.open(t);
  for (const opener of ['```js\n', '~~~\n']) {
    const document = manyLanguagesList(60 * 1024);
    const at = document.indexOf('\n\n', 256) + 2;
    const text = `${document.slice(0, at)}${opener}${document.slice(at)}`;
    const { steps, copied, settled, stats } = await page.evaluate(typeInCode, { text, at: at + opener.length, typed: 'const x = 1;\nlet y = 2;\n\nz' });
    assert.ok(copied, `${opener}: copying the code from the preview gives its text`);
    assert.ok(steps.every((step) => step.sameText), `${opener}: the code shown is the text typed, at every keystroke`);
    // A coloured fence keeps all of its stretches but the one typed in (a new stretch may
    // start at a blank line typed); an uncoloured one is one text node, kept and changed.
    assert.ok(steps.every((step) => step.kept >= step.children - 2), `${opener}: ${JSON.stringify(steps)}`);
    assert.ok(settled, `${opener}: once settled, the preview is the whole render`);
    assert.equal(stats.renderedWhole, 0);
  }
});

test('half a megabyte of code is shown from its first screen on, filled in and coloured in idle slices, and typed in', async (t) => {
  const page = await editorPage.open(t);
  const text = longCodeText(24000);
  const code = text.slice(text.indexOf('\n', text.indexOf('```')) + 1, text.lastIndexOf('\n```'));
  const opened = await page.evaluate(async (value) => {
    editor.value = value;
    editor.dispatchEvent(new Event('input'));
    // Filled in and coloured in idle slices: whenever the code is shown, it is its text
    // from the start, as far as it is filled in.
    const seen = [];
    const code = value.slice(value.indexOf('\n', value.indexOf('```')) + 1, value.lastIndexOf('```'));
    const look = () => {
      const shown = preview.querySelector('pre code');
      if (shown) {
        const text = shown.textContent;
        seen.push({ length: text.length, prefix: code.startsWith(text), pending: tessivo.livePreview.pending, coloured: shown.querySelectorAll('.token').length });
      }
    };
    look();
    while (tessivo.livePreview.pending) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      look();
    }
    const holder = document.createElement('div');
    holder.append(tessivo.renderDocument(editor.value));
    return { seen, settled: preview.innerHTML === holder.innerHTML };
  }, text);
  assert.ok(opened.seen.length > 1, 'the code was shown before it was all coloured');
  assert.ok(opened.seen[0].length > 0 && opened.seen[0].length < code.length / 10, `the first screen shows the code's start: ${opened.seen[0].length}`);
  assert.ok(opened.seen.every((look) => look.prefix), 'the code shown is always its text from the start');
  assert.ok(opened.seen.some((look) => look.length === code.length + 1 && look.pending), 'all of the text is shown while it is still being coloured');
  assert.ok(opened.seen.some((look) => look.pending && look.coloured > 0), 'coloured in part while pending');
  const colourings = new Set(opened.seen.filter((look) => look.pending).map((look) => look.coloured));
  assert.ok(colourings.size > 3, `coloured over many idle slices (${JSON.stringify(opened.seen)})`);
  assert.ok(opened.settled, 'once settled, the preview is the whole render');
  // Typed in at its start, and far into it (where the whole block is lexed again too).
  const start = text.indexOf('\n', text.indexOf('```js')) + 1;
  for (const [at, typed] of [[start, 'let x;\n'], [text.indexOf('\n', start + Math.floor(code.length * 0.8)) + 1, 'x\n']]) {
    const { steps, settled } = await page.evaluate(typeInCode, { text, at, typed });
    assert.ok(steps.every((step) => step.sameText && step.kept >= step.children - 2), `at ${at}: ${JSON.stringify(steps)}`);
    assert.ok(settled, `typed in at ${at}, it settles to the whole render`);
  }
});

// Raw HTML around long code (a README's <details>, a centred <div>) changes nothing of how
// it is shown: the code element is kept while it is coloured slice by slice, and a keystroke
// changes the stretch typed in, not the whole block (as in the real program:
// tests/e2e/live-preview.test.mjs).
test('long code inside raw HTML is coloured and typed in stretch by stretch, as on its own', async (t) => {
  const page = await editorPage.open(t);
  await checkLongCodeAround(assert, (args) => page.evaluate(typedInLongCodeInPage, args));
});

// While long code is coloured from the top, the stretch typed in and the stretches
// scrolled to come first, on its own as inside raw HTML that shows it (as in the real
// program: tests/e2e/live-preview.test.mjs).
test('in code still being coloured, the stretch typed in and those on screen are coloured first', async (t) => {
  const page = await editorPage.open(t);
  for (const [k, name] of ['alone', 'details open', 'div align'].entries()) {
    const result = await page.evaluate(colouringOrderInPage, longCodeText(6000, { around: codeAround[name], salt: 'ABC'[k] }));
    assert.equal(result.thrown, undefined, `${name}: the page's script threw: ${JSON.stringify(result)}`);
    assert.deepEqual(result.typed, { pending: true, coloured: true, holdsTyped: true, waitingAbove: true }, `${name}: the stretch typed in`);
    assert.deepEqual(result.screen, { coloured: true, waitingAbove: true }, `${name}: the stretches on screen`);
    assert.ok(result.settled, `${name}: once settled, the preview is the whole render`);
  }
});

test('a stretch made from its tokens is, node for node, what the sanitiser makes of its HTML', async (t) => {
  const page = await editorPage.open(t);
  const cases = [
    ['js', 'const a = `x ${b + "y"} z`; // done\nlet re = /a[b]c/g;\n\n/* long\ncomment */ if (a < b && c > d) {}\n'],
    ['js', 'a\u00a0=\u00a01;\tb = "\u00a0";\n'],
    ['html', '<p class="x">Fish &amp; chips &lt; &copy;</p>\n<!-- note -->\n'],
    ['markdown', '# Title\n\n```js\nconst x = 1;\n```\n\n*em* and `code`\n'],
    ['css', 'a > b::after { content: "\\201C"; color: #fff; }\n'],
    ['python', 'def f(x):\n    return f"{x!r}"  # comment\n'],
    ['diff', '+ added\n- removed\n  kept\n'],
    ['text', 'no grammar: <b>&amp;</b> "quotes" \'too\'\n'],
  ];
  const results = await page.evaluate(async (list) => {
    const { appendStretchNodes, highlightStretches, sanitizeToFragment } = await import('/whole-render.js');
    return list.map(([lang, code]) => {
    const { colours } = highlightStretches(code, lang).stretches[0];
    const made = document.createElement('div');
    const ok = appendStretchNodes(made, colours);
    const parsed = sanitizeToFragment(`<pre><code><div>${colours.html}</div></code></pre>`).firstChild.firstChild.firstChild;
    return { lang, ok, same: ok ? made.isEqualNode(parsed) : null, tokens: colours.tokens !== undefined };
  });
  }, cases);
  for (const result of results) {
    // Where a hook of the highlighter changed a token (an entity's title, code inside
    // Markdown), the stretch is parsed and sanitised instead.
    if (['html', 'markdown'].includes(result.lang)) assert.equal(result.ok, false, JSON.stringify(result));
    else assert.ok(result.ok && result.same, JSON.stringify(result));
  }
});
