// `cmake --install` lays out the program, its desktop entry and its icons.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from '../support/x11.mjs';

test('installs the program, a desktop entry and hicolor icons', () => {
  const prefix = mkdtempSync(join(tmpdir(), 'tessivo-install-'));
  execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: 'ignore' });

  const program = statSync(join(prefix, 'bin', 'tessivo'));
  assert.ok(program.mode & 0o111, 'the program is executable');

  const entry = readFileSync(join(prefix, 'share', 'applications', 'tessivo.desktop'), 'utf8');
  assert.match(entry, /^Exec=tessivo %F$/m);
  assert.match(entry, /^Icon=tessivo$/m);
  assert.match(entry, /^StartupWMClass=tessivo$/m);

  for (const size of [32, 128, 256]) {
    const icon = readFileSync(join(prefix, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', 'tessivo.png'));
    assert.equal(icon.subarray(1, 4).toString(), 'PNG');
    // The PNG header's width and height.
    assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20)], [size, size]);
  }
});
