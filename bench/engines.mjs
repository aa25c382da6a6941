// The two engines the page benchmarks run in: headless Chromium (Blink, as in WebView2)
// against the development server, and the real Linux program (WebKitGTK, drawing as shipped)
// through WebKitWebDriver. `withEngine(name, work)` calls `work(evaluate)`, where
// `evaluate(fn, arg)` runs `fn(arg)` in the page and resolves to its result.
export async function withEngine(name, work) {
  if (name === 'chromium') {
    const { launchChromium } = await import('../tests/support/chromium.mjs');
    const { startServer } = await import('../tests/support/server.mjs');
    const server = await startServer();
    const browser = await launchChromium();
    try {
      const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
      await page.goto(server.url);
      return await work((fn, arg) => page.evaluate(fn, arg));
    } finally {
      await browser.close();
      await server.close();
    }
  }
  const { startProgram } = await import('../tests/support/program.mjs');
  // Drawing as the program people run does (no compositing); no screenshots are taken.
  const program = await startProgram({ env: { TESSIVO_AUTOMATION: 'as-shipped' } });
  try {
    const driver = program.driver;
    await driver.manage().setTimeouts({ script: 600000 });
    return await work((fn, arg) => driver.executeScript(`return (${fn})(arguments[0]);`, arg));
  } finally {
    await program.stop();
  }
}

export const engineNames = { chromium: 'Chromium (Blink)', program: 'tessivo (WebKitGTK)' };
