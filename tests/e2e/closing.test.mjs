// Closing, killing or ending the real program never loses unsaved text: closing with
// unsaved text asks first (保存, 不保存, 取消), and an end that cannot ask (a kill, a
// termination signal) leaves a draft that the next start shows, unsaved, one undo away from
// the starting document. Two instances never take each other's drafts.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as x11 from '../support/x11.mjs';
import { editorState, press, startProgram, startingDocument, toolbarButton, until, windowsOf } from '../support/program.mjs';

const drafts = (home) => join(home.data, 'com.varnelt.tessivo', 'drafts');
const draftTexts = (home) => (existsSync(drafts(home))
  ? readdirSync(drafts(home)).filter((name) => name.endsWith('.md')).map((name) => readFileSync(join(drafts(home), name), 'utf8'))
  : []);
const savedFiles = (home) => readdirSync(home.downloads).filter((name) => name.endsWith('.md'));

// The question before closing: a window of the program's other than the main window.
function closeQuestion(program) {
  return windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo') ?? null;
}

async function typeAtEnd(program, text) {
  await program.driver.executeScript('editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);');
  await press(program.driver, text);
  return until(program.driver, 'the typed text', 'return editor.value.endsWith(arguments[0]) && editor.value', text);
}

async function exited(program, timeout = 10000) {
  return x11.waitFor('the program to exit', () => !program.pids().includes(program.programPid), { timeout });
}

async function closeAndAnswer(program, key) {
  x11.closeWindow(program.window);
  const question = await x11.waitFor('the question before closing', () => closeQuestion(program));
  if (key) {
    x11.run('xdotool', ['windowfocus', '--sync', question]);
    x11.key(key);
  }
  return question;
}

async function finish(program) {
  await program.driver.quit().catch(() => {});
  await program.stop();
  rmSync(program.home.root, { recursive: true, force: true });
}

test('closing an unchanged text, or one typed back to it, asks nothing and exits at once', async () => {
  for (const edit of [null, 'x\b']) {
    const program = await startProgram();
    try {
      if (edit) {
        await typeAtEnd(program, 'x');
        await press(program.driver, '\uE003');  // Backspace
        await until(program.driver, 'the text as it was', 'return editor.value === arguments[0]', startingDocument);
      }
      const closedAt = Date.now();
      x11.closeWindow(program.window);
      assert.ok(await exited(program, 5000));
      assert.ok(Date.now() - closedAt < 1500, `exited after ${Date.now() - closedAt} ms`);
      assert.deepEqual(draftTexts(program.home), []);
    } finally {
      await finish(program);
    }
  }
});

test('取消 keeps the window, the text, the selection and the undo history', async () => {
  const program = await startProgram();
  try {
    const typed = await typeAtEnd(program, ' 未保存');
    await program.driver.executeScript('editor.setSelectionRange(2, 10);');
    const before = await editorState(program.driver);
    const question = await closeAndAnswer(program, null);
    assert.match(x11.run('xprop', ['-id', question, '_NET_WM_STATE']), /_NET_WM_STATE_MODAL/);
    x11.screenshot(question, join(x11.build, 'desktop-shots', 'close-question.png'));
    x11.run('xdotool', ['windowfocus', '--sync', question]);
    x11.key('Escape');
    await x11.waitFor('the question to go', () => closeQuestion(program) === null);
    assert.ok(program.pids().includes(program.programPid), 'still running');
    const after = await editorState(program.driver);
    assert.deepEqual({ value: after.value, selection: after.selection }, { value: before.value, selection: before.selection });
    assert.equal(after.value, typed);
    await program.driver.executeScript('editor.focus();');
    await press(program.driver, ['\uE009', 'z']);  // Ctrl+Z
    await until(program.driver, 'the typing undone', 'return editor.value === arguments[0]', startingDocument);

    // Closing the question by its own window is 取消 too; the second close asks again.
    await typeAtEnd(program, '!');
    const again = await closeAndAnswer(program, null);
    x11.closeWindow(again);
    await x11.waitFor('the question to go', () => closeQuestion(program) === null);
    assert.ok(program.pids().includes(program.programPid));
  } finally {
    await finish(program);
  }
});

test('不保存 exits at once, and the next start shows the starting document', async () => {
  const home = x11.makeHome();
  const program = await startProgram({ home });
  try {
    await typeAtEnd(program, ' 放弃的文字');
    await x11.waitFor('the draft', () => draftTexts(home).some((text) => text.endsWith('放弃的文字')));
    await closeAndAnswer(program, 'alt+n');
    assert.ok(await exited(program));
    assert.deepEqual(draftTexts(home), [], 'no draft left');
    await program.stop();
    const next = await startProgram({ home });
    assert.equal((await editorState(next.driver)).value, startingDocument);
    await finish(next);
  } finally {
    await program.stop();
  }
});

test('保存 saves as the toolbar does and exits once the file is written', async () => {
  const program = await startProgram();
  try {
    const typed = await typeAtEnd(program, ' 要保存的文字');
    await closeAndAnswer(program, 'alt+s');
    assert.ok(await exited(program));
    const [file] = savedFiles(program.home);
    assert.equal(readFileSync(join(program.home.downloads, file), 'utf8'), typed);
    assert.deepEqual(draftTexts(program.home), []);
  } finally {
    await finish(program);
  }
});

test('saving in the toolbar makes the text saved once written: closing then asks nothing', async () => {
  const program = await startProgram();
  try {
    await typeAtEnd(program, ' 先保存');
    await toolbarButton(program.driver, 'fa-save').click();
    await until(program.driver, 'the save to be written', 'return !tessivo.unsavedText.unsaved');
    await x11.waitFor('the draft to go', () => draftTexts(program.home).length === 0);
    x11.closeWindow(program.window);
    assert.ok(await exited(program, 5000));
  } finally {
    await finish(program);
  }
});

// Where nothing can be written, 保存 fails as any save does and the window stays.
test('保存 into nothing writable keeps the window and the text', { skip: process.getuid?.() !== 0 && 'needs root for read-only mounts' }, async () => {
  const home = x11.makeHome();
  const other = join(home.root, 'other-home');
  mkdirSync(other);
  const readOnly = (folder) => `mount --bind -o ro '${folder}' '${folder}'`;
  const prefix = ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
    `set -e\n${readOnly(home.downloads)}\n${readOnly(other)}\nexec "$@"`, 'sh'];
  const program = await startProgram({ home, prefix, env: { HOME: other } });
  try {
    const typed = await typeAtEnd(program, ' 无处可存');
    await closeAndAnswer(program, 'alt+s');
    const failure = await x11.waitFor('the save failure', () => windowsOf(program).find((id) => x11.title(id) === '保存失败'));
    assert.ok(program.pids().includes(program.programPid), 'the window stays');
    assert.equal((await editorState(program.driver)).value, typed);
    assert.equal(await program.driver.executeScript('return tessivo.unsavedText.unsaved'), true);
    x11.closeWindow(failure);
    await x11.waitFor('the failure message to close', () => !windowsOf(program).includes(failure));
    // Still unsaved: closing asks again.
    await closeAndAnswer(program, 'alt+n');
    assert.ok(await exited(program));
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

// Ends that cannot ask: the draft on disk comes back at the next start.
for (const signal of ['SIGKILL', 'SIGTERM']) {
  test(`after ${signal} the next start shows the unsaved text, one undo away from the starting document`, async () => {
    const home = x11.makeHome();
    const program = await startProgram({ home });
    let next = null;
    try {
      const typed = await typeAtEnd(program, ` 打字到一半 ${signal}`);
      if (signal === 'SIGKILL') {
        // Written within about a second of the last change.
        await x11.waitFor('the draft', () => draftTexts(home).includes(typed), { timeout: 3000 });
      }
      process.kill(program.programPid, signal);
      assert.ok(await exited(program, 5000));
      assert.deepEqual(draftTexts(home), [typed]);
      await program.stop();

      next = await startProgram({ home });
      await next.status.forget();
      const state = await editorState(next.driver);
      assert.equal(state.value, typed);
      assert.equal(state.status, '已恢复上次未保存的文本');
      assert.equal(await next.driver.executeScript('return tessivo.unsavedText.unsaved'), true);
      await next.driver.executeScript('editor.focus();');
      await press(next.driver, ['\uE009', 'z']);
      await until(next.driver, 'the starting document', 'return editor.value === arguments[0]', startingDocument);
      // Back at the starting document nothing is unsaved: the draft goes, closing asks nothing.
      await x11.waitFor('the draft to go', () => draftTexts(home).length === 0);
      x11.closeWindow(next.window);
      assert.ok(await exited(next, 5000));
    } finally {
      await program.stop();
      if (next) await next.stop();
      rmSync(home.root, { recursive: true, force: true });
    }
  });
}

test('two instances at once never restore or overwrite each other\'s drafts', async () => {
  const home = x11.makeHome();
  const started = [];
  const start = async () => {
    const program = await startProgram({ home });
    started.push(program);
    return program;
  };
  try {
    const first = await start();
    const firstText = await typeAtEnd(first, ' 第一个');
    await x11.waitFor('the first draft', () => draftTexts(home).includes(firstText));

    const second = await start();
    assert.equal((await editorState(second.driver)).value, startingDocument, 'the first still runs: its draft is its own');
    const secondText = await typeAtEnd(second, ' 第二个');
    await x11.waitFor('both drafts', () => draftTexts(home).includes(secondText) && draftTexts(home).includes(firstText));

    process.kill(first.programPid, 'SIGKILL');
    await exited(first);
    const third = await start();
    assert.equal((await editorState(third.driver)).value, firstText, 'the killed one\'s draft, not the running one\'s');
    assert.deepEqual(draftTexts(home).sort(), [firstText, secondText].sort());
  } finally {
    for (const program of started) await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});
