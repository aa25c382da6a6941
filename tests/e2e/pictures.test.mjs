// A document's own pictures, in the real program: a file opened from the command line shows
// the pictures of its folder and below it, and nothing else of the disk: not a picture one
// level up, not one that a link leads out to, not a file that is no picture; nothing outside
// the folder is even opened.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as x11 from '../support/x11.mjs';
import { png, watchOpens } from '../support/pictures.mjs';
import { closeProgram, startProgram } from '../support/program.mjs';

// Each picture's alternative text, its reference, and the size it must show at (null: broken).
const pictures = [
  ['in a folder', 'img/a.png', [3, 2]],
  ['from here', './img/a.png', [3, 2]],
  ['through ..', 'img/sub/../a.png', [3, 2]],
  ['a Chinese name', 'img/图片%20名.png', [4, 4]],
  ['an SVG with a script', 'img/script.svg', [5, 7]],
  ['a link inside', 'img/inside-link.png', [3, 2]],
  ['one level up', '../up.png', null],
  ['escaped dots', 'img/%2e%2e/%2e%2e/up.png', null],
  ['a link out', 'img/outside-link.png', null],
  ['no picture', 'notes.txt', null],
  ['HTML named .png', 'img/fake.png', null],
  ['missing', 'img/missing.png', null],
];

function makeFolder(home) {
  const doc = join(home.root, 'doc');
  mkdirSync(join(doc, 'img', 'sub'), { recursive: true });
  writeFileSync(join(doc, 'img', 'a.png'), png(3, 2));
  writeFileSync(join(doc, 'img', '图片 名.png'), png(4, 4));
  writeFileSync(join(doc, 'img', 'script.svg'),
    '<svg xmlns="http://www.w3.org/2000/svg" width="5" height="7"><script>parent.scriptRan = true</script></svg>');
  writeFileSync(join(doc, 'img', 'fake.png'), '<!DOCTYPE html><script>parent.scriptRan = true</script>');
  writeFileSync(join(doc, 'notes.txt'), 'not a picture');
  writeFileSync(join(home.root, 'up.png'), png(6, 6));
  writeFileSync(join(home.root, 'outside.png'), png(8, 8));
  symlinkSync(join(home.root, 'outside.png'), join(doc, 'img', 'outside-link.png'));
  symlinkSync('a.png', join(doc, 'img', 'inside-link.png'));
  const lines = pictures.map(([alt, reference]) => `![${alt}](${reference})`);
  // Raw HTML the sanitiser keeps resolves the same way; an absolute path and a file: URL never.
  lines.push('<img alt="raw HTML" src="img/a.png" srcset="img/a.png 1x, img/图片%20名.png 2x">');
  lines.push(`![an absolute path](${join(home.root, 'up.png')})`, `![a file URL](file://${join(home.root, 'up.png')})`);
  writeFileSync(join(doc, 'notes.md'), `# Pictures\n\n${lines.join('\n\n')}\n`);
  return doc;
}

// Once every picture has loaded or failed: each one's natural size by its alternative text.
const shownSizes = `
  const images = [...preview.querySelectorAll('img')];
  await Promise.all(images.map((img) => img.complete ? null : new Promise((done) => { img.onload = img.onerror = done; })));
  return Object.fromEntries(images.map((img) => [img.alt, img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : null]));`;

test('a document opened from the command line shows its folder\'s pictures and nothing else of the disk', async () => {
  const home = x11.makeHome();
  const doc = makeFolder(home);
  // The folder holds the watch's control: its picture must be seen opened.
  const watch = await watchOpens([home.root, join(doc, 'img')]);
  const program = await startProgram({ home, args: [join(doc, 'notes.md')] });
  try {
    const sizes = await program.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => { ${shownSizes} })().then(done, (error) => done({ thrown: String(error) }));`);
    const expected = Object.fromEntries(pictures.map(([alt, , size]) => [alt, size]));
    assert.deepEqual(sizes, { ...expected, 'raw HTML': [3, 2], 'an absolute path': null, 'a file URL': null });
    assert.equal(await program.driver.executeScript('return globalThis.scriptRan ?? false'), false, 'no script of a picture ran');

    // What the host answers for an SVG, and for anything but a picture of this document.
    const answers = await program.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const base = hostDocument.pictures;
      const ask = (path) => fetch(path).then((r) => [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')]);
      Promise.all([ask(base + 'img/script.svg'), ask(base + 'notes.txt'), ask('/.pictures/0123/img/a.png'),
        ask(base + 'img/%2e%2e%2f%2e%2e%2fup.png')]).then(done, (error) => done(String(error)));`);
    assert.equal(answers[0][0], 200);
    assert.equal(answers[0][1], 'image/svg+xml');
    assert.match(answers[0][2], /sandbox/);
    assert.deepEqual(answers.slice(1).map(([status]) => status), [404, 404, 404]);

    const opened = watch.opened();
    assert.ok(opened.includes(join(doc, 'img', 'a.png')), `the watch saw the folder's picture opened: ${opened}`);
    for (const outside of ['up.png', 'outside.png']) {
      assert.ok(!opened.includes(join(home.root, outside)), `${outside} was never opened: ${opened}`);
    }

    // Saved as a file of another folder, whose img/a.png is another picture: the preview
    // shows that folder's.
    const other = join(home.root, 'other');
    mkdirSync(join(other, 'img'), { recursive: true });
    writeFileSync(join(other, 'img', 'a.png'), png(9, 9));
    await program.driver.executeScript('tessivo.run("saveAs")');
    const chooser = await x11.waitFor('the save chooser', () => x11.windowsOf(program.pids(), '另存为')[0]);
    await new Promise((done) => setTimeout(done, 500));
    x11.run('xdotool', ['windowfocus', '--sync', chooser]);
    x11.key('ctrl+a');
    await x11.paste(join(other, 'moved.md'));
    await new Promise((done) => setTimeout(done, 300));
    x11.key('Return');
    await x11.waitFor('the saved file', () => x11.title(program.window) === 'moved.md — tessivo');
    const moved = await program.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => { ${shownSizes} })().then(done, (error) => done({ thrown: String(error) }));`);
    assert.deepEqual(moved['in a folder'], [9, 9], 'the new folder\'s picture');
    assert.equal(moved['one level up'], null);
  } finally {
    watch.stop();
    await closeProgram(program);
  }
});

// Pictures the user adds are copied into "<name>.assets" beside the document and shown at
// once; undo takes the reference back, not the file; saved and opened again, they still show.
test('插入图片 and a pasted picture are copied beside the document, shown, and still there after reopening', async () => {
  const home = x11.makeHome();
  const doc = join(home.root, 'doc');
  mkdirSync(doc);
  mkdirSync(join(home.root, 'photos'));
  writeFileSync(join(doc, 'notes.md'), '# Notes\n');
  writeFileSync(join(home.root, 'photos', 'photo.png'), png(5, 3));
  let program = await startProgram({ home, args: [join(doc, 'notes.md')] });
  try {
    const { driver } = program;
    await driver.executeScript('editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length); tessivo.run("image");');
    const chooser = await x11.waitFor('the picture chooser', () => x11.windowsOf(program.pids(), '插入图片')[0]);
    await new Promise((done) => setTimeout(done, 500));
    x11.run('xdotool', ['windowfocus', '--sync', chooser]);
    x11.key('ctrl+l');
    await x11.paste(join(home.root, 'photos', 'photo.png'));
    await new Promise((done) => setTimeout(done, 300));
    x11.key('Return');
    const inserted = await driver.wait(() => driver.executeScript(
      "return /!\\[photo\\.png\\]\\(notes\\.assets\\/image-\\d+\\.png\\)/.exec(editor.value)?.[0] ?? null"), 10000, 'the reference');
    const copied = inserted.slice('![photo.png]('.length, -1);
    assert.deepEqual(readFileSync(join(doc, copied)), png(5, 3), 'the picture is copied under its generated name');
    assert.match(await driver.executeScript('return document.getElementById("status").textContent'), /^已插入图片: image-\d+\.png$/);

    // A pasted picture (a screenshot's bytes, no file of its own).
    await driver.executeScript(`
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(arguments[0])], 'image.png', { type: 'image/png' }));
      editor.setSelectionRange(editor.value.length, editor.value.length);
      editor.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
      [...png(2, 7)]);
    const pasted = await driver.wait(() => driver.executeScript(
      "return [...editor.value.matchAll(/!\\[image\\.png\\]\\((notes\\.assets\\/image-\\d+\\.png)\\)/g)].map((m) => m[1])[0] ?? null"),
      10000, "the pasted picture's reference");
    assert.deepEqual(readFileSync(join(doc, pasted)), png(2, 7));
    const sizes = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => { ${shownSizes} })().then(done, (error) => done({ thrown: String(error) }));`);
    assert.deepEqual(sizes, { 'photo.png': [5, 3], 'image.png': [2, 7] });

    // Undo takes the pasted reference back; its file stays.
    await driver.executeScript('tessivo.editHistory.undo()');
    assert.ok(!(await driver.executeScript('return editor.value')).includes(pasted));
    assert.deepEqual(readFileSync(join(doc, pasted)), png(2, 7), 'undo leaves the copied file');
    await driver.executeScript('tessivo.saveAsMd()');
    await x11.waitFor('the document saved', () => readFileSync(join(doc, 'notes.md'), 'utf8').includes(copied));
  } finally {
    await closeProgram(program);
  }

  program = await startProgram({ home, args: [join(doc, 'notes.md')] });
  try {
    const sizes = await program.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => { ${shownSizes} })().then(done, (error) => done({ thrown: String(error) }));`);
    assert.deepEqual(sizes, { 'photo.png': [5, 3] }, 'opened again, the inserted picture shows');
  } finally {
    await closeProgram(program);
  }
});
