// The editor in the real program, driven through WebDriver: the start state, typing, the
// formatting buttons, image references and the divider. One program start for the file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, Origin } from 'selenium-webdriver';
import { editorState, press, previewBlocks, startingDocument, toolbarButton, until, useProgram } from '../support/program.mjs';
import * as x11 from '../support/x11.mjs';

const app = useProgram();
const driver = () => app.program.driver;

// Puts a text in place the way a user does: select everything, delete it, type the text.
async function retype(text) {
  await driver().findElement(By.id('editor')).click();
  const lines = text.split('\n').flatMap((line, i) => (i ? [Key.ENTER, line] : [line]));
  await press(driver(), [Key.CONTROL, 'a'], Key.BACK_SPACE, ...lines);
  assert.equal((await editorState(driver())).value, text);
}

const rectOf = (selector) => driver().executeScript(
  'const r = document.querySelector(arguments[0]).getBoundingClientRect();' +
  'return { x: r.x, y: r.y, width: r.width, height: r.height };', selector);

test('the program starts on the editor page with the starting document, its preview and "就绪"', async () => {
  assert.equal(await driver().getCurrentUrl(), 'tessivo://localhost/');
  const state = await editorState(driver());
  assert.equal(state.value, startingDocument);
  assert.equal([...state.value].length, 99);
  assert.equal(state.status, '就绪');
  assert.deepEqual(await previewBlocks(driver()), [
    ['h1', 'Markdown 编辑器'],
    ['p', '这是一个左右分屏的Markdown编辑器。'],
    ['ul', '左边编辑源代码\n右边实时预览'],
    ['p', '功能特点：'],
    ['ol', '可保存为.md文件\n图片上传功能\n语法高亮'],
  ], 'heading, paragraph, bulleted list, bold paragraph, numbered list');
  assert.equal(await driver().executeScript("return preview.querySelector('p > strong')?.textContent"), '功能特点');
});

test('three bands fill the window: the toolbar, two equal panes around a 10 px divider, the status bar', async () => {
  const [viewport, toolbar, container, status, handle] = await Promise.all([
    driver().executeScript('return { width: innerWidth, height: innerHeight }'),
    rectOf('.toolbar'), rectOf('.editor-container'), rectOf('.status-bar'), rectOf('#resize-handle'),
  ]);
  const panes = await driver().executeScript(
    "return Array.from(document.querySelectorAll('.editor-pane'), (p) => p.getBoundingClientRect().width)");
  assert.equal(toolbar.y, 0);
  assert.equal(container.y, toolbar.y + toolbar.height);
  assert.equal(status.y, container.y + container.height);
  assert.equal(status.y + status.height, viewport.height);
  assert.equal(handle.width, 10);
  assert.equal(panes.length, 2);
  assert.equal(panes[0], panes[1]);
  assert.equal(panes[0] + handle.width + panes[1], viewport.width);
  for (const chooser of ['#file-input', '#image-upload']) {
    assert.equal(await driver().findElement(By.css(chooser)).isDisplayed(), false, `${chooser} is not shown`);
    const { width, height } = await rectOf(chooser);
    assert.deepEqual([width, height], [0, 0], `${chooser} takes no space`);
  }
});

test('a closed <details> shows its summary alone and its content once opened; a short preview fills its pane', async () => {
  await driver().executeScript(
    "editor.value = '<details>\\n<summary>More</summary>\\n\\nHidden **text**\\n\\n- item\\n</details>\\n\\nAfter'; tessivo.updatePreview();");
  // Shown: has boxes. Closed, the rest has none at all, which keeps adding a block to it cheap.
  const shown = () => driver().executeScript(
    "return ['summary', 'details p', 'details li', 'details + p'].map((s) => preview.querySelector(s).getClientRects().length > 0)");
  assert.deepEqual(await shown(), [true, false, false, true], 'closed: the summary and the paragraph after it');
  await driver().findElement(By.css('#preview summary')).click();
  assert.equal(await driver().executeScript("return preview.querySelector('details').open"), true);
  assert.deepEqual(await shown(), [true, true, true, true], 'opened: everything');
  const [pane, box] = await Promise.all([
    driver().executeScript('const r = preview.parentElement.getBoundingClientRect(); return { y: r.y, height: r.height }'),
    rectOf('#preview'),
  ]);
  assert.deepEqual([box.y, box.height], [pane.y, pane.height]);
});

test('typing, deleting, cutting and pasting re-render the preview at every step', async () => {
  await driver().findElement(By.id('editor')).click();
  const steps = [
    { keys: [[Key.CONTROL, 'a'], Key.DELETE], value: '', blocks: [] },
    { keys: ['# 标'], value: '# 标', blocks: [['h1', '标']] },
    { keys: ['题'], value: '# 标题', blocks: [['h1', '标题']] },
    { keys: [Key.ENTER, Key.ENTER, 'one', Key.ENTER, 'two'], value: '# 标题\n\none\ntwo',
      blocks: [['h1', '标题'], ['p', 'onetwo']], breaks: 1 },
    { keys: [Key.ENTER, Key.ENTER, '- a', Key.ENTER, '- b'], value: '# 标题\n\none\ntwo\n\n- a\n- b',
      blocks: [['h1', '标题'], ['p', 'onetwo'], ['ul', 'a\nb']], breaks: 1 },
    { keys: [Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE], value: '# 标题\n\none\ntwo\n\n- a',
      blocks: [['h1', '标题'], ['p', 'onetwo'], ['ul', 'a']], breaks: 1 },
    { keys: [[Key.CONTROL, 'a'], [Key.CONTROL, 'x']], value: '', blocks: [] },
    { keys: [[Key.CONTROL, 'v']], value: '# 标题\n\none\ntwo\n\n- a',
      blocks: [['h1', '标题'], ['p', 'onetwo'], ['ul', 'a']], breaks: 1 },
  ];
  for (const step of steps) {
    await press(driver(), ...step.keys);
    const { value } = await editorState(driver());
    assert.equal(value, step.value);
    assert.deepEqual(await previewBlocks(driver()), step.blocks, JSON.stringify(step.value));
    assert.equal(await driver().executeScript("return preview.querySelectorAll('br').length"), step.breaks ?? 0);
  }
});

test('each formatting button wraps the selection, keeps it selected, focuses the text and re-renders', async () => {
  const lines = ['alpha', 'beta', 'gamma'];
  const buttons = [
    { icon: 'fa-bold', prefix: '**', suffix: '**', rendered: 'p strong' },
    { icon: 'fa-italic', prefix: '*', suffix: '*', rendered: 'p em' },
    { icon: 'fa-heading', prefix: '# ', suffix: '', rendered: 'h1' },
    { icon: 'fa-link', prefix: '[', suffix: '](url)', rendered: "a[href='url']" },
    { icon: 'fa-code', prefix: '```\n', suffix: '\n```', rendered: 'pre > code' },
  ];
  for (const { icon, prefix, suffix, rendered } of buttons) {
    // Select the second line with the keyboard, then press the button with the mouse.
    await retype(lines.join('\n'));
    await press(driver(), [Key.CONTROL, Key.HOME], Key.DOWN, [Key.SHIFT, Key.END]);
    const start = lines[0].length + 1;
    const end = start + lines[1].length;
    assert.deepEqual((await editorState(driver())).selection, [start, end]);
    await toolbarButton(driver(), icon).click();

    const text = lines.join('\n');
    const state = await editorState(driver());
    assert.equal(state.value, text.slice(0, start) + prefix + lines[1] + suffix + text.slice(end), icon);
    assert.deepEqual(state.selection, [start + prefix.length, end + prefix.length], icon);
    assert.equal(state.focused, 'editor', icon);
    const shown = await driver().executeScript('return preview.querySelector(arguments[0])?.textContent.trim()', rendered);
    assert.equal(shown, lines[1], `${icon} renders as ${rendered}`);

    // With nothing selected the markers go in at the caret, which ends up between them.
    await press(driver(), [Key.CONTROL, Key.END]);
    const before = (await editorState(driver())).value;
    await toolbarButton(driver(), icon).click();
    const caret = await editorState(driver());
    assert.equal(caret.value, before + prefix + suffix, icon);
    assert.deepEqual(caret.selection, [before.length + prefix.length, before.length + prefix.length], icon);
    assert.equal(caret.focused, 'editor', icon);
  }
});

test('a picked image inserts a reference to a generated name before the selection', async () => {
  const folder = join(app.program.home.root, 'images');
  mkdirSync(folder, { recursive: true });
  // The page uses only the name: the files need not be images at all.
  const names = ['photo.png', 'scan.final.JPG', 'photo', '.png', 'trailing.', 'photo.png'];
  const generated = [];
  for (const name of names) {
    const file = join(folder, name);
    writeFileSync(file, 'only the name counts');
    await retype('alpha beta');
    await driver().executeScript('editor.setSelectionRange(6, 10); editor.blur();');
    const before = await driver().executeScript('return Date.now()');

    await driver().findElement(By.id('image-upload')).sendKeys(file);
    await until(driver(), 'the reference', "return editor.value !== 'alpha beta'");
    const after = await driver().executeScript('return Date.now()');

    const extension = name.split('.').pop();
    const state = await editorState(driver());
    const match = state.value.match(/^alpha !\[(.*)\]\(image-(\d+)\.(.*)\)beta$/);
    assert.ok(match, state.value);
    const [, alt, time, ext] = match;
    assert.equal(alt, name);
    assert.equal(ext, extension);
    assert.ok(Number(time) >= before && Number(time) <= after, `${time} is the time of the pick`);
    const fileName = `image-${time}.${extension}`;
    const inserted = `![${name}](${fileName})`;
    assert.deepEqual(state.selection, [6 + inserted.length, 10 + inserted.length], 'the selection is kept');
    assert.equal(state.focused, 'editor');
    assert.equal(state.status, `已插入图片: ${fileName}`);
    assert.equal(await driver().executeScript('return document.getElementById("image-upload").value'), '', 'the chooser is cleared');

    // The host holds no such image: the preview shows a broken one, with the name as its text.
    const image = await until(driver(), 'the image to load or fail', `
      const img = preview.querySelector('img');
      return img && img.complete && { alt: img.alt, src: img.getAttribute('src'), width: img.naturalWidth };`);
    assert.deepEqual(image, { alt: name, src: fileName, width: 0 });
    generated.push(fileName);
  }
  assert.equal(new Set(generated).size, names.length, 'two picks of one image give two names');
});

test('dragging the divider gives the source pane the pointer position until the button is released', async () => {
  const handle = driver().findElement(By.id('resize-handle'));
  const container = await rectOf('.editor-container');
  const columns = () => driver().executeScript(`return {
    columns: document.querySelector('.editor-container').style.gridTemplateColumns,
    cursor: document.body.style.cursor,
    source: document.querySelectorAll('.editor-pane')[0].getBoundingClientRect().width,
    divider: document.getElementById('resize-handle').getBoundingClientRect().x,
  };`);
  const y = Math.round(container.y + container.height / 2);
  for (const x of [250, 600, 120]) {
    const target = Math.round(container.x + x);
    await driver().actions().move({ origin: handle }).press().move({ origin: Origin.VIEWPORT, x: target, y }).perform();
    const during = await columns();
    const left = target - container.x;
    assert.deepEqual(during, { columns: `${left}px 10px 1fr`, cursor: 'col-resize', source: left, divider: target });

    await driver().actions().release().perform();
    assert.deepEqual(await columns(), { ...during, cursor: '' }, 'the release ends the drag and keeps the widths');
    await driver().actions().move({ origin: Origin.VIEWPORT, x: target + 40, y }).perform();
    assert.deepEqual(await columns(), { ...during, cursor: '' }, 'moving without a drag changes nothing');
  }
});

test('a toolbar command is one step of undo and redo, and the typing before it stays undoable', async () => {
  // Undo and redo are pressed as a user does, through X11, with the pointer over the
  // window so that its keyboard has them; the page's history answers them.
  const { x, y } = await driver().findElement(By.id('editor')).getRect();
  x11.run('xdotool', ['mousemove', '--window', app.program.window, String(Math.round(x + 40)), String(Math.round(y + 40))]);
  const value = async () => (await editorState(driver())).value;
  const settle = (expected, what) => until(driver(), what, 'return editor.value === arguments[0]', expected);
  await retype('start');
  x11.type(' bold');
  await settle('start bold', 'the typing');
  const typed = await value();
  await press(driver(), ...Array(4).fill([Key.SHIFT, Key.ARROW_LEFT]));
  await toolbarButton(driver(), 'fa-bold').click();
  const bolded = await value();
  assert.equal(bolded, 'start **bold**');
  const strong = () => driver().executeScript("return preview.querySelector('strong')?.textContent ?? null");
  assert.equal(await strong(), 'bold');

  x11.key('ctrl+z');
  await settle(typed, 'undo to take the command back');
  assert.equal(await strong(), null, 'the preview follows the undo');
  x11.key('ctrl+shift+z');
  await settle(bolded, 'redo to put it back');
  assert.equal(await strong(), 'bold');
  x11.key('ctrl+z');
  await settle(typed, 'undo again');
  // The typed run goes in one step (with the typing before it, when that was within a second).
  x11.key('ctrl+z');
  await until(driver(), 'the typing to be undone', "return !editor.value.includes('bold')");
});
