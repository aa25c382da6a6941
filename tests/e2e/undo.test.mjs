// Undo and redo in the real program (WebKitGTK), with the keys a user presses, through X11:
// the page's own history answers them, grouped as in Chromium. One program start for the file.
// (WebKitGTK's context menu offers no Undo; the engine's Undo command is reached here
// through the page's execCommand, which goes the same way.)

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import * as x11 from '../desktop/x11.mjs';
import { editorState, startingDocument, toolbarButton, until, useProgram } from './program.mjs';

const app = useProgram();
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
  whole.append(renderDocument(editor.value));
  return { value: editor.value, selection: [editor.selectionStart, editor.selectionEnd],
           previewCurrent: whole.innerHTML === preview.innerHTML };`);

// An empty text area with the caret in it, made by script: a step of its own.
async function emptyEditor() {
  await driver().executeScript("editor.value = ''; updatePreview(); editor.focus();");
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
