// Synchronised scrolling in Blink: the block at the top of one pane is at the top of the
// other, both ways, the panes come to rest, the switch turns it off and is kept, a
// double-click in the preview finds the source line. tests/e2e/scroll-sync.test.mjs does
// the same in the real program.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { typeText, useEditor } from '../support/editor.mjs';
import { lateDocuments, picture, pictureSize, scrollDocuments } from '../support/scroll-documents.mjs';
import { scrollProbe } from '../support/scroll-probe.mjs';

const editorPage = useEditor();
const near = 3;     // px: where "at the top" may be off

async function opened(t, text, options) {
  const page = await editorPage.open(t, { viewport: { width: 1000, height: 700 }, ...options });
  await page.evaluate(scrollProbe);
  if (text !== undefined) {
    await typeText(page, text);
    await page.evaluate(() => tessivo.livePreview.whenComplete());
  }
  return page;
}

const settle = (page) => page.evaluate(() => scrollProbe.frames(3));

// The panes move no more over a second: no scroll event, the same positions.
async function assertAtRest(page) {
  const before = await page.evaluate(() => {
    window.restCounts = scrollProbe.countScrolls();
    return scrollProbe.positions();
  });
  await sleep(1000);
  const after = await page.evaluate(() => ({ counts: restCounts, ...scrollProbe.positions() }));
  assert.deepEqual(after, { counts: { source: 0, preview: 0 }, ...before }, 'both panes at rest');
}

for (const doc of scrollDocuments) {
  test(`${doc.name}: the block at the top of the source is at the top of the preview, and back`, async (t) => {
    const page = await opened(t, doc.text);
    const [tag, text] = doc.block;
    const lineTop = await page.evaluate((line) => scrollProbe.sourceToLine(line), doc.line);
    await settle(page);
    const shown = await page.evaluate(([tag, text]) => scrollProbe.blockTop(tag, text), doc.block);
    assert.ok(Math.abs(shown) <= near, `the ${tag} "${text}" is ${shown} px from the preview's top`);
    await assertAtRest(page);

    // Back: the preview brought elsewhere, then to the block; the source follows.
    await page.evaluate(() => scrollProbe.previewToBlock('h2, p', ''));
    await settle(page);
    await page.evaluate(([tag, text]) => scrollProbe.previewToBlock(tag, text), doc.block);
    await settle(page);
    const source = await page.evaluate(() => editor.scrollTop);
    assert.ok(Math.abs(source - lineTop) <= near, `the source's top is ${source - lineTop} px from the line`);
    assert.ok(Math.abs(await page.evaluate(([tag, text]) => scrollProbe.blockTop(tag, text), doc.block)) <= 1,
      'the preview stays where it was put');
    await assertAtRest(page);

    // Inside a long block the preview moves with the source, line by line.
    if (doc.inside) {
      await page.evaluate((line) => scrollProbe.sourceToLine(line), doc.inside.line);
      await settle(page);
      const top = await page.evaluate((text) => scrollProbe.textTop(text), doc.inside.within);
      const lineHeight = await page.evaluate((text) => {
        const range = document.createRange();
        range.selectNodeContents(scrollProbe.block('td, code', text.trim()) ?? preview);
        return range.getClientRects()[0]?.height ?? 20;
      }, doc.inside.within);
      assert.ok(Math.abs(top) <= 2 * lineHeight, `"${doc.inside.within}" is ${top} px from the preview's top`);
    }
  });
}

test('pictures loading late above a following preview: it puts itself right once they are in', async (t) => {
  let release;
  const released = new Promise((done) => { release = done; });
  const page = await opened(t, undefined, {
    beforeLoad: (page) => page.route('**/late/**', async (route) => {
      await released;
      await route.fulfill({ status: 200, contentType: 'image/svg+xml', body: picture() });
    }),
  });
  const pictures = () => page.evaluate(() => [...preview.querySelectorAll('img')].filter((img) => img.complete && img.naturalWidth).length);
  const loadAll = async () => {
    release();
    await page.waitForFunction(() => [...preview.querySelectorAll('img')].every((img) => img.complete));
    await settle(page);
  };

  // The source leads: the preview moves to the block again as the pictures above it load.
  // As in an engine that does not anchor scrolling (WebKitGTK's), which Blink does by itself.
  await page.evaluate(() => { preview.style.overflowAnchor = 'none'; });
  const doc = lateDocuments('a');
  await typeText(page, doc.text);
  await page.evaluate(() => tessivo.livePreview.whenComplete());
  await page.evaluate((line) => scrollProbe.sourceToLine(line), doc.line);
  await settle(page);
  assert.equal(await pictures(), 0, 'no picture has loaded yet');
  await loadAll();
  const box = await page.evaluate(() => preview.querySelector('img').getBoundingClientRect().height);
  assert.equal(box, pictureSize.height, 'the pictures are shown at their size');
  const shown = await page.evaluate(([tag, text]) => scrollProbe.blockTop(tag, text), doc.block);
  assert.ok(Math.abs(shown) <= near, `the heading is ${shown} px from the preview's top after the pictures loaded`);
  await assertAtRest(page);
});

test('pictures loading late above a leading preview: it keeps its block, the source follows', async (t) => {
  let release;
  const released = new Promise((done) => { release = done; });
  const page = await opened(t, undefined, {
    beforeLoad: (page) => page.route('**/late/**', async (route) => {
      await released;
      await route.fulfill({ status: 200, contentType: 'image/svg+xml', body: picture() });
    }),
  });
  await page.evaluate(() => { preview.style.overflowAnchor = 'none'; });
  const doc = lateDocuments('b');
  await typeText(page, doc.text);
  await page.evaluate(() => tessivo.livePreview.whenComplete());
  // Where the line is, found with the pictures not yet in: their lines do not change.
  const lineTop = await page.evaluate((line) => scrollProbe.sourceToLine(line), doc.line);
  await page.evaluate(() => { editor.scrollTop = 0; });
  await settle(page);
  await page.evaluate(([tag, text]) => scrollProbe.previewToBlock(tag, text), doc.block);
  await settle(page);
  release();
  await page.waitForFunction(() => [...preview.querySelectorAll('img')].every((img) => img.complete && img.naturalWidth));
  await settle(page);
  const shown = await page.evaluate(([tag, text]) => scrollProbe.blockTop(tag, text), doc.block);
  assert.ok(Math.abs(shown) <= near, `the heading is ${shown} px from the preview's top`);
  const source = await page.evaluate(() => editor.scrollTop);
  assert.ok(Math.abs(source - lineTop) <= near, `the source's top is ${source - lineTop} px from the heading's line`);
  await assertAtRest(page);
});

test('typing at the end of a long document keeps the end of the preview in view', async (t) => {
  const page = await opened(t, scrollDocuments[0].text);
  await page.evaluate(() => {
    editor.focus();
    editor.setSelectionRange(editor.value.length, editor.value.length);
    editor.scrollTop = editor.scrollHeight;
  });
  await settle(page);
  await page.keyboard.type('\n\n## The new end\n\nA paragraph typed at the end.\nAnd one more line');
  await settle(page);
  const ends = await page.evaluate(() => {
    const view = preview.getBoundingClientRect();
    const last = preview.lastElementChild;
    return {
      caretLine: scrollProbe.lineAt(editor.clientHeight - 8) === editor.value.lastIndexOf('\n') + 1,
      below: last.getBoundingClientRect().bottom - view.bottom,
      last: last.textContent,
    };
  });
  assert.equal(ends.last, 'A paragraph typed at the end.And one more line', 'the typed text is shown');
  assert.equal(ends.caretLine, true, 'the source shows the line typed in at its bottom');
  assert.ok(ends.below <= 0, `the preview's last block is in view (${ends.below} px below its bottom)`);
});

test('switched off, neither pane moves the other; the choice is kept for the next start', async (t) => {
  const doc = scrollDocuments[0];
  const page = await opened(t, doc.text);
  const button = page.getByRole('button', { name: '同步滚动' });
  assert.equal(await button.getAttribute('aria-pressed'), 'true', 'on at the first start');
  await button.click();
  assert.equal(await button.getAttribute('aria-pressed'), 'false');
  const check = async () => {
    await page.evaluate((line) => scrollProbe.sourceToLine(line), doc.line);
    await settle(page);
    assert.equal(await page.evaluate(() => preview.scrollTop), 0, 'the source leaves the preview alone');
    const source = await page.evaluate(() => editor.scrollTop);
    await page.evaluate(() => scrollProbe.previewToBlock('h2', 'Section 50'));
    await settle(page);
    assert.equal(await page.evaluate(() => editor.scrollTop), source, 'the preview leaves the source alone');
  };
  await check();

  // Loaded again in the same profile, it starts off.
  await page.reload();
  await page.evaluate(scrollProbe);
  assert.equal(await button.getAttribute('aria-pressed'), 'false', 'still off after a new start');
  await typeText(page, doc.text);
  await page.evaluate(() => tessivo.livePreview.whenComplete());
  await check();

  // From the keyboard: the button takes the focus and Space turns it on; the preview comes
  // to the source at once.
  await button.focus();
  await page.keyboard.press('Space');
  assert.equal(await button.getAttribute('aria-pressed'), 'true');
  await settle(page);
  const shown = await page.evaluate(([tag, text]) => scrollProbe.blockTop(tag, text), doc.block);
  assert.ok(Math.abs(shown) <= near, `turned on, the preview shows the source's block at its top (${shown} px)`);
});

test('a double-click in the preview puts the caret at its block\'s line and shows it, the preview staying', async (t) => {
  const page = await opened(t, scrollDocuments[0].text);
  for (const on of [true, false]) {
    if (!on) await page.getByRole('button', { name: '同步滚动' }).click();
    await page.evaluate(() => scrollProbe.previewToBlock('h2', 'Section 20'));
    await settle(page);
    if (!on) await page.evaluate(() => { editor.scrollTop = editor.scrollHeight; });
    await settle(page);
    const before = await page.evaluate(() => preview.scrollTop);
    await page.locator('#preview h2', { hasText: /^Section 20$/ }).dblclick();
    await settle(page);
    const state = await page.evaluate(() => {
      const line = editor.value.indexOf('## Section 20');
      const lines = [scrollProbe.lineAt(1), scrollProbe.lineAt(editor.clientHeight - 25)];
      return { line, caret: [editor.selectionStart, editor.selectionEnd], focused: document.activeElement === editor, lines, preview: preview.scrollTop };
    });
    assert.deepEqual(state.caret, [state.line, state.line], `the caret at the heading's line (sync ${on})`);
    assert.equal(state.focused, true);
    assert.ok(state.lines[0] <= state.line && state.line <= state.lines[1], 'the line is in the source\'s view');
    assert.equal(state.preview, before, 'the preview stays where it was');
  }
});
