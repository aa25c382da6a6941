// Starts the real program under WebKitWebDriver and drives it through WebDriver, the way a
// testing tool drives a browser: one driver, one program and one session per group of tests.

import { execFileSync, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before } from 'node:test';
import { By, Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import * as x11 from './x11.mjs';

export const wrapper = fileURLToPath(new URL('../e2e/tessivo-automated.sh', import.meta.url));

// The text the editor starts with, the same the page tests know.
export { startingDocument } from './editor.mjs';

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function driverReady(url, exited) {
  return x11.waitFor('WebKitWebDriver to listen', async () => {
    if (exited.value) throw new Error(`WebKitWebDriver ended: ${exited.value}`);
    try {
      return (await fetch(`${url}/status`)).ok;
    } catch {
      return false;
    }
  }, { timeout: 10000, interval: 50 });
}

// Starts WebKitWebDriver in a session bus of its own, with the environment of a fresh home
// (x11.makeHome: its own download folder, a recording handler for web and mail links), and
// opens a WebDriver session, which makes the driver start the program through the wrapper.
// `env` adds to or overrides the program's environment; `prefix` is a command that runs
// the driver (and so the program) as its arguments, for instance in a mount namespace;
// `home` is a home made beforehand; `args` are the program's command-line arguments.
// The program draws as it does for its users (no compositing) unless `screenshots`, which
// WebKitWebDriver can take only from a composited view. Under Xvfb a composited view draws
// through Mesa's software renderer, whose threads in the web process now and then crash
// there when the machine is loaded: the host then loads the page again, and the WebDriver
// session is lost (a script's result "could not be parsed", the next script never answers).
export async function startProgram({ env = {}, prefix = [], home = x11.makeHome(), args = [], screenshots = false } = {}) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const command = [...prefix, 'dbus-run-session', '--', 'WebKitWebDriver', `--port=${port}`];
  const automation = { TESSIVO_AUTOMATION: screenshots ? 'true' : 'as-shipped' };
  const child = spawn(command[0], command.slice(1), {
    env: x11.environmentFor(home, { TESSIVO_BUILD: x11.build, ...automation, ...env }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const exited = { value: null };
  const ended = new Promise((done) => child.on('exit', (code, signal) => {
    exited.value = `code ${code}, signal ${signal}`;
    done();
  }));
  const pids = () => (exited.value ? [] : x11.processTree(child.pid));

  // Ends whatever is left of this start: the driver's session bus, the driver, the program.
  const stop = async () => {
    for (const pid of pids().reverse()) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
    await Promise.race([ended, sleep(5000)]);
  };

  try {
    await driverReady(url, exited);
    const driver = WebDriver.createSession(new Executor(new HttpClient(url)),
      new Capabilities({ 'webkitgtk:browserOptions': { binary: wrapper, args } }));
    await driver.wait(() => driver.executeScript(
      "return document.readyState === 'complete' && typeof tessivo === 'object'"), 30000, 'the editor page');
    const program = { driver, home, pids, stop, log: () => log, status: await watchStatus(driver) };
    // Found by its processes, not by its title, which the tests check themselves.
    program.window = await x11.waitFor('the main window', () => windowsOf(program)[0], { timeout: 30000 });
    program.programPid = Number(x11.run('xdotool', ['getwindowpid', program.window]));
    return program;
  } catch (error) {
    await stop();
    throw new Error(`${error.message}\n${log}`, { cause: error });
  }
}

// The visible X11 windows of the start's processes, whatever their titles.
export function windowsOf(program) {
  return program.pids().flatMap((pid) => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split('\n').filter(Boolean);
    } catch {
      return [];  // xdotool fails when it finds none
    }
  }).sort();
}

// Closes the main window the way a window manager's close button does and waits for the
// program to end; the driver then has no browser left, and ends with its session bus. A
// test that leaves unsaved text is asked before closing: it gives the text up (不保存).
// (tests/e2e/closing.test.mjs is where the question itself is tested.)
export async function closeProgram(program) {
  x11.closeWindow(program.window);
  const gone = await x11.waitFor('the program to exit', () => {
    if (!program.pids().includes(program.programPid)) return true;
    const question = windowsOf(program).find((id) => id !== String(program.window) && x11.title(id) === 'tessivo');
    if (question) {
      x11.run('xdotool', ['windowfocus', '--sync', question]);
      x11.key('alt+n');
    }
    return false;
  }, { timeout: 15000, interval: 250 }).catch(() => false);
  await program.driver.quit().catch(() => { /* the session ended with its browser */ });
  await program.stop();
  return gone;
}

// One program for the calling test file or suite: started before its first test, closed
// after its last. The returned object's `program` is the started program.
export function useProgram(options) {
  const state = { program: null };
  before(async () => {
    state.program = await startProgram(options);
  });
  after(async () => {
    if (!state.program) return;
    if (state.program.pids().length) await closeProgram(state.program);
    rmSync(state.program.home.root, { recursive: true, force: true });
  });
  return state;
}

// Small reads and waits on the editor page, through WebDriver.

// The page's state that a user sees change: the text, its selection, the status line, and
// which element has the keyboard focus.
export function editorState(driver) {
  return driver.executeScript(`return {
    value: editor.value,
    selection: [editor.selectionStart, editor.selectionEnd],
    status: document.getElementById('status').textContent,
    focused: document.activeElement.id,
  };`);
}

// The preview's top-level blocks as [tag name, text] pairs.
export function previewBlocks(driver) {
  return driver.executeScript(
    'return Array.from(preview.children, (el) => [el.tagName.toLowerCase(), el.textContent.trim()]);');
}

// Collects on the page every text that the status line shows, so that a message is seen
// however soon a timer puts "就绪" back: `forget()` empties the collection, `shown(message)`
// waits until the message has been shown since.
async function watchStatus(driver) {
  await driver.executeScript(`
    window.statusShown = [];
    new MutationObserver(() => statusShown.push(document.getElementById('status').textContent))
      .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });`);
  return {
    forget: () => driver.executeScript('statusShown.length = 0;'),
    shown: (message) => until(driver, `the status "${message}"`, 'return statusShown.includes(arguments[0])', message),
  };
}

// Waits until a script on the page returns something truthy, and gives that back.
export function until(driver, what, script, ...args) {
  return driver.wait(() => driver.executeScript(script, ...args), 10000, `timed out waiting for ${what}`);
}

// Presses keys in the focused element through WebDriver's key actions: a string is typed,
// an array is one chord, its modifiers held while its last key is pressed.
export async function press(driver, ...parts) {
  let actions = driver.actions();
  for (const part of parts) {
    if (!Array.isArray(part)) {
      actions = actions.sendKeys(part);
      continue;
    }
    const modifiers = part.slice(0, -1);
    for (const modifier of modifiers) actions = actions.keyDown(modifier);
    actions = actions.sendKeys(part.at(-1));
    for (const modifier of modifiers.reverse()) actions = actions.keyUp(modifier);
  }
  await actions.perform();
}

// A toolbar button, found by its icon.
export function toolbarButton(driver, icon) {
  return driver.findElement(By.xpath(
    `//div[@class='toolbar']/button[i[contains(concat(' ', @class, ' '), ' ${icon} ')]]`));
}
