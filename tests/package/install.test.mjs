// The package installed for real with apt-get: the program starts from /usr/bin to a
// drawn window and closes with 0, a desktop finds its entry and icons, and a purge takes
// every file away again. Needs root (or sudo without a password) and an X display.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as deb from './deb.mjs';
import * as x11 from '../support/x11.mjs';

const asRoot = process.getuid() === 0 ? [] : ['sudo', '-n'];
const canInstall = asRoot.length === 0 || deb.outcome('sudo', ['-n', 'true']).status === 0;
const installedBefore = deb.outcome('dpkg-query', ['--show', '--showformat=${Status}', 'tessivo']).stdout
  .includes('ok installed');
// A fresh CI machine always runs this; elsewhere it steps aside, saying why.
const reason = !canInstall ? 'installing a package needs root or sudo without a password'
  : installedBefore ? 'tessivo is installed on this machine already; purge it to run this test' : null;
if (reason && process.env.CI === 'true') throw new Error(`the install test cannot run: ${reason}`);

// Where an installed package could leave something behind.
const watched = ['/usr', '/etc', '/opt', '/var/lib/dpkg/info'].filter((folder) => existsSync(folder));
// Caches that dpkg's triggers rebuild for every package that adds icons, entries or pages.
const caches = [/\/icon-theme\.cache$/, /\/mimeinfo\.cache$/, /^\/var\/cache\//];

function asAdministrator(command, args) {
  const [program, ...rest] = [...asRoot, command, ...args];
  return execFileSync(program, rest, {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
  });
}

// Waits for the lock rather than failing when another apt-get is at work on the machine.
function aptGet(...args) {
  return asAdministrator('apt-get', ['-o', 'DPkg::Lock::Timeout=600', '-y', '-q', ...args]);
}

function paths() {
  return new Set(execFileSync('find', [...watched, '-xdev'], { encoding: 'utf8', maxBuffer: 1 << 30 }).split('\n'));
}

function packageStatus() {
  return deb.outcome('dpkg-query', ['--show', '--showformat=${Status} ${Version}', 'tessivo']).stdout;
}

// The entry and icons as a desktop finds them: the standard data folders only, none of
// the user's.
function findDesktopEntry() {
  const env = { ...process.env, XDG_DATA_HOME: mkdtempSync(join(tmpdir(), 'tessivo-no-user-data-')) };
  delete env.XDG_DATA_DIRS;
  return deb.outcome(join(deb.build, 'test-tools', 'find-desktop-entry'), ['tessivo.desktop', '16', '32', '48', '64', '128', '256'], { env });
}

let running = null;
after(() => {
  running?.stop();
  if (!reason && packageStatus().includes('ok installed')) aptGet('purge', 'tessivo');
});

test('apt-get installs the package, the program runs from /usr/bin, and a purge leaves nothing behind', { skip: reason ?? false, timeout: 600000 }, async () => {
  const packageFile = deb.requirePackage();
  const before = paths();

  aptGet('install', packageFile);  // an absolute path: apt-get takes it as a file, not a name
  assert.equal(packageStatus(), `install ok installed ${deb.version}-1`);
  const expected = deb.listing().map((entry) => entry.path).filter((path) => path !== '/');
  const owned = new Set(execFileSync('dpkg', ['--listfiles', 'tessivo'], { encoding: 'utf8' }).split('\n'));
  for (const path of expected) assert.ok(owned.has(path), `dpkg knows ${path} as tessivo's`);

  // Started as a user starts it, by name through PATH.
  const home = x11.makeHome();
  running = x11.start(home, { executable: 'tessivo', env: { PATH: '/usr/bin:/bin' } });
  const window = await x11.mainWindow(running);
  const shots = join(deb.build, 'package-shots');
  mkdirSync(shots, { recursive: true });
  await x11.pageShown(window, join(shots, 'installed.png'));
  const executables = running.pids().map((pid) => deb.outcome('readlink', [`/proc/${pid}/exe`]).stdout.trim());
  assert.ok(executables.includes('/usr/bin/tessivo'), `the window's program is /usr/bin/tessivo: ${executables}`);
  x11.closeWindow(window);
  const exit = await x11.exitWithin(running, 15000);
  running = null;
  assert.equal(exit.code, 0, exit.stderr);

  const found = findDesktopEntry();
  assert.equal(found.status, 0, found.stderr);
  const lines = found.stdout.trim().split('\n');
  assert.equal(lines[0], 'entry /usr/share/applications/tessivo.desktop');
  assert.equal(lines[1], 'exec tessivo %F');
  for (const [index, size] of [16, 32, 48, 64, 128, 256].entries()) {
    // 48 has no picture of its own: the theme gives the nearest, 64.
    const drawn = size === 48 ? 64 : size;
    assert.equal(lines[2 + index], `icon ${size} /usr/share/icons/hicolor/${drawn}x${drawn}/apps/tessivo.png`);
  }
  assert.equal(deb.outcome('man', ['--where', 'tessivo']).stdout.trim(), '/usr/share/man/man1/tessivo.1.gz');

  aptGet('purge', 'tessivo');
  assert.equal(packageStatus(), '', 'dpkg no longer knows the package');
  const left = [...paths()].filter((path) => path && !before.has(path) && !caches.some((cache) => cache.test(path)))
    // Another engineer's package installed meanwhile is not ours: dpkg knows its files.
    .filter((path) => deb.outcome('dpkg', ['--search', path]).status !== 0);
  assert.deepEqual(left, [], 'the purge left files behind');
  // Its files, and its folders of its own (the shared ones, like /usr/bin, stay).
  const ours = deb.listing().filter((entry) => !entry.mode.startsWith('d') || entry.path.endsWith('/tessivo'));
  const remaining = ours.map((entry) => entry.path).filter((path) => existsSync(path));
  assert.deepEqual(remaining, [], 'none of the package\'s files or its own folders remain');
  assert.notEqual(findDesktopEntry().status, 0, 'a desktop no longer finds the entry');
});
