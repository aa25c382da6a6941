// The page's files, as host/assets.manifest lists them: the one list of what the program
// serves. The page's own scripts come in the order the page loads them; the plain-Node tests
// load them from here into a context of their own, as the page does.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const root = new URL('../../', import.meta.url);
const manifest = readFileSync(new URL('host/assets.manifest', root), 'utf8');

// [served path, source file relative to the repository] for each asset, in manifest order.
export const assets = manifest.split('\n')
  .filter((line) => line.startsWith('/'))
  .map((line) => line.split(/\s+/));

// The served paths of the page's own scripts (not the vendored libraries), in load order.
export const pageScripts = assets
  .filter(([served, source]) => source.startsWith('page/') && served.endsWith('.js'))
  .map(([served]) => served);

// The source file of a served path, as an absolute file name.
export function sourceOf(served) {
  const entry = assets.find(([path]) => path === served);
  if (!entry) throw new Error(`${served} is not in host/assets.manifest`);
  return fileURLToPath(new URL(entry[1], root));
}

// Runs served scripts in a vm context, in the given order.
export function loadInto(context, servedPaths) {
  for (const served of servedPaths) {
    const file = sourceOf(served);
    vm.runInContext(readFileSync(file, 'utf8'), context, { filename: file });
  }
  return context;
}
