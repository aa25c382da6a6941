// The live preview in the real program (WebKitGTK, whose HTML parser and layout it relies on
// as much as Chromium's): after every edit of seeded random edit sequences the preview equals
// the whole render of the same text. SEED=n picks other sequences.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { generateDocument } from '../support/documents.mjs';
import { corpus, random, randomEdits, replayInPage, replayAndExplain } from '../support/edit-sequences.mjs';
import { fuzz, loadFixtures, replayArguments } from '../fuzz/live-preview/fuzz.mjs';
import { checkLongCodeAround, codeAround, colouringOrderInPage, longCodeText, typedInLongCodeInPage } from '../support/long-code.mjs';
import { press, toolbarButton, useProgram } from '../support/program.mjs';

const app = useProgram();
const seed = Number(process.env.SEED) || 20261215;
const fuzzSequences = Number(process.env.SEQUENCES) || 25;
const replay = (args) => app.program.driver.executeScript(`return (${replayInPage})(arguments[0]);`, args);

// Each a document and edits that once made the preview differ from the whole render.
test('every kept fixture matches the whole render after each edit', async (t) => {
  for (const fixture of loadFixtures()) {
    await t.test(fixture.file, async () => {
      const failure = await replay(replayArguments(fixture));
      assert.equal(failure, null, `${fixture.name}: ${JSON.stringify(failure)}`);
    });
  }
});

// A short run of the differential fuzzer (`make fuzz-preview` runs it for longer).
test('a short fuzzing run finds no difference from the whole render', async (t) => {
  // Long texts are rendered whole after every edit to compare: more than WebDriver's default 30 s a sequence.
  await app.program.driver.manage().setTimeouts({ script: 300000 });
  const result = await fuzz({ replay, engine: 'program', seed, count: fuzzSequences, keep: false });
  t.diagnostic(`${result.sequences} sequences, ${result.edits} edits from seed ${seed}`);
  assert.equal(result.error, null, 'every sequence replays to its end');
  assert.equal(result.sequences, fuzzSequences);
  assert.deepEqual(result.failures, [], 'each failure, shrunk, is a fixture to keep in tests/fuzz/live-preview/fixtures');
});

test('after every edit of random edit sequences the preview equals the whole render of the text', async (t) => {
  for (const [name, base] of Object.entries(corpus)) {
    await t.test(name, async () => {
      const edits = randomEdits(random(seed + name.length * 7919), base, 25);
      const problem = await replayAndExplain(replay, base, edits, { seed, name });
      if (problem) assert.fail(problem);
    });
  }
  const stats = await app.program.driver.executeScript('return tessivo.livePreview.stats');
  assert.equal(stats.renderedWhole, 0, 'no update fell back to the whole pipeline');
});

test('typing keeps the preview where it was scrolled and replaces only the edited block', async () => {
  const driver = app.program.driver;
  // The panes apart, as the switch 同步滚动 leaves them when off: the preview's own place is
  // what is checked here (tests/e2e/scroll-sync.test.mjs checks the panes together).
  await toolbarButton(driver, 'fa-arrows-up-down').click();
  assert.equal(await driver.executeScript('return tessivo.scrollSync.on'), false);
  // A long text is filled in after the input event; the marks go on once all of it is shown.
  const before = await driver.executeScript(`return (async (text) => {
    editor.value = text;
    editor.dispatchEvent(new Event('input'));
    await tessivo.livePreview.whenComplete();
    preview.scrollTop = 3000;
    for (const [i, el] of [...preview.children].entries()) el.dataset.mark = i;
    editor.focus();
    const at = editor.value.indexOf('Paragraph 20 with') + 'Paragraph 20'.length;
    editor.setSelectionRange(at, at);
    return { scrollTop: preview.scrollTop, blocks: preview.children.length };
  })(arguments[0]);`, generateDocument(30 * 1024));
  assert.equal(before.scrollTop, 3000);
  await press(driver, ' typed');
  const after = await driver.executeScript(`return {
    scrollTop: preview.scrollTop,
    blocks: preview.children.length,
    fresh: [...preview.children].filter((el) => el.dataset.mark === undefined).map((el) => el.textContent.slice(0, 30)),
  };`);
  assert.deepEqual(after, { scrollTop: 3000, blocks: before.blocks, fresh: ['Paragraph 20 typed with bold, '] });
  await toolbarButton(driver, 'fa-arrows-up-down').click();
});

// As in Chromium (tests/page/long-code.test.mjs): long code still being coloured colours the
// stretch typed in and those scrolled to first, found by WebKit's own boxes, on its own as
// inside raw HTML that shows it.
test('in code still being coloured, the stretch typed in and those on screen are coloured first', async () => {
  const driver = app.program.driver;
  for (const [k, name] of ['alone', 'details open', 'div align'].entries()) {
    const text = longCodeText(6000, { around: codeAround[name], salt: 'ABC'[k] });
    const result = await driver.executeScript(`return (${colouringOrderInPage})(arguments[0]);`, text);
    assert.equal(result.thrown, undefined, `${name}: the page's script threw: ${JSON.stringify(result)}`);
    assert.deepEqual(result.typed, { pending: true, coloured: true, holdsTyped: true, waitingAbove: true }, `${name}: the stretch typed in`);
    assert.deepEqual(result.screen, { coloured: true, waitingAbove: true }, `${name}: the stretches on screen`);
    assert.ok(result.settled, `${name}: once settled, the preview is the whole render`);
  }
});

// As in Chromium (tests/page/long-code.test.mjs): long code inside a <details> or a <div> is
// coloured and typed in stretch by stretch, as on its own.
test('long code inside raw HTML is coloured and typed in stretch by stretch, as on its own', async () => {
  const driver = app.program.driver;
  await checkLongCodeAround(assert, (args) => driver.executeScript(`return (${typedInLongCodeInPage})(arguments[0]);`, args));
});
