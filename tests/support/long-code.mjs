// Long fenced code for the tests of both engines: a log of JavaScript lines in one fence,
// and what a page shows while it is coloured.

const lines = ['const value = compute(input, { depth: 3 }); // keep', 'if (value > limit) {', '  throw new Error(`too big: ${value}`);', '}', ''];

// A text of a heading, `count` lines of code in a js fence, and a paragraph after it; the
// fence put inside raw HTML by `around` (see codeAround), and its lines told apart from
// those of another text by `salt` (the page keeps the colours of code it has seen).
export function longCodeText(count, { around = codeAround.alone, salt = '' } = {}) {
  const code = Array.from({ length: count }, (_, i) => lines[i % lines.length].replace('3', String(i)).replace('keep', `keep${salt}`)).join('\n');
  return `# A log\n\n${around(`\`\`\`js\n${code}\n\`\`\``)}\n\nAfter the code.\n`;
}

// Where a README puts its long code: on its own, folded into a <details> (closed, shown
// open, or left open to the end of the text while it is written), or in a centred <div>.
export const codeAround = {
  alone: (fence) => fence,
  details: (fence) => `<details>\n<summary>The code</summary>\n\n${fence}\n\n</details>`,
  'details open': (fence) => `<details open>\n<summary>The code</summary>\n\n${fence}\n\n</details>`,
  'details left open': (fence) => `<details>\n<summary>The code</summary>\n\n${fence}`,
  'div align': (fence) => `<div align="center">\n\n${fence}\n\n</div>`,
};

// In the page: shows `value` (one long code block), and once all of it is shown and it is
// being coloured from the top, types a character four fifths into the code, then scrolls
// the preview to the code's middle. For each: whether its stretch got coloured while
// stretches above it still waited; and whether the preview settled to the whole render.
// What went wrong in the page comes back as { thrown } (a WebDriver only says that it
// could not read the result of a script that threw).
export async function colouringOrderInPage(value) {
  try {
    return await colouringOrder(value);
  } catch (error) {
    return { thrown: String(error?.stack ?? error), preview: preview.innerHTML.slice(0, 200), pending: tessivo.livePreview.pending };
  }

  async function colouringOrder(value) {
    const blocks = () => [...preview.querySelector('pre code').children].filter((node) => node.localName === 'div');
    const coloured = (block) => block.querySelector('.token') !== null;
    const waitFor = async (condition) => {
      while (!condition() && tessivo.livePreview.pending) await new Promise((resolve) => setTimeout(resolve, 10));
      return condition();
    };
    editor.value = value;
    editor.dispatchEvent(new Event('input'));
    const codeLength = value.lastIndexOf('```') - value.indexOf('\n', value.indexOf('```')) - 1;
    // All of it shown (its last stretch, which has no div, too), and being coloured.
    await waitFor(() => {
      const shown = preview.querySelector('pre code');
      return shown !== null && shown.lastChild?.localName !== 'div' && shown.textContent.length >= codeLength;
    });
    // Typed in at four fifths of the code: the div holding the line typed in.
    const at = value.indexOf('\n', Math.floor(value.length * 0.8)) + 1;
    editor.setRangeText('x', at, at, 'end');
    editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    let offset = value.indexOf('\n', value.indexOf('```')) + 1;
    const typedIn = blocks().find((block) => (offset += block.textContent.length) > at);
    const typed = { pending: tessivo.livePreview.pending, coloured: coloured(typedIn), holdsTyped: typedIn.textContent.includes('x'),
      waitingAbove: blocks().slice(0, blocks().indexOf(typedIn)).some((block) => !coloured(block)) };
    // Scrolled to the middle of the code, as a wheel does (with the panes scrolling together,
    // the pane the user moved leads).
    const middle = blocks()[Math.floor(blocks().length / 2)];
    preview.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, bubbles: true }));
    preview.scrollTop += middle.getBoundingClientRect().top - preview.getBoundingClientRect().top;
    const onScreen = await waitFor(() => coloured(middle));
    const list = blocks();
    const screen = { coloured: onScreen, waitingAbove: list.slice(0, list.indexOf(middle)).some((block) => !coloured(block)) };
    await tessivo.livePreview.whenComplete();
    const holder = document.createElement('div');
    holder.append(tessivo.renderDocument(editor.value));
    return { typed, screen, settled: preview.innerHTML === holder.innerHTML };
  }
}

// In the page: shows `value` (one long code block, maybe inside raw HTML) and, from when its
// code is first shown until it is all shown and coloured, notes the code elements seen and
// how many coloured tokens each look found; then types `typed` at `at`, character by character
// through the input event as the text area does, noting after each whether the code shown
// is the whole render's and how many of the code element's children were kept. Returns
// { codeElements, colourings, steps: [{ sameText, kept, children }], settled, renderedWhole }.
export async function typedInLongCodeInPage({ value, at, typed }) {
  const codeText = (root) => root.querySelector('pre code')?.textContent;
  const wholeOf = (text) => {
    const holder = document.createElement('div');
    holder.append(tessivo.renderDocument(text));
    return holder;
  };
  editor.value = value;
  editor.dispatchEvent(new Event('input'));
  const seen = new Set();
  const colourings = new Set();
  for (;;) {
    const shown = preview.querySelector('pre code');
    if (shown) {
      seen.add(shown);
      colourings.add(shown.querySelectorAll('.token').length);
    }
    if (!tessivo.livePreview.pending) break;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const steps = [];
  let caret = at;
  for (const character of typed) {
    const before = [...preview.querySelector('pre code').childNodes];
    editor.setRangeText(character, caret, caret, 'end');
    editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    caret += character.length;
    const after = new Set(preview.querySelector('pre code').childNodes);
    steps.push({ sameText: codeText(preview) === codeText(wholeOf(editor.value)), kept: before.filter((node) => after.has(node)).length, children: before.length });
  }
  await tessivo.livePreview.whenComplete();
  return { codeElements: seen.size, colourings: colourings.size, steps, settled: preview.innerHTML === wholeOf(editor.value).innerHTML, renderedWhole: tessivo.livePreview.stats.renderedWhole };
}

// Checks what typedInLongCodeInPage found for code on its own and inside each kind of raw
// HTML around it (codeAround), run through `inPage`: the same as on its own.
export async function checkLongCodeAround(assert, inPage) {
  let alone = null;
  for (const [k, [name, around]] of Object.entries(codeAround).entries()) {
    // Lines as long as in the others (so the same stretches), and not coloured before: the
    // page keeps the colours of code it has seen (in other tests too).
    const value = longCodeText(3000, { around, salt: `-around-${k}` });
    const codeStart = value.indexOf('\n', value.indexOf('```js')) + 1;
    const at = value.indexOf('\n', codeStart + Math.floor((value.indexOf('\n```', codeStart) - codeStart) / 2)) + 1;
    const result = await inPage({ value, at, typed: 'let x = 1;\n\ny' });
    assert.equal(result.codeElements, 1, `${name}: one code element from when it is first shown until it is all coloured`);
    assert.ok(result.colourings > 2, `${name}: coloured over several idle slices (${result.colourings} colourings seen)`);
    assert.ok(result.steps.every((step) => step.sameText), `${name}: the code shown is the text typed, at every keystroke`);
    // As many of the code element's children kept, keystroke by keystroke, as on its own:
    // all but the stretch typed in, mostly (where a keystroke moves a cut, those after it).
    alone ??= result.steps;
    assert.deepEqual(result.steps, alone, `${name}: the code's children kept at each keystroke`);
    assert.ok(result.steps.filter((step) => step.kept >= step.children - 2).length >= result.steps.length - 3, `${name}: ${JSON.stringify(result.steps)}`);
    assert.ok(result.settled, `${name}: once settled, the preview is the whole render`);
    assert.equal(result.renderedWhole, 0, `${name}: no update fell back to the whole pipeline`);
  }
}
