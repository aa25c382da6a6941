// What the host lets the page do in the real window: links, downloads, the document
// chooser, zoom and developer-tools keys. One program start serves the whole group.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import * as x11 from '../support/x11.mjs';
import { png } from '../support/pictures.mjs';

const shots = join(x11.build, 'desktop-shots');
mkdirSync(shots, { recursive: true });

const editor = { x: 200, y: 300 };
const saveButton = { x: 488, y: 25 };
const openButton = { x: 661, y: 25 };
const imageButton = { x: 182, y: 25 };
const blankPreview = { x: 600, y: 450 };
const links = { external: { x: 450, y: 90 }, relative: { x: 450, y: 125 }, mail: { x: 440, y: 160 } };

// The toolbar, the source pane and the status bar: what a navigation away would replace.
// (A followed link may take its visited colour in the preview.)
const editorFrame = { x: 0, y: 0, width: 395, height: 600 };

let home;
let instance;
let window;

function replaceText(lines) {
  x11.click(window, editor.x, editor.y);
  x11.key('ctrl+a', 'BackSpace');
  lines.forEach((line, index) => {
    if (index > 0) x11.key('Return', 'Return');
    x11.type(line);
  });
}

function downloads() {
  return readdirSync(home.downloads).sort();
}

// A synthetic click on a busy machine is now and then lost before the page sees it;
// one more click is allowed for that.
async function clickUntil(point, what, check) {
  for (let attempt = 1; ; attempt++) {
    x11.click(window, point.x, point.y);
    try {
      return await x11.waitFor(what, check, { timeout: 5000 });
    } catch (error) {
      if (attempt === 2) throw error;
    }
  }
}

// The window as it looks with the focus out of the text area (no caret to blink).
async function settled(name) {
  x11.click(window, blankPreview.x, blankPreview.y);
  return x11.steadyScreenshot(window, join(shots, `${name}.png`));
}

before(async () => {
  home = x11.makeHome();
  instance = x11.start(home);
  window = await x11.mainWindow(instance);
  await x11.waitFor('the page', () => {
    const file = x11.screenshot(window, join(shots, 'host-start.png'));
    return x11.regionStatistics(file, { x: 5, y: 578, width: 60, height: 18 }).deviation > 0.05;
  }, { timeout: 30000, interval: 250 });
});

after(async () => {
  if (!instance) return;
  x11.closeWindow(window);
  await x11.exitWithin(instance, 10000).catch(() => instance.stop());
});

describe('links in the preview', () => {
  test('web and mail links go to the default handler; the editor and its text stay', async () => {
    replaceText([
      '[open the example site in the browser](https://example.com/)',
      '[a relative link to another file](other.md)',
      '[write a mail](mailto:someone@example.com)',
    ]);
    const before = await settled('links-before');

    await clickUntil(links.external, 'the browser to be asked', () => x11.openedUrls(home).length === 1);
    await clickUntil(links.mail, 'the mail program to be asked', () => x11.openedUrls(home).length === 2);
    assert.deepEqual(x11.openedUrls(home), ['https://example.com/', 'mailto:someone@example.com']);

    const afterClicks = await settled('links-after');
    assert.equal(x11.differingPixels(before, afterClicks, editorFrame), 0, 'the editor is still shown, unchanged');
  });

  test('a relative link changes nothing and opens nothing', async () => {
    const before = await settled('relative-before');
    x11.click(window, links.relative.x, links.relative.y);
    await sleep(1500);
    const afterClick = await settled('relative-after');
    assert.equal(x11.differingPixels(before, afterClick, editorFrame), 0);
    assert.equal(x11.openedUrls(home).length, 2);
  });
});

describe('saving', () => {
  test('a new document lands in the download folder under the UTC date; 保存 then writes that file', async () => {
    replaceText(['# saved', 'text 文字']);
    const name = `markdown-${new Date().toISOString().slice(0, 10)}.md`;
    writeFileSync(join(home.downloads, name), 'an earlier file');
    const texts = ['# saved\n\ntext 文字', '# saved\n\ntext 文字!'];
    for (const [i, expected] of texts.entries()) {
      if (i > 0) {
        x11.click(window, editor.x, editor.y);
        x11.key('ctrl+End');
        x11.type('!');
      }
      x11.click(window, saveButton.x, saveButton.y);
      await x11.waitFor(`save ${i + 1}`, () => {
        try {
          return readFileSync(join(home.downloads, name.replace('.md', ' (1).md')), 'utf8') === expected;
        } catch {
          return false;
        }
      });
    }
    assert.deepEqual(downloads(), [name.replace('.md', ' (1).md'), name]);
    assert.equal(readFileSync(join(home.downloads, name), 'utf8'), 'an earlier file');
  });
});

describe('the document chooser', () => {
  test('is the host\'s, asks first over unsaved text, filters documents and opens the chosen file as the document', async () => {
    const file = join(home.root, 'windows-notes.md');
    writeFileSync(file, '# From Windows\r\nfirst line\r\n');
    replaceText(['unsaved']);
    x11.click(window, openButton.x, openButton.y);
    const question = await x11.waitFor('the question before opening', () =>
      x11.windowsOf(instance.pids()).find((id) => id !== String(window)));
    x11.run('xdotool', ['windowfocus', '--sync', question]);
    x11.key('alt+n');
    const chooser = await x11.waitFor('the file chooser', () => x11.windowsOf(instance.pids(), '打开')[0]);
    await sleep(500);
    x11.screenshot(chooser, join(shots, 'chooser.png'));
    // With no window manager the keyboard follows the pointer.
    x11.run('xdotool', ['mousemove', '--window', chooser, '400', '300']);
    x11.key('ctrl+l');
    await x11.paste(file);
    await sleep(500);
    x11.key('Return');
    await x11.waitFor('the chooser to close', () => x11.windowsOf(instance.pids(), '打开').length === 0);
    await x11.waitFor('the opened file\'s title', () => x11.title(window) === 'windows-notes.md — tessivo');

    // Saved back in its line ends.
    x11.click(window, editor.x, editor.y);
    x11.key('ctrl+End');
    x11.type('second line');
    x11.key('ctrl+s');
    await x11.waitFor('the file saved back', () =>
      readFileSync(file, 'utf8') === '# From Windows\r\nfirst line\r\nsecond line');
  });

  test('the image chooser keeps its filter when the preview shows a file input of the document', async () => {
    // The preview keeps a document's file inputs; their accept lists are not the image button's.
    // 插入图片 is the host's chooser; a document without a file is first offered a save,
    // declined here (不保存: only the reference goes in).
    const chooserShot = async (name) => {
      await settled(`${name}-before`);  // every key taken before the chooser opens
      x11.click(window, imageButton.x, imageButton.y);
      const chooser = await x11.waitFor('the file chooser', () => {
        const question = x11.windowsOf(instance.pids()).find((id) => id !== String(window));
        if (question) {
          x11.run('xdotool', ['windowfocus', '--sync', question]);
          x11.key('alt+n');
        }
        return x11.windowsOf(instance.pids(), '插入图片')[0];
      });
      await sleep(500);
      const shot = x11.screenshot(chooser, join(shots, `${name}.png`));
      const { width, height } = x11.geometry(chooser);
      x11.run('xdotool', ['mousemove', '--window', chooser, '400', '300']);
      x11.key('Escape');
      await x11.waitFor('the chooser to close', () => x11.windowsOf(instance.pids(), '插入图片').length === 0);
      return { shot, width, height };
    };
    replaceText(['plain text']);
    const plain = await chooserShot('image-chooser');
    replaceText(['<input type="file" accept=".pdf">']);
    const withInput = await chooserShot('image-chooser-with-preview-input');
    // The filter's drop-down list, at the bottom right.
    const filter = { x: plain.width - 190, y: plain.height - 95, width: 190, height: 50 };
    assert.ok(x11.differingPixels(plain.shot, withInput.shot, filter) < 50, 'the same filter as before');
  });
});

// Drags `what` (a file or a URL) from the drag-source tool, pulling out of it step by step
// as a hand would, and releases it over the text area.
async function dragFromAnotherProgram(t, what) {
  const source = spawn(join(x11.build, 'test-tools', 'drag-source'), [what], { stdio: 'ignore', env: x11.environmentFor(home) });
  t.after(() => source.kill());
  const sourceWindow = await x11.waitFor('the drag source', () => x11.windowsOf([source.pid], 'drag-source')[0]);
  x11.run('xdotool', ['windowmove', sourceWindow, '1000', '100']);
  return async () => {
    x11.run('xdotool', ['mousemove', '--window', sourceWindow, '100', '100', 'sleep', '0.2', 'mousedown', '1']);
    for (let step = 0; step < 10; step++) {
      x11.run('xdotool', ['mousemove_relative', '--', '-20', '0']);
      await sleep(50);
    }
    x11.run('xdotool', ['mousemove', '--window', window, String(editor.x), String(editor.y), 'sleep', '0.3',
      'mousemove', '--window', window, String(editor.x + 10), String(editor.y + 10), 'sleep', '0.3', 'mouseup', '1']);
    await sleep(1500);
  };
}

describe('drags from another program', () => {
  test('a dropped file that is no document reaches nothing: the text stays as it was', async (t) => {
    const file = join(home.root, 'dropped.pdf');
    writeFileSync(file, 'not a document');
    const drop = await dragFromAnotherProgram(t, file);
    replaceText(['text before the drop']);
    const before = await settled('drop-before');
    await drop();
    const afterDrop = await settled('drop-after');
    // Above the panes' scroll bars, which the passing pointer may have shown, and the status line.
    assert.equal(x11.differingPixels(before, afterDrop, { x: 0, y: 0, width: 800, height: 560 }), 0);
  });

  test('a dropped Markdown file opens in the window, asking first over unsaved text', async (t) => {
    const file = join(home.root, 'dropped.md');
    writeFileSync(file, '# dropped\n');
    const drop = await dragFromAnotherProgram(t, file);
    replaceText(['unsaved text before the drop']);
    await drop();
    const question = await x11.waitFor('the question before opening', () =>
      x11.windowsOf(instance.pids()).find((id) => id !== String(window)));
    x11.run('xdotool', ['windowfocus', '--sync', question]);
    x11.key('alt+n');
    await x11.waitFor('the dropped file\'s title', () => x11.title(window) === 'dropped.md — tessivo');
    await settled('dropped-document');
    // Saved back where it lives.
    x11.run('xdotool', ['windowfocus', '--sync', window]);
    x11.click(window, editor.x, editor.y);
    x11.key('ctrl+End');
    x11.type('more');
    x11.key('ctrl+s');
    await x11.waitFor('the file saved back', () => readFileSync(file, 'utf8') === '# dropped\nmore');
  });

  test('a dropped picture is copied beside the document and referred to where the caret is', async (t) => {
    // The document is dropped.md, from the test before.
    const picture = join(home.root, 'photo.png');
    writeFileSync(picture, png(4, 4));
    const drop = await dragFromAnotherProgram(t, picture);
    await drop();
    x11.key('ctrl+s');
    const file = join(home.root, 'dropped.md');
    await x11.waitFor('the reference saved', () => /!\[photo\.png\]\(dropped\.assets\/image-\d+\.png\)/.test(readFileSync(file, 'utf8')));
    const [copied] = readdirSync(join(home.root, 'dropped.assets'));
    assert.deepEqual(readFileSync(join(home.root, 'dropped.assets', copied)), png(4, 4));
  });

  test('a dropped web link is inserted as text, as the engine does', async (t) => {
    const link = 'https://example.com/dragged-link';
    const drop = await dragFromAnotherProgram(t, link);
    replaceText(['text before the link ']);
    await drop();
    // Saved as a file of its own, through the host's 另存为 (Ctrl+Shift+S).
    const file = join(home.root, 'with-link.md');
    x11.key('ctrl+shift+s');
    const chooser = await x11.waitFor('the save chooser', () => x11.windowsOf(instance.pids(), '另存为')[0]);
    await sleep(500);
    x11.run('xdotool', ['mousemove', '--window', chooser, '400', '300']);
    x11.key('ctrl+a');
    await x11.paste(file);
    await sleep(300);
    x11.key('Return');
    await x11.waitFor('the title of the saved file', () => x11.title(window) === 'with-link.md — tessivo');
    const text = readFileSync(file, 'utf8');
    assert.match(text, /^text before the link/);
    assert.ok(text.includes(link), JSON.stringify(text));
  });
});

describe('keys and gestures the host switches off', () => {
  test('zoom keys, Ctrl with the wheel and the developer-tools keys change nothing', async () => {
    const before = await settled('keys-before');
    const windowsBefore = x11.windowsOf(instance.pids(), '.*');
    x11.click(window, blankPreview.x, blankPreview.y);
    x11.key('ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0');
    x11.run('xdotool', ['keydown', 'ctrl', 'click', '4', 'click', '4', 'click', '5', 'keyup', 'ctrl']);
    x11.key('ctrl+shift+i', 'F12', 'ctrl+shift+c');
    await sleep(1500);
    const afterKeys = await settled('keys-after');
    // Everything but the status line, whose message times out on its own.
    assert.equal(x11.differingPixels(before, afterKeys, { x: 0, y: 0, width: 800, height: 570 }), 0);
    assert.deepEqual(x11.windowsOf(instance.pids(), '.*'), windowsBefore, 'no inspector window');
  });
});
