// Undo and redo in the real program (WebKitGTK), with the keys a user presses, through X11:
// the page's own history answers them, grouped as in Chromium. One program start for the file.
// Compositions come from a pinyin input method of the tests' own, a GTK input-method module
// as IBus and Fcitx are (tests/desktop/test_input_method.cpp), turned on with Ctrl+Space.
// (WebKitGTK's context menu offers no Undo; the engine's Undo command is reached here
// through the page's execCommand, which goes the same way.)

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import * as x11 from '../support/x11.mjs';
import { compositionCases, groupingCases, pinyinWords } from '../support/undo-cases.mjs';
import { editorState, startingDocument, toolbarButton, until, useProgram } from '../support/program.mjs';

const app = useProgram({
  env: {
    GTK_IM_MODULE_FILE: join(x11.build, 'test-tools', 'immodules.cache'),
    GTK_IM_MODULE: 'test-pinyin',
    TEST_PINYIN_WORDS: Object.entries(pinyinWords).map(([pinyin, word]) => `${pinyin}=${word}`).join(' '),
  },
});
const driver = () => app.program.driver;

// The keyboard goes where the pointer is: over the text area.
async function pointAtEditor() {
  const { x, y } = await driver().findElement(By.id('editor')).getRect();
  x11.run('xdotool', ['mousemove', '--window', app.program.window, String(Math.round(x + 40)), String(Math.round(y + 40))]);
}

const settle = (expected, what) => until(driver(), what, 'return editor.value === arguments[0]', expected);

// The text and selection, with whether the preview shows what rendering the whole text gives.
const state = () => driver().executeScript(`
  const whole = document.createElement('div');
  whole.append(tessivo.renderDocument(editor.value));
  return { value: editor.value, selection: [editor.selectionStart, editor.selectionEnd],
           previewCurrent: whole.innerHTML === preview.innerHTML };`);

// An empty text area with the caret in it, made by script: a step of its own.
async function emptyEditor() {
  await driver().executeScript("editor.value = ''; tessivo.updatePreview(); editor.focus();");
  await pointAtEditor();
}

test('a typed run goes with one Ctrl+Z and comes back with Ctrl+Y or Ctrl+Shift+Z', async () => {
  await emptyEditor();
  x11.type('one two three');
  await settle('one two three', 'the typing');
  x11.key('Return');
  x11.type('four');
  await settle('one two three\nfour', 'the second line');
  x11.key('ctrl+z');
  await settle('one two three\n', 'the second line to go');
  assert.deepEqual(await state(), { value: 'one two three\n', selection: [14, 14], previewCurrent: true });
  x11.key('ctrl+z');
  await settle('', 'the first line to go in one step');
  x11.key('ctrl+z');
  await settle(startingDocument, 'the text before it to come back');
  x11.key('ctrl+y');
  await settle('', 'redo');
  x11.key('ctrl+shift+z');
  x11.key('ctrl+shift+z');
  await settle('one two three\nfour', 'redo of both lines');
  assert.deepEqual(await state(), { value: 'one two three\nfour', selection: [18, 18], previewCurrent: true });
});

// Playwright's key names, as xdotool names them.
const x11Key = (keys) => keys.split('+').map((key) => ({
  Control: 'ctrl', Shift: 'shift', Enter: 'Return', Backspace: 'BackSpace', ArrowLeft: 'Left', ArrowRight: 'Right',
}[key] ?? (key.length === 1 ? key.toLowerCase() : key))).join('+');

test('typing is grouped into steps as in Chromium, and each Ctrl+Z takes back one with its preview', async () => {
  for (const { name, steps, undo } of groupingCases) {
    await emptyEditor();
    for (const [what, arg] of steps) {
      if (what === 'type') x11.type(arg);
      else if (what === 'press') x11.key(x11Key(arg));
      else await driver().sleep(arg);
    }
    await driver().sleep(150);
    const done = await state();
    const seen = [];
    for (let i = 0; i < undo.length; i++) {
      x11.key('ctrl+z');
      await driver().sleep(100);
      const now = await state();
      assert.ok(now.previewCurrent, `${name}: the preview follows undo ${i + 1}`);
      seen.push(now.value);
    }
    assert.deepEqual(seen, undo, name);
    for (let i = 0; i < undo.length; i++) x11.key(i % 2 ? 'ctrl+y' : 'ctrl+shift+z');
    await settle(done.value, `${name}: redone`);
    assert.deepEqual(await state(), done, `${name}: redoing every step gives the text, selection and preview back`);
  }
});

test('a command is one step, then one Ctrl+Z takes back the whole run typed before it', async () => {
  await emptyEditor();
  x11.type('make it bold');
  await settle('make it bold', 'the typing');
  await driver().executeScript('editor.setSelectionRange(8, 12);');
  await toolbarButton(driver(), 'fa-bold').click();
  await settle('make it **bold**', 'the command');
  await pointAtEditor();
  x11.key('ctrl+z');
  await settle('make it bold', 'the command to go');
  assert.deepEqual(await state(), { value: 'make it bold', selection: [8, 12], previewCurrent: true });
  x11.key('ctrl+z');
  await settle('', 'the typing to go in one step');
});

test('Ctrl+Z after an open brings back the replaced text and its selection', async () => {
  await emptyEditor();
  x11.type('unsaved work');
  await settle('unsaved work', 'the typing');
  await driver().executeScript('editor.setSelectionRange(8, 12);');
  const file = join(app.program.home.root, 'replacing.md');
  writeFileSync(file, '# replacing');
  for (let pick = 1; pick <= 2; pick++) {
    await app.program.status.forget();
    await driver().findElement(By.id('file-input')).sendKeys(file);
    await app.program.status.shown('已加载: replacing.md');
    assert.equal((await editorState(driver())).value, '# replacing', `pick ${pick}: the same file opens each time`);
    await pointAtEditor();
    x11.key('ctrl+z');
    await settle('unsaved work', `pick ${pick}: undo of the open`);
    assert.deepEqual(await state(), { value: 'unsaved work', selection: [8, 12], previewCurrent: true });
  }
  x11.key('ctrl+y');
  await settle('# replacing', 'redo of the open');
});

test('the engine\'s own Undo and Redo commands go through the page\'s history', async () => {
  // The command is a change the engine's own stack never saw: only the page's history can
  // take it back.
  await emptyEditor();
  x11.type('typed run');
  await settle('typed run', 'the typing');
  await driver().executeScript('editor.setSelectionRange(6, 9);');
  await toolbarButton(driver(), 'fa-italic').click();
  await settle('typed *run*', 'the command');
  await driver().executeScript("document.execCommand('undo');");
  await settle('typed run', 'the engine\'s Undo to take the command back');
  await driver().executeScript("document.execCommand('undo');");
  await settle('', 'the engine\'s Undo to take the whole run back');
  await driver().executeScript("document.execCommand('redo'); document.execCommand('redo');");
  await settle('typed *run*', 'the engine\'s Redo to put both back');
  assert.deepEqual(await state(), { value: 'typed *run*', selection: [7, 10], previewCurrent: true });
});

// Text and selection set by script, the keyboard over the text area.
async function editorWith(text, [start, end]) {
  await driver().executeScript(`editor.value = arguments[0]; tessivo.updatePreview(); editor.focus();
    editor.setSelectionRange(arguments[1], arguments[2]);`, text, start, end);
  await pointAtEditor();
}

// One composition through the input method: the pinyin's letters, then the word committed
// (Space, or "1", which ends the composition before committing: input methods do either) or
// the composition given up (Escape). WebKit shows the letters in the text itself, so a changed
// text does not mean the word is in: this waits for the composition's end and, when a word is
// committed, for the text with the word in place of the selection; else the next caret move
// could give the composition up with its commit key still on the way.
async function compose([pinyin, word], commitKey = 'space') {
  const { value, start, end, ended } = await driver().executeScript(`
    if (window.compositionsEnded === undefined) {
      window.compositionsEnded = 0;
      editor.addEventListener('compositionend', () => compositionsEnded++);
    }
    return { value: editor.value, start: editor.selectionStart, end: editor.selectionEnd, ended: compositionsEnded };`);
  x11.type(pinyin);
  x11.key(word === null ? 'Escape' : commitKey);
  await until(driver(), `the composition of ${pinyin} to end`, 'return compositionsEnded > arguments[0]', ended);
  if (word !== null) {
    const withWord = value.slice(0, start) + word + value.slice(end);
    await until(driver(), `${word} committed`, 'return editor.value === arguments[0]', withWord);
  }
}

test('undo after an input method gives back only what the user committed', async () => {
  const problems = [];
  for (const [index, c] of compositionCases.entries()) {
    await editorWith(c.text, c.select);
    const stepsBefore = await driver().executeScript('return tessivo.editHistory.history.steps');
    x11.key('ctrl+space');
    for (const composition of c.typed) {
      await compose(composition, index % 2 ? '1' : 'space');
      if (!(await state()).previewCurrent) problems.push(`${c.name}: the preview after a commit`);
    }
    x11.key('ctrl+space');
    await settle(c.after, c.name);
    const steps = await driver().executeScript('return tessivo.editHistory.history.steps');
    if (steps !== stepsBefore + c.undos.length) problems.push(`${c.name}: ${steps - stepsBefore} steps for ${c.undos.length} commits`);
    const seen = [];
    for (let i = 0; i < c.undos.length; i++) {
      x11.key('ctrl+z');
      await driver().sleep(100);
      seen.push((await state()).value);
    }
    assert.deepEqual(seen, c.undos, c.name);
    if (c.selectionAfterUndo) assert.deepEqual((await state()).selection, c.selectionAfterUndo, `${c.name}: the selection back`);
    for (let i = 0; i < c.undos.length; i++) x11.key('ctrl+shift+z');
    await settle(c.after, `${c.name}: redone`);
  }
  assert.deepEqual(problems, []);
});

test('a composition right after a toolbar command is a step of its own', async () => {
  await editorWith('word', [0, 4]);
  await toolbarButton(driver(), 'fa-bold').click();
  await settle('**word**', 'the command');
  await driver().executeScript('editor.setSelectionRange(editor.value.length, editor.value.length);');
  await pointAtEditor();
  x11.key('ctrl+space');
  await compose(['a', '啊']);
  x11.key('ctrl+space');
  await settle('**word**啊', 'the commit');
  x11.key('ctrl+z');
  await settle('**word**', 'the composition to go alone');
  x11.key('ctrl+z');
  await settle('word', 'the command to go');
});

// Seeded, as in Chromium: compositions and given-up compositions at random places of the
// starting document; every undo shows a text the user saw committed, undoing all gives the
// document back, redoing all the last text.
test('random compositions undo and redo through committed texts only', async () => {
  const seed = Number(process.env.SEED) || 1;
  let state32 = seed >>> 0;
  const random = () => {
    state32 = (state32 * 1664525 + 1013904223) >>> 0;
    return state32 / 2 ** 32;
  };
  const words = Object.entries(pinyinWords);
  await editorWith(startingDocument, [0, 0]);
  const committed = new Set([startingDocument]);
  x11.key('ctrl+space');
  for (let i = 0; i < 12; i++) {
    const text = (await state()).value;
    const [pinyin, word] = words[Math.floor(random() * words.length)];
    const near = text.indexOf(pinyin.at(-1), Math.floor(random() * text.length));
    const at = random() < 0.5 && near >= 0 ? near : Math.floor(random() * (text.length + 1));
    const end = random() < 0.2 ? Math.min(text.length, at + 1 + Math.floor(random() * 4)) : at;
    await driver().executeScript('editor.setSelectionRange(arguments[0], arguments[1]);', at, end);
    const givenUp = random() < 0.25;
    await compose([pinyin, givenUp ? null : word], random() < 0.5 ? 'space' : '1');
    committed.add((await state()).value);
  }
  x11.key('ctrl+space');
  const final = await state();
  assert.ok(final.previewCurrent, `seed ${seed}: the preview`);
  let undos = 0;
  while ((await state()).value !== startingDocument && undos < 30) {
    x11.key('ctrl+z');
    await driver().sleep(100);
    undos++;
    const shown = (await state()).value;
    assert.ok(committed.has(shown), `seed ${seed}: undo ${undos} shows a text never committed: ${JSON.stringify(shown.slice(0, 80))}`);
  }
  assert.equal((await state()).value, startingDocument, `seed ${seed}: undoing all gives the document back`);
  for (let i = 0; i < undos; i++) x11.key('ctrl+shift+z');
  await settle(final.value, `seed ${seed}: redoing all gives the last text`);
  assert.ok((await state()).previewCurrent);
});
