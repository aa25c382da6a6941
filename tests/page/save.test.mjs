// Saving: the download's name, its bytes and the status message.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { startingDocument, statusText, useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

async function save(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.toolbar button:has(.fa-save)')]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

test('the starting document saves as 199 bytes of UTF-8 without BOM, with its status message', async (t) => {
  const page = await editorPage.open(t, { clock: Date.parse('2024-06-15T12:00:00Z') });
  await page.evaluate(() => {
    // Note the blob handed to the download and whether its URL is given back.
    const { createObjectURL, revokeObjectURL } = URL;
    window.savedBlobs = [];
    URL.createObjectURL = (blob) => {
      const url = createObjectURL(blob);
      savedBlobs.push({ type: blob.type, url, revoked: false });
      return url;
    };
    URL.revokeObjectURL = (url) => {
      savedBlobs.find((b) => b.url === url).revoked = true;
      revokeObjectURL(url);
    };
  });
  const { name, bytes } = await save(page);
  assert.deepEqual(
    await page.evaluate(() => savedBlobs.map(({ type, revoked }) => ({ type, revoked }))),
    [{ type: 'text/markdown', revoked: true }],
  );
  assert.equal(name, 'markdown-2024-06-15.md');
  assert.equal(bytes.length, 199);
  assert.deepEqual(bytes, Buffer.from(startingDocument, 'utf8'));
  assert.equal(await statusText(page), '已保存为.md文件');
  assert.equal(await page.evaluate(() => document.body.lastElementChild.tagName), 'SCRIPT', 'the anchor is gone');
});

// The name carries the UTC date, whatever the time zone of the machine.
const dateCases = [
  { at: '2024-03-09T23:30:00Z', timezoneId: 'Asia/Shanghai', name: 'markdown-2024-03-09.md' },
  { at: '2024-03-10T07:30:00+08:00', timezoneId: 'Asia/Shanghai', name: 'markdown-2024-03-09.md' },
  { at: '2024-12-31T20:00:00-05:00', timezoneId: 'America/New_York', name: 'markdown-2025-01-01.md' },
  { at: '2024-02-29T00:00:00Z', timezoneId: 'UTC', name: 'markdown-2024-02-29.md' },
];

test('the download is named after the UTC date', async (t) => {
  for (const { at, timezoneId, name } of dateCases) {
    const page = await editorPage.open(t, { clock: Date.parse(at), timezoneId });
    assert.equal((await save(page)).name, name, `${at} in ${timezoneId}`);
  }
});

async function openFile(page, buffer) {
  await page.setInputFiles('#file-input', { name: 'in.md', mimeType: 'text/markdown', buffer });
  await page.waitForFunction(() => document.getElementById('status').textContent === '已加载: in.md');
}

// What was opened, and the bytes that a save gives back.
const roundTrips = [
  { name: 'empty document', bytes: Buffer.alloc(0), saved: Buffer.alloc(0) },
  { name: 'CR LF becomes LF', bytes: Buffer.from('a\r\nb\r\n'), saved: Buffer.from('a\nb\n') },
  { name: 'GBK bytes become U+FFFD each', bytes: Buffer.from([0xd6, 0xd0]), saved: Buffer.from('efbfbdefbfbd', 'hex') },
  {
    name: 'UTF-16 becomes UTF-8',
    bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('中文', 'utf16le')]),
    saved: Buffer.from('中文', 'utf8'),
  },
  {
    name: 'a UTF-8 BOM is not written back',
    bytes: Buffer.from('efbbbf78', 'hex'),
    saved: Buffer.from('x'),
  },
];

test('an opened document saves as UTF-8 with LF line breaks and nothing added', async (t) => {
  const page = await editorPage.open(t);
  for (const { name, bytes, saved } of roundTrips) {
    await openFile(page, bytes);
    assert.deepEqual((await save(page)).bytes, saved, name);
  }
});

test('saving twice offers the same name twice', async (t) => {
  const page = await editorPage.open(t, { clock: Date.parse('2024-06-15T08:00:00Z') });
  const first = await save(page);
  await page.clock.runFor(60_000);
  const second = await save(page);
  assert.equal(second.name, first.name);
  assert.deepEqual(second.bytes, first.bytes);
});
