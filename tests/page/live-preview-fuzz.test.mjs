// The live preview against the whole render in Chromium: every fixture kept (each a document
// and edits that once made the two differ), then a short run of the differential fuzzer
// (tests/fuzz/live-preview; `make fuzz-preview` runs it for longer). SEED=n picks other
// sequences, SEQUENCES=n more of them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { replayInPage } from '../support/edit-sequences.mjs';
import { useEditor } from '../support/editor.mjs';
import { fuzz, loadFixtures, replayArguments } from '../fuzz/live-preview/fuzz.mjs';

const editorPage = useEditor();
const seed = Number(process.env.SEED) || 20261216;
const sequences = Number(process.env.SEQUENCES) || 60;

test('every kept fixture matches the whole render after each edit', async (t) => {
  const page = await editorPage.open(t);
  for (const fixture of loadFixtures()) {
    await t.test(fixture.file, async () => {
      const failure = await page.evaluate(replayInPage, replayArguments(fixture));
      assert.equal(failure, null, `${fixture.name}: ${JSON.stringify(failure)}`);
    });
  }
});

test('a short fuzzing run finds no difference from the whole render', async (t) => {
  const page = await editorPage.open(t);
  const result = await fuzz({ replay: (args) => page.evaluate(replayInPage, args), engine: 'chromium', seed, count: sequences, keep: false });
  t.diagnostic(`${result.sequences} sequences, ${result.edits} edits from seed ${seed}`);
  assert.equal(result.error, null, 'every sequence replays to its end');
  assert.equal(result.sequences, sequences);
  assert.deepEqual(result.failures, [], 'each failure, shrunk, is a fixture to keep in tests/fuzz/live-preview/fixtures');
});
