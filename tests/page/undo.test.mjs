// Undo and redo: the page's own history, driven by real keys, the engine's Undo and Redo
// commands and an input method, in Chromium (the engine of the Windows program).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compositionCases, groupingCases, pinyinWords } from '../support/undo-cases.mjs';
import { statusText, useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

// The text, the selection, and whether the preview shows exactly what rendering the whole
// text gives.
const state = (page) => page.evaluate(() => {
  const whole = document.createElement('div');
  whole.append(tessivo.renderDocument(editor.value));
  return {
    value: editor.value,
    selection: [editor.selectionStart, editor.selectionEnd],
    previewCurrent: whole.innerHTML === preview.innerHTML,
  };
});
const value = (page) => page.inputValue('#editor');

// An empty editor with the caret in it; emptying it is the history's first step.
async function emptyEditor(t) {
  const page = await editorPage.open(t);
  await page.evaluate(() => {
    editor.value = '';
    tessivo.updatePreview();
  });
  await page.click('#editor');
  return page;
}

test('typing is grouped as in an editor, and each Ctrl+Z takes back one group with its preview', async (t) => {
  for (const { name, steps, undo } of groupingCases) {
    const page = await emptyEditor(t);
    for (const [what, arg] of steps) {
      if (what === 'type') await page.keyboard.type(arg);
      else if (what === 'press') await page.keyboard.press(arg);
      else await page.waitForTimeout(arg);
    }
    const done = await state(page);
    const seen = [];
    for (let i = 0; i < undo.length; i++) {
      await page.keyboard.press('Control+Z');
      const now = await state(page);
      assert.ok(now.previewCurrent, `${name}: the preview follows undo ${i + 1}`);
      seen.push(now.value);
    }
    assert.deepEqual(seen, undo, name);
    for (let i = 0; i < undo.length; i++) await page.keyboard.press(i % 2 ? 'Control+Y' : 'Control+Shift+Z');
    assert.deepEqual(await state(page), done, `${name}: redoing every step gives the text, selection and preview back`);
    await page.close();
  }
});

test('undo restores the selection of the step, redo the selection after it', async (t) => {
  const page = await emptyEditor(t);
  await page.keyboard.type('alpha beta');
  await page.keyboard.press('Shift+Home');
  await page.keyboard.type('gamma');
  assert.equal(await value(page), 'gamma');
  await page.keyboard.press('Control+Z');
  assert.deepEqual((await state(page)).selection, [0, 10], 'the replaced text comes back selected');
  await page.keyboard.press('Control+Y');
  assert.deepEqual(await state(page), { value: 'gamma', selection: [5, 5], previewCurrent: true });
  // A new change after an undo ends the redo.
  await page.keyboard.press('Control+Z');
  await page.keyboard.press('End');
  await page.keyboard.type('!');
  await page.keyboard.press('Control+Y');
  assert.equal(await value(page), 'alpha beta!');
});

test('a command is one step, and one Ctrl+Z then takes back the whole run typed before it', async (t) => {
  const page = await emptyEditor(t);
  await page.keyboard.type('make bold');
  await page.keyboard.press('Control+Shift+ArrowLeft');
  await page.click('.toolbar button:has(.fa-bold)');
  await page.click('.toolbar button:has(.fa-italic)');
  assert.equal(await value(page), 'make ***bold***');
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(page), { value: 'make **bold**', selection: [7, 11], previewCurrent: true });
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(page), { value: 'make bold', selection: [5, 9], previewCurrent: true });
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(page), { value: '', selection: [0, 0], previewCurrent: true });
});

test('insertText gives the text, the selection, the focus and the preview a command gives', async (t) => {
  const page = await editorPage.open(t);
  const after = await page.evaluate(() => {
    editor.value = 'keep me';
    editor.setSelectionRange(5, 7);
    document.activeElement.blur();
    tessivo.insertText('**', '**');
    return {
      value: editor.value,
      selection: [editor.selectionStart, editor.selectionEnd],
      focused: document.activeElement === editor,
      bold: preview.querySelector('strong')?.textContent,
    };
  });
  assert.deepEqual(after, { value: 'keep **me**', selection: [7, 9], focused: true, bold: 'me' });
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(page), { value: 'keep me', selection: [5, 7], previewCurrent: true });
  await page.keyboard.press('Control+Z');
  assert.equal(await value(page), (await page.evaluate(() => document.getElementById('editor').defaultValue)),
    'the text that script put in place is a step of its own');
});

test('Ctrl+Z after an open brings back the replaced text and its selection; Ctrl+Y opens again', async (t) => {
  const page = await emptyEditor(t);
  await page.keyboard.type('unsaved work');
  await page.keyboard.press('Shift+ArrowLeft');
  await page.setInputFiles('#file-input', { name: 'other.md', mimeType: 'text/markdown', buffer: Buffer.from('# other') });
  await page.waitForFunction(() => editor.value === '# other');
  assert.equal(await statusText(page), '已加载: other.md');
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await state(page), { value: 'unsaved work', selection: [11, 12], previewCurrent: true });
  await page.keyboard.press('Control+Y');
  assert.deepEqual(await state(page), { value: '# other', selection: [7, 7], previewCurrent: true });
});

// The engine's Undo or Redo command, as its context menu gives it: the menu is opened on the
// text area (headless Chromium shows none), then the command is carried out.
async function engineCommand(page, command) {
  await page.click('#editor', { button: 'right' });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'F13', code: 'F13', windowsVirtualKeyCode: 124, commands: [command] });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'F13', code: 'F13', windowsVirtualKeyCode: 124 });
  await cdp.detach();
}

test('the engine\'s Undo and Redo commands go through the page\'s history, also right after an open', async (t) => {
  const page = await editorPage.open(t);
  // Nothing typed yet: the engine's own stack is empty, the page's holds the open.
  await page.setInputFiles('#file-input', { name: 'a.md', mimeType: 'text/markdown', buffer: Buffer.from('opened') });
  await page.waitForFunction(() => editor.value === 'opened');
  const menus = async () => {
    await page.click('#editor', { button: 'right' });
    return page.evaluate(() => [document.queryCommandEnabled('undo'), document.queryCommandEnabled('redo')]);
  };
  assert.deepEqual(await menus(), [true, false], 'Undo is offered, Redo is not');
  await engineCommand(page, 'undo');
  assert.equal((await state(page)).value, (await page.evaluate(() => editor.defaultValue)));
  assert.equal((await menus())[1], true, 'Redo is offered after an undo');
  await engineCommand(page, 'redo');
  assert.deepEqual(await state(page), { value: 'opened', selection: [6, 6], previewCurrent: true });
  // Typed text, then the engine's Undo: the whole run goes, as with Ctrl+Z.
  await page.keyboard.type(' and typed');
  await engineCommand(page, 'undo');
  assert.equal(await value(page), 'opened');
  await engineCommand(page, 'redo');
  assert.equal(await value(page), 'opened and typed');
});

test('an input method\'s composition is one step, apart from the typing before it', async (t) => {
  const page = await emptyEditor(t);
  await page.keyboard.type('ab ');
  const cdp = await page.context().newCDPSession(page);
  for (const text of ['n', 'ni', 'ni h', 'ni ha', 'ni hao']) {
    await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  }
  await cdp.send('Input.insertText', { text: '你好' });
  await page.keyboard.type('!');
  assert.equal(await value(page), 'ab 你好!');
  const seen = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Control+Z');
    seen.push(await value(page));
  }
  assert.deepEqual(seen, ['ab 你好', 'ab ', '']);
  await page.keyboard.press('Control+Shift+Z');
  await page.keyboard.press('Control+Shift+Z');
  assert.equal(await value(page), 'ab 你好');
});

test('an undo re-renders only the blocks it changed', async (t) => {
  const page = await emptyEditor(t);
  await page.evaluate(() => {
    editor.value = Array.from({ length: 40 }, (_, i) => `paragraph ${i}`).join('\n\n');
    tessivo.updatePreview();
    editor.setSelectionRange(editor.value.length, editor.value.length);
    editor.focus();
  });
  await page.keyboard.type(' more');
  await page.evaluate(() => { window.firstBlock = preview.firstElementChild; });
  await page.keyboard.press('Control+Z');
  const kept = await page.evaluate(() => preview.firstElementChild === window.firstBlock);
  assert.ok((await state(page)).previewCurrent);
  assert.equal(kept, true, 'the first paragraph is the same node');
});

test('the history holds changed slices within its budget and always keeps the newest step', async (t) => {
  const page = await editorPage.open(t);
  const figures = await page.evaluate(async () => {
    const { createEditHistory } = await import('/edit-history.js');
    const history = createEditHistory({ budgetBytes: 10_000 });
    let text = 'x'.repeat(100_000);
    for (let i = 0; i < 200; i++) {
      const at = (i * 7919) % text.length;
      const inserted = `edit ${i}.`;
      text = text.slice(0, at) + inserted + text.slice(at);
      history.record({ at, removed: '', inserted }, text, { kind: 'other', time: i * 5000, selectionBefore: null, selectionAfter: null });
    }
    const small = { bytes: history.bytes, steps: history.steps };
    history.record({ at: 0, removed: text, inserted: 'y' }, 'y', { kind: 'other', time: 1e7 });
    return { small, big: { bytes: history.bytes, steps: history.steps } };
  });
  assert.ok(figures.small.bytes <= 10_000 && figures.small.steps > 20 && figures.small.steps < 200, JSON.stringify(figures));
  assert.deepEqual(figures.big.steps, 1, 'a step past the budget alone stays, so the last change can be undone');
  assert.ok(figures.big.bytes > 200_000);
});

test('random changes, grouped or not, undo to each step\'s text and redo to the last', async (t) => {
  const page = await editorPage.open(t);
  const problems = await page.evaluate(async (seed) => {
    const { createEditHistory } = await import('/edit-history.js');
    let state = seed;
    const random = (n) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return state % n;
    };
    const kinds = ['insert', 'delete', 'newline', 'composition', 'drag', 'drop', 'other'];
    const found = [];
    for (let round = 0; round < 50; round++) {
      const history = createEditHistory();
      let text = 'The quick brown fox\njumps over the lazy dog.';
      const texts = [text];
      let caret = 5;
      for (let i = 0; i < 60; i++) {
        const kind = kinds[random(kinds.length)];
        const at = random(3) ? Math.min(caret, text.length) : random(text.length + 1);
        const removed = kind === 'insert' || kind === 'newline' ? '' : text.slice(at, at + random(4));
        const inserted = kind === 'delete' ? '' : kind === 'newline' ? '\n' : 'abcdé中😀'.slice(0, random(5));
        if (removed === '' && inserted === '') continue;
        text = text.slice(0, at) + inserted + text.slice(at + removed.length);
        caret = at + inserted.length;
        history.record({ at, removed, inserted }, text, { kind, time: i * (random(4) ? 10 : 2000) });
        texts.push(text);
      }
      const undone = [text];
      for (let step; (step = history.takeUndo());) {
        const current = undone.at(-1);
        undone.push(current.slice(0, step.at) + step.removed + current.slice(step.at + step.inserted.length));
      }
      let at = texts.length - 1;
      for (const t of undone) {
        while (at >= 0 && texts[at] !== t) at--;
        if (at < 0) found.push(`round ${round}: an undo gave a text that never was: ${JSON.stringify(t)}`);
      }
      if (undone.at(-1) !== texts[0]) found.push(`round ${round}: undoing everything does not give the first text`);
      let redone = undone.at(-1);
      for (let step; (step = history.takeRedo());) redone = redone.slice(0, step.at) + step.inserted + redone.slice(step.at + step.removed.length);
      if (redone !== text) found.push(`round ${round}: redoing everything does not give the last text`);
    }
    return found;
  }, Number(process.env.SEED ?? 7));
  assert.deepEqual(problems, []);
});

test('a text moved by dragging is one step: the deletion where it was and the drop where it lands', async (t) => {
  const page = await editorPage.open(t);
  const result = await page.evaluate(async () => {
    const { createEditHistory } = await import('/edit-history.js');
    const history = createEditHistory();
    const first = 'one two three';
    const dragged = 'one  three'; // "two" taken away at 4
    const dropped = 'twoone  three'; // and dropped at 0
    history.record({ at: 4, removed: 'two', inserted: '' }, dragged, { kind: 'drag', time: 0 });
    history.record({ at: 0, removed: '', inserted: 'two' }, dropped, { kind: 'drop', time: 10 });
    const step = history.takeUndo();
    return {
      steps: history.steps + 1,
      undone: dropped.slice(0, step.at) + step.removed + dropped.slice(step.at + step.inserted.length),
      first,
    };
  });
  assert.equal(result.steps, 1);
  assert.equal(result.undone, result.first);
});

// One composition as an input method drives Chromium: the pinyin composed letter by letter
// (Input.imeSetComposition), then the word committed (Input.insertText) or the composition
// emptied (given up: `word` null).
async function compose(cdp, [pinyin, word]) {
  for (let i = 1; i <= pinyin.length; i++) {
    const text = pinyin.slice(0, i);
    await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  }
  if (word === null) await cdp.send('Input.imeSetComposition', { text: '', selectionStart: 0, selectionEnd: 0 });
  else await cdp.send('Input.insertText', { text: word });
}

test('undo after an input method gives back only what the user committed', async (t) => {
  const page = await editorPage.open(t);
  const cdp = await page.context().newCDPSession(page);
  for (const c of compositionCases) {
    await page.evaluate(({ text, select }) => {
      editor.value = text;
      tessivo.updatePreview();
      editor.focus();
      editor.setSelectionRange(...select);
    }, c);
    const stepsBefore = await page.evaluate(() => tessivo.editHistory.history.steps);
    for (const composition of c.typed) {
      await compose(cdp, composition);
      assert.ok((await state(page)).previewCurrent, `${c.name}: the preview after the commit`);
    }
    assert.equal(await value(page), c.after, c.name);
    assert.equal(await page.evaluate(() => tessivo.editHistory.history.steps), stepsBefore + c.undos.length,
      `${c.name}: one step per committed composition, none for one given up`);
    const seen = [];
    for (let i = 0; i < c.undos.length; i++) {
      await page.keyboard.press('Control+Z');
      seen.push(await value(page));
    }
    assert.deepEqual(seen, c.undos, c.name);
    if (c.selectionAfterUndo) assert.deepEqual((await state(page)).selection, c.selectionAfterUndo, `${c.name}: the selection back`);
    for (let i = 0; i < c.undos.length; i++) await page.keyboard.press('Control+Shift+Z');
    assert.equal(await value(page), c.after, `${c.name}: redone`);
  }
});

test('a composition right after a toolbar command is a step of its own', async (t) => {
  const page = await editorPage.open(t);
  const cdp = await page.context().newCDPSession(page);
  await page.evaluate(() => {
    editor.value = 'word';
    tessivo.updatePreview();
    editor.focus();
    editor.setSelectionRange(0, 4);
  });
  await page.click('.toolbar button:has(.fa-bold)');
  await page.evaluate(() => editor.setSelectionRange(editor.value.length, editor.value.length));
  await compose(cdp, ['a', '啊']);
  assert.equal(await value(page), '**word**啊');
  await page.keyboard.press('Control+Z');
  assert.equal(await value(page), '**word**');
  await page.keyboard.press('Control+Z');
  assert.equal(await value(page), 'word');
});

// Seeded: compositions, given-up compositions and plain typing at random places of a real
// document; then every undo shows a text the user saw committed, undoing all gives the
// document back, and redoing all gives the last text.
test('random compositions over a real document undo and redo through committed texts only', async (t) => {
  const seed = Number(process.env.SEED) || 1;
  let state32 = seed >>> 0;
  const random = () => {
    state32 = (state32 * 1664525 + 1013904223) >>> 0;
    return state32 / 2 ** 32;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const page = await editorPage.open(t);
  const cdp = await page.context().newCDPSession(page);
  const original = await value(page);
  await page.click('#editor');
  const committed = new Set([original]);
  const pinyin = Object.entries(pinyinWords);
  for (let i = 0; i < 25; i++) {
    const text = await value(page);
    const [letters, word] = pick(pinyin);
    // Half the time just before a letter the pinyin ends with: the composition grows into
    // the same letter as the text after it, where a change is easily misplaced.
    const before = text.indexOf(letters.at(-1), Math.floor(random() * text.length));
    const at = random() < 0.5 && before >= 0 ? before : Math.floor(random() * (text.length + 1));
    const end = random() < 0.2 ? Math.min(text.length, at + 1 + Math.floor(random() * 4)) : at;
    await page.evaluate(([from, to]) => editor.setSelectionRange(from, to), [at, end]);
    const r = random();
    if (r < 0.65) await compose(cdp, [letters, word]);
    else if (r < 0.8) await compose(cdp, [letters, null]);
    else await page.keyboard.type(pick(['e', 'n', 'g', 'i', ' ']));
    committed.add(await value(page));
  }
  const final = await value(page);
  assert.ok((await state(page)).previewCurrent, `seed ${seed}: the preview`);
  let undos = 0;
  while ((await value(page)) !== original && undos < 60) {
    await page.keyboard.press('Control+Z');
    undos++;
    const shown = await value(page);
    assert.ok(committed.has(shown), `seed ${seed}: undo ${undos} shows a text never committed: ${JSON.stringify(shown.slice(0, 80))}`);
  }
  assert.equal(await value(page), original, `seed ${seed}: undoing all gives the document back`);
  for (let i = 0; i < undos; i++) await page.keyboard.press('Control+Shift+Z');
  assert.equal(await value(page), final, `seed ${seed}: redoing all gives the last text`);
  assert.ok((await state(page)).previewCurrent);
});
