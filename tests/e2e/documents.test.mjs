// Opening and saving documents in the real program: files picked through the page's own
// document chooser (WebDriver's file upload), a new document's first save that lands in the
// download folder, and the saves after it that go back to that file. One program start for
// the file.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import * as x11 from '../support/x11.mjs';
import { editorState, press, previewBlocks, startingDocument, toolbarButton, useProgram } from '../support/program.mjs';

// A time zone whose date is not the UTC date for most of the day: far west of Greenwich
// in the UTC morning, far east in the afternoon. The saved file is named after UTC all the same.
const zone = new Date().getUTCHours() < 12 ? 'Etc/GMT+12' : 'Etc/GMT-14';
const app = useProgram({ env: { TZ: zone } });
const driver = () => app.program.driver;
const downloads = () => readdirSync(app.program.home.downloads).sort();
const utcDate = () => new Date().toISOString().slice(0, 10);

// Every file the saves made so far, and the text last saved to it.
const saves = [];

// Presses the save button; resolves to the name of the one file that it adds to the
// download folder and its bytes, once they are the UTF-8 of `text` or have stopped changing.
// (The engine creates the file under its final name, then writes it.)
async function save(text) {
  const before = downloads();
  const dates = [utcDate()];
  await app.program.status.forget();
  await toolbarButton(driver(), 'fa-save').click();
  await app.program.status.shown('已保存为.md文件');
  const added = await x11.waitFor('the download', () => {
    const now = downloads().filter((name) => !before.includes(name));
    return now.length > 0 ? now : null;
  });
  dates.push(utcDate());
  assert.equal(added.length, 1, `one file: ${added}`);
  const read = () => readFileSync(join(app.program.home.downloads, added[0]));
  const expected = Buffer.from(text, 'utf8');
  await x11.waitFor('the whole download', () => read().equals(expected), { timeout: 5000 }).catch(() => {});
  saves.push({ name: added[0], text });
  return { name: added[0], dates, bytes: read() };
}

// Presses the save button of a document that has a file: the host writes it back there.
async function saveBack(name, text) {
  const before = downloads();
  await app.program.status.forget();
  await toolbarButton(driver(), 'fa-save').click();
  await app.program.status.shown(`已保存: ${name}`);
  assert.deepEqual(downloads(), before, 'no new file');
  saves.find((saved) => saved.name === name).text = text;
  return readFileSync(join(app.program.home.downloads, name));
}

test('the page runs in a time zone whose date differs from the UTC date', async () => {
  const [offset, localDate] = await driver().executeScript(
    'const d = new Date(); return [d.getTimezoneOffset(), d.toLocaleDateString("sv")];');
  assert.equal(offset, zone === 'Etc/GMT+12' ? 720 : -840);
  assert.notEqual(localDate, utcDate());
});

test('a new document saves as UTF-8 under the UTC date, never over an earlier file, then back to that file', async () => {
  assert.equal((await editorState(driver())).value, startingDocument);
  // A file of that name from an earlier day's work stays as it is.
  const earlier = `markdown-${utcDate()}.md`;
  writeFileSync(join(app.program.home.downloads, earlier), 'earlier');
  saves.push({ name: earlier, text: 'earlier' });
  const first = await save(startingDocument);
  assert.ok(first.dates.some((date) => first.name === `markdown-${date} (1).md`), first.name);
  assert.deepEqual(first.bytes, Buffer.from(startingDocument, 'utf8'));
  assert.equal(first.bytes.length, 199);
  assert.equal(readFileSync(join(app.program.home.downloads, earlier), 'utf8'), 'earlier');
  await x11.waitFor('the title of the saved file', () => x11.title(app.program.window) === `${first.name} — tessivo`);

  // From then on that file is the document's: 保存 writes it again, in place.
  await driver().findElement(By.id('editor')).click();
  await press(driver(), [Key.CONTROL, Key.END], '!');
  assert.deepEqual(await saveBack(first.name, `${startingDocument}!`), Buffer.from(`${startingDocument}!`, 'utf8'));

  // An empty text saves as an empty file.
  await driver().findElement(By.id('editor')).click();
  await press(driver(), [Key.CONTROL, 'a'], Key.DELETE);
  assert.equal((await editorState(driver())).value, '');
  assert.equal((await saveBack(first.name, '')).length, 0);
});

test('an opened file replaces the text without its byte-order mark and with LF line breaks, and saves so', async () => {
  const utf8Bom = [0xef, 0xbb, 0xbf];
  const utf16leBom = [0xff, 0xfe];
  const cases = [
    { name: 'with-bom.md', bom: utf8Bom, encoding: 'utf-8', text: '# 带 BOM 的文件\n\n第一行\n第二行' },
    { name: 'windows.md', bom: [], encoding: 'utf-8', text: '# From Windows\r\n\r\nfirst line\r\nsecond line\r\n' },
    { name: 'bom and crlf.txt', bom: utf8Bom, encoding: 'utf-8', text: '# 两者\r\n\r\n- 一\r\n- 二\r\n' },
    { name: 'utf-16.markdown', bom: utf16leBom, encoding: 'utf-16le', text: '# UTF-16 文本\r\n\r\nline\r\n' },
  ];
  for (const { name, bom, encoding, text } of cases) {
    const file = join(app.program.home.root, name);
    writeFileSync(file, Buffer.concat([Buffer.from(bom), Buffer.from(text, encoding)]));
    const expected = text.replace(/\r\n/g, '\n');

    await app.program.status.forget();
    await driver().findElement(By.id('file-input')).sendKeys(file);
    await app.program.status.shown(`已加载: ${name}`);
    const state = await editorState(driver());
    assert.equal(state.value, expected, name);
    assert.deepEqual(state.selection, [expected.length, expected.length], `${name}: the caret stands at the end`);
    const blocks = await previewBlocks(driver());
    assert.deepEqual(blocks[0], ['h1', expected.split('\n')[0].slice(2)], name);

    const saved = await save(expected);
    assert.deepEqual(saved.bytes, Buffer.from(expected, 'utf8'), `${name} saves as UTF-8 with LF`);
  }
});

test('the download folder holds exactly one file per new document saved, each with the bytes last saved', () => {
  assert.deepEqual(downloads(), saves.map(({ name }) => name).sort());
  for (const { name, text } of saves) {
    assert.deepEqual(readFileSync(join(app.program.home.downloads, name)), Buffer.from(text, 'utf8'), name);
  }
});
