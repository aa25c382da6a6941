// Saving when the download folder cannot be examined (a symbolic link loop here; a folder
// without search permission or a stale network mount fail the same way): the download goes
// to the next folder of the chain, home, and the window stays responsive.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, symlinkSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import * as x11 from '../support/x11.mjs';

const saveButton = { x: 488, y: 25 };
const statusText = { x: 5, y: 578, width: 60, height: 18 };
const home = x11.makeHome();
const loop = join(home.root, 'loop');
symlinkSync('loop', loop);
const instance = x11.start(home, { env: { XDG_DOWNLOAD_DIR: join(loop, 'Downloads') } });
after(() => {
  instance.stop();
  rmSync(home.root, { recursive: true, force: true });
});

const saved = () => readdirSync(home.root).filter((name) => name.endsWith('.md'));

test('a download folder that cannot be examined passes the file on to the home folder', async () => {
  const window = await x11.mainWindow(instance);
  await x11.waitFor('the page', () => {
    const file = x11.screenshot(window, join(x11.build, 'desktop-shots', 'unusable-downloads.png'));
    return x11.regionStatistics(file, statusText).deviation > 0.05;
  }, { timeout: 30000, interval: 250 });

  x11.click(window, saveButton.x, saveButton.y);
  await x11.waitFor('the save in the home folder', () => saved().length === 1);
  const name = `markdown-${new Date().toISOString().slice(0, 10)}.md`;
  assert.deepEqual(saved(), [name]);
  await x11.waitFor('the whole file', () => readFileSync(join(home.root, name), 'utf8').length > 0);
  // From then on that file is the document's, wherever it landed.
  await x11.waitFor('the saved file\'s title', () => x11.title(window) === `${name} — tessivo`);

  x11.closeWindow(window);
  const result = await x11.exitWithin(instance, 10000);
  assert.equal(result.code, 0);
  assert.match(result.stderr, /cannot save markdown-.*\.md in .*loop\/Downloads: /);
});
