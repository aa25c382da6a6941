// Saving where the download folder cannot take the file, in the real program: a folder on a
// read-only bind mount is passed over for the next one; when no folder can take the file,
// or the disk fills up while it is written, the window says so in a message on the main
// window, standard error gets one line, the status line says the save failed, and the text
// stays as it was. The mounts live in a mount namespace of the program's own, so they need
// root; without it the tests are skipped.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as x11 from '../support/x11.mjs';
import { closeProgram, editorState, startProgram, toolbarButton, until, windowsOf } from '../support/program.mjs';

function canMount() {
  if (process.getuid?.() !== 0) return false;
  try {
    execFileSync('unshare', ['--mount', '--propagation', 'private', 'mount', '-t', 'tmpfs', 'tmpfs', '/mnt'],
      { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
const skip = canMount() ? false : 'needs root and mount namespaces for read-only and full folders';

// A command prefix that runs its arguments in a mount namespace of their own, after the
// given shell lines have set up its mounts.
function inMountNamespace(lines) {
  return ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', `set -e\n${lines.join('\n')}\nexec "$@"`, 'sh'];
}
const readOnly = (folder) => `mount --bind -o ro '${folder}' '${folder}'`;
// A tmpfs with room for empty files but not for one byte more.
const full = (folder) => `mount -t tmpfs -o size=4k tmpfs '${folder}'\n` +
  `dd if=/dev/zero of='${folder}/filler' bs=4k count=1 2>/dev/null || true`;

const savedFiles = (folder) => (existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.md')) : []);

// The windows of the program titled `title`.
function windowsTitled(program, title) {
  return windowsOf(program).filter((id) => {
    try { return x11.title(id) === title; } catch { return false; }
  });
}

// The window a window is a dialog of, as a decimal id like xdotool's.
function transientFor(id) {
  const text = x11.run('xprop', ['-id', id, 'WM_TRANSIENT_FOR']);
  const match = text.match(/window id # (0x[0-9a-f]+)/i);
  return match ? String(Number(match[1])) : null;
}

async function startWith(home, { mounts, env = {} }) {
  const program = await startProgram({ home, env, prefix: inMountNamespace(mounts) });
  // Typed text, so that "the text stays" means the user's text.
  await program.driver.executeScript(
    "editor.value = '# 未保存的笔记\\n\\n这段文字不能丢。'; editor.dispatchEvent(new Event('input'));");
  return program;
}

async function pressSave(program) {
  await program.status.forget();
  await toolbarButton(program.driver, 'fa-save').click();
}

const name = () => `markdown-${new Date().toISOString().slice(0, 10)}.md`;

test('a download folder on a read-only mount passes the file on to the next folder', { skip }, async () => {
  const home = x11.makeHome();
  const program = await startWith(home, { mounts: [readOnly(home.downloads)] });
  try {
    const text = (await editorState(program.driver)).value;
    await pressSave(program);
    const saved = await x11.waitFor('the file in the home folder', () => savedFiles(home.root).length === 1 &&
      readFileSync(join(home.root, savedFiles(home.root)[0]), 'utf8') === text);
    assert.ok(saved);
    assert.deepEqual(savedFiles(home.root), [name()]);
    assert.deepEqual(savedFiles(home.downloads), []);
    await program.status.shown('已保存为.md文件');
    assert.deepEqual(windowsTitled(program, '保存失败'), [], 'no message for a save that worked');
    assert.match(program.log(), /cannot save markdown-.*\.md in .*downloads: Read-only file system/);
    assert.ok(await closeProgram(program));
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

// Every way that no file gets written: the user is told which folders failed and why.
const failures = [
  {
    what: 'every folder of the chain is read-only',
    setUp: (home, other) => ({ mounts: [readOnly(home.downloads), readOnly(other)], env: { HOME: other } }),
    folders: (home, other) => [home.downloads, other],
    reason: '文件夹所在的磁盘是只读的',
  },
  {
    what: 'the disk is full while the file is written',
    setUp: (home) => ({ mounts: [full(home.downloads)] }),
    folders: (home) => [home.downloads],
    reason: '磁盘空间不足',
  },
];

for (const failure of failures) {
  test(`a save that writes nothing says so: ${failure.what}`, { skip }, async () => {
    const home = x11.makeHome();
    const other = join(home.root, 'other-home');
    mkdirSync(other);
    const program = await startWith(home, failure.setUp(home, other));
    try {
      const before = await editorState(program.driver);
      await pressSave(program);

      const dialog = await x11.waitFor('the message', () => windowsTitled(program, '保存失败')[0] ?? null,
        { timeout: 15000 });
      assert.equal(transientFor(dialog), String(program.window), 'a dialog of the main window');
      assert.match(x11.run('xprop', ['-id', dialog, '_NET_WM_STATE']), /_NET_WM_STATE_MODAL/);
      x11.screenshot(dialog, join(x11.build, 'desktop-shots', `save-failure-${failures.indexOf(failure)}.png`));

      // The status line: the failure, naming the last folder tried, and no success after it.
      const failureText = `保存失败: 无法写入 ${failure.folders(home, other).at(-1)}`;
      await program.status.shown(failureText);
      const shown = await program.driver.executeScript('return statusShown.slice();');
      assert.ok(!shown.slice(shown.indexOf(failureText)).includes('已保存为.md文件'), shown.join(' | '));
      assert.notEqual((await editorState(program.driver)).status, '已保存为.md文件');

      // One line on standard error, naming every folder and the reason.
      const lines = program.log().split('\n').filter((line) => line.includes('was not saved'));
      assert.equal(lines.length, 1, program.log());
      for (const folder of failure.folders(home, other)) assert.ok(lines[0].includes(folder), lines[0]);
      assert.ok(lines[0].includes(failure.reason), lines[0]);

      // Nothing written anywhere, not even an empty file: the program's own view of its folders.
      const seen = (folder) => savedFiles(`/proc/${program.programPid}/root${folder}`);
      for (const folder of [...failure.folders(home, other), home.root]) assert.deepEqual(seen(folder), [], folder);

      // The text is untouched, and the window goes on once the message is closed.
      x11.closeWindow(dialog);
      await x11.waitFor('the message to close', () => windowsTitled(program, '保存失败').length === 0);
      const after = await editorState(program.driver);
      assert.equal(after.value, before.value);
      assert.deepEqual(after.selection, before.selection);
      await until(program.driver, 'the page to answer', 'return editor.value.length > 0');
      assert.ok(await closeProgram(program));
    } finally {
      await program.stop();
      rmSync(home.root, { recursive: true, force: true });
    }
  });
}

// A document saved back to its own file on a disk that is full: the file stays as it was,
// whole, and the text stays in the window, unsaved.
test('a document saved back to a full disk keeps its old file and its text', { skip }, async () => {
  const home = x11.makeHome();
  const folder = join(home.root, 'docs');
  mkdirSync(folder);
  const file = join(folder, 'notes.md');
  const mounts = [`mount -t tmpfs -o size=16k tmpfs '${folder}'`, `printf 'old text\\n' > '${file}'`,
    `dd if=/dev/zero of='${folder}/filler' bs=4k count=4 2>/dev/null || true`];
  const program = await startProgram({ home, args: [file], prefix: inMountNamespace(mounts) });
  try {
    await until(program.driver, 'the file\'s text', "return editor.value === 'old text\\n'");
    // A text longer than the room left, so that the temporary file cannot be written whole.
    await program.driver.executeScript(
      "editor.value = 'new text '.repeat(4000); editor.dispatchEvent(new Event('input'));");
    await program.status.forget();
    await toolbarButton(program.driver, 'fa-save').click();
    await program.status.shown('保存失败');
    const message = await x11.waitFor('the message', () =>
      windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo'));
    assert.equal(transientFor(message), String(program.window));
    // The old file as it was, seen from inside the program's mounts.
    const inside = execFileSync('nsenter', ['-t', String(program.programPid), '-m', 'cat', file], { encoding: 'utf8' });
    assert.equal(inside, 'old text\n');
    assert.equal(x11.title(program.window), 'notes.md ● — tessivo');
    assert.equal((await editorState(program.driver)).value, 'new text '.repeat(4000));
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});
