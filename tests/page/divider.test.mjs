// Dragging the divider between the panes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

function layout(page) {
  return page.evaluate(() => {
    const container = document.querySelector('.editor-container');
    const [left, right] = document.querySelectorAll('.editor-pane');
    return {
      columns: container.style.gridTemplateColumns,
      cursor: document.body.style.cursor,
      resizing: tessivo.isResizing,
      left: left.getBoundingClientRect().width,
      handle: document.getElementById('resize-handle').getBoundingClientRect().left,
      right: right.getBoundingClientRect().width,
    };
  });
}

async function pressOnHandle(page, button = 'left') {
  const box = await page.locator('#resize-handle').boundingBox();
  await page.mouse.move(box.x + 3, box.y + box.height / 2);
  await page.mouse.down({ button });
  return box.y + box.height / 2;
}

test('press, move and release set the source pane to the pointer position', async (t) => {
  const page = await editorPage.open(t);
  const y = await pressOnHandle(page);
  assert.deepEqual(
    (({ columns, cursor, resizing }) => ({ columns, cursor, resizing }))(await layout(page)),
    { columns: '', cursor: 'col-resize', resizing: true },
    'a press alone changes no column',
  );
  // The container starts at the window's left edge, so the left width is the pointer's x.
  for (const x of [250, 600, 0]) {
    await page.mouse.move(x, y);
    const now = await layout(page);
    assert.equal(now.columns, `${x}px 10px 1fr`);
    assert.equal(now.left, x);
    assert.equal(now.handle, x);
    assert.equal(now.right, 800 - x - 10);
  }
  await page.mouse.move(300, y);
  await page.mouse.up();
  assert.deepEqual(await layout(page), { columns: '300px 10px 1fr', cursor: '', resizing: false, left: 300, handle: 300, right: 490 });
  await page.mouse.move(500, y);
  assert.equal((await layout(page)).columns, '300px 10px 1fr', 'moving after the release changes nothing');
});

test('a drag started with the right button ends at that button\'s release', async (t) => {
  const page = await editorPage.open(t);
  const y = await pressOnHandle(page, 'right');
  await page.mouse.move(123, y);
  assert.equal((await layout(page)).cursor, 'col-resize');
  await page.mouse.up({ button: 'right' });
  const after = await layout(page);
  assert.deepEqual([after.columns, after.cursor, after.resizing], ['123px 10px 1fr', '', false]);
});

test('a release outside a drag clears the body cursor and nothing else', async (t) => {
  const page = await editorPage.open(t);
  await page.evaluate(() => {
    document.body.style.cursor = 'wait';
  });
  await page.mouse.move(200, 300);
  await page.mouse.down();
  await page.mouse.move(100, 300);
  await page.mouse.up();
  assert.deepEqual((({ columns, cursor, resizing }) => ({ columns, cursor, resizing }))(await layout(page)), {
    columns: '',
    cursor: '',
    resizing: false,
  });
});

test('a width beyond the container pushes the divider out; the widths have no bound', async (t) => {
  const page = await editorPage.open(t, { viewport: { width: 600, height: 400 } });
  const y = await pressOnHandle(page);
  await page.mouse.move(599, y);
  await page.mouse.up();
  const after = await layout(page);
  assert.equal(after.columns, '599px 10px 1fr');
  assert.equal(after.left, 599);
  assert.equal(after.handle, 599, 'the divider now runs past the window\'s right edge');
});
