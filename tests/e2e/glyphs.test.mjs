// The Chinese interface is drawn with real glyphs in the real program: "就绪" on the page is
// two full-width characters with ink, unlike the empty boxes or nothing that a machine without
// a CJK font draws, and unlike unassigned code points. A second start, with a font
// configuration that holds every installed font except those with Chinese characters, shows
// that the same measure fails there. The editor's text is in a monospace face in both, one
// that keeps Han characters at two columns where the set-up's fonts are installed.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import * as x11 from '../support/x11.mjs';
import { useProgram } from '../support/program.mjs';
import * as screen from './screen.mjs';

const ready = '就绪';
const samples = { ready, first: ready[0], second: ready[1], unassigned: '\u0378\u0379', box: '\u0378' };
const size = 64;

// Draws each sample in the page's own font at `size` px in a white cell of its own, above the
// editor, and measures it: its advance width and, from a screenshot, its ink. Also measures
// the status line's "就绪" as the page shows it.
async function measure(driver, name) {
  const facts = await driver.executeScript(`
    const layer = document.createElement('div');
    layer.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 10; display: flex; flex-wrap: wrap;' +
      'width: 100vw; background: white; color: black; font-size: ${size}px;';
    const facts = {};
    for (const [name, text] of Object.entries(arguments[0])) {
      const cell = document.createElement('div');
      cell.style.cssText = 'flex: none; width: 200px; height: 100px; overflow: hidden; white-space: nowrap;';
      const span = document.createElement('span');
      span.textContent = text;
      cell.append(span);
      layer.append(cell);
      facts[name] = { span, cell };
    }
    document.body.append(layer);
    const rect = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
    for (const name of Object.keys(facts)) {
      facts[name] = { width: rect(facts[name].span).width, cell: rect(facts[name].cell) };
    }
    facts.status = { text: document.getElementById('status').textContent, fontSize: parseFloat(getComputedStyle(document.getElementById('status')).fontSize),
      width: rect(document.getElementById('status')).width, cell: rect(document.getElementById('status')) };
    window.glyphLayer = layer;
    return facts;`, samples);
  const picture = await screen.viewport(driver, name);
  await driver.executeScript('glyphLayer.remove();');
  const statusPicture = await screen.viewport(driver, `${name}-status`);
  for (const key of Object.keys(samples)) facts[key].picture = screen.cut(picture, facts[key].cell);
  facts.status.picture = screen.cut(statusPicture, facts.status.cell);
  return facts;
}

// The advance widths of a few texts in the editor's font: in a monospace face "iiii" and
// "MMMM" are as wide, and in one made for Chinese two Han characters take four columns.
function editorColumns(driver) {
  return driver.executeScript(`
    const span = document.createElement('span');
    span.style.cssText = 'position: absolute; white-space: pre';
    span.style.font = getComputedStyle(editor).font;
    document.body.append(span);
    const widths = {};
    for (const text of ['iiii', 'MMMM', '汉字']) {
      span.textContent = text;
      widths[text] = span.getBoundingClientRect().width;
    }
    span.remove();
    return widths;`);
}

// What real glyphs look like; returns the checks that failed.
function judge(facts) {
  const failed = [];
  const check = (ok, what) => { if (!ok) failed.push(what); };
  for (const key of ['first', 'second']) {
    check(facts[key].width >= 0.9 * size && facts[key].width <= 1.1 * size, `${key} is one em wide`);
    check(facts[key].width > facts.box.width, `${key} is wider than the box of an unassigned code point`);
    check(screen.ink(facts[key].picture) > 0.02, `${key} has ink`);
  }
  check(facts.ready.width > facts.unassigned.width, `${ready} is wider than two unassigned code points`);
  check(screen.differingPixels(facts.first.picture, facts.second.picture) > 300, 'the two characters differ');
  check(screen.differingPixels(facts.ready.picture, facts.unassigned.picture) > 300,
    `${ready} differs from unassigned code points`);
  check(facts.status.text === ready, `the status line reads ${ready}`);
  check(facts.status.width >= 1.8 * facts.status.fontSize, `the status line's ${ready} is two ems wide`);
  check(screen.ink(facts.status.picture) > 0.02, 'the status line has ink');
  return failed;
}

describe('with the fonts the set-up installs', () => {
  const app = useProgram({ screenshots: true });
  test(`"${ready}" is drawn with two real, full-width glyphs, unlike unassigned code points`, async () => {
    const facts = await measure(app.program.driver, 'installed-fonts');
    assert.deepEqual(judge(facts), [], JSON.stringify(facts, null, 1));
  });
  test('the editor writes in a monospace face where a Han character takes two columns', async () => {
    const widths = await editorColumns(app.program.driver);
    assert.ok(widths.iiii > 0 && Math.abs(widths.iiii - widths.MMMM) < 0.5, JSON.stringify(widths));
    assert.ok(Math.abs(widths['汉字'] - widths.iiii) < 0.5, JSON.stringify(widths));
  });
});

// Every installed font file but those with the two characters, in a folder of links of its own,
// with the system's configuration rules.
function fontsWithoutChinese() {
  const folder = mkdtempSync(join(tmpdir(), 'tessivo-no-cjk-'));
  const fonts = join(folder, 'fonts');
  mkdirSync(fonts);
  const list = (pattern) => x11.run('fc-list', [pattern, '--format', '%{file}\n']).split('\n').filter(Boolean);
  const chinese = new Set(list(':charset=5c31 7eea'));
  for (const [index, file] of [...new Set(list(':'))].filter((file) => !chinese.has(file)).entries()) {
    symlinkSync(file, join(fonts, `${index}-${basename(file)}`));
  }
  const config = join(folder, 'fonts.conf');
  writeFileSync(config, `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n` +
    `  <dir>${fonts}</dir>\n  <cachedir>${join(folder, 'cache')}</cachedir>\n` +
    // The system's rules, which name a face for each generic family, but none of its folders.
    `  <include ignore_missing="yes">/etc/fonts/conf.d</include>\n</fontconfig>\n`);
  return { folder, config, chinese: [...chinese] };
}

describe('with every font but those with Chinese characters', () => {
  const fonts = fontsWithoutChinese();
  const app = useProgram({ screenshots: true, env: { FONTCONFIG_FILE: fonts.config } });
  test('the same measure finds no real glyphs', async (t) => {
    t.after(() => rmSync(fonts.folder, { recursive: true, force: true }));
    assert.ok(fonts.chinese.length > 0, 'the machine has a font with Chinese characters');
    assert.equal(x11.run('fc-list', [':charset=5c31', 'file'], { env: { ...process.env, FONTCONFIG_FILE: fonts.config } }),
      '', 'the configuration has none');
    const facts = await measure(app.program.driver, 'no-chinese-fonts');
    const failed = judge(facts);
    for (const key of ['first', 'second']) {
      assert.ok(failed.includes(`${key} is wider than the box of an unassigned code point`), failed.join('; '));
    }
    assert.ok(failed.includes(`the status line's ${ready} is two ems wide`), failed.join('; '));
  });
  test('the editor falls back to the system\'s monospace face', async () => {
    const widths = await editorColumns(app.program.driver);
    assert.ok(widths.iiii > 0 && Math.abs(widths.iiii - widths.MMMM) < 0.5, JSON.stringify(widths));
  });
});
