// A document is a file, in the real program: a file named on the command line is opened
// (its encoding and line ends found), the window's title names it, and 保存 (Ctrl+S)
// writes the edited text back into it, in the same encoding and line ends, whole or not at
// all; a save that cannot be written says so and leaves the file and the text as they were.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as x11 from '../support/x11.mjs';
import { By } from 'selenium-webdriver';
import { press, startProgram, windowsOf } from '../support/program.mjs';

const gb18030 = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GB18030'], { input: text });
const utf16 = (text, bigEndian) => {
  const bytes = Buffer.from(`\ufeff${text}`, 'utf16le');
  return bigEndian ? bytes.swap16() : bytes;
};

// name, the file's bytes, the text shown, the status note, and the bytes once " 改" is typed
// at the end of the first line and saved.
const files = [
  ['utf8.md', Buffer.from('# 标题\n正文\n'), '# 标题\n正文\n', '', Buffer.from('# 标题 改\n正文\n')],
  ['mark.md', Buffer.from('\ufeff# 标题\n正文'), '# 标题\n正文', '（UTF-8 (BOM) 编码）', Buffer.from('\ufeff# 标题 改\n正文')],
  ['crlf.md', Buffer.from('# 标题\r\n正文\r\n末行\r\n'), '# 标题\n正文\n末行\n', '', Buffer.from('# 标题 改\r\n正文\r\n末行\r\n')],
  ['utf16le.md', utf16('# 标题\r\n正文 😀', false), '# 标题\n正文 😀', '（UTF-16 LE 编码）', utf16('# 标题 改\r\n正文 😀', false)],
  ['utf16be.md', utf16('# 标题\n正文', true), '# 标题\n正文', '（UTF-16 BE 编码）', utf16('# 标题 改\n正文', true)],
  ['记事本.txt', gb18030('# 标题\r\n中文正文\r\n'), '# 标题\n中文正文\n', '（GB18030 编码）', gb18030('# 标题 改\r\n中文正文\r\n')],
];

const title = (program) => x11.title(program.window);
// What the status line said as the page started: it may be "就绪" again by the time a test
// can look (three seconds later), so the message is made again from what the host gave.
const openedStatus = (program) => program.driver.executeScript('return tessivo.restoredMessage(hostKeptText)');

async function typeAtEndOfFirstLine(program, text) {
  await program.driver.executeScript(`
    editor.focus();
    const end = editor.value.indexOf('\\n');
    editor.setSelectionRange(end, end);`);
  await press(program.driver, text);
}

async function save(program) {
  await press(program.driver, ['\uE009', 's']);  // Ctrl+S
}

test('a file named on the command line opens, and Ctrl+S writes it back in its encoding and line ends', async () => {
  for (const [name, bytes, shown, note, saved] of files) {
    const home = x11.makeHome();
    const file = join(home.root, name);
    writeFileSync(file, bytes);
    const program = await startProgram({ home, args: [file] });
    try {
      await program.status.forget();
      const opened = await program.driver.executeScript('return { value: editor.value, unsaved: tessivo.unsavedText.unsaved }');
      assert.deepEqual(opened, { value: shown, unsaved: false }, name);
      assert.equal(await openedStatus(program), `已加载: ${name}${note}`);
      assert.equal(title(program), `${name} — tessivo`);

      await typeAtEndOfFirstLine(program, ' 改');
      await x11.waitFor('the mark of unsaved text', () => title(program) === `${name} ● — tessivo`);
      await save(program);
      await program.status.shown(`已保存: ${name}`);
      assert.deepEqual(readFileSync(file), saved, name);
      await x11.waitFor('the title without the mark', () => title(program) === `${name} — tessivo`);
      assert.equal(await program.driver.executeScript('return tessivo.unsavedText.unsaved'), false);
      assert.deepEqual(readdirSync(home.root).filter((entry) => entry.startsWith('.')), [], 'no temporary file left');
    } finally {
      await program.stop();
      rmSync(home.root, { recursive: true, force: true });
    }
  }
});

// A save that cannot be written: the old file whole, the text unsaved in the editor, and a
// message that names the file.
test('a save into a read-only folder fails clearly and keeps both the file and the text', async () => {
  const home = x11.makeHome();
  const folder = join(home.root, 'docs');
  mkdirSync(folder);
  const file = join(folder, 'notes.md');
  writeFileSync(file, 'old text\n');
  // Root writes into a read-only folder; a read-only mount stops it too.
  const asRoot = process.getuid?.() === 0;
  const prefix = asRoot
    ? ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', `set -e\nmount --bind -o ro '${folder}' '${folder}'\nexec "$@"`, 'sh']
    : [];
  if (!asRoot) chmodSync(folder, 0o555);
  const program = await startProgram({ home, prefix, args: [file] });
  try {
    await typeAtEndOfFirstLine(program, ' new');
    await program.status.forget();
    await save(program);
    const box = await x11.waitFor('the failure message', () =>
      windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo'));
    await program.status.shown('保存失败');
    x11.screenshot(box, join(x11.build, 'desktop-shots', 'save-back-failure.png'));
    x11.run('xdotool', ['windowfocus', '--sync', box]);
    x11.key('Return');
    assert.equal(readFileSync(file, 'utf8'), 'old text\n');
    assert.equal(await program.driver.executeScript('return tessivo.unsavedText.unsaved'), true);
    assert.equal(title(program), 'notes.md ● — tessivo');
  } finally {
    await program.stop();
    chmodSync(folder, 0o755);
    rmSync(home.root, { recursive: true, force: true });
  }
});

test('a link is saved through to its file, which keeps its permissions', async () => {
  const home = x11.makeHome();
  const real = join(home.root, 'real.md');
  writeFileSync(real, 'line\n', { mode: 0o640 });
  chmodSync(real, 0o640);
  const link = join(home.root, 'link.md');
  symlinkSync(real, link);
  const program = await startProgram({ home, args: [link] });
  try {
    await typeAtEndOfFirstLine(program, '!');
    await save(program);
    await program.status.shown('已保存: link.md');
    assert.equal(readFileSync(real, 'utf8'), 'line!\n');
    assert.ok(execFileSync('stat', ['-c', '%F %a', link], { encoding: 'utf8' }).startsWith('symbolic link'));
    assert.equal(execFileSync('stat', ['-c', '%a', real], { encoding: 'utf8' }).trim(), '640');
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

// The page's own 打开 reads a file whose place the host does not learn: from then on the
// text is saved as a download again, never over the file the window was started with.
test('after 打开 of another file, saving no longer writes the first one', async () => {
  const home = x11.makeHome();
  const first = join(home.root, 'first.md');
  writeFileSync(first, 'first file\n');
  const other = join(home.root, 'other.md');
  writeFileSync(other, 'other file\n');
  const program = await startProgram({ home, args: [first] });
  try {
    await program.driver.findElement(By.id('file-input')).sendKeys(other);
    await program.status.shown('已加载: other.md');
    await x11.waitFor('the title of a document without a file', () => title(program) === 'tessivo');
    await save(program);
    const saved = await x11.waitFor('the download', () => readdirSync(home.downloads).find((entry) => entry.endsWith('.md')));
    await x11.waitFor('the whole download', () => readFileSync(join(home.downloads, saved), 'utf8') === 'other file\n');
    assert.equal(readFileSync(first, 'utf8'), 'first file\n');
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

test('bytes that were no text are replaced only once the user says so', async () => {
  const home = x11.makeHome();
  const file = join(home.root, 'broken.md');
  const bytes = Buffer.from([0x6f, 0x6b, 0x20, 0xff, 0xff, 0x0a]);  // "ok " and two bytes of nothing
  writeFileSync(file, bytes);
  const program = await startProgram({ home, args: [file] });
  const question = () => windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo');
  const answer = async (key) => {
    const box = await x11.waitFor('the question', question);
    x11.run('xdotool', ['windowfocus', '--sync', box]);
    x11.key(key);
    await x11.waitFor('the question to go', () => !question());
  };
  try {
    assert.equal(await openedStatus(program), '已加载: broken.md（GB18030 编码，部分字节无法识别）');
    await typeAtEndOfFirstLine(program, '!');
    await save(program);
    await answer('Escape');  // 取消
    assert.deepEqual(readFileSync(file), bytes);
    assert.equal(await program.driver.executeScript('return tessivo.unsavedText.unsaved'), true);
    await save(program);
    await answer('alt+s');  // 保存
    await program.status.shown('已保存: broken.md');
    assert.deepEqual(readFileSync(file), gb18030('ok \ufffd\ufffd!\n'));
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

// A kill at any moment of a save leaves a whole file: the version before it or after it.
// (A megabyte: WebKitGTK's own handling of a longer text in the text area makes each edit
// too slow for many saves in a test's time; the write is the same whole-file replacement.)
test('kill -9 during repeated saves of a 1 MB text leaves a whole earlier or later version', async () => {
  const home = x11.makeHome();
  const file = join(home.root, 'big.md');
  const body = Array.from({ length: 66000 }, (_, k) => `line ${k} 文字`).join('\n');
  const version = (k) => `# version ${k}\n${body}`;
  writeFileSync(file, '# version 0\n');
  const firstLine = () => {
    const text = readFileSync(file, 'utf8');
    return { text, found: Number(text.slice('# version '.length, text.indexOf('\n'))) };
  };
  try {
    for (const [round, killAfterMs] of [[1, 0], [2, 170], [3, 350]]) {
      const program = await startProgram({ home, args: [file] });
      try {
        // The long text typed in (as a paste would), then saves one after another, each of
        // a text of its own, without waiting for them.
        await program.driver.executeScript(`
          editor.value = arguments[1];
          editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));
          let k = arguments[0] * 100;
          window.saving = setInterval(() => {
            editor.setRangeText('# version ' + ++k, 0, editor.value.indexOf('\\n'), 'end');
            editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
            tessivo.saveAsMd();
          }, 200);`, round, version(round * 100));
        // Killed once this round's saves are reaching the disk, at a moment of its own.
        await x11.waitFor('this round\'s saves', () => firstLine().found > round * 100, { timeout: 60000, interval: 50 });
        await new Promise((done) => setTimeout(done, killAfterMs));
        process.kill(program.programPid, 'SIGKILL');
      } finally {
        await program.stop();
      }
      const { text, found } = firstLine();
      assert.ok(found > round * 100, `round ${round}: version ${found}`);
      assert.ok(text === version(found), `round ${round}: the file is one whole version (${text.length} characters)`);
    }
  } finally {
    rmSync(home.root, { recursive: true, force: true });
  }
});

// Another program writes the file while the window is in the background: when the window
// comes to the front again, a saved text is loaded again (one step of undo); an unsaved one
// is asked about first.
test('a file changed by another program is loaded again when the window comes to the front', async () => {
  const home = x11.makeHome();
  const file = join(home.root, 'shared.md');
  writeFileSync(file, 'first\n');
  const program = await startProgram({ home, args: [file] });
  // The focus away to the root window and back, as when another program's window had it.
  const root = x11.run('xwininfo', ['-root']).match(/Window id: (0x[0-9a-f]+)/)[1];
  const bringToFront = async () => {
    x11.run('xdotool', ['windowfocus', root]);
    await new Promise((done) => setTimeout(done, 300));
    x11.run('xdotool', ['windowfocus', '--sync', String(program.window)]);
  };
  try {
    const utimes = (seconds) => execFileSync('touch', ['-d', `@${Math.floor(Date.now() / 1000) + seconds}`, file]);
    writeFileSync(file, 'second\n');
    utimes(5);
    await program.status.forget();
    await bringToFront();
    await program.status.shown('已重新载入：文件在其他程序中被修改');
    assert.equal(await program.driver.executeScript('return editor.value'), 'second\n');
    assert.equal(title(program), 'shared.md — tessivo');

    // Unsaved: the question comes; 保留我的修改 keeps the text.
    await typeAtEndOfFirstLine(program, '!');
    writeFileSync(file, 'third\n');
    utimes(10);
    await bringToFront();
    const question = await x11.waitFor('the question', () =>
      windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo'));
    x11.run('xdotool', ['windowfocus', '--sync', question]);
    x11.key('alt+k');
    await x11.waitFor('the question to go', () => !windowsOf(program).includes(question));
    assert.equal(await program.driver.executeScript('return editor.value'), 'second!\n');
    assert.equal(readFileSync(file, 'utf8'), 'third\n');
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});
