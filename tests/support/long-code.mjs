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

// Where a README puts its long code: on its own, folded into a <details> (closed, or left
// open to the end of the text while it is written), or in a centred <div>.
export const codeAround = {
  alone: (fence) => fence,
  details: (fence) => `<details>\n<summary>The code</summary>\n\n${fence}\n\n</details>`,
  'details left open': (fence) => `<details>\n<summary>The code</summary>\n\n${fence}`,
  'div align': (fence) => `<div align="center">\n\n${fence}\n\n</div>`,
};

// In the page: shows `value` (one long code block), and once all of it is shown and it is
// being coloured from the top, types a character four fifths into the code, then scrolls
// the preview to the code's middle. For each: whether its stretch got coloured while
// stretches above it still waited; and whether the preview settled to the whole render.
export async function colouringOrderInPage(value) {
  const blocks = () => [...preview.querySelector('pre code').children].filter((node) => node.localName === 'div');
  const coloured = (block) => block.querySelector('.token') !== null;
  const waitFor = async (condition) => {
    while (!condition() && livePreview.pending) await new Promise((resolve) => setTimeout(resolve, 10));
    return condition();
  };
  editor.value = value;
  editor.dispatchEvent(new Event('input'));
  const codeLength = value.lastIndexOf('```') - value.indexOf('\n', value.indexOf('```')) - 1;
  // All of it shown (its last stretch, which has no div, too), and being coloured.
  await waitFor(() => {
    const shown = preview.querySelector('pre code');
    return shown?.lastChild?.localName !== 'div' && shown.textContent.length >= codeLength;
  });
  // Typed in at four fifths of the code: the div holding the line typed in.
  const at = value.indexOf('\n', Math.floor(value.length * 0.8)) + 1;
  editor.setRangeText('x', at, at, 'end');
  editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
  let offset = value.indexOf('\n', value.indexOf('```')) + 1;
  const typedIn = blocks().find((block) => (offset += block.textContent.length) > at);
  const typed = { pending: livePreview.pending, coloured: coloured(typedIn), holdsTyped: typedIn.textContent.includes('x'),
    waitingAbove: blocks().slice(0, blocks().indexOf(typedIn)).some((block) => !coloured(block)) };
  // Scrolled to the middle of the code.
  const middle = blocks()[Math.floor(blocks().length / 2)];
  preview.scrollTop += middle.getBoundingClientRect().top - preview.getBoundingClientRect().top;
  const onScreen = await waitFor(() => coloured(middle));
  const list = blocks();
  const screen = { coloured: onScreen, waitingAbove: list.slice(0, list.indexOf(middle)).some((block) => !coloured(block)) };
  await livePreview.whenComplete();
  const holder = document.createElement('div');
  holder.append(renderDocument(editor.value));
  return { typed, screen, settled: preview.innerHTML === holder.innerHTML };
}
