// The live preview on real-world Markdown (tests/support/corpus.mjs): the same property as
// live-preview.test.mjs — after every edit the preview equals the whole render — on parts of
// each document, and on the whole documents opened, filled in and typed into meanwhile.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { excerpts, realWorldCorpus } from '../support/corpus.mjs';
import { useEditor } from '../support/editor.mjs';
import { random, randomEdits, replayInPage, replayAndExplain } from '../support/edit-sequences.mjs';

const editorPage = useEditor();
const seed = Number(process.env.SEED) || 20261215;
const corpus = realWorldCorpus();

test('random edits in excerpts of real documents keep the preview equal to the whole render', async (t) => {
  const page = await editorPage.open(t);
  for (const [name, base] of Object.entries(excerpts(corpus))) {
    await t.test(name, async () => {
      const edits = randomEdits(random(seed + name.length * 7919), base, 30);
      const problem = await replayAndExplain((args) => page.evaluate(replayInPage, args), base, edits, { seed, name });
      if (problem) assert.fail(problem);
    });
  }
  const stats = await page.evaluate(() => tessivo.livePreview.stats);
  assert.equal(stats.renderedWhole, 0, `no update fell back to the whole pipeline (${JSON.stringify(stats)})`);
});

test('a long document opened is shown from the top at once, filled in, and typing meanwhile counts', async (t) => {
  const page = await editorPage.open(t);
  for (const name of ['changelog with raw anchors, 417 KB', 'Node.js fs API reference, 262 KB']) {
    const base = corpus[name];
    const first = await page.evaluate((text) => {
      editor.value = text;
      editor.dispatchEvent(new Event('input', { bubbles: true }));
      return { pending: tessivo.livePreview.pending, shown: preview.childNodes.length, heading: preview.querySelector('h1')?.textContent };
    }, base);
    assert.ok(first.pending, `${name}: the rest is filled in later`);
    assert.ok(first.shown > 5 && first.heading, `${name}: the top is shown at once (${JSON.stringify(first)})`);

    // Edits near the top, in the middle and at the end while it is being filled in.
    const rng = random(seed);
    const edits = [
      { at: 40, remove: 0, insert: 'typed ' },
      { at: Math.floor(base.length / 2), remove: 0, insert: '\n\n[ref]: /x\n\n' },
      { at: base.length, remove: 0, insert: ' end' },
      { at: rng.below(base.length), remove: 30, insert: '' },
    ];
    const failure = await page.evaluate(replayInPage, { base, edits, waitEach: false });
    assert.equal(failure, null, `${name}: ${JSON.stringify(failure)}`);
  }
});

// A long list takes several slices to lex (its block, then its items' inline parts) and to
// render (item by item), and none of it is shown before all of it is. An edit meanwhile, in
// the list, before it, or of a link definition its items use, must count for what is done
// ahead. The page's clock runs ten times fast here, so that the work spans many slices.
test('edits while a long list is being lexed and rendered over several slices count', async (t) => {
  const page = await editorPage.open(t, {
    beforeLoad: (p) => p.addInitScript(() => {
      const now = performance.now.bind(performance);
      performance.now = () => 10 * now();
    }),
  });
  const top = Array.from({ length: 150 }, (_, i) => `Paragraph ${i} with *words* and a [link](https://example.org/${i}).`).join('\n\n');
  const items = Array.from({ length: 600 }, (_, i) => `* \\[[\`${(i * 7919).toString(16)}\`](https://example.org/c/${i})] - **[area]**: change ${i} (Someone) [#${i}](https://example.org/p/${i})`);
  const base = `# Changes\n\n${top}\n\n${items.join('\n')}\n\nThe end.\n\n[area]: https://example.org/area\n`;
  for (const [where, during, edit] of [
    ['in the list', 'lexingAhead', { at: base.indexOf('change 300'), remove: 6, insert: 'edited' }],
    ['before it', 'lexingAhead', { at: base.indexOf('Paragraph 140'), remove: 0, insert: '* a list item before\n\n' }],
    ['of its definition', 'renderingAhead', { at: base.indexOf('/area\n'), remove: 5, insert: '/other' }]]) {
    // Catching the moment is up to the engine's scheduling: on a loaded machine one idle
    // period may run the whole stretch between two looks, so a miss is tried again.
    const caught = await page.evaluate(async ({ text, during, edit }) => {
      const channel = new MessageChannel();
      const nextTask = () => new Promise((resolve) => { channel.port1.onmessage = resolve; channel.port2.postMessage(0); });
      for (let attempt = 0; attempt < 5; attempt++) {
        editor.value = '';
        editor.dispatchEvent(new Event('input', { bubbles: true }));
        editor.value = text;
        editor.dispatchEvent(new Event('input', { bubbles: true }));
        while (tessivo.livePreview.pending && !tessivo.livePreview[during]) await nextTask();
        const caughtAhead = tessivo.livePreview[during] && preview.querySelector('ul') === null;
        editor.setRangeText(edit.insert, edit.at, edit.at + edit.remove, 'end');
        editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        await tessivo.livePreview.whenComplete();
        if (caughtAhead) return true;
      }
      return false;
    }, { text: base, during, edit });
    assert.ok(caught, `${where}: the edit came while the list was being ${during === 'lexingAhead' ? 'lexed' : 'rendered'} ahead`);
    const problem = await page.evaluate(replayInPage, { base: await page.evaluate(() => editor.value), edits: [] });
    assert.equal(problem, null, `${where}: ${JSON.stringify(problem)}`);
  }
});
