// The page's files, as host/assets.manifest lists them: the one list of what the program
// serves. The plain-Node tests import the page's modules from here, and load fresh copies
// of the outside components (classic scripts) beside them.
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';

const root = new URL('../../', import.meta.url);
const manifest = readFileSync(new URL('host/assets.manifest', root), 'utf8');

// [served path, source file relative to the repository] for each asset, in manifest order.
export const assets = manifest.split('\n')
  .filter((line) => line.startsWith('/'))
  .map((line) => line.split(/\s+/));

// The served paths of the page's own modules (not the outside components), in manifest order.
export const pageModules = assets
  .filter(([served, source]) => source.startsWith('page/') && served.endsWith('.js'))
  .map(([served]) => served);

// The source file of a served path, as an absolute file name.
export function sourceOf(served) {
  const entry = assets.find(([path]) => path === served);
  if (!entry) throw new Error(`${served} is not in host/assets.manifest`);
  return fileURLToPath(new URL(entry[1], root));
}

// A page module by its served path, imported as the page imports it.
export function importPage(served) {
  return import(pathToFileURL(sourceOf(served)).href);
}

// A fresh copy of a served classic script in this realm (an outside component, which then
// hands itself to `module.exports` as in CommonJS), for a test to set up as it likes.
export function freshScript(served) {
  const file = sourceOf(served);
  const module = { exports: {} };
  vm.runInThisContext(`(function (module, exports) {${readFileSync(file, 'utf8')}\n})`, { filename: file })(module, module.exports);
  return module.exports;
}

// Runs served classic scripts in a vm context, in the given order.
export function loadInto(context, servedPaths) {
  for (const served of servedPaths) {
    const file = sourceOf(served);
    vm.runInContext(readFileSync(file, 'utf8'), context, { filename: file });
  }
  return context;
}
