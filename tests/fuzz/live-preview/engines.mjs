// The two engines the live preview runs in, each opened with the editor page and given a
// `replay` that runs replayInPage there: Chromium (the engine of WebView2) through
// playwright-core, and the real program (WebKitGTK) through WebDriver.
import { launchChromium } from '../../support/chromium.mjs';
import { replayInPage } from '../../support/edit-sequences.mjs';
import { startServer } from '../../support/server.mjs';
import { closeProgram, startProgram } from '../../support/program.mjs';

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
    // A long text is rendered whole after every edit to compare: more than WebDriver's
    // default 30 s for a sequence on a busy machine.
    await program.driver.manage().setTimeouts({ script: 300000 });
    const script = `return (${replayInPage})(arguments[0]);`;
    return {
      replay: (args) => program.driver.executeScript(script, args),
      close: () => closeProgram(program),
    };
  }
  throw new Error(`no engine "${name}": one of ${engineNames.join(', ')}`);
}
