// Shared set-up of the page tests: one development server and one Chromium per test file,
// a fresh browser context per test, and a watch on every request the page makes.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { launchChromium } from './chromium.mjs';
import { startServer } from './server.mjs';

// The text the editor starts with, line by line.
export const startingDocument = [
  '# Markdown 编辑器',
  '',
  '这是一个左右分屏的Markdown编辑器。',
  '',
  '- 左边编辑源代码',
  '- 右边实时预览',
  '',
  '**功能特点**：',
  '1. 可保存为.md文件',
  '2. 图片上传功能',
  '3. 语法高亮',
].join('\n');

// What each kind of subresource must be served as. The server answers any path it does not
// hold with the page itself, so a missing asset shows up as the wrong type, not as a 404.
const expectedType = {
  script: (res) => res.headers()['content-type'] === 'text/javascript',
  stylesheet: (res) => res.headers()['content-type'] === 'text/css',
  font: async (res) => (await res.body()).subarray(0, 4).toString('latin1') === 'wOF2',
};

// Registers the server and the browser for the calling test file; returns `open`, which gives
// a loaded editor page for one test and, when the test ends, fails it if any request of the
// page went wrong.
export function useEditor() {
  let server;
  let browser;
  before(async () => {
    [server, browser] = await Promise.all([startServer(), launchChromium()]);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // options: viewport, timezoneId, beforeLoad(page), and clock: a time (ms since the epoch)
  // at which the page's clock stands still from before the page loads, moving only when the
  // test moves it (page.clock.runFor and friends).
  async function open(t, options = {}) {
    const context = await browser.newContext({
      viewport: options.viewport ?? { width: 800, height: 600 },
      timezoneId: options.timezoneId,
      acceptDownloads: true,
    });
    const page = await context.newPage();
    const origin = new URL(server.url).origin;
    const problems = [];
    const checks = [];
    page.on('pageerror', (err) => problems.push(`uncaught error: ${err.message}`));
    page.on('request', (req) => {
      const url = new URL(req.url());
      if (url.protocol.startsWith('http') && url.origin !== origin) {
        problems.push(`request outside the page's origin: ${req.url()}`);
      }
    });
    page.on('requestfailed', (req) => {
      // A load that the page itself gives up, such as an image whose element a new render
      // has replaced, is no failure of the server.
      const error = req.failure()?.errorText;
      if (req.url().startsWith(origin) && error !== 'net::ERR_ABORTED') problems.push(`${req.url()}: ${error}`);
    });
    // A response still arriving while the context closes cannot be read any more; the
    // test is over by then.
    let closing = false;
    page.on('response', (res) => {
      if (closing || !res.url().startsWith(origin)) return;
      if (res.status() !== 200) problems.push(`${res.url()}: status ${res.status()}`);
      const check = expectedType[res.request().resourceType()];
      if (check) {
        checks.push(
          Promise.resolve(check(res)).then((ok) => {
            if (!ok) problems.push(`${res.url()}: served as ${res.headers()['content-type']}`);
          }, (error) => {
            if (!closing) problems.push(`${res.url()}: ${error.message}`);
          }),
        );
      }
    });
    let reported = false;
    t.after(async () => {
      await Promise.all(checks);
      closing = true;
      await context.close();
      if (!reported) assert.deepEqual(problems, [], 'every request of the page is answered with its asset');
    });
    if (options.clock !== undefined) {
      await page.clock.install({ time: options.clock - 60_000 });
      await page.clock.pauseAt(options.clock);
    }
    await options.beforeLoad?.(page);
    await page.goto(server.url);
    // The page has started once its one module and all it imports have run: a module the
    // server does not hold is answered with the page itself, which no engine runs as a script.
    const started = await page.waitForFunction(() => typeof tessivo === 'object', null, { timeout: 15000 }).then(() => true, () => false);
    if (!started) {
      await Promise.all(checks);
      reported = true;
      throw new Error(`the editor page did not start: ${problems.join('; ') || 'no request failed'}`);
    }
    return page;
  }

  return {
    open,
    get url() {
      return server.url;
    },
  };
}

// Puts text into the editor the way typing does: the value changes and an input event follows.
export async function typeText(page, text) {
  await page.evaluate((value) => {
    editor.value = value;
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
}

export const statusText = (page) => page.locator('#status').textContent();
