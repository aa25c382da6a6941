// The page's modules: host/assets.manifest lists exactly the modules main.js reaches through
// its imports, each import names a module the manifest lists, and one the page cannot load
// stops it at once, saying which.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { useEditor } from '../support/editor.mjs';
import { pageModules, sourceOf } from '../support/page-files.mjs';

const editorPage = useEditor();

// The served paths a module imports, resolved against its own.
function importsOf(served) {
  const source = readFileSync(sourceOf(served), 'utf8');
  return [...source.matchAll(/^(?:import|export)\s[^;]*?\sfrom\s+'([^']+)';/gm)].map(([, specifier]) => {
    assert.match(specifier, /^\.\.?\//, `${served} imports ${specifier}: page modules import each other by relative path`);
    return new URL(specifier, `http://page${served}`).pathname;
  });
}

test('the manifest lists exactly the modules the page reaches from main.js', () => {
  const reached = new Set();
  const visit = (served) => {
    if (reached.has(served)) return;
    assert.ok(pageModules.includes(served), `${served} is imported but not in host/assets.manifest`);
    reached.add(served);
    importsOf(served).forEach(visit);
  };
  visit('/main.js');
  assert.deepEqual([...reached].sort(), [...pageModules].sort(), 'every module in the manifest is imported');
  // Only the outside components' module reads the page's globals.
  for (const served of pageModules.filter((path) => path !== '/outside-components.js')) {
    const source = readFileSync(sourceOf(served), 'utf8').replace(/\/\/.*$/gm, '');
    assert.doesNotMatch(source, /typeof (marked|Prism|DOMPurify|markedHighlight|create\w+|\w+Stretch\w*)\b/, `${served} probes for another file's names`);
  }
});

test('a module the page cannot load stops it, naming the module', async (t) => {
  await assert.rejects(editorPage.open(t, {
    beforeLoad: (page) => page.route('**/live-preview/block-places.js', (route) => route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html>' })),
  }), /the editor page did not start: .*live-preview\/block-places\.js: served as text\/html/);
});
