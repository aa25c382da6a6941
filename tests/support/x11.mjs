// Drives the real program in a real X11 window: start it in a throw-away environment,
// find its window, click and type with xdotool, take screenshots, close it the way a
// window manager does.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const build = resolve(process.env.TESSIVO_BUILD ?? 'build');
export const program = join(build, 'tessivo');

export function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: 'utf8', ...options }).trim();
}

export async function waitFor(what, check, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// A home of its own for one start: data, configuration and download folders, and a
// default handler for web and mail links that records what it is given.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'tessivo-desktop-'));
  const home = {
    root,
    data: join(root, 'data'),
    config: join(root, 'config'),
    downloads: join(root, 'downloads'),
    opened: join(root, 'opened-urls'),
  };
  for (const folder of [home.data, home.config, home.downloads, join(home.data, 'applications')]) {
    mkdirSync(folder, { recursive: true });
  }
  const recorder = join(root, 'record-url');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${home.opened}'\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(join(home.data, 'applications', 'record-url.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record URL\nExec=${recorder} %u\nNoDisplay=true\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n');
  writeFileSync(join(home.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=record-url.desktop\n' +
    'x-scheme-handler/https=record-url.desktop\nx-scheme-handler/mailto=record-url.desktop\n');
  return home;
}

export function openedUrls(home) {
  return existsSync(home.opened) ? readFileSync(home.opened, 'utf8').split('\n').filter(Boolean) : [];
}

export function environmentFor(home, extra = {}) {
  return {
    ...process.env,
    HOME: home.root,
    XDG_DATA_HOME: home.data,
    XDG_CONFIG_HOME: home.config,
    // One cache for every start, as a user has: a cold shader cache alone costs the
    // software renderer seconds.
    XDG_CACHE_HOME: join(build, 'desktop-cache'),
    XDG_DOWNLOAD_DIR: home.downloads,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    ...extra,
  };
}

// Starts the program (the build's, unless `executable` names another) inside its own
// session bus. Resolves to a handle whose `exited` promise gives the exit code and what
// the program wrote to standard error.
// Starts the program under a session bus of its own, or under `bus` (an address) when given.
export function start(home, { args = [], env = {}, executable = program, bus = null } = {}) {
  const child = bus
    ? spawn(executable, args, { env: environmentFor(home, { DBUS_SESSION_BUS_ADDRESS: bus, ...env }), stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn('dbus-run-session', ['--', executable, ...args], { env: environmentFor(home, env), stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((done) => {
    child.on('exit', (code, signal) => done({ code, signal, stdout, stderr: stderr.split('\n')
      .filter((line) => !line.startsWith('dbus-daemon[')).join('\n') }));
  });
  const pids = () => processTree(child.pid);
  // Ends the program and its helpers, for a test that did not get to close it.
  const stop = () => {
    for (const pid of pids().reverse()) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
  };
  return { child, exited, pids, stop };
}

export function processTree(root) {
  const all = run('ps', ['-e', '-o', 'pid=,ppid=']).split('\n').map((line) => line.trim().split(/\s+/).map(Number));
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of all) {
      if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
    }
  }
  return [...tree];
}

// The visible top-level windows titled exactly `title`, among the given processes.
export function windowsOf(pids, title = 'tessivo') {
  let ids = null;
  for (let attempt = 1; ids === null; attempt++) {
    try {
      ids = run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { stdio: ['ignore', 'pipe', 'pipe'] })
        .split('\n').filter(Boolean);
    } catch (error) {
      // A window destroyed while xdotool walks the tree ends the search with BadWindow, whatever
      // else there is: look again. (It also fails when it finds none.)
      if (!/BadWindow/.test(String(error.stderr)) || attempt === 5) return [];
    }
  }
  return ids.filter((id) => {
    try { return pids.includes(Number(run('xdotool', ['getwindowpid', id]))); } catch { return false; }
  });
}

// (A wait, not a measure: on a machine busy with other builds a start has taken over 30 s.)
export async function mainWindow(instance) {
  return waitFor('the main window', () => windowsOf(instance.pids())[0], { timeout: 90000 });
}

export function geometry(id) {
  const text = run('xwininfo', ['-id', id]);
  const number = (label) => Number(text.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
    width: number('Width'), height: number('Height') };
}

export function title(id) {
  return run('xdotool', ['getwindowname', id]);
}

export function click(id, x, y, button = 1) {
  // The engine hit-tests on pointer motion: let it see the pointer arrive first.
  run('xdotool', ['mousemove', '--window', id, String(x), String(y), 'sleep', '0.2', 'click', String(button)]);
}

export function key(...keys) {
  run('xdotool', ['key', '--delay', '60', ...keys]);
}

// Puts text into the focused entry at once, through the clipboard, so that nothing the
// entry does while one types (completion) can interleave with it.
export async function paste(text) {
  const owner = spawn('xclip', ['-selection', 'clipboard', '-loops', '1'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  await sleep(300);
  key('ctrl+v');
  await Promise.race([new Promise((done) => owner.on('exit', done)), sleep(5000)]);
  owner.kill();
}

export function type(text) {
  run('xdotool', ['type', '--delay', '40', text]);
}

// A PNG of the window's contents (its folder made if need be: any test may be the first).
export function screenshot(id, file) {
  mkdirSync(dirname(file), { recursive: true });
  run('import', ['-window', id, file]);
  return file;
}

// A screenshot taken once the window has stopped changing (fading scrollbars, a
// blinking caret), with the pointer out of the way.
export async function steadyScreenshot(id, file) {
  run('xdotool', ['mousemove', '1910', '1070']);
  const previous = `${file}.previous.png`;
  screenshot(id, previous);
  return waitFor('the window to settle', async () => {
    await sleep(400);
    screenshot(id, file);
    if (differingPixels(previous, file) === 0) return file;
    screenshot(id, previous);
    return null;
  }, { timeout: 15000, interval: 0 });
}

// How many pixels differ between two screenshots.
export function differingPixels(a, b, region) {
  const crop = region ? ['-extract', `${region.width}x${region.height}+${region.x}+${region.y}`] : [];
  try {
    return Number(execFileSync('compare', ['-metric', 'AE', ...crop, a, b, 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }));
  } catch (error) {
    // compare exits 1 when the pictures differ and prints the count on standard error.
    return Number(String(error.stderr).trim().split(/\s/)[0]);
  }
}

// The mean brightness and spread of a region, from 0 to 1.
export function regionStatistics(file, { x, y, width, height }) {
  const out = run('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-colorspace', 'gray',
    '-format', '%[fx:mean] %[fx:standard_deviation]', 'info:']);
  const [mean, deviation] = out.split(' ').map(Number);
  return { mean, deviation };
}

// Waits until an 800 x 600 window shows the page: the toolbar and the status bar's text
// are drawn. Leaves the last screenshot in `file`.
export async function pageShown(window, file) {
  return waitFor('the page to be drawn', () => {
    screenshot(window, file);
    const statusBar = regionStatistics(file, { x: 5, y: 578, width: 60, height: 18 });
    const toolbar = regionStatistics(file, { x: 0, y: 0, width: 800, height: 48 });
    return statusBar.deviation > 0.05 && toolbar.deviation > 0.05;
  }, { timeout: 30000, interval: 250 });
}

export function closeWindow(id) {
  run(join(build, 'test-tools', 'close-window'), [id]);
}

export async function exitWithin(instance, milliseconds) {
  const timer = sleep(milliseconds).then(() => null);
  const result = await Promise.race([instance.exited, timer]);
  if (!result) {
    instance.child.kill('SIGKILL');
    throw new Error(`the program did not exit within ${milliseconds} ms`);
  }
  return result;
}
