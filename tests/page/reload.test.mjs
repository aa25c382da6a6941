// The text survives a reload of the page (what the host does when the engine's content
// process has died): kept in session storage off the keystroke path, restored at start with
// its selection and a status message, and never seen by a new session.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { startingDocument, statusText, useEditor } from './editor.mjs';

const editorPage = useEditor();
const keptText = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('tessivo.text'))?.text ?? null);

test('a reload brings back the typed text, its selection and preview, and says so', async (t) => {
  const page = await editorPage.open(t);
  assert.equal(await keptText(page), null, 'a normal start keeps nothing');
  assert.equal(await statusText(page), '就绪');

  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n\n## 新的一节\n\n正文');
  const typed = await page.inputValue('#editor');
  await page.waitForFunction((text) => JSON.parse(sessionStorage.getItem('tessivo.text'))?.text === text, typed, { timeout: 2000 });

  await page.reload();
  const state = await page.evaluate(() => ({
    value: editor.value,
    caret: [editor.selectionStart, editor.selectionEnd],
    heading: preview.querySelector('h2')?.textContent,
    status: statusEl.textContent,
  }));
  assert.deepEqual(state, { value: typed, caret: [typed.length, typed.length], heading: '新的一节', status: '已恢复未保存的文本' });
  // The status clears itself like every other message.
  await page.waitForFunction(() => statusEl.textContent === '就绪', null, { timeout: 4000 });

  // A second reload after more typing brings back the newer text.
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' 更多');
  await page.waitForFunction(() => JSON.parse(sessionStorage.getItem('tessivo.text'))?.text.endsWith('更多'), null, { timeout: 2000 });
  await page.reload();
  assert.equal(await page.inputValue('#editor'), `${typed} 更多`);
});

test('the copy is written after the input event, not in it, and a new session starts afresh', async (t) => {
  const page = await editorPage.open(t);
  const during = await page.evaluate(() => {
    let writes = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (...args) {
      writes++;
      return setItem.apply(this, args);
    };
    editor.value += ' typed';
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    const inEvent = writes;
    return new Promise((done) => setTimeout(() => done({ inEvent, later: writes }), 600));
  });
  assert.deepEqual(during, { inEvent: 0, later: 1 }, 'one write, after the event');

  // Session storage belongs to this tab's session: another session knows nothing of it.
  const other = await editorPage.open(t);
  assert.equal(await other.inputValue('#editor'), startingDocument);
  assert.equal(await statusText(other), '就绪');
});

test('a text too long for the storage removes the older copy instead of leaving it', async (t) => {
  const page = await editorPage.open(t);
  await page.evaluate(() => {
    editor.value = 'short text';
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(() => sessionStorage.getItem('tessivo.text') !== null, null, { timeout: 2000 });
  await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    editor.value = 'x'.repeat(1000);
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await sleep(600);
  assert.equal(await keptText(page), null);
  await page.reload();
  assert.equal(await page.inputValue('#editor'), startingDocument, 'nothing older comes back');
});

// Blocks nested deeper than the engine's stack allows make the renderer throw. The page
// stays usable: the preview shows the rest, the failing stretch as plain text, with a note;
// the copy is kept, and a start with it works.
test('a text the renderer fails on keeps the page working, is kept, and starts again', async (t) => {
  const page = await editorPage.open(t);
  const deep = `${'>'.repeat(3000)} deep\n\nA paragraph after it.`;
  const shown = await page.evaluate((text) => {
    editor.value = text;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    return { plain: preview.querySelector('pre')?.textContent.length, paragraph: preview.querySelector('p')?.textContent, status: statusEl.textContent };
  }, deep);
  assert.deepEqual(shown, { plain: 3005, paragraph: 'A paragraph after it.', status: '预览出错：部分内容以原文显示' });

  // Coming while a long text is still filled in, it ends the wait for that one too.
  const waiting = await page.evaluate(async (text) => {
    editor.value = 'A paragraph of filler text.\n\n'.repeat(2000);
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    const filling = livePreview.pending;
    const complete = livePreview.whenComplete().then(() => 'complete');
    editor.value = text;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    return { filling, outcome: await Promise.race([complete, new Promise((resolve) => setTimeout(resolve, 3000, 'still waiting'))]) };
  }, deep);
  assert.deepEqual(waiting, { filling: true, outcome: 'complete' });

  // Typing goes on: the preview follows, and the copy is written.
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' 更多');
  assert.equal(await page.textContent('#preview p'), 'A paragraph after it. 更多');
  await page.waitForFunction(() => JSON.parse(sessionStorage.getItem('tessivo.text'))?.text.endsWith('更多'), null, { timeout: 2000 });

  await page.reload();
  assert.equal(await page.inputValue('#editor'), `${deep} 更多`);
  assert.equal(await statusText(page), '已恢复未保存的文本');
  await page.click('#editor');
  await page.keyboard.press('Control+Home');
  await page.keyboard.type('# 标题\n\n');
  assert.equal(await page.textContent('#preview h1'), '标题', 'the input listener is in place after such a start');
});

// Prism colours code only through the renderer: its own highlighting of the page, run once
// the document has loaded, would restyle the code blocks of a text restored at start.
test('code blocks restored at start are exactly as the whole render makes them', async (t) => {
  const page = await editorPage.open(t);
  await page.evaluate(() => {
    editor.value = '```js\nconst x = 1;\n```\n\n```\nplain\n```\n\n```python\ndef f(): pass\n```';
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(() => sessionStorage.getItem('tessivo.text') !== null, null, { timeout: 2000 });
  await page.reload();
  await page.waitForLoadState('load');
  const result = await page.evaluate(() => {
    const whole = document.createElement('div');
    whole.append(renderDocument(editor.value));
    return { shown: preview.innerHTML, whole: whole.innerHTML };
  });
  assert.match(result.whole, /class="token keyword"/, 'the render itself colours the code');
  assert.equal(result.shown, result.whole);
});
