// The live preview in the real program (WebKitGTK) on real-world Markdown: after every edit of
// seeded random edit sequences in excerpts of each document, and after a long document is
// opened, filled in and typed into meanwhile, the preview equals the whole render.
// SEED=n picks other sequences.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { excerpts, realWorldCorpus } from '../support/corpus.mjs';
import { random, randomEdits, replayInPage, replayAndExplain } from '../support/edit-sequences.mjs';
import { useProgram } from '../support/program.mjs';

const app = useProgram();
const seed = Number(process.env.SEED) || 20261215;
const corpus = realWorldCorpus();
const replay = (args) => app.program.driver.executeScript(`return (${replayInPage})(arguments[0]);`, args);

test('random edits in excerpts of real documents keep the preview equal to the whole render', async (t) => {
  await app.program.driver.manage().setTimeouts({ script: 300000 });
  for (const [name, base] of Object.entries(excerpts(corpus, 8 * 1024))) {
    await t.test(name, async () => {
      const edits = randomEdits(random(seed + name.length * 7919), base, 12);
      const problem = await replayAndExplain(replay, base, edits, { seed, name });
      if (problem) assert.fail(problem);
    });
  }
  const stats = await app.program.driver.executeScript('return tessivo.livePreview.stats');
  assert.equal(stats.renderedWhole, 0, 'no update fell back to the whole pipeline');
});

test('a long document is filled in, and what is typed meanwhile is in the final preview', async () => {
  const base = corpus['Node.js fs API reference, 262 KB'];
  const edits = [
    { at: 30, remove: 0, insert: 'typed ' },
    { at: Math.floor(base.length / 2), remove: 0, insert: '\n\n[ref]: /x\n\n' },
    { at: base.length, remove: 0, insert: ' end' },
  ];
  const failure = await replay({ base, edits, waitEach: false });
  assert.equal(failure, null, JSON.stringify(failure));
});
