// The page as it stands right after loading: its head, style, elements, toolbar, text and layout.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startingDocument, useEditor } from '../support/editor.mjs';
import { importPage } from '../support/page-files.mjs';

const { commands } = await importPage('/commands.js');

const editorPage = useEditor();

test('the text area starts with the eleven-line document and the status reads 就绪', async (t) => {
  const page = await editorPage.open(t);
  const state = await page.evaluate(() => ({
    value: editor.value,
    status: document.getElementById('status').textContent,
    focused: document.activeElement === document.body,
    attributes: editor.getAttributeNames(),
  }));
  assert.equal(state.value, startingDocument);
  assert.equal(state.value.length, 99);
  assert.equal(state.value[0], '#');
  assert.equal(state.value.at(-1), '亮');
  assert.equal(state.status, '就绪');
  assert.ok(state.focused, 'no element takes the focus at start');
  assert.deepEqual(state.attributes, ['id']);
});

test('the head loads the title, the outside resources in order and one style element', async (t) => {
  const page = await editorPage.open(t);
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name="viewport"]').content,
    title: document.title,
    order: [...document.head.children].map((el) => el.tagName.toLowerCase()),
    scripts: [...document.scripts].map((s) => ({ src: s.getAttribute('src'), async: s.async, defer: s.defer })),
    sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
    globals: [typeof marked, typeof Prism, typeof markedHighlight, typeof DOMPurify],
    page: typeof tessivo === 'object' && Object.isFrozen(tessivo),
    pageNames: [typeof tessivo.insertText, typeof tessivo.updatePreview, typeof tessivo.saveAsMd, typeof tessivo.showStatus, tessivo.isResizing],
    // The page defines one name of its own: the page object.
    ownGlobals: (() => {
      const frame = document.body.appendChild(document.createElement('iframe'));
      const names = Object.keys(window).filter((name) => !(name in frame.contentWindow) && !document.getElementById(name) && name !== '0');
      frame.remove();
      return names;
    })(),
  }));
  assert.equal(head.lang, 'zh-CN');
  assert.equal(head.charset, 'UTF-8');
  assert.equal(head.viewport, 'width=device-width, initial-scale=1.0');
  assert.equal(head.title, '高级 Markdown 编辑器');
  // meta, meta, title, the scripts, two stylesheets, the style element: in that order.
  const firstLink = head.order.indexOf('link');
  assert.deepEqual(head.order.slice(0, 3), ['meta', 'meta', 'title']);
  assert.ok(head.order.slice(3, firstLink).every((tag) => tag === 'script'));
  assert.deepEqual(head.order.slice(firstLink), ['link', 'link', 'style']);
  assert.deepEqual(head.scripts.map((s) => s.src), ['/vendor/marked/marked.umd.js', '/vendor/prism/prism.min.js',
    '/vendor/marked-highlight/index.umd.js', '/vendor/dompurify/purify.min.js', '/main.js'],
  'the outside components, then the page\'s one module');
  assert.ok(head.scripts.slice(0, -1).every((s) => !s.async && !s.defer), 'every outside script blocks the parser');
  assert.equal(head.page, true, 'the page object is there, and fixed');
  // (Prism's core script leaves its `_self` behind.)
  assert.deepEqual(head.ownGlobals, ['marked', '_self', 'Prism', 'markedHighlight', 'DOMPurify', 'tessivo'],
    'the outside components and the page object are the only names the page defines');
  assert.match(head.sheets[0], /prism/);
  assert.match(head.sheets[1], /fontawesome.*all\.min\.css$/);
  assert.deepEqual(head.globals, ['object', 'object', 'object', 'function']);
  assert.deepEqual(head.pageNames, ['function', 'function', 'function', 'function', false]);
});

test('the one style element holds exactly the page rules, in order', async (t) => {
  const page = await editorPage.open(t);
  const { count, text, parsedRules } = await page.evaluate(() => ({
    count: document.querySelectorAll('style').length,
    text: document.querySelector('style').textContent,
    parsedRules: document.querySelector('style').sheet.cssRules.length,
  }));
  assert.equal(count, 1);
  const rules = [...text.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^}]*)\}/g)].map(([, selector, body]) => {
    assert.match(body.trim(), /;$/, `every declaration of ${selector.trim()} ends in a semicolon`);
    return [selector.trim(), body.split(';').map((d) => d.trim()).filter(Boolean)];
  });
  assert.equal(parsedRules, rules.length, 'the browser accepts every rule');
  assert.deepEqual(rules, [
    [':root', ['--border-color: #dadce0']],
    ['body', ['margin: 0', 'padding: 0', "font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif",
      'height: 100vh', 'display: grid', 'grid-template-rows: auto 1fr auto']],
    ['.toolbar', ['padding: 8px', 'border-bottom: 1px solid var(--border-color)', 'display: flex', 'gap: 5px',
      'flex-wrap: wrap']],
    ['.toolbar button', ['background: white', 'border: 1px solid var(--border-color)', 'border-radius: 4px',
      'padding: 6px 10px', 'cursor: pointer']],
    ['.editor-container', ['display: grid', 'grid-template-columns: 1fr 10px 1fr', 'height: 100%', 'min-height: 0']],
    ['.editor-pane', ['overflow: auto', 'display: flex', 'flex-direction: column']],
    ['#editor', ['box-sizing: border-box', 'width: 100%', 'height: 100%', 'border: none', 'padding: 15px', "font-family: 'Consolas', monospace",
      'resize: none', 'outline: none', 'font-size: 14px', 'line-height: 1.5']],
    ['#editor', ['will-change: transform']],
    ['#preview', ['padding: 15px', 'overflow: auto']],
    ['#preview', ['flex: 1 1 0', 'min-height: 0', 'contain: strict']],
    ['#preview details:not([open]) > :not(summary:first-of-type)', ['display: none']],
    ['.toolbar-separator', ['width: 1px', 'background: var(--border-color)']],
    ['.toolbar button[aria-pressed="true"]', ['background: #e8f0fe', 'border-color: #aecbfa']],
    ['.toolbar:has(button[aria-pressed="true"]) ~ .editor-container #preview', ['overflow-anchor: none']],
    ['.resize-handle', ['background: #f1f3f4', 'cursor: col-resize']],
    ['.status-bar', ['padding: 5px 10px', 'border-top: 1px solid var(--border-color)', 'font-size: 12px']],
    ['#file-input, #image-upload', ['display: none']],
  ]);
});

test('the body holds the toolbar, the two panes with the divider, the status bar and the choosers', async (t) => {
  const page = await editorPage.open(t);
  const body = await page.evaluate(() => {
    const describe = (el) => ({
      tag: el.tagName.toLowerCase(),
      id: el.id || null,
      class: el.className || null,
      children: ['SCRIPT', 'TEXTAREA'].includes(el.tagName) || el === preview ? [] : [...el.children].filter((c) => c.tagName !== 'I').map(describe),
    });
    return {
      tree: [...document.body.children].map(describe),
      inputs: [...document.querySelectorAll('input[type="file"]')].map((i) => [i.id, i.accept, i.multiple]),
    };
  });
  const el = (tag, id, cls, children = []) => ({ tag, id, class: cls, children });
  const button = el('button', null, null);
  assert.deepEqual(body.tree, [
    el('div', null, 'toolbar', [button, button, button, button, button, button, el('div', null, null), button, button, button,
      el('div', null, 'toolbar-separator'), button]),
    el('div', null, 'editor-container', [
      // The text area's hidden mirror, which tells where its lines are (text-area-geometry.js).
      el('div', null, 'editor-pane', [el('textarea', 'editor', null), el('div', null, null)]),
      el('div', 'resize-handle', 'resize-handle'),
      el('div', null, 'editor-pane', [el('div', 'preview', null)]),
    ]),
    el('div', null, 'status-bar', [el('span', 'status', null)]),
    el('input', 'file-input', null),
    el('input', 'image-upload', null),
    el('script', null, null),
  ]);
  assert.deepEqual(body.inputs, [['file-input', '.md,.markdown,.txt', false], ['image-upload', 'image/*', false]]);
});

// The toolbar is made from the command table (commands.js): its items stand as they always
// have, in this order, with these icons, names and texts; and each button is its command's.
test('the toolbar holds its twelve items in order, with their icons, labels and commands', async (t) => {
  const page = await editorPage.open(t);
  const items = await page.locator('.toolbar > *').evaluateAll((els) =>
    els.map((el) => ({
      tag: el.tagName.toLowerCase(),
      icon: el.querySelector('i')?.className ?? null,
      label: el.getAttribute('aria-label'),
      text: el.textContent,
      style: el.getAttribute('style'),
      title: el.title,
    })),
  );
  const button = (icon, label, text = '') => ({ tag: 'button', icon, label, text, style: null, title: '' });
  const specified = [
    button('fas fa-bold', '粗体'),
    button('fas fa-italic', '斜体'),
    button('fas fa-heading', '标题'),
    button('fas fa-link', '链接'),
    button('fas fa-image', '插入图片'),
    button('fas fa-code', '代码块'),
    { tag: 'div', icon: null, label: null, text: '', style: 'flex-grow: 1;', title: '' },
    button('fas fa-save', '保存为.md', ' 保存为.md'),
    button('fas fa-file-export', '另存为', ' 另存为'),
    button('fas fa-folder-open', '打开', ' 打开'),
    { tag: 'div', icon: null, label: null, text: '', style: null, title: '' },
    button('fas fa-arrows-up-down', '同步滚动', ' 同步滚动'),
  ];
  assert.deepEqual(items, specified);
  assert.deepEqual(commands.map((entry) => (entry.name ? button(`fas ${entry.icon}`, entry.label, entry.text ? ` ${entry.text}` : '') : null)),
    specified.map((item) => (item.tag === 'button' ? item : null)), 'the table is the toolbar');

  // Each button runs its own command, seen by what it does: the text it writes, the chooser
  // it opens, the download it starts, the switch it turns.
  const ran = await page.evaluate(() => {
    const seen = [];
    for (const button of document.querySelectorAll('.toolbar button')) {
      const name = button.getAttribute('aria-label');
      const pressed = button.getAttribute('aria-pressed');
      HTMLInputElement.prototype.click = function () { seen.push(`${name}: chooser ${this.id}`); };
      HTMLAnchorElement.prototype.click = function () { seen.push(`${name}: download`); };
      editor.value = 'x';
      editor.setSelectionRange(0, 1);
      button.click();
      if (editor.value !== 'x') seen.push(`${name}: ${editor.value}`);
      if (button.getAttribute('aria-pressed') !== pressed) seen.push(`${name}: pressed ${button.getAttribute('aria-pressed')}`);
    }
    return seen;
  });
  assert.deepEqual(ran, ['粗体: **x**', '斜体: *x*', '标题: # x', '链接: [x](url)', '插入图片: chooser image-upload', '代码块: ```\nx\n```',
    '保存为.md: download', '另存为: download', '打开: chooser file-input', '同步滚动: pressed false']);
});

test('the toolbar icons are drawn with the solid Font Awesome face', async (t) => {
  const page = await editorPage.open(t);
  const icons = await page.locator('.toolbar i').evaluateAll((els) =>
    els.map((i) => {
      const before = getComputedStyle(i, '::before');
      return { content: before.content, family: before.fontFamily, width: i.getBoundingClientRect().width };
    }),
  );
  assert.equal(icons.length, 10);
  assert.ok(await page.evaluate(() => document.fonts.check('900 16px "Font Awesome 6 Free"')), 'the solid face is loaded');
  for (const icon of icons) {
    assert.match(icon.family, /Font Awesome 6 Free/);
    assert.match(icon.content, /^".+"$/, 'each icon class gives a glyph');
    assert.ok(icon.width > 8, `icon is drawn ${icon.width} px wide`);
  }
  // No two icons share a glyph: every class resolved to its own icon.
  assert.equal(new Set(icons.map((i) => i.content)).size, icons.length);
});

test('three bands fill the window: toolbar, two equal panes with a 10 px divider, status bar', async (t) => {
  const page = await editorPage.open(t);
  const box = await page.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
    const panes = [...document.querySelectorAll('.editor-pane')].map((p) => p.getBoundingClientRect().toJSON());
    return {
      viewport: [innerWidth, innerHeight],
      page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
      toolbar: rect('.toolbar'),
      container: rect('.editor-container'),
      status: rect('.status-bar'),
      handle: rect('#resize-handle'),
      panes,
      inputs: [document.getElementById('file-input'), document.getElementById('image-upload')].map((i) => [getComputedStyle(i).display, i.getClientRects().length]),
      previewScrolls: preview.parentElement.scrollHeight > preview.parentElement.clientHeight,
    };
  });
  const [width, height] = box.viewport;
  assert.deepEqual(box.page, box.viewport, 'the page itself never scrolls');
  assert.equal(box.toolbar.top, 0);
  assert.equal(box.container.top, box.toolbar.bottom);
  assert.equal(box.status.top, box.container.bottom);
  assert.equal(box.status.bottom, height);
  for (const band of [box.toolbar, box.container, box.status]) assert.equal(band.width, width);
  assert.equal(box.handle.width, 10);
  assert.equal(box.panes[0].width, box.panes[1].width);
  assert.equal(box.panes[0].right, box.handle.left);
  assert.equal(box.handle.right, box.panes[1].left);
  assert.equal(box.panes[1].right, width);
  assert.deepEqual(box.inputs, [['none', 0], ['none', 0]], 'the file inputs take no space');
  assert.equal(box.previewScrolls, false);
});

test('a long document keeps the bands in the window and each pane scrolls by itself', async (t) => {
  const page = await editorPage.open(t);
  const layout = await page.evaluate(async () => {
    editor.value = Array.from({ length: 400 }, (_, i) => `第 ${i + 1} 行 line ${i + 1}\n`).join('\n');
    tessivo.updatePreview();
    const [sourcePane] = document.querySelectorAll('.editor-pane');
    const status = document.querySelector('.status-bar').getBoundingClientRect();
    const before = { editor: editor.scrollTop, preview: preview.scrollTop };
    editor.scrollTop = 1500;
    const afterSource = { editor: editor.scrollTop, preview: preview.scrollTop };
    preview.scrollTop = 700;
    const afterPreview = { editor: editor.scrollTop, preview: preview.scrollTop };
    return {
      viewport: [innerWidth, innerHeight],
      page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
      statusBottom: status.bottom,
      sourceOverflow: [sourcePane.scrollWidth - sourcePane.clientWidth, sourcePane.scrollHeight - sourcePane.clientHeight],
      editorFits: editor.getBoundingClientRect().right <= sourcePane.getBoundingClientRect().right,
      before, afterSource, afterPreview,
    };
  });
  assert.deepEqual(layout.page, layout.viewport, 'the page itself never scrolls');
  assert.equal(layout.statusBottom, layout.viewport[1], 'the status bar stays at the bottom of the window');
  assert.deepEqual(layout.sourceOverflow, [0, 0], 'the text area fits its pane: no stray scroll bars');
  assert.ok(layout.editorFits);
  assert.deepEqual(layout.before, { editor: 0, preview: 0 });
  assert.deepEqual(layout.afterSource, { editor: 1500, preview: 0 }, 'scrolling the source leaves the preview');
  assert.deepEqual(layout.afterPreview, { editor: 1500, preview: 700 }, 'scrolling the preview leaves the source');
});

test('each chooser button opens its own file chooser', async (t) => {
  const page = await editorPage.open(t);
  for (const [icon, id, accept] of [['fa-image', 'image-upload', 'image/*'], ['fa-folder-open', 'file-input', '.md,.markdown,.txt']]) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`.toolbar button:has(.${icon})`)]);
    assert.equal(await chooser.element().evaluate((el) => [el.id, el.accept].join(' ')), `${id} ${accept}`);
    assert.equal(chooser.isMultiple(), false);
  }
});

test('a narrow window wraps the toolbar onto more lines instead of overflowing', async (t) => {
  const page = await editorPage.open(t, { viewport: { width: 220, height: 400 } });
  const layout = await page.evaluate(() => {
    const toolbar = document.querySelector('.toolbar');
    const tops = [...toolbar.querySelectorAll('button')].map((b) => b.getBoundingClientRect().top);
    return { lines: new Set(tops).size, overflow: toolbar.scrollWidth - toolbar.clientWidth };
  });
  assert.ok(layout.lines > 1, `the buttons stand on ${layout.lines} lines`);
  assert.equal(layout.overflow, 0);
});
