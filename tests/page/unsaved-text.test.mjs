// Whether the text is saved, and the host's copy of it, with a stand-in for the host: the
// page's messages are recorded as the host would get them (WebKitGTK's script message
// handler), and a load gets the host's text as the host gives it (hostKeptText, before the
// page's own script). The real hosts are driven in tests/e2e/closing.test.mjs and under Wine.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startingDocument, statusText, typeText, useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

// The page's JSON envelope, read back as "<state>", "<state>\n<text>", "save <id>\n<text>",
// "saveAs <id>\n<text>", "open" or "detach" for the checks below;
// anything but a well-formed envelope is recorded as such, and fails them.
function readEnvelope(message) {
  try {
    const { kind, unsaved, text, id, ...rest } = JSON.parse(message);
    const state = unsaved === true ? 'unsaved' : unsaved === false ? 'saved' : null;
    if (!state || Object.keys(rest).length) throw new Error('unknown members');
    if (kind === 'state' && text === undefined) return state;
    if (kind === 'text' && typeof text === 'string') return `${state}\n${text}`;
    if ((kind === 'save' || kind === 'saveAs') && typeof text === 'string' && typeof id === 'string') {
      return `${kind} ${id}\n${text}`;
    }
    if ((kind === 'open' || kind === 'detach') && text === undefined) return kind;
    throw new Error('unknown kind');
  } catch (error) {
    return `not an envelope (${error.message}): ${message}`;
  }
}

// Opens the editor with a stand-in host. `kept` is what the host gives the first load.
async function openWithHost(t, kept = null, document = null) {
  const sent = [];
  const page = await editorPage.open(t, {
    beforeLoad: async (p) => {
      await p.exposeFunction('sendToHost', (message) => { sent.push(readEnvelope(message)); });
      await p.addInitScript(() => {
        window.webkit = { messageHandlers: { tessivoHost: { postMessage: (message) => window.sendToHost(message) } } };
      });
      if (kept) await p.addInitScript((value) => { globalThis.hostKeptText = value; }, kept);
      if (document) await p.addInitScript((value) => { globalThis.hostDocument = value; }, document);
    },
  });
  let copy = null;
  const host = {
    sent,
    states: () => sent.map((message) => message.split('\n', 1)[0]),
    // The last text the page sent, and its state, once it has sent `text`.
    async textSent(text) {
      const deadline = Date.now() + 3000;
      for (;;) {
        const last = sent.findLast((message) => message.includes('\n'));
        if (last !== undefined && last.slice(last.indexOf('\n') + 1) === text) {
          copy = text;
          return last.split('\n', 1)[0];
        }
        if (Date.now() > deadline) throw new Error(`the page did not send ${JSON.stringify(text)}; last: ${last}`);
        await new Promise((done) => setTimeout(done, 50));
      }
    },
    // Loads the page again, as the host does after the engine went away, with its copy.
    async reload(unsaved) {
      const value = { text: copy, unsaved, afterCrash: true };
      await page.addInitScript((v) => { globalThis.hostKeptText = v; }, value);
      sent.length = 0;
      await page.reload();
    },
  };
  return { page, host };
}

const unsaved = (page) => page.evaluate(() => tessivo.unsavedText.unsaved);

test('typing makes the text unsaved at once, undoing back to it makes it saved again', async (t) => {
  const { page, host } = await openWithHost(t);
  assert.equal(await unsaved(page), false);
  assert.deepEqual(host.sent, [], 'nothing to tell at a plain start');

  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('!');
  assert.equal(await unsaved(page), true);
  assert.equal(host.states()[0], 'unsaved', `the state goes first, without waiting for the text: ${JSON.stringify(host.sent)}`);
  assert.equal(await host.textSent(`${startingDocument}!`), 'unsaved');

  await page.keyboard.press('Control+Z');
  assert.equal(await page.inputValue('#editor'), startingDocument);
  assert.equal(await unsaved(page), false);
  assert.equal(await host.textSent(startingDocument), 'saved');
  // Typing the same text again by hand is as good as undoing.
  await page.keyboard.type('!');
  await page.keyboard.press('Backspace');
  assert.equal(await unsaved(page), false);
});

test('the text goes to the host after the input event, not in it, and at most once a second', async (t) => {
  const { page, host } = await openWithHost(t);
  const during = await page.evaluate(() => {
    const before = { value: editor.value };
    editor.value += ' typed';
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    return before;
  });
  assert.ok(during);
  assert.deepEqual(host.sent, ['unsaved'], 'only the state inside the event');
  await host.textSent(`${startingDocument} typed`);

  // Ten changes within half a second: one text for them, not ten.
  host.sent.length = 0;
  await page.evaluate(async () => {
    for (let i = 0; i < 10; i++) {
      editor.value += String(i);
      editor.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((done) => setTimeout(done, 50));
    }
  });
  await host.textSent(`${startingDocument} typed0123456789`);
  assert.equal(host.sent.filter((message) => message.includes('\n')).length, 1, host.sent.join(' | '));
});

test('a save makes the text saved only once the host says the file was written', async (t) => {
  const { page, host } = await openWithHost(t);
  await typeText(page, '# 新文档');
  await page.evaluate(() => {
    window.saved = [];
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob) => { const url = create(blob); saved.push(url); return url; };
  });
  const save = async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('.toolbar button:has(.fa-save)')]);
    await download.cancel();
    return page.evaluate(() => saved.at(-1));
  };

  let address = await save();
  assert.equal(await unsaved(page), true, 'handed over is not written');
  assert.equal(await page.evaluate((a) => tessivo.saveFinished(a, false), address), true, 'a failed save changes nothing');

  address = await save();
  // More typing while the file is written: that text is not the one saved.
  await typeText(page, '# 新文档\n\n更多');
  assert.equal(await page.evaluate((a) => tessivo.saveFinished(a, true), address), true);
  assert.equal(await unsaved(page), true);
  // Undoing the typing after it gives back the saved text.
  await page.click('#editor');
  await page.keyboard.press('Control+Z');
  assert.equal(await unsaved(page), false);

  address = await save();
  await typeText(page, 'changed again');
  await typeText(page, '# 新文档');
  assert.equal(await page.evaluate((a) => tessivo.saveFinished(a, true), address), false);
  assert.equal(host.states().at(-1), 'saved');
  assert.equal(await page.evaluate(() => tessivo.saveFinished('blob:unknown', true)), null, 'an unknown save changes nothing');
});

test('an opened file is saved text; without a host a save counts as written', async (t) => {
  const { page } = await openWithHost(t);
  await typeText(page, 'typed');
  await page.setInputFiles('#file-input', { name: 'notes.md', mimeType: 'text/markdown', buffer: Buffer.from('line 1\r\nline 2') });
  await page.waitForFunction(() => editor.value === 'line 1\nline 2');
  assert.equal(await unsaved(page), false, 'the text as the text area holds it, line breaks and all');

  const plain = await editorPage.open(t);
  await typeText(plain, 'typed in a browser');
  assert.equal(await unsaved(plain), true);
  const [download] = await Promise.all([plain.waitForEvent('download'), plain.click('.toolbar button:has(.fa-save)')]);
  await download.cancel();
  assert.equal(await unsaved(plain), false);
});

test('a draft the host kept comes back unsaved, as one step of undo over the starting document', async (t) => {
  const draft = '# 昨天没保存的\n\n正文';
  const { page, host } = await openWithHost(t, { text: draft, unsaved: true, afterCrash: false });
  assert.equal(await page.inputValue('#editor'), draft);
  assert.equal(await page.textContent('#preview h1'), '昨天没保存的');
  assert.equal(await statusText(page), '已恢复上次未保存的文本');
  assert.equal(await unsaved(page), true);
  assert.deepEqual(host.sent, ['unsaved'], 'the host has the text already');

  await page.click('#editor');
  await page.keyboard.press('Control+Z');
  assert.equal(await page.inputValue('#editor'), startingDocument);
  assert.equal(await unsaved(page), false);
  await page.keyboard.press('Control+Shift+Z');
  assert.equal(await page.inputValue('#editor'), draft);
  await page.waitForFunction(() => document.getElementById('status').textContent === '就绪', null, { timeout: 4000 });
});

test('every character reaches the host and comes back whole: NUL, lone surrogates, line separators', async (t) => {
  const draft = 'a\u0000b \ud800 c\udfff\u2028d\u2029e "引号" \\ 中\u0000';
  const { page, host } = await openWithHost(t, { text: draft, unsaved: true, afterCrash: false });
  assert.equal(await page.inputValue('#editor'), draft);
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('!');
  assert.equal(await host.textSent(`${draft}!`), 'unsaved');
  await host.reload(true);
  assert.equal(await page.inputValue('#editor'), `${draft}!`);

  // A draft read back from bytes that were not all text says where those bytes went.
  const kept = await openWithHost(t, { text: 'x\ufffdy', unsaved: true, afterCrash: false, bytesKeptAt: '/home/u/drafts/a-1.undecodable' });
  assert.equal(await statusText(kept.page), '已恢复上次未保存的文本（部分字节无法识别，原文件另存为 /home/u/drafts/a-1.undecodable）');
});

test('a document the host opened says so and saves through the host; 打开 and 另存为 ask the host', async (t) => {
  const text = '# 笔记\n\n正文';
  const { page, host } = await openWithHost(t, { text, unsaved: false, afterCrash: false, opened: '笔记.md', note: 'GB18030 编码' },
    { name: '笔记.md', choosesFiles: true });
  assert.equal(await page.inputValue('#editor'), text);
  assert.equal(await statusText(page), '已加载: 笔记.md（GB18030 编码）');
  assert.equal(await unsaved(page), false);

  // Ctrl+S hands the text to the host, which writes it to the file and says so.
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('!');
  await page.keyboard.press('Control+s');
  const save = host.sent.find((message) => message.startsWith('save '));
  assert.equal(save, `save document-save-1\n${text}!`);
  assert.equal(await unsaved(page), true, 'not saved until the host says so');
  assert.equal(await page.evaluate(() => tessivo.saveFinished('document-save-1', true)), false);
  assert.equal(await unsaved(page), false);
  // A download that was none of the page's saves (the engine's "save link as") is not its business.
  assert.equal(await page.evaluate(() => tessivo.saveFinished('https://example.com/a.md', true)), null);

  // 打开 and Ctrl+O ask the host, which chooses the file; no chooser of the page's opens.
  let pageChooser = false;
  page.on('filechooser', () => { pageChooser = true; });
  await page.click('.toolbar button:has(.fa-folder-open)');
  await page.keyboard.press('Control+o');
  await page.waitForFunction(() => true);
  assert.deepEqual(host.sent.filter((message) => message === 'open'), ['open', 'open']);
  assert.equal(pageChooser, false);

  // The file the host read replaces the text as one step of undo, saved, and is the document.
  await page.evaluate(() => tessivo.openText({ text: 'other\r\ntext', name: '别的.md' }));
  assert.equal(await page.inputValue('#editor'), 'other\ntext');
  assert.equal(await statusText(page), '已加载: 别的.md');
  assert.equal(await unsaved(page), false);
  await page.keyboard.press('Control+z');
  assert.equal(await page.inputValue('#editor'), `${text}!`);
  await page.keyboard.press('Control+Shift+z');

  // Ctrl+Shift+S and 另存为 hand the text to the host to save where the user says.
  await page.keyboard.press('Control+Shift+S');
  await page.click('.toolbar button:has(.fa-file-export)');
  assert.deepEqual(host.sent.filter((message) => message.startsWith('saveAs ')),
    ['saveAs document-save-2\nother\ntext', 'saveAs document-save-3\nother\ntext']);

  // A document with no file yet downloads at 保存; once the host names its file, 保存 goes there.
  await page.evaluate(() => tessivo.documentIs(null));
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
  assert.match(download.suggestedFilename(), /^markdown-\d{4}-\d{2}-\d{2}\.md$/);
  await download.cancel();
  await page.evaluate(() => tessivo.documentIs('markdown-2027-01-04.md'));
  await page.keyboard.press('Control+s');
  assert.equal(host.sent.filter((message) => message.startsWith('save ')).length, 2);

  // A file the page's own chooser opened (a plain browser's way) is not the document's file.
  await page.setInputFiles('#file-input', { name: 'x.md', mimeType: 'text/markdown', buffer: Buffer.from('x') });
  await page.waitForFunction(() => editor.value === 'x');
  assert.ok(host.sent.indexOf('detach') > host.sent.findLastIndex((message) => message.startsWith('save ')), host.sent.join(' | '));
});

test('with a host that does not choose files, 打开 is the page\'s own chooser and 另存为 saves as 保存 does', async (t) => {
  const { page, host } = await openWithHost(t, null, { name: 'a.md' });
  await Promise.all([page.waitForEvent('filechooser'), page.click('.toolbar button:has(.fa-folder-open)')]);
  await page.click('.toolbar button:has(.fa-file-export)');
  await page.waitForFunction(() => true);
  assert.ok(host.sent.some((message) => message.startsWith('save ')), host.sent.join(' | '));
  assert.ok(!host.sent.some((message) => message === 'open' || message.startsWith('saveAs ')), host.sent.join(' | '));
  const { page: newDocument } = await openWithHost(t);
  const [download] = await Promise.all([newDocument.waitForEvent('download'), newDocument.click('.toolbar button:has(.fa-file-export)')]);
  await download.cancel();
});

test('a file read again says so, and a file gone away leaves the text unsaved with the host holding it', async (t) => {
  const { page, host } = await openWithHost(t, { text: 'old', unsaved: false, afterCrash: false, opened: 'a.md' },
    { name: 'a.md', choosesFiles: true });
  await page.evaluate(() => tessivo.openText({ text: 'new', name: 'a.md', status: '已重新载入：文件在其他程序中被修改' }));
  assert.equal(await statusText(page), '已重新载入：文件在其他程序中被修改');
  assert.equal(await unsaved(page), false);
  await page.evaluate(() => tessivo.textIsUnsaved());
  assert.equal(await unsaved(page), true);
  assert.equal(await host.textSent('new'), 'unsaved');
  // A draft of a file's text says whose it was.
  const restored = await openWithHost(t, { text: 'draft', unsaved: true, afterCrash: false, draftOf: 'a.md' }, { name: 'a.md' });
  assert.equal(await statusText(restored.page), '已恢复 a.md 的未保存更改');
});

test('after the engine went away the page comes back with the host\'s copy, saved or not', async (t) => {
  const { page, host } = await openWithHost(t);
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n\n## 新的一节\n\n正文');
  const typed = await page.inputValue('#editor');
  await host.textSent(typed);

  await host.reload(true);
  assert.deepEqual(await page.evaluate(() => ({
    value: editor.value, heading: preview.querySelector('h2')?.textContent, status: document.getElementById('status').textContent,
  })), { value: typed, heading: '新的一节', status: '已恢复未保存的文本' });
  assert.equal(await unsaved(page), true);

  // A saved text comes back saved: it is its own clean text, with nothing to undo.
  await host.reload(false);
  assert.equal(await page.inputValue('#editor'), typed);
  assert.equal(await unsaved(page), false);
  assert.equal(await page.evaluate(() => tessivo.editHistory.history.steps), 0);
});

// Blocks nested deeper than the engine's stack allows make the renderer throw. The page
// stays usable: the preview shows the rest, the failing stretch as plain text, with a note;
// the host still gets the text, and a start with it works.
test('a text the renderer fails on keeps the page working, is kept, and starts again', async (t) => {
  const { page, host } = await openWithHost(t);
  const deep = `${'>'.repeat(3000)} deep\n\nA paragraph after it.`;
  const shown = await page.evaluate((text) => {
    editor.value = text;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    return { plain: preview.querySelector('pre')?.textContent.length, paragraph: preview.querySelector('p')?.textContent, status: document.getElementById('status').textContent };
  }, deep);
  assert.deepEqual(shown, { plain: 3005, paragraph: 'A paragraph after it.', status: '预览出错：部分内容以原文显示' });

  // Coming while a long text is still filled in, it ends the wait for that one too.
  const waiting = await page.evaluate(async (text) => {
    editor.value = 'A paragraph of filler text.\n\n'.repeat(2000);
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    const filling = tessivo.livePreview.pending;
    const complete = tessivo.livePreview.whenComplete().then(() => 'complete');
    editor.value = text;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
    return { filling, outcome: await Promise.race([complete, new Promise((resolve) => setTimeout(resolve, 3000, 'still waiting'))]) };
  }, deep);
  assert.deepEqual(waiting, { filling: true, outcome: 'complete' });

  // Typing goes on: the preview follows, and the host gets the text.
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' 更多');
  assert.equal(await page.textContent('#preview p'), 'A paragraph after it. 更多');
  await host.textSent(`${deep} 更多`);

  await host.reload(true);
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
  const text = '```js\nconst x = 1;\n```\n\n```\nplain\n```\n\n```python\ndef f(): pass\n```';
  const { page } = await openWithHost(t, { text, unsaved: true, afterCrash: false });
  await page.waitForLoadState('load');
  const result = await page.evaluate(() => {
    const whole = document.createElement('div');
    whole.append(tessivo.renderDocument(editor.value));
    return { shown: preview.innerHTML, whole: whole.innerHTML };
  });
  assert.match(result.whole, /class="token keyword"/, 'the render itself colours the code');
  assert.equal(result.shown, result.whole);
});
