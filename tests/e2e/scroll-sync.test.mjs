// Synchronised scrolling in the real program (WebKitGTK), as tests/page/scroll-sync.test.mjs
// checks it in Blink: the block at the top of one pane is at the top of the other, both
// ways, the panes come to rest, the switch turns it off, and the choice outlives a restart.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { scrollDocuments } from '../support/scroll-documents.mjs';
import { scrollProbe } from '../support/scroll-probe.mjs';
import { closeProgram, startProgram, toolbarButton, useProgram } from '../support/program.mjs';
import * as x11 from '../support/x11.mjs';

const app = useProgram();
const near = 3;
const page = (script, ...args) => app.program.driver.executeScript(script, ...args);
const settle = () => app.program.driver.executeAsyncScript('scrollProbe.frames(3).then(arguments[0]);');

async function load(text) {
  await page(scrollProbe);
  await app.program.driver.manage().setTimeouts({ script: 120000 });
  await app.program.driver.executeAsyncScript(`const done = arguments[1];
    editor.value = arguments[0];
    editor.dispatchEvent(new Event('input'));
    tessivo.livePreview.whenComplete().then(() => done(true));`, text);
  await page('editor.scrollTop = 0; preview.scrollTop = 0;');
  await settle();
}

async function assertAtRest() {
  const before = await page('window.restCounts = scrollProbe.countScrolls(); return scrollProbe.positions();');
  await sleep(1000);
  const after = await page('return { counts: restCounts, ...scrollProbe.positions() };');
  assert.deepEqual(after, { counts: { source: 0, preview: 0 }, ...before }, 'both panes at rest');
}

for (const doc of scrollDocuments) {
  test(`${doc.name}: the block at the top of the source is at the top of the preview, and back`, async () => {
    await load(doc.text);
    const lineTop = await page('return scrollProbe.sourceToLine(arguments[0]);', doc.line);
    await settle();
    const shown = await page('return scrollProbe.blockTop(...arguments);', ...doc.block);
    assert.ok(Math.abs(shown) <= near, `the ${doc.block[0]} "${doc.block[1]}" is ${shown} px from the preview's top`);
    await assertAtRest();

    await page("scrollProbe.previewToBlock('h2, p', '');");
    await settle();
    await page('scrollProbe.previewToBlock(...arguments);', ...doc.block);
    await settle();
    const source = await page('return editor.scrollTop;');
    assert.ok(Math.abs(source - lineTop) <= near, `the source's top is ${source - lineTop} px from the line`);
    await assertAtRest();
  });
}

test('typing at the end keeps the end of the preview in view', async () => {
  await load(scrollDocuments[0].text);
  await page('editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length); editor.scrollTop = editor.scrollHeight;');
  await settle();
  x11.run('xdotool', ['windowfocus', '--sync', app.program.window]);
  await app.program.driver.actions().sendKeys('\uE007\uE007A new last line typed').perform();
  await settle();
  const below = await page(`const last = preview.lastElementChild;
    return [last.textContent, last.getBoundingClientRect().bottom - preview.getBoundingClientRect().bottom];`);
  assert.equal(below[0], 'A new last line typed');
  assert.ok(below[1] <= 0, `the preview's last block is in view (${below[1]} px below its bottom)`);
});

test('a double-click in the preview puts the caret at its block\'s line, the preview staying', async () => {
  await load(scrollDocuments[0].text);
  await page("scrollProbe.previewToBlock('h2', 'Section 20');");
  await settle();
  const before = await page('return preview.scrollTop;');
  const heading = await page("return scrollProbe.block('h2', 'Section 20');");
  await app.program.driver.actions().doubleClick(heading).perform();
  await settle();
  const state = await page(`const line = editor.value.indexOf('## Section 20');
    return { line, caret: [editor.selectionStart, editor.selectionEnd], focused: document.activeElement === editor,
      lines: [scrollProbe.lineAt(1), scrollProbe.lineAt(editor.clientHeight - 25)], preview: preview.scrollTop };`);
  assert.deepEqual(state.caret, [state.line, state.line]);
  assert.equal(state.focused, true);
  assert.ok(state.lines[0] <= state.line && state.line <= state.lines[1], 'the line is in the source\'s view');
  assert.equal(state.preview, before, 'the preview stays where it was');
});

test('switched off, neither pane moves the other', async () => {
  const doc = scrollDocuments[0];
  await load(doc.text);
  await toolbarButton(app.program.driver, 'fa-arrows-up-down').click();
  assert.equal(await page("return document.querySelector('[aria-pressed]').getAttribute('aria-pressed');"), 'false');
  await page('scrollProbe.sourceToLine(arguments[0]);', doc.line);
  await settle();
  assert.equal(await page('return preview.scrollTop;'), 0, 'the source leaves the preview alone');
  const source = await page('return editor.scrollTop;');
  await page("scrollProbe.previewToBlock('h2', 'Section 50');");
  await settle();
  assert.equal(await page('return editor.scrollTop;'), source, 'the preview leaves the source alone');
  await toolbarButton(app.program.driver, 'fa-arrows-up-down').click();
});

test('the switch\'s choice outlives a restart of the program', async () => {
  const home = x11.makeHome();
  let program = await startProgram({ home });
  try {
    const pressed = (p) => p.driver.executeScript("return document.querySelector('[aria-pressed]').getAttribute('aria-pressed');");
    assert.equal(await pressed(program), 'true', 'on at the first start');
    await toolbarButton(program.driver, 'fa-arrows-up-down').click();
    assert.equal(await pressed(program), 'false');
    assert.ok(await closeProgram(program), 'the program ended');
    program = await startProgram({ home });
    assert.equal(await pressed(program), 'false', 'off after the restart');
    await toolbarButton(program.driver, 'fa-arrows-up-down').click();
    assert.ok(await closeProgram(program));
    program = await startProgram({ home });
    assert.equal(await pressed(program), 'true', 'on again after the next');
  } finally {
    if (program.pids().length) await closeProgram(program);
    rmSync(home.root, { recursive: true, force: true });
  }
});
