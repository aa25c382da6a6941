// The Debian package `make package` built, and ways to look into it.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const root = resolve(import.meta.dirname, '..', '..');
export const build = resolve(process.env.TESSIVO_BUILD ?? 'build');
export const version = readFileSync(join(root, 'CMakeLists.txt'), 'utf8')
  .match(/^project\(tessivo VERSION ([0-9.]+)/m)[1];
export const architecture = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
export const packageFile = join(build, `tessivo_${version}-1_${architecture}.deb`);

export function requirePackage() {
  if (!existsSync(packageFile)) {
    throw new Error(`${packageFile} is missing: run \`make package\` first`);
  }
  return packageFile;
}

// Runs a command and gives its exit status and both outputs, whatever the status.
export function outcome(command, args, options = {}) {
  try {
    const stdout = execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
    return { status: 0, stdout, stderr: '' };
  } catch (error) {
    if (error.status === null || error.status === undefined) throw error;
    return { status: error.status, stdout: String(error.stdout), stderr: String(error.stderr) };
  }
}

// The package's files as dpkg-deb lists them: path (without the leading "."), mode, size.
export function listing() {
  return execFileSync('dpkg-deb', ['--contents', requirePackage()], { encoding: 'utf8' })
    .split('\n').filter(Boolean).map((line) => {
      const [mode, , size, , , path] = line.split(/\s+/);
      return { path: path.replace(/^\./, '').replace(/\/$/, '') || '/', mode, size: Number(size) };
    });
}

export function control(field) {
  return execFileSync('dpkg-deb', ['--field', requirePackage(), field], { encoding: 'utf8' }).trim();
}

// The package's files unpacked into a fresh folder.
export function unpacked() {
  const folder = mkdtempSync(join(tmpdir(), 'tessivo-deb-'));
  execFileSync('dpkg-deb', ['--extract', requirePackage(), folder]);
  return folder;
}
