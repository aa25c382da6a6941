// What the host lets a user do to the page in the real program, driven through WebDriver:
// links in the preview, the window title, the developer-tools and zoom keys, closing the
// window. One program start for the file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import * as x11 from '../support/x11.mjs';
import { closeProgram, useProgram, windowsOf } from '../support/program.mjs';
import * as screen from './screen.mjs';

const app = useProgram({ screenshots: true });
const driver = () => app.program.driver;

// Everything that shows whether the editor is still the page shown, unchanged: the address,
// a mark left on the page's window (gone after any reload), the text, the windows.
async function where() {
  return {
    url: await driver().getCurrentUrl(),
    ...await driver().executeScript(
      'return { mark: window.testMark, text: editor.value, rendered: preview.innerHTML };'),
    handles: await driver().getAllWindowHandles(),
    windows: windowsOf(app.program),
  };
}

test('links in the preview: web and mail go to the default handler, relative ones nowhere; the editor stays', async () => {
  const links = [
    { text: '相对链接', href: 'other.md', external: false },
    { text: '子目录', href: './docs/', external: false },
    { text: '外部链接', href: 'https://example.com/path?q=1#part', external: true },
    { text: '上一级', href: '../up.md', external: false },
    { text: '写信', href: 'mailto:someone@example.com', external: true },
  ];
  await driver().executeScript(`
    window.testMark = 'the editor page as it was';
    editor.value = arguments[0];
    editor.dispatchEvent(new Event('input'));`, links.map(({ text, href }) => `[${text}](${href})`).join('\n\n'));
  const before = await where();
  assert.equal(before.url, 'tessivo://localhost/');
  assert.equal(before.windows.length, 1);

  const expected = [];
  for (const { text, href, external } of links) {
    await driver().findElement(By.linkText(text)).click();
    if (external) {
      expected.push(href);
      await x11.waitFor(`the handler to get ${href}`, () => x11.openedUrls(app.program.home).length === expected.length);
    }
    // WebDriver's click waits for a navigation that it starts; a relative link handed to the
    // system would show among the handler's addresses by the next web link at the latest.
    assert.deepEqual(await where(), before, `after clicking ${href}`);
  }
  assert.deepEqual(x11.openedUrls(app.program.home), expected);
});

test('the window title stays "tessivo" whatever title the page gives itself', async () => {
  const { window } = app.program;
  assert.equal(x11.title(window), 'tessivo');
  assert.equal(await driver().getTitle(), '高级 Markdown 编辑器');
  for (const title of ['改过的标题', 'another title']) {
    await driver().executeScript('document.title = arguments[0];', title);
    assert.equal(await driver().getTitle(), title);
    await screen.painted(driver());
    await sleep(500);
    assert.equal(x11.title(window), 'tessivo');
  }
});

test('the zoom keys, Ctrl with the wheel and the developer-tools keys change nothing', async () => {
  await driver().executeScript(`
    document.activeElement.blur();
    window.received = [];
    const note = (e) => received.push((e.ctrlKey ? 'Ctrl+' : '') + (e.shiftKey ? 'Shift+' : '') + (e.key ?? e.type));
    addEventListener('keydown', (e) => { if (!['Control', 'Shift'].includes(e.key)) note(e); }, true);
    addEventListener('wheel', note, { capture: true, passive: true });`);
  const measure = () => driver().executeScript(`return {
    width: innerWidth, height: innerHeight, ratio: devicePixelRatio, scale: visualViewport.scale,
    toolbar: document.querySelector('.toolbar').getBoundingClientRect().toJSON(),
  };`);
  const sizes = await measure();
  const windows = await where();
  // Scroll bars fade in and out on their own: their strips are left out of the comparison.
  const strips = await screen.scrollBarStrips(driver());
  const picture = await screen.steadyViewport(driver(), 'keys-before', strips);

  // WebKitWebDriver's key actions reach the page but not the window's own key handling, where
  // zoom and inspector shortcuts would live, and its wheel actions carry no modifier keys: the
  // keys and the wheel go through X11, as a user's do.
  const keys = ['ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0', 'ctrl+KP_Add', 'ctrl+KP_Subtract',
    'ctrl+shift+i', 'ctrl+shift+j', 'ctrl+shift+c', 'F12'];
  const turns = ['4', '5', '4'];
  const { x, y, width, height } = await driver().findElement(By.id('preview')).getRect();
  x11.run('xdotool', ['mousemove', '--window', app.program.window, String(Math.round(x + width / 2)),
    String(Math.round(y + height - 40))]);
  x11.key(...keys);
  x11.run('xdotool', ['keydown', 'ctrl', ...turns.flatMap((button) => ['click', button]), 'keyup', 'ctrl']);
  // Escape, which nothing handles, marks the end of what was sent.
  x11.key('Escape');

  // Once the page has the Escape, the window has handled everything sent before it.
  await x11.waitFor('the page to receive the closing Escape',
    () => driver().executeScript("return received.includes('Escape')"));
  const received = await driver().executeScript('return received');

  await sleep(500);
  assert.deepEqual(await measure(), sizes, `no zoom, no docked inspector (the page saw ${received.join(' ')})`);
  assert.deepEqual(await where(), windows, 'no inspector or other window, the page in place');
  const afterwards = await screen.steadyViewport(driver(), 'keys-after', strips);
  assert.equal(screen.differingPixels(picture, afterwards, strips), 0, 'the window looks the same');
});

test('closing the window ends the program, and with it the driver\'s session', async () => {
  const { program } = app;
  assert.ok(program.pids().includes(program.programPid));
  assert.equal(await closeProgram(program), true, 'the program exits');
  assert.deepEqual(program.pids(), [], 'nothing of the start is left running');
});
