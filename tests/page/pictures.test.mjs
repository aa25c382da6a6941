// The document's own pictures in the page: once the host says where they are served, a
// relative picture address (Markdown images, img and source of raw HTML, src and srcset)
// points there and nothing else changes; the live preview still equals the whole render
// after every edit; a new address shows the same text's pictures from the new place.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useEditor } from '../support/editor.mjs';
import { random, randomEdits, replayInPage } from '../support/edit-sequences.mjs';

const editorPage = useEditor();

// Every picture of the page origin is answered with one PNG: the page server holds none.
const onePixel = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc0000003010100c9fe92ef0000000049454e44ae426082', 'hex');
const withPictures = {
  beforeLoad: (page) => page.route(/\.(png|webp|svg)$/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: onePixel })),
};

// Each reference, and the address the preview's picture gets once pictures are at /.pictures/t/.
const references = [
  ['img/a.png', '/.pictures/t/img/a.png'],
  ['./a%20b.png', '/.pictures/t/./a%20b.png'],
  ['../up.png', '/.pictures/t/../up.png'],          // the engine resolves it out of the folder
  ['/abs.png', '/abs.png'],
  ['tessivo-test:picture.png', null],                 // nor one of a scheme it does not know
  ['file:///etc/a.png', null],                        // the sanitiser keeps no file: address
  ['data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
  ['#top', '#top'],
];

const sources = (page) => page.evaluate(() => [...preview.querySelectorAll('img, source')].map((el) =>
  [el.getAttribute('src'), el.getAttribute('srcset')]));

test('relative picture addresses point at the host\'s address for the document\'s folder, and only they', async (t) => {
  const page = await editorPage.open(t, withPictures);
  const text = [...references.map(([reference], k) => `![p${k}](${reference})`),
    '<picture><source srcset="img/w.webp 1x, data:image/png;base64,iVBORw0KGgo= 2x"><img src="img/x.png" srcset="img/x.png,img/y.png 2x"></picture>',
  ].join('\n\n');
  await page.evaluate((value) => {
    editor.value = value;
    editor.dispatchEvent(new Event('input'));
  }, text);
  const before = await sources(page);
  await page.evaluate(() => tessivo.documentIs('notes.md', '/.pictures/t/'));
  const after = await sources(page);
  assert.deepEqual(after.slice(0, references.length).map(([src]) => src), references.map(([, shown]) => shown));
  assert.deepEqual(after.slice(references.length), [
    [null, '/.pictures/t/img/w.webp 1x, data:image/png;base64,iVBORw0KGgo= 2x'],
    ['/.pictures/t/img/x.png', '/.pictures/t/img/x.png,img/y.png 2x'],
  ]);
  // A new folder (另存为 elsewhere) moves them; no file any more, back as they were written.
  await page.evaluate(() => tessivo.documentIs('moved.md', '/.pictures/u/'));
  assert.equal((await sources(page))[0][0], '/.pictures/u/img/a.png');
  await page.evaluate(() => tessivo.documentIs(null, null));
  assert.deepEqual(await sources(page), before);
});

test('with the document\'s pictures served, the preview equals the whole render after every edit', async (t) => {
  const page = await editorPage.open(t, withPictures);
  const base = [
    '# Pictures', '![a](img/a.png) and text', '<img src="img/b.png" srcset="img/b.png 1x, img/c.png 2x">',
    '- ![in a list](x.png)\n- item', '| t | ![cell](t.png) |\n|---|---|\n| 1 | 2 |', '```js\nconst a = "![no](code.png)";\n```',
    '[![linked](badge.svg)](#top)', 'Paragraph with ![inline](i.png) picture.',
  ].join('\n\n');
  await page.evaluate(() => tessivo.documentIs('notes.md', '/.pictures/t/'));
  for (let seed = 1; seed <= 6; seed++) {
    const edits = randomEdits(random(seed), base, 25);
    const failure = await page.evaluate(replayInPage, { base, edits });
    assert.equal(failure, null, `seed ${seed}: ${JSON.stringify(failure)}`);
  }
  assert.ok(await page.evaluate(() => preview.querySelector('img[src^="/.pictures/t/"]') !== null), 'pictures pointed at the folder');
  await page.evaluate(() => tessivo.documentIs(null, null));
});
