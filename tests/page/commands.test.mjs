// The five formatting buttons: the text and the selection after each command.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useEditor } from '../support/editor.mjs';
import { importPage } from '../support/page-files.mjs';

const editorPage = useEditor();
const { command } = await importPage('/commands.js');

// Each command's button, by the name the command table gives it.
const button = Object.fromEntries(['bold', 'italic', 'heading', 'link', 'code'].map((name) =>
  [name, `.toolbar button[aria-label="${command(name).label}"]`]));

// value and [start, end] before; the buttons clicked; value and [start, end] after.
const commandCases = [
  { name: 'bold at a caret', value: 'abcdef', sel: [3, 3], press: ['bold'], expect: 'abc****def', after: [5, 5] },
  { name: 'bold around a selection', value: 'abcd', sel: [1, 3], press: ['bold'], expect: 'a**bc**d', after: [3, 5] },
  { name: 'bold twice on the same selection', value: 'x', sel: [0, 1], press: ['bold', 'bold'], expect: '****x****', after: [4, 5] },
  { name: 'italic over the whole text', value: 'abc', sel: [0, 3], press: ['italic'], expect: '*abc*', after: [1, 4] },
  { name: 'italic at the very end', value: 'abc', sel: [1, 3], press: ['italic'], expect: 'a*bc*', after: [2, 4] },
  { name: 'heading at the start of a line', value: 'one\ntitle', sel: [4, 4], press: ['heading'], expect: 'one\n# title', after: [6, 6] },
  { name: 'heading in the middle of a line', value: 'ab cd', sel: [3, 5], press: ['heading'], expect: 'ab # cd', after: [5, 7] },
  { name: 'link with nothing selected', value: '', sel: [0, 0], press: ['link'], expect: '[](url)', after: [1, 1] },
  { name: 'link around a selection', value: 'see docs', sel: [4, 8], press: ['link'], expect: 'see [docs](url)', after: [5, 9] },
  { name: 'code block with nothing selected', value: '', sel: [0, 0], press: ['code'], expect: '```\n\n```', after: [4, 4] },
  {
    name: 'code block from the middle of a line',
    value: 'ab cd ef',
    sel: [3, 5],
    press: ['code'],
    expect: 'ab ```\ncd\n``` ef',
    after: [7, 9],
  },
  { name: 'offsets count UTF-16 units', value: '😀中', sel: [0, 2], press: ['bold'], expect: '**😀**中', after: [2, 4] },
];

test('each formatting command wraps the selection, keeps it selected and re-renders', async (t) => {
  const page = await editorPage.open(t);
  for (const { name, value, sel, press, expect, after } of commandCases) {
    await page.evaluate(([text, [start, end]]) => {
      editor.value = text;
      editor.setSelectionRange(start, end);
      tessivo.updatePreview();
      document.activeElement.blur();
    }, [value, sel]);
    for (const which of press) await page.click(button[which]);
    const state = await page.evaluate(() => {
      const rendered = preview.innerHTML;
      editor.dispatchEvent(new Event('input'));
      return {
        value: editor.value,
        selection: [editor.selectionStart, editor.selectionEnd],
        focused: document.activeElement === editor,
        previewCurrent: rendered === preview.innerHTML,
      };
    });
    assert.deepEqual(state, { value: expect, selection: after, focused: true, previewCurrent: true }, name);
  }
});

test('a command acts on the selection the text area kept while it was unfocused', async (t) => {
  const page = await editorPage.open(t);
  await page.click('#editor');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('make this bold');
  await page.keyboard.press('Home');
  for (let i = 0; i < 'make this'.length; i++) await page.keyboard.press('Shift+ArrowRight');
  await page.click('.status-bar');
  await page.click(button.bold);
  await page.keyboard.type('!');
  assert.equal(await page.inputValue('#editor'), '**!** bold');
  assert.equal(await page.locator('#preview strong').textContent(), '!');
});

test('insertText with a prefix only inserts before the selection and replaces nothing', async (t) => {
  const page = await editorPage.open(t);
  const state = await page.evaluate(() => {
    editor.value = 'keep me';
    editor.setSelectionRange(5, 7);
    tessivo.insertText('>>');
    return [editor.value, editor.selectionStart, editor.selectionEnd];
  });
  assert.deepEqual(state, ['keep >>me', 7, 9]);
});

test('a command is one step of undo and redo, and the typing before it stays undoable', async (t) => {
  const page = await editorPage.open(t);
  const state = () => page.evaluate(() => ({ value: editor.value, bold: [...preview.querySelectorAll('strong')].at(-1)?.textContent }));
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' world');
  const typed = await state();
  for (let i = 0; i < 'world'.length; i++) await page.keyboard.press('Shift+ArrowLeft');
  await page.click(button.bold);
  const bolded = await state();
  assert.ok(bolded.value.endsWith(' **world**'), bolded.value);
  assert.equal(bolded.bold, 'world', 'the preview shows the bold text');

  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(), typed, 'undo takes the bold back, preview included');
  await page.keyboard.press('Control+Shift+Z');
  assert.deepEqual(await state(), bolded, 'redo puts it back');
  // The typed run is one step of its own.
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(), typed, 'undo again');
  await page.keyboard.press('Control+Z');
  assert.equal((await state()).value, typed.value.slice(0, -' world'.length), 'one more undo takes the typing back');
});
