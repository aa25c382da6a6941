// The two engines the live preview runs in, each opened with the editor page and given a
// `replay` that runs replayInPage there: Chromium (the engine of WebView2) through
// playwright-core, and the real program (WebKitGTK) through WebDriver.
import { launchChromium } from '../../support/chromium.mjs';
import { replayInPage } from '../../support/edit-sequences.mjs';
import { startServer } from '../../support/server.mjs';
import { closeProgram, inPage, startProgram } from '../../support/program.mjs';

export const engineNames = ['chromium', 'program'];

// Resolves to { replay, close }.
export async function openEngine(name) {
  if (name === 'chromium') {
    const [server, browser] = await Promise.all([startServer(), launchChromium()]);
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.goto(server.url);
    return {
      replay: (args) => page.evaluate(replayInPage, args),
      close: async () => {
        await browser.close();
        await server.close();
      },
    };
  }
  if (name === 'program') {
    const program = await startProgram();
    return {
      replay: (args) => inPage(program.driver, replayInPage, args),
      close: () => closeProgram(program),
    };
  }
  throw new Error(`no engine "${name}": one of ${engineNames.join(', ')}`);
}
