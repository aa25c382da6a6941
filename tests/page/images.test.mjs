// Image references: a picked image's name goes in as alt text, under a generated name.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { statusText, useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

const now = Date.parse('2024-06-15T12:00:00Z');
const png = Buffer.from('89504e470d0a1a0a', 'hex');

async function pickImage(page, name) {
  await page.setInputFiles('#image-upload', { name, mimeType: 'image/png', buffer: png });
}

// A chosen name and the extension of the name generated for it.
const nameCases = [
  { file: 'photo.png', extension: 'png' },
  { file: 'scan.final.JPG', extension: 'JPG' },
  { file: 'photo', extension: 'photo' },
  { file: 'photo.', extension: '' },
  { file: '.png', extension: 'png' },
  { file: 'a [b] (c).gif', extension: 'gif' },
];

test('a picked image inserts a reference to a generated name and reports that name', async (t) => {
  const page = await editorPage.open(t, { clock: now });
  for (const { file, extension } of nameCases) {
    await page.evaluate(() => {
      editor.value = 'start end';
      editor.setSelectionRange(6, 9);
    });
    await pickImage(page, file);
    const generated = `image-${now}.${extension}`;
    const state = await page.evaluate(() => ({
      value: editor.value,
      selected: editor.value.slice(editor.selectionStart, editor.selectionEnd),
      focused: document.activeElement === editor,
      chooser: document.getElementById('image-upload').value,
    }));
    assert.deepEqual(
      state,
      { value: `start ![${file}](${generated})end`, selected: 'end', focused: true, chooser: '' },
      file,
    );
    assert.equal(await statusText(page), `已插入图片: ${generated}`);
  }
});

test('the preview shows a broken image with the chosen name as its alt text', async (t) => {
  const page = await editorPage.open(t, { clock: now });
  await page.evaluate(() => {
    editor.value = '';
  });
  await pickImage(page, 'photo.png');
  const img = page.locator('#preview img');
  await img.evaluate((el) => el.decode().catch(() => {}));
  const shown = await img.evaluate((el) => ({ alt: el.alt, src: el.getAttribute('src'), url: el.src, width: el.naturalWidth }));
  assert.deepEqual(shown, {
    alt: 'photo.png',
    src: `image-${now}.png`,
    url: new URL(`image-${now}.png`, editorPage.url).href,
    width: 0,
  });
});

test('the image button opens the chooser; two picks of one image give two names', async (t) => {
  const page = await editorPage.open(t, { clock: now });
  await page.evaluate(() => {
    editor.value = '';
  });
  for (const step of [0, 7]) {
    await page.clock.runFor(step);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.toolbar button:has(.fa-image)')]);
    await chooser.setFiles({ name: 'same.png', mimeType: 'image/png', buffer: png });
  }
  assert.equal(await page.inputValue('#editor'), `![same.png](image-${now}.png)![same.png](image-${now + 7}.png)`);
  assert.equal(await statusText(page), `已插入图片: image-${now + 7}.png`);
});

test('after opening a document, the reference goes at its end', async (t) => {
  const page = await editorPage.open(t, { clock: now });
  await page.setInputFiles('#file-input', { name: 'doc.md', mimeType: 'text/markdown', buffer: Buffer.from('# Doc\n') });
  await page.waitForFunction(() => editor.value === '# Doc\n');
  await pickImage(page, 'x.png');
  assert.equal(await page.inputValue('#editor'), `# Doc\n![x.png](image-${now}.png)`);
});

test('a chooser change without a file inserts nothing', async (t) => {
  const page = await editorPage.open(t, { clock: now });
  const before = await page.evaluate(() => [editor.value, document.getElementById('status').textContent]);
  await page.setInputFiles('#image-upload', []);
  assert.deepEqual(await page.evaluate(() => [editor.value, document.getElementById('status').textContent]), before);
});
