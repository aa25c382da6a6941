// The status line: messages and the timers that put "就绪" back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

// Messages shown at given times; the status expected at given times (ms from the first call).
const timerCases = [
  {
    name: 'one message lasts 3000 ms',
    calls: [[0, 'a']],
    expect: [[0, 'a'], [2999, 'a'], [3000, '就绪']],
  },
  {
    name: 'a later message is cut short by the earlier one\'s timer',
    calls: [[0, '已保存为.md文件'], [2000, '已加载: x.md']],
    expect: [[1999, '已保存为.md文件'], [2000, '已加载: x.md'], [2999, '已加载: x.md'], [3000, '就绪'], [5000, '就绪']],
  },
  {
    name: 'the same message twice, 1000 ms apart',
    calls: [[0, 'm'], [1000, 'm']],
    expect: [[2999, 'm'], [3000, '就绪'], [4000, '就绪']],
  },
  {
    name: 'markup characters are shown as they are',
    calls: [[0, '<b>&amp;</b>']],
    expect: [[0, '<b>&amp;</b>']],
  },
];

test('each message shows at once and "就绪" returns when the first pending timer fires', async (t) => {
  const start = Date.parse('2024-06-15T12:00:00Z');
  for (const { name, calls, expect } of timerCases) {
    const page = await editorPage.open(t, { clock: start });
    // Every write to the status line, with the page's time.
    await page.evaluate(() => {
      window.statusWrites = [];
      new MutationObserver(() => statusWrites.push([Date.now(), document.getElementById('status').textContent])).observe(document.getElementById('status'), {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const events = [
      ...calls.map(([at, message]) => ({ at, run: () => page.evaluate((m) => tessivo.showStatus(m), message) })),
      ...expect.map(([at, text]) => ({
        at,
        run: async () => {
          assert.equal(await page.evaluate(() => document.getElementById('status').textContent), text, `${name}, at ${at} ms`);
          assert.equal(await page.evaluate(() => document.getElementById('status').children.length), 0);
        },
      })),
    ].sort((a, b) => a.at - b.at);
    let clock = 0;
    for (const { at, run } of events) {
      if (at > clock) await page.clock.runFor(at - clock);
      clock = Math.max(clock, at);
      await run();
    }
    await page.clock.runFor(10_000);
    // One write per message and one per timer, none cancelled.
    const writes = await page.evaluate(() => statusWrites);
    const resets = writes.filter(([, text]) => text === '就绪').map(([at]) => at - writes[0][0]);
    assert.deepEqual(resets, calls.map(([at]) => at + 3000), `${name}: the resets`);
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '就绪');
  }
});

test('saving shows its message until 3000 ms later', async (t) => {
  const page = await editorPage.open(t, { clock: Date.parse('2024-06-15T12:00:00Z') });
  await Promise.all([page.waitForEvent('download'), page.click('.toolbar button:has(.fa-save)')]);
  await page.clock.runFor(2999);
  assert.equal(await page.locator('#status').textContent(), '已保存为.md文件');
  await page.clock.runFor(1);
  assert.equal(await page.locator('#status').textContent(), '就绪');
});
