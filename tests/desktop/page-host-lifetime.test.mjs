// The page host's handlers never outlive it: the window closes while a save is still
// waiting for its destination, and the web context lives on (page-host-lifetime.cpp).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import * as x11 from '../support/x11.mjs';

test('closing the window with a download running reaches no destroyed host and saves nothing', () => {
  const home = x11.makeHome();
  try {
    const result = spawnSync('dbus-run-session', ['--', join(x11.build, 'test-tools', 'page-host-lifetime')],
      { env: x11.environmentFor(home), encoding: 'utf8', timeout: 90000 });
    const failures = result.stderr.split('\n').filter((line) => line.startsWith('FAILED'));
    assert.deepEqual(failures, []);
    assert.equal(result.status, 0, `exit ${result.status}, signal ${result.signal}\n${result.stderr}`);
    assert.match(result.stdout, /all checks hold/);
  } finally {
    rmSync(home.root, { recursive: true, force: true });
  }
});
