// The real program under X11: its window, its exit codes and its start-up failures.

import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as x11 from '../support/x11.mjs';

const shots = join(x11.build, 'desktop-shots');
mkdirSync(shots, { recursive: true });
const running = [];
after(() => { for (const instance of running) instance.stop(); });

function launch(home, options) {
  const instance = x11.start(home, options);
  running.push(instance);
  return instance;
}

describe('the main window', () => {
  test('opens 800 x 600, titled tessivo, with the page and the icon, and closes with exit code 0', async () => {
    const home = x11.makeHome();
    const instance = launch(home);
    const window = await x11.mainWindow(instance);

    const { width, height } = x11.geometry(window);
    assert.deepEqual({ width, height }, { width: 800, height: 600 });
    await x11.pageShown(window, join(shots, 'start.png'));
    // The page's own title never replaces the window's.
    assert.equal(x11.title(window), 'tessivo');
    // The icon goes to the window manager as a picture (or, with none running, a pixmap).
    assert.match(x11.run('xprop', ['-id', window, '_NET_WM_ICON', 'WM_HINTS']),
      /Icon \(256 x 256\)|bitmap id # to use for icon: 0x[0-9a-f]+/);
    assert.match(x11.run('xprop', ['-id', window, 'WM_CLASS']), /"tessivo"/);

    // The engine keeps its profile in the user's data folder.
    const profile = join(home.data, 'com.varnelt.tessivo');
    assert.ok(existsSync(profile), `${profile} exists`);

    // The web view follows the window's size.
    x11.run('xdotool', ['windowsize', window, '1000', '700']);
    await x11.waitFor('the larger window to be drawn', () => {
      const file = x11.screenshot(window, join(shots, 'resized.png'));
      const g = x11.geometry(window);
      return g.width === 1000 && g.height === 700 &&
        x11.regionStatistics(file, { x: 5, y: 678, width: 60, height: 18 }).deviation > 0.05;
    });

    const started = Date.now();
    x11.closeWindow(window);
    const result = await x11.exitWithin(instance, 10000);
    assert.equal(result.code, 0, result.stderr);
    assert.ok(Date.now() - started < 5000, 'exits within a few seconds');
    assert.deepEqual(x11.windowsOf([instance.child.pid, ...instance.pids()]), []);
  });

  // (Files named on the command line: tests/e2e/files.test.mjs.)
  test('options change nothing, and a second instance is independent', async () => {
    const plain = launch(x11.makeHome());
    const withArguments = launch(x11.makeHome(), { args: ['--help', '-x', '--profile=/nowhere'] });
    const first = await x11.mainWindow(plain);
    const second = await x11.mainWindow(withArguments);
    assert.notEqual(first, second);
    // With no window manager both would stand at the same place, one hiding the other.
    x11.run('xdotool', ['windowmove', second, '900', '0']);

    const a = join(shots, 'plain.png');
    const b = join(shots, 'with-arguments.png');
    await x11.pageShown(first, a);
    await x11.pageShown(second, b);
    await x11.steadyScreenshot(first, a);
    await x11.steadyScreenshot(second, b);
    // Above the panes' fading scroll bars; glyph edges may fall a little differently.
    assert.ok(x11.differingPixels(a, b, { x: 0, y: 0, width: 800, height: 560 }) < 400, 'both windows show the same thing');

    x11.closeWindow(second);
    assert.equal((await x11.exitWithin(withArguments, 10000)).code, 0);
    // Closing one leaves the other running.
    assert.equal(x11.windowsOf(plain.pids()).length, 1);
    x11.closeWindow(first);
    assert.equal((await x11.exitWithin(plain, 10000)).code, 0);
  });
});

describe('start-up failures end with exit code 101 and a message, leaving no window', () => {
  test('no display', async () => {
    const instance = launch(x11.makeHome(), { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    const result = await x11.exitWithin(instance, 15000);
    assert.equal(result.code, 101);
    assert.match(result.stderr, /cannot open a display/);
  });

  test('a profile folder that cannot be created', async () => {
    const home = x11.makeHome();
    const blocker = join(home.root, 'a-file');
    writeFileSync(blocker, 'not a folder');
    const instance = launch(home, { env: { XDG_DATA_HOME: join(blocker, 'data') } });
    const result = await x11.exitWithin(instance, 15000);
    assert.equal(result.code, 101);
    assert.match(result.stderr, /failed to set up the application: cannot create the profile folder .*a-file\/data\/com\.varnelt\.tessivo/);
    assert.deepEqual(x11.windowsOf([instance.child.pid]), []);
  });
});
