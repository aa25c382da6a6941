// Opening a document through the hidden chooser: decoding, line breaks, size, status.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { statusText, useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

const text = '# 标题\n\n正文 text ✓';
const utf16be = (s) => Buffer.from(s, 'utf16le').swap16();

// File bytes and the text that the editor must show for them.
const decodingCases = [
  { name: 'UTF-8', bytes: Buffer.from(text, 'utf8'), expect: text },
  { name: 'UTF-8 with BOM', bytes: Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(text)]), expect: text },
  { name: 'UTF-16LE with BOM', bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]), expect: text },
  { name: 'UTF-16BE with BOM', bytes: Buffer.concat([Buffer.from([0xfe, 0xff]), utf16be(text)]), expect: text },
  { name: 'UTF-16LE without BOM is read as UTF-8', bytes: Buffer.from('ab', 'utf16le'), expect: 'a\u0000b\u0000' },
  { name: 'invalid UTF-8', bytes: Buffer.from([0x61, 0xff, 0x62, 0xc3]), expect: 'a\ufffdb\ufffd' },
  { name: 'GBK bytes', bytes: Buffer.from([0xd6, 0xd0, 0xce, 0xc4]), expect: '\ufffd'.repeat(4) },
  { name: 'CR LF and lone CR', bytes: Buffer.from('a\r\nb\rc\r\n'), expect: 'a\nb\nc\n' },
  { name: 'empty file', bytes: Buffer.alloc(0), expect: '' },
];

async function openFile(page, name, buffer, timeout) {
  await page.setInputFiles('#file-input', { name, mimeType: 'text/markdown', buffer });
  await page.waitForFunction((n) => document.getElementById('status').textContent === `已加载: ${n}`, name, { timeout });
}

test('an opened file replaces the text, decoded as UTF-8 unless a BOM says UTF-16', async (t) => {
  const page = await editorPage.open(t);
  for (const [i, { name, bytes, expect }] of decodingCases.entries()) {
    const fileName = `case-${i}.md`;
    await openFile(page, fileName, bytes);
    const state = await page.evaluate(() => {
      const rendered = preview.innerHTML;
      tessivo.updatePreview();
      return {
        value: editor.value,
        caret: [editor.selectionStart, editor.selectionEnd],
        previewCurrent: rendered === preview.innerHTML,
      };
    });
    assert.deepEqual(
      state,
      { value: expect, caret: [expect.length, expect.length], previewCurrent: true },
      name,
    );
    assert.equal(await statusText(page), `已加载: ${fileName}`);
  }
});

test('an empty file empties the preview', async (t) => {
  const page = await editorPage.open(t);
  await openFile(page, 'empty.md', Buffer.alloc(0));
  assert.equal(await page.evaluate(() => preview.childNodes.length), 0);
});

test('the open button opens the chooser, and the picked file is loaded', async (t) => {
  const page = await editorPage.open(t);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.toolbar button:has(.fa-folder-open)')]);
  await chooser.setFiles({ name: 'notes.markdown', mimeType: 'text/markdown', buffer: Buffer.from('# Notes\n\n- one') });
  await page.waitForFunction(() => document.getElementById('status').textContent === '已加载: notes.markdown');
  assert.equal(await page.inputValue('#editor'), '# Notes\n\n- one');
  assert.equal(await page.locator('#preview h1').textContent(), 'Notes');
});

test('a file of several megabytes is read whole', async (t) => {
  // Rendering it takes longer than the status message lasts, so the clock stands still.
  const page = await editorPage.open(t, { clock: Date.parse('2024-05-01T00:00:00Z') });
  const line = '段落 with **bold** text and `code`, 第 N 行\n';
  const big = line.repeat(Math.ceil((3 * 1024 * 1024) / Buffer.byteLength(line)));
  await openFile(page, 'big.md', Buffer.from(big), 120_000);
  const state = await page.evaluate(() => ({
    length: editor.value.length,
    tail: editor.value.slice(-40),
    paragraphs: preview.querySelectorAll('p').length,
  }));
  assert.equal(state.length, big.length);
  assert.equal(state.tail, big.slice(-40));
  assert.equal(state.paragraphs, 1, 'one paragraph of many lines, joined by line breaks');
});

test('the status shows the file name literally, and a file of another type is read too', async (t) => {
  const page = await editorPage.open(t);
  const name = 'a&b <i>x</i>.html';
  await openFile(page, name, Buffer.from('<b>bold</b>'));
  assert.equal(await statusText(page), `已加载: ${name}`);
  assert.equal(await page.evaluate(() => document.getElementById('status').children.length), 0);
  assert.equal(await page.locator('#preview b').textContent(), 'bold');
});

test('a chooser change without a file leaves everything as it was', async (t) => {
  const page = await editorPage.open(t);
  const before = await page.evaluate(() => [editor.value, preview.innerHTML, document.getElementById('status').textContent]);
  await page.setInputFiles('#file-input', []);
  const after = await page.evaluate(() => [editor.value, preview.innerHTML, document.getElementById('status').textContent]);
  assert.deepEqual(after, before);
});

test('the chooser is cleared after each pick, so the same file opens again over edited text', async (t) => {
  const page = await editorPage.open(t);
  const file = { name: 'same.md', mimeType: 'text/markdown', buffer: Buffer.from('# same') };
  const [first] = await Promise.all([page.waitForEvent('filechooser'), page.click('.toolbar button:has(.fa-folder-open)')]);
  await first.setFiles(file);
  await page.waitForFunction(() => editor.value === '# same');
  assert.equal(await page.evaluate(() => document.getElementById('file-input').value), '', 'nothing stays picked');
  await page.evaluate(() => {
    editor.value = 'edited since';
    tessivo.updatePreview();
    document.getElementById('status').textContent = '就绪';
  });
  const [second] = await Promise.all([page.waitForEvent('filechooser'), page.click('.toolbar button:has(.fa-folder-open)')]);
  await second.setFiles(file);
  await page.waitForFunction(() => document.getElementById('status').textContent === '已加载: same.md');
  assert.equal(await page.inputValue('#editor'), '# same');
});

test('a later pick wins over an earlier one whose read ends after it', async (t) => {
  // Reads of files named "slow*" end 400 ms late.
  const page = await editorPage.open(t, {
    beforeLoad: (p) => p.addInitScript(() => {
      const Reader = window.FileReader;
      window.FileReader = class extends Reader {
        readAsText(file) {
          if (file.name.startsWith('slow')) {
            const handler = this.onload;
            this.onload = null;
            this.addEventListener('load', (e) => setTimeout(() => handler.call(this, e), 400));
          }
          super.readAsText(file);
        }
      };
    }),
  });
  await page.evaluate(() => {
    window.statusShown = [];
    new MutationObserver(() => statusShown.push(document.getElementById('status').textContent)).observe(document.getElementById('status'), { childList: true });
  });
  await page.setInputFiles('#file-input', { name: 'slow.md', mimeType: 'text/markdown', buffer: Buffer.from('first pick') });
  await page.setInputFiles('#file-input', { name: 'fast.md', mimeType: 'text/markdown', buffer: Buffer.from('second pick') });
  await page.waitForFunction(() => editor.value === 'second pick');
  await page.waitForTimeout(800);
  assert.equal(await page.inputValue('#editor'), 'second pick', 'the earlier pick never replaces the later one');
  assert.deepEqual(await page.evaluate(() => statusShown.filter((s) => s !== '就绪')), ['已加载: fast.md']);
  // The stale read is no step either: one undo gives back the text before the second pick.
  await page.click('#editor');
  await page.keyboard.press('Control+Z');
  assert.equal(await page.inputValue('#editor'), await page.evaluate(() => editor.defaultValue));
});
