// The live preview: what a document renders to, how code is coloured, and what the sanitiser
// keeps out of the page.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { typeText, useEditor } from '../support/editor.mjs';

const editorPage = useEditor();

// For each selector, the text of every element in the preview that it matches.
function texts(page, selectors) {
  return page.evaluate(
    (list) => Object.fromEntries(list.map((sel) => [sel, [...preview.querySelectorAll(sel)].map((el) => el.textContent)])),
    selectors,
  );
}

test('the starting document renders as heading, paragraph, list, bold paragraph and numbered list', async (t) => {
  const page = await editorPage.open(t);
  const outline = await page.evaluate(() =>
    [...preview.children].map((el) => [el.tagName.toLowerCase(), el.children.length ? [...el.children].map((c) => `${c.tagName.toLowerCase()}:${c.textContent}`) : el.textContent]),
  );
  assert.deepEqual(outline, [
    ['h1', 'Markdown 编辑器'],
    ['p', '这是一个左右分屏的Markdown编辑器。'],
    ['ul', ['li:左边编辑源代码', 'li:右边实时预览']],
    ['p', ['strong:功能特点']],
    ['ol', ['li:可保存为.md文件', 'li:图片上传功能', 'li:语法高亮']],
  ]);
  assert.equal(await page.evaluate(() => preview.children[3].textContent), '功能特点：');
});

const renderCases = [
  {
    name: 'GFM table',
    markdown: '| a | b |\n|---|:-:|\n| 1 | 2 |',
    expect: { 'table thead th': ['a', 'b'], 'table tbody td': ['1', '2'] },
  },
  { name: 'strikethrough', markdown: '~~gone~~ kept', expect: { 'p > del': ['gone'], p: ['gone kept'] } },
  {
    name: 'task list',
    markdown: '- [x] done\n- [ ] open',
    expect: { 'li > input[type="checkbox"][disabled]': ['', ''], 'li > input[checked]': [''], li: [' done', ' open'] },
  },
  {
    name: 'extended autolinks',
    markdown: 'see www.example.com and https://example.org/x.',
    expect: { 'a[href="http://www.example.com"]': ['www.example.com'], 'a[href="https://example.org/x"]': ['https://example.org/x'] },
  },
  { name: 'single line break', markdown: 'one\ntwo', expect: { p: ['onetwo'], 'p > br': [''] } },
  { name: 'line opening a heading', markdown: 'text\n# Head', expect: { p: ['text'], h1: ['Head'], br: [] } },
  { name: 'line opening a list', markdown: 'text\n- item', expect: { p: ['text'], 'ul > li': ['item'], br: [] } },
  { name: 'blank line', markdown: 'a\n\nb', expect: { p: ['a', 'b'], br: [] } },
  { name: 'raw div and b', markdown: '<div class="note">in a <b>div</b></div>', expect: { 'div.note > b': ['div'] } },
  { name: 'HTML table', markdown: '<table><tr><td>cell</td></tr></table>', expect: { 'table td': ['cell'] } },
  {
    name: 'details',
    markdown: '<details open><summary>more</summary>inside</details>',
    expect: { 'details[open] > summary': ['more'] },
  },
  { name: 'style attribute', markdown: '<span style="color: red">red</span>', expect: { 'span[style="color: red"]': ['red'] } },
  {
    name: 'image',
    markdown: '![alt text](/pic.png "title")',
    expect: { 'img[alt="alt text"][src="/pic.png"][title="title"]': [''] },
  },
  { name: 'link', markdown: '[text](https://example.org/)', expect: { 'a[href="https://example.org/"]': ['text'] } },
  {
    name: 'script URL link keeps its text',
    markdown: '<a href="JaVaScRiPt:alert(1)">kept text</a> and [md](javascript:alert(1))',
    expect: { 'a:not([href])': ['kept text', 'md'], 'a[href]': [] },
  },
  {
    name: 'script element neither runs nor shows',
    markdown: 'before\n\n<script>document.title = "changed"</script>\n\nafter',
    expect: { p: ['before', 'after'], script: [] },
  },
  { name: 'image with an event handler', markdown: '<img src="/a.png" alt="a" onerror="x()">', expect: { 'img[alt="a"]:not([onerror])': [''] } },
];

test('documents render as GitHub Flavored Markdown with line breaks and raw HTML', async (t) => {
  const page = await editorPage.open(t);
  for (const { name, markdown, expect } of renderCases) {
    await typeText(page, markdown);
    assert.deepEqual(await texts(page, Object.keys(expect)), expect, name);
  }
  assert.equal(await page.title(), '高级 Markdown 编辑器');
});

test('an empty text gives an empty preview', async (t) => {
  const page = await editorPage.open(t);
  await typeText(page, '');
  assert.equal(await page.evaluate(() => preview.childNodes.length), 0);
});

test('a closed <details> shows its summary alone and its content once opened; a short preview fills its pane', async (t) => {
  const page = await editorPage.open(t);
  await typeText(page, '<details>\n<summary>More</summary>\n\nHidden **text**\n\n- item\n</details>\n\nAfter');
  // Shown: has boxes. Closed, the rest has none at all, which keeps adding a block to it cheap.
  const shown = () => page.evaluate(() =>
    ['summary', 'details p', 'details li', 'details + p'].map((s) => preview.querySelector(s).getClientRects().length > 0));
  assert.deepEqual(await shown(), [true, false, false, true], 'closed: the summary and the paragraph after it');
  await page.click('#preview summary');
  assert.deepEqual(await shown(), [true, true, true, true], 'opened: everything');
  const [pane, box] = await page.evaluate(() => [preview.parentElement, preview].map((el) => {
    const r = el.getBoundingClientRect();
    return [r.y, r.height];
  }));
  assert.deepEqual(box, pane);
});

// One snippet per grammar that the page ships, with some of their other names.
const grammarSnippets = {
  markup: '<p class="x">hi</p>',
  html: '<br>',
  css: 'a { color: red; }',
  clike: 'if (a) { return 1; }',
  javascript: 'const a = 1;',
  js: 'let b = [];',
  typescript: 'let n: number = 1;',
  ts: 'type T = string;',
  json: '{"a": [1, true]}',
  bash: 'echo "$HOME"',
  sh: 'ls -l',
  python: 'def f():\n    return None',
  py: 'import os',
  c: '#include <stdio.h>\nint main(void) { return 0; }',
  cpp: 'class A { public: int x; };',
  csharp: 'public class A { }',
  cs: 'var x = new List<int>();',
  java: 'public static void main(String[] a) {}',
  go: 'func main() { fmt.Println("x") }',
  rust: 'fn main() { let x = 1; }',
  sql: 'SELECT * FROM t WHERE a = 1;',
  yaml: 'key: value',
  yml: '- item',
  markdown: '# Title\n*em*',
  md: '> quote',
  diff: '- old\n+ new',
};

test('fenced code is coloured by the grammar of its language, for every shipped grammar', async (t) => {
  const page = await editorPage.open(t);
  for (const [lang, code] of Object.entries(grammarSnippets)) {
    await typeText(page, `\`\`\`${lang} extra words\n${code}\n\`\`\``);
    const block = await page.evaluate((name) => {
      const el = preview.querySelector(`pre > code.language-${name}`);
      if (!el) return null;
      const plain = getComputedStyle(el).color;
      const tokens = [...el.querySelectorAll('span.token')];
      return {
        text: el.textContent,
        tokens: tokens.length,
        coloured: tokens.some((tok) => getComputedStyle(tok).color !== plain),
      };
    }, lang);
    assert.ok(block, `${lang}: a code element with the language class`);
    assert.equal(block.text, `${code}\n`, `${lang}: the code text is kept`);
    assert.ok(block.tokens > 0, `${lang}: tokens are marked up`);
    assert.ok(block.coloured, `${lang}: the theme colours the tokens`);
  }
});

test('fences with no grammar show their code as plain text, markup characters and all', async (t) => {
  const page = await editorPage.open(t);
  const code = '<b>bold?</b> &amp; x < y && "q" \'s\'';
  // Names that Prism's table holds as helpers or inherits from Object are no grammars either.
  for (const lang of ['', 'nosuchlanguage', 'extend', 'insertBefore', 'constructor', 'toString', '__proto__']) {
    await typeText(page, `\`\`\`${lang}\n${code}\n\`\`\``);
    const block = await page.evaluate(() => {
      const el = preview.querySelector('pre > code');
      return { text: el.textContent, elements: el.children.length, blocks: preview.children.length };
    });
    assert.deepEqual(block, { text: `${code}\n`, elements: 0, blocks: 1 }, `language "${lang}"`);
  }
});

test('typing, pasting and cutting in the text area re-render the preview', async (t) => {
  const page = await editorPage.open(t);
  await page.click('#editor');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Hello **world**');
  assert.deepEqual(await texts(page, ['p > strong']), { 'p > strong': ['world'] });
  await page.keyboard.insertText('\n\n| a |\n|---|\n| b |');
  assert.deepEqual(await texts(page, ['table td']), { 'table td': ['b'] });
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Control+X');
  assert.equal(await page.evaluate(() => [editor.value, preview.childNodes.length].join('|')), '|0');
});

// Hostile documents. Each one does something observable when its markup reaches the page
// unsanitised: it calls pwned(), navigates, opens a frame or moves the base URL. `act` is what a user would
// do to set it off. Every case first runs through an unsanitised render in a fresh page, which
// proves the trap is live, then through the editor, where nothing may happen.
const hostile = [
  { name: 'script element', markdown: '<script>pwned("script")</script>' },
  { name: 'image error handler', markdown: '<img src="/none.png" onerror="pwned(\'img\')">' },
  { name: 'svg image error handler', markdown: '<svg><image href="/none.png" onerror="pwned(\'svg\')"/></svg>' },
  { name: 'details toggle handler', markdown: '<details open ontoggle="pwned(\'toggle\')"><summary>s</summary>x</details>' },
  { name: 'iframe srcdoc', markdown: '<iframe srcdoc="<script>parent.pwned(\'srcdoc\')</script>"></iframe>' },
  { name: 'object with an HTML document', markdown: '<object data="/object-target" type="text/html"></object>' },
  { name: 'embed of an HTML document', markdown: '<embed src="/embed-target" type="text/html">' },
  {
    name: 'script URL hidden by entities and whitespace',
    markdown: '<a href=" &#x6A;ava&#x09;script&colon;pwned(\'link\')">go</a>',
    act: (page) => page.click('#preview a'),
  },
  {
    name: 'form action',
    markdown: '<form action="javascript:pwned(\'form\')"><button>send</button></form>',
    act: (page) => page.click('#preview button'),
  },
  {
    name: 'svg animation of a link',
    markdown: '<svg width="60" height="30"><a><animate attributeName="href" values="javascript:pwned(\'animate\')"/><text x="5" y="20">go</text></a></svg>',
    act: (page) => page.click('#preview svg text'),
  },
  { name: 'meta refresh', markdown: '<meta http-equiv="refresh" content="0; url=/navigated">' },
  { name: 'base href', markdown: '<base href="/elsewhere/">' },
  { name: 'noscript mutation', markdown: '<noscript><p title="</noscript><img src=/none.png onerror=pwned(\'noscript\')>"></noscript>' },
];

async function watchEffects(page) {
  const effects = [];
  await page.exposeBinding('pwned', (_source, name) => effects.push(`script ran: ${name}`));
  page.on('dialog', (dialog) => {
    effects.push(`dialog: ${dialog.message()}`);
    dialog.dismiss();
  });
  page.on('popup', (popup) => effects.push(`popup: ${popup.url()}`));
  let loaded = false;
  page.on('load', () => (loaded = true));
  page.on('framenavigated', (frame) => {
    if (loaded && frame === page.mainFrame()) effects.push(`navigated: ${frame.url()}`);
  });
  return effects;
}

// What is known of a page after a hostile render: its base URL and how many frames it has.
async function aftermath(page) {
  const base = await page.evaluate(() => document.baseURI).catch(() => 'page gone');
  return { base, frames: page.frames().length };
}

test('hostile documents run no script and navigate nowhere', async (t) => {
  let effects;
  const page = await editorPage.open(t, { beforeLoad: async (p) => (effects = await watchEffects(p)) });
  const pageUrl = page.url();
  for (const { name, markdown, act } of hostile) {
    await t.test(name, async (sub) => {
      let controlEffects;
      const control = await editorPage.open(sub, { beforeLoad: async (p) => (controlEffects = await watchEffects(p)) });
      const started = Date.now();
      await control.evaluate((md) => {
        preview.style.contain = 'none';
        preview.replaceChildren(document.createRange().createContextualFragment(marked.parse(md)));
      }, markdown);
      await act?.(control);
      // Load, error and toggle events, frames and refreshes take their time.
      let state = await aftermath(control);
      while (controlEffects.length === 0 && state.base === pageUrl && state.frames === 1 && Date.now() - started < 10_000) {
        await sleep(50);
        state = await aftermath(control);
      }
      const tookMs = Date.now() - started;
      assert.ok(controlEffects.length > 0 || state.base !== pageUrl || state.frames > 1, 'the trap goes off when rendered unsanitised');

      // The editor gets twice the time that the trap needed to go off, and never less than 300 ms.
      await typeText(page, markdown);
      await act?.(page);
      await sleep(Math.max(300, 2 * tookMs));
      assert.deepEqual(await aftermath(page), { base: pageUrl, frames: 1 }, 'the base URL stays the page; no frame');
      assert.deepEqual(effects, []);
      assert.equal(page.url(), pageUrl);
      const leftovers = await page.evaluate(() =>
        [...preview.querySelectorAll('*')].flatMap((el) => [
          ...(['SCRIPT', 'IFRAME', 'OBJECT', 'EMBED', 'FORM', 'META', 'BASE', 'STYLE'].includes(el.tagName.toUpperCase()) ? [el.tagName] : []),
          ...[...el.attributes]
            .filter((a) => /^on/i.test(a.name) || /^\s*(javascript|data):/i.test(a.value))
            .map((a) => `${el.tagName} ${a.name}`),
        ]),
      );
      assert.deepEqual(leftovers, []);
    });
  }
});

// Markup that, rendered unsanitised, hides or covers the editor's own controls or takes over
// the ids that the page finds them by.
// Boxes are sized in percentages so that, once their positioning is taken away, they stay small.
const cover = 'top: 0; left: 0; width: 100%; height: 100%; margin: 0; background: red';
const intrusions = [
  // After some text, so that the parser keeps the style element in the body.
  { name: 'style element', markdown: 'text\n\n<style>.toolbar, .status-bar, #editor { visibility: hidden }</style>' },
  { name: 'fixed box', markdown: `<div style="position: fixed; ${cover}">cover</div>` },
  { name: 'absolute box, capitals', markdown: `<div style="POSITION:ABSOLUTE; ${cover}">cover</div>` },
  {
    name: 'position through a custom property',
    markdown: `<div style="--p: fixed"><div style="position: var(--p); ${cover}">cover</div></div>`,
  },
  { name: 'open dialog', markdown: `<dialog open style="position: fixed; ${cover}">cover</dialog>` },
  {
    name: 'popover',
    markdown: `<div popover id="pop" style="${cover}">cover</div><button popovertarget="pop">show</button>`,
    act: (page) => page.click('#preview button'),
  },
  {
    name: 'the page\'s own ids',
    markdown: '<span id="status">x</span><input type="file" id="file-input"><input type="file" id="image-upload"><div id="editor"></div>',
  },
];

// Names of the editor's controls that are hidden, covered or shadowed by another element.
function intruded(page) {
  return page.evaluate(() => {
    const found = [];
    // The page's own elements, found by where they stand rather than by their ids.
    const own = {
      editor: document.querySelector('.editor-container > .editor-pane > textarea'),
      preview: document.querySelector('.editor-container > .editor-pane:last-child > div'),
      'resize-handle': document.querySelector('.editor-container > .resize-handle'),
      'file-input': document.querySelector('body > input[accept=".md,.markdown,.txt"]'),
      'image-upload': document.querySelector('body > input[accept="image/*"]'),
      status: document.querySelector('.status-bar > span'),
    };
    const controls = [...document.querySelectorAll('.toolbar button'), own.editor, own.status];
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!el.contains(hit)) found.push(`${el.id || el.innerHTML} covered by ${hit?.outerHTML.slice(0, 40)}`);
    }
    for (const [id, el] of Object.entries(own)) {
      if (document.getElementById(id) !== el) found.push(`id ${id} taken`);
    }
    return found;
  });
}

test('a document cannot hide, cover or shadow the editor\'s own controls', async (t) => {
  const page = await editorPage.open(t);
  // The preview's layout containment holds fixed and absolute boxes in it as well; both pages
  // go without it, so that what is checked is what the sanitising alone keeps out.
  await page.evaluate(() => { preview.style.contain = 'none'; });
  for (const { name, markdown, act } of intrusions) {
    await t.test(name, async (sub) => {
      const control = await editorPage.open(sub);
      await control.evaluate((md) => {
        preview.style.contain = 'none';
        preview.replaceChildren(document.createRange().createContextualFragment(marked.parse(md)));
      }, markdown);
      await act?.(control);
      assert.notDeepEqual(await intruded(control), [], 'the markup intrudes when rendered unsanitised');

      await typeText(page, markdown);
      await act?.(page);
      assert.deepEqual(await intruded(page), []);
    });
  }
});

test('a document cannot make part of the preview a window drag region', async (t) => {
  const page = await editorPage.open(t);
  const regions = ['app-region: drag', '-webkit-app-region: drag', 'APP-REGION:DRAG', 'app\\-region: drag', 'color: blue; -webkit-app-region: drag'];
  const markdown = regions.map((style, i) => `<div id="r${i}" style="${style}">region ${i}</div>`).join('\n');
  const regionOf = (root) => page.evaluate(([where, count]) => {
    const scope = where === 'preview' ? preview : document.getElementById('plain');
    return Array.from({ length: count }, (_, i) => {
      const style = getComputedStyle(scope.querySelector(`[id$="r${i}"]`));
      return style.getPropertyValue('app-region') || style.getPropertyValue('-webkit-app-region');
    });
  }, [root, regions.length]);
  // Unsanitised, every one of them is a drag region.
  await page.evaluate((md) => {
    const plain = document.createElement('div');
    plain.id = 'plain';
    plain.innerHTML = marked.parse(md);
    document.body.append(plain);
  }, markdown);
  assert.deepEqual(await regionOf('plain'), regions.map(() => 'drag'));
  await typeText(page, markdown);
  assert.deepEqual((await regionOf('preview')).filter((value) => value === 'drag'), []);
  assert.equal(await page.evaluate(() => getComputedStyle(preview.querySelector('#r4')).color), 'rgb(0, 0, 255)', 'other declarations stay');
});
