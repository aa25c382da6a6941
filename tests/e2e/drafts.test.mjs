// Drafts against what disks and files do, in the real program: texts that would cut a C
// string short come back byte for byte after a kill; whatever sits in the drafts folder
// never stops the start nor claims a restore; a draft that is not UTF-8 comes back as well
// as it can and its bytes are kept; a read-only profile still gives its draft back and the
// window says drafts cannot be kept; the folders are the user's alone whatever the umask.
// (tests/e2e/closing.test.mjs has the close question and the ordinary kills.)

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as x11 from '../support/x11.mjs';
import { editorState, press, startProgram, startingDocument, until, windowsOf } from '../support/program.mjs';

const profile = (home) => join(home.data, 'com.varnelt.tessivo');
const drafts = (home) => join(profile(home), 'drafts');
const draftBytes = (home) => (existsSync(drafts(home))
  ? readdirSync(drafts(home)).filter((name) => name.endsWith('.md') && lstatSync(join(drafts(home), name)).isFile())
    .map((name) => readFileSync(join(drafts(home), name)))
  : []);

async function exited(program, timeout = 10000) {
  return x11.waitFor('the program to exit', () => !program.pids().includes(program.programPid), { timeout });
}

async function kill(program) {
  process.kill(program.programPid, 'SIGKILL');
  assert.ok(await exited(program, 5000));
  await program.stop();
}

// A text put in place as an edit is: through the input event, so the page sees a change.
function setText(driver, text) {
  return driver.executeScript(`
    editor.focus();
    editor.value = arguments[0];
    editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    return editor.value;`, text);
}

// A message box of the program's over its main window: the first other window titled "tessivo".
function messageBox(program) {
  return windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo') ?? null;
}

test('a text with NULs, lone surrogates and line separators comes back byte for byte after a kill', async () => {
  const home = x11.makeHome();
  let program = await startProgram({ home });
  try {
    const wanted = '# 标题\u0000after the NUL \ud800 lone\u2028separated\r\nCRLF \u0000';
    const shown = await setText(program.driver, wanted);
    assert.ok(shown.includes('\u0000') && shown.includes('\ud800'), 'the text area holds them');
    // On disk as UTF-8, the NULs kept and the lone surrogate as U+FFFD.
    const expected = Buffer.from(shown.replace(/[\ud800-\udfff]/g, '\ufffd'), 'utf8');
    await x11.waitFor('the draft', () => draftBytes(home).some((bytes) => bytes.equals(expected)), { timeout: 5000 });
    await kill(program);

    program = await startProgram({ home });
    await program.status.forget();
    const state = await editorState(program.driver);
    assert.equal(state.value, expected.toString('utf8'));
    assert.equal(state.status, '已恢复上次未保存的文本');
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

test('nothing in the drafts folder stops the start or claims a restore; undecodable bytes are kept aside', async () => {
  const home = x11.makeHome();
  mkdirSync(drafts(home), { recursive: true, mode: 0o700 });
  // Each in a draft's place: a folder, a pipe that nobody writes to, a link to an endless device.
  mkdirSync(join(drafts(home), 'folder.md'));
  execFileSync('mkfifo', [join(drafts(home), 'pipe.md')]);
  symlinkSync('/dev/zero', join(drafts(home), 'zero.md'));
  let program = await startProgram({ home });
  try {
    const state = await editorState(program.driver);
    assert.equal(state.value, startingDocument, 'none of them is a draft');
    assert.equal(state.status, '就绪');
    // The drafts still work, in a place of their own.
    await program.driver.executeScript('editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);');
    await press(program.driver, ' typed');
    await x11.waitFor('the draft', () => draftBytes(home).some((bytes) => bytes.toString().endsWith(' typed')), { timeout: 5000 });
    await kill(program);
    rmSync(drafts(home), { recursive: true, force: true });

    // A draft that is not UTF-8: restored as well as it can be, its bytes kept beside it.
    mkdirSync(drafts(home), { recursive: true, mode: 0o700 });
    const bytes = Buffer.from([0x23, 0x20, 0xe4, 0xb8, 0xad, 0x20, 0xff, 0xfe, 0x0a, 0xd6, 0xd0]);  // "# 中 " + junk + GBK "中"
    writeFileSync(join(drafts(home), 'left.md'), bytes, { mode: 0o600 });
    program = await startProgram({ home });
    const restored = await editorState(program.driver);
    assert.equal(restored.value, '# 中 \ufffd\ufffd\n\ufffd\ufffd');
    const aside = readdirSync(drafts(home)).filter((name) => name.endsWith('.undecodable'));
    assert.equal(aside.length, 1);
    assert.ok(readFileSync(join(drafts(home), aside[0])).equals(bytes), 'the bytes as they were');
    assert.match(restored.status, /^已恢复上次未保存的文本（部分字节无法识别，原文件另存为 .*\.undecodable）$/);
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

test('the profile and drafts folders are the user\'s alone under umask 000', async () => {
  const home = x11.makeHome();
  const program = await startProgram({ home, prefix: ['sh', '-c', 'umask 000; exec "$@"', 'sh'] });
  try {
    await program.driver.executeScript('editor.focus();');
    await press(program.driver, 'x');
    await x11.waitFor('the draft', () => draftBytes(home).length === 1, { timeout: 5000 });
    for (const folder of [profile(home), drafts(home)]) {
      assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
    }
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

// A read-only profile: a bind mount for root (as CI runs), else the folder's permissions.
test('a read-only profile gives its draft back, and the window says drafts cannot be kept', async () => {
  const home = x11.makeHome();
  let program = await startProgram({ home });
  try {
    await program.driver.executeScript('editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);');
    await press(program.driver, ' 只读之前');
    const typed = await until(program.driver, 'the typing', 'return editor.value.endsWith(" 只读之前") && editor.value');
    await x11.waitFor('the draft', () => draftBytes(home).some((bytes) => bytes.toString() === typed), { timeout: 5000 });
    await kill(program);

    const asRoot = process.getuid?.() === 0;
    const prefix = asRoot
      ? ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
        `set -e\nmount --bind -o ro '${profile(home)}' '${profile(home)}'\nexec "$@"`, 'sh']
      : [];
    if (!asRoot) execFileSync('chmod', ['-R', 'a-w', drafts(home)]);
    program = await startProgram({ home, prefix });
    await program.status.forget();
    assert.equal((await editorState(program.driver)).value, typed, 'the draft is restored');

    // The first change cannot reach the disk: a message over the window and the status line.
    await program.driver.executeScript('editor.focus();');
    await press(program.driver, '!');
    const box = await x11.waitFor('the message about drafts', () => messageBox(program), { timeout: 10000 });
    await program.status.shown('草稿无法保存到磁盘：文本只在内存中，请用“保存”保存');
    x11.screenshot(box, join(x11.build, 'desktop-shots', 'drafts-cannot-be-kept.png'));
    x11.run('xdotool', ['windowfocus', '--sync', box]);
    x11.key('Return');
    await x11.waitFor('the message to close', () => messageBox(program) === null);
    // Said once: more typing shows no second message.
    await press(program.driver, '?');
    await until(program.driver, 'the typing', 'return editor.value.endsWith("!?")');
    await new Promise((done) => setTimeout(done, 2000));
    assert.equal(messageBox(program), null);
    assert.ok(draftBytes(home).some((bytes) => bytes.toString() === typed), 'the draft on disk is as it was');
  } finally {
    await program.stop();
    execFileSync('chmod', ['-R', 'u+w', home.root]);
    rmSync(home.root, { recursive: true, force: true });
  }
});

test('drafts that start failing are said once; 不保存 says when the draft could not be removed', async () => {
  const home = x11.makeHome();
  const program = await startProgram({ home });
  try {
    await program.driver.executeScript('editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);');
    await press(program.driver, ' one');
    await x11.waitFor('the draft', () => draftBytes(home).length === 1, { timeout: 5000 });
    // A folder that is not empty takes the draft's name: it can be neither replaced nor removed.
    const [name] = readdirSync(drafts(home)).filter((entry) => entry.endsWith('.md'));
    rmSync(join(drafts(home), name));
    mkdirSync(join(drafts(home), name, 'in-the-way'), { recursive: true });
    await program.status.forget();
    await press(program.driver, ' two');
    const box = await x11.waitFor('the message about drafts', () => messageBox(program), { timeout: 10000 });
    await program.status.shown('草稿无法保存到磁盘：文本只在内存中，请用“保存”保存');
    x11.run('xdotool', ['windowfocus', '--sync', box]);
    x11.key('Return');
    await x11.waitFor('the message to close', () => messageBox(program) === null);

    x11.closeWindow(program.window);
    const question = await x11.waitFor('the question before closing', () => messageBox(program));
    x11.run('xdotool', ['windowfocus', '--sync', question]);
    x11.key('alt+n');
    // The draft is still there: the user hears of it before the window goes.
    const failure = await x11.waitFor('the message that the draft stays',
      () => messageBox(program) !== question && messageBox(program), { timeout: 10000 });
    assert.ok(program.pids().includes(program.programPid), 'the window waits for the message to be read');
    x11.run('xdotool', ['windowfocus', '--sync', failure]);
    x11.key('Return');
    assert.ok(await exited(program));
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});

test('a file\'s unsaved changes come back as that file after a kill: titled by it, saved back to it', async () => {
  const home = x11.makeHome();
  const file = join(home.root, 'notes.md');
  writeFileSync(file, 'saved\r\n');
  let program = await startProgram({ home, args: [file] });
  try {
    await setText(program.driver, 'edited\nlater');
    await x11.waitFor('the draft', () => draftBytes(home).some((bytes) => bytes.toString() === 'edited\nlater'), { timeout: 5000 });
    await kill(program);

    program = await startProgram({ home, args: [file] });
    const state = await editorState(program.driver);
    assert.equal(state.value, 'edited\nlater');
    assert.equal(await program.driver.executeScript('return tessivo.restoredMessage(hostKeptText)'), '已恢复 notes.md 的未保存更改');
    assert.equal(x11.title(program.window), 'notes.md ● — tessivo');
    assert.equal(readFileSync(file, 'utf8'), 'saved\r\n', 'the file is as it was until saved');
    await press(program.driver, ['\uE009', 's']);  // Ctrl+S
    await x11.waitFor('the file saved back', () => readFileSync(file, 'utf8') === 'edited\r\nlater');
    await x11.waitFor('the title without the mark', () => x11.title(program.window) === 'notes.md — tessivo');
  } finally {
    await program.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
});
