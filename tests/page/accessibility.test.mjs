// What a screen reader reads of the page and what the keyboard alone can do, through
// Chromium's accessibility tree (the one WebView2 hands to Narrator and NVDA).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

// The accessibility tree as the DevTools protocol gives it, with the ignored nodes left out:
// each node knows its role, name, value, properties and its nearest unignored parent.
async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const shown = [];
    const walk = (node, parent) => {
      let next = parent;
      if (!node.ignored) {
        next = {
          role: node.role?.value,
          name: node.name?.value ?? '',
          value: node.value?.value,
          props: Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value.value])),
          parent,
        };
        shown.push(next);
      }
      for (const id of node.childIds ?? []) walk(byId.get(id), next);
    };
    walk(nodes[0], null);
    return shown;
  } finally {
    await cdp.detach();
  }
}

const privateUse = /[\uE000-\uF8FF]/;
const ancestors = (node) => (node.parent ? [node.parent, ...ancestors(node.parent)] : []);
const textOf = (tree, node) => tree.filter((n) => n.role === 'StaticText' && ancestors(n).includes(node)).map((n) => n.name).join('');

// Two animation frames: the divider's value is written once the layout has settled.
const settled = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

test('every button, pane and the divider have their Chinese names; the icons are not read', async (t) => {
  const page = await editorPage.open(t);
  const tree = await accessibilityTree(page);
  const landmarks = tree
    .filter((n) => ['button', 'region', 'textbox', 'separator', 'status'].includes(n.role))
    .map((n) => [n.role, n.name]);
  assert.deepEqual(landmarks, [
    ['button', '粗体'],
    ['button', '斜体'],
    ['button', '标题'],
    ['button', '链接'],
    ['button', '插入图片'],
    ['button', '代码块'],
    ['button', '保存为.md'],
    ['button', '另存为'],
    ['button', '打开'],
    ['button', '同步滚动'],
    ['region', 'Markdown 源文本'],
    ['textbox', ''],
    ['separator', '调整源文本与预览的宽度'],
    ['region', '预览'],
    ['status', ''],
  ]);
  // The text area has no name of its own (it may carry no attribute): the region around it names it.
  const textbox = tree.find((n) => n.role === 'textbox');
  assert.equal(ancestors(textbox).find((n) => n.role === 'region')?.name, 'Markdown 源文本');
  assert.equal(ancestors(tree.find((n) => n.role === 'heading')).find((n) => n.role === 'region')?.name, '预览');
  // An icon glyph is a private-use character: none is anywhere in the tree, neither as a
  // name nor as text inside a button.
  assert.deepEqual(tree.filter((n) => privateUse.test(n.name)).map((n) => [n.role, n.name]), []);
  for (const button of tree.filter((n) => n.role === 'button')) {
    assert.equal(textOf(tree, button).trim(), ['保存为.md', '另存为', '打开', '同步滚动'].includes(button.name) ? button.name : '', button.name);
  }
  // A visible label stays part of its button's name; no button has a tooltip.
  const buttons = await page.locator('.toolbar button').evaluateAll((els) => els.map((b) => [b.textContent.trim(), b.getAttribute('aria-label'), b.hasAttribute('title')]));
  for (const [label, name, titled] of buttons) {
    assert.ok(name.includes(label), `${name} holds its visible label ${label}`);
    assert.equal(titled, false);
  }
  assert.equal(await page.locator('[title]').count(), 0);
});

test('the status line is a polite live region: each message and the return to 就绪 are read', async (t) => {
  const page = await editorPage.open(t, { clock: Date.UTC(2026, 3, 1, 8) });
  const statusNode = (tree) => tree.find((n) => n.role === 'status');
  let tree = await accessibilityTree(page);
  assert.deepEqual(statusNode(tree).props, { live: 'polite', atomic: true, relevant: 'additions text' });
  assert.equal(textOf(tree, statusNode(tree)), '就绪');
  await page.getByRole('button', { name: '保存为.md' }).click();
  tree = await accessibilityTree(page);
  assert.equal(textOf(tree, statusNode(tree)), '已保存为.md文件', 'the message is inside the live region');
  await page.clock.runFor(3000);
  tree = await accessibilityTree(page);
  assert.equal(textOf(tree, statusNode(tree)), '就绪');
});

// The divider's exposed value and the source pane's width.
async function divider(page) {
  await settled(page);
  const tree = await accessibilityTree(page);
  const node = tree.find((n) => n.role === 'separator');
  const dom = await page.evaluate(() => ({
    text: document.getElementById('resize-handle').getAttribute('aria-valuetext'),
    left: document.querySelector('.editor-pane').getBoundingClientRect().width,
    focused: document.activeElement === document.getElementById('resize-handle'),
  }));
  return { value: node.value, min: node.props.valuemin, max: node.props.valuemax, focused: node.props.focused === true, ...dom };
}

const valueText = (percent) => `源文本 ${percent}%，预览 ${100 - percent}%`;

test('Tab reaches the divider after the text area; arrows, Home and End move it and its value follows', async (t) => {
  const page = await editorPage.open(t);
  assert.deepEqual(await divider(page), {
    value: 50, min: 0, max: 100, focused: false, text: valueText(50), left: 395,
  }, 'nothing has the focus at start, the panes are even');
  const order = [];
  for (let i = 0; i < 13; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.id));
  }
  assert.deepEqual(order, ['粗体', '斜体', '标题', '链接', '插入图片', '代码块', '保存为.md', '另存为', '打开', '同步滚动', 'editor', '调整源文本与预览的宽度', '预览']);
  await page.keyboard.press('Shift+Tab');
  assert.equal((await divider(page)).focused, true, 'the tree reports the divider focused');
  // The two panes are 790 px wide together: a step is a twentieth of that, rounded to a pixel.
  const steps = [
    ['ArrowLeft', 45, 356],
    ['ArrowLeft', 40, 316],
    ['ArrowRight', 45, 356],
    ['Home', 0, 0],
    ['ArrowLeft', 0, 0],
    ['ArrowRight', 5, 40],
    ['End', 100, 790],
    ['ArrowRight', 100, 790],
    ['ArrowLeft', 95, 751],
    ['ArrowUp', 95, 751],
    ['Control+ArrowLeft', 95, 751],
  ];
  for (const [key, value, left] of steps) {
    await page.keyboard.press(key);
    const now = await divider(page);
    assert.deepEqual([now.value, now.text, now.left, now.focused], [value, valueText(value), left, true], key);
  }
  assert.equal(await page.evaluate(() => document.querySelector('.editor-container').style.gridTemplateColumns), '751px 10px 1fr');
});

test('after a mouse drag the keys go on from where the divider stands; the window\'s size changes the value', async (t) => {
  const page = await editorPage.open(t);
  const box = await page.locator('#resize-handle').boundingBox();
  await page.mouse.move(box.x + 3, 300);
  await page.mouse.down();
  await page.mouse.move(300, 300);
  await page.mouse.up();
  assert.deepEqual([(await divider(page)).value, (await divider(page)).text], [38, valueText(38)], '300 of 790 px');
  await page.locator('#resize-handle').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal((await divider(page)).left, 316);
  await page.keyboard.press('ArrowLeft');
  assert.equal((await divider(page)).left, 277);
  // The source pane keeps its width; with a wider window its share is smaller.
  await page.setViewportSize({ width: 1000, height: 600 });
  assert.deepEqual([(await divider(page)).value, (await divider(page)).left], [28, 277]);
});

test('a mouse press never gives the divider the focus, and a mouse user sees no focus ring', async (t) => {
  const page = await editorPage.open(t);
  const strip = async () => page.screenshot({ clip: { ...(await page.locator('#resize-handle').boundingBox()), x: 380, width: 40 } });
  const pane = async () => page.screenshot({ clip: await page.locator('.editor-pane >> nth=1').boundingBox() });
  const [plainStrip, plainPane] = [await strip(), await pane()];

  const box = await page.locator('#resize-handle').boundingBox();
  await page.mouse.move(box.x + 3, 300);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('resize-handle')), false, 'pressed');
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => [document.activeElement === document.getElementById('resize-handle'), document.getElementById('resize-handle').tabIndex]), [false, 0],
    'released: still reached by Tab');
  assert.ok((await strip()).equals(plainStrip), 'the divider looks as before the press');

  await page.mouse.click(600, 300);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'preview');
  assert.ok((await pane()).equals(plainPane), 'a click in the preview draws no ring');

  // From the keyboard both show where the focus is.
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('resize-handle')), true);
  assert.ok(!(await strip()).equals(plainStrip), 'the focused divider is marked');
  await page.keyboard.press('Tab');
  assert.ok(!(await pane()).equals(plainPane), 'the focused preview is marked');
});

test('the focused preview scrolls with the keyboard', async (t) => {
  const page = await editorPage.open(t);
  await page.evaluate(() => {
    editor.value = Array.from({ length: 200 }, (_, i) => `line ${i}\n`).join('\n');
    tessivo.updatePreview();
  });
  await page.locator('#preview').focus();
  await page.keyboard.press('PageDown');
  await page.keyboard.press('ArrowDown');
  await settled(page);
  assert.ok(await page.evaluate(() => preview.scrollTop + preview.parentElement.scrollTop) > 0);
});
