// What the web view shows, as pictures: WebDriver screenshots of the viewport, cut into the
// rectangles of elements and compared with ImageMagick, the way the desktop tests do.
//
// WebKitWebDriver's own element screenshots come back black from WebKitGTK under Xvfb, so an
// element's picture is cut out of the viewport's.

import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import * as x11 from '../support/x11.mjs';

// One folder of pictures per test file, kept after the run to be looked at.
const folder = join(x11.build, 'e2e-shots', basename(process.argv[1] ?? 'run', '.test.mjs'));
rmSync(folder, { recursive: true, force: true });
mkdirSync(folder, { recursive: true });
let count = 0;

// Resolves once the page has drawn what the last script changed.
export async function painted(driver) {
  await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

// A PNG file of the viewport, once the page has drawn its latest changes.
export async function viewport(driver, name = 'viewport') {
  await painted(driver);
  const file = join(folder, `${String(++count).padStart(3, '0')}-${name}.png`);
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

// A viewport picture taken once two in a row are the same outside the rectangles to ignore:
// nothing else on the page is still moving.
export async function steadyViewport(driver, name, ignore = []) {
  let previous = await viewport(driver, name);
  return x11.waitFor('the page to settle', async () => {
    const next = await viewport(driver, name);
    if (differingPixels(previous, next, ignore) === 0) return next;
    previous = next;
    return null;
  }, { timeout: 15000, interval: 300 });
}

// The part of a viewport picture under a rectangle in CSS pixels.
export function cut(file, { x, y, width, height }, ratio = 1) {
  const [left, top, right, bottom] = [x, y, x + width, y + height].map((v) => Math.round(v * ratio));
  const out = file.replace(/\.png$/, `-${left}-${top}-${right - left}x${bottom - top}.png`);
  x11.run('convert', [file, '-crop', `${right - left}x${bottom - top}+${left}+${top}`, '+repage', out]);
  return out;
}

// How many pixels of two pictures of the same size differ, outside the rectangles to ignore.
export function differingPixels(a, b, ignore = []) {
  if (!ignore.length) return x11.differingPixels(a, b);
  const draw = ignore.flatMap(({ x, y, width, height }) =>
    ['-draw', `rectangle ${Math.floor(x)},${Math.floor(y)} ${Math.ceil(x + width)},${Math.ceil(y + height)}`]);
  const masked = [a, b].map((file) => {
    const out = file.replace(/\.png$/, '-masked.png');
    x11.run('convert', [file, '-fill', 'magenta', ...draw, out]);
    return out;
  });
  return x11.differingPixels(...masked);
}

// The edges of the page's scrolling boxes, where scroll bars fade in and out on their own.
export function scrollBarStrips(driver, width = 14) {
  return driver.executeScript(`
    return Array.from(document.querySelectorAll('.editor-pane, #preview, #editor'), (el) => el.getBoundingClientRect())
      .flatMap((r) => [
        { x: r.x, y: r.bottom - arguments[0], width: r.width, height: arguments[0] },
        { x: r.right - arguments[0], y: r.y, width: arguments[0], height: r.height },
      ]);`, width);
}

// The share of a picture's pixels that are not (nearly) the background white: its ink.
export function ink(file) {
  return Number(x11.run('convert', [file, '-colorspace', 'gray', '-threshold', '75%', '-negate',
    '-format', '%[fx:mean]', 'info:']));
}
