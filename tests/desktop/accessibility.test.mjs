// The real program as Orca meets it: the page's accessible objects and events on the
// accessibility bus (AT-SPI), read through the AT-SPI client library (atspi_page.py) in a
// session bus of the test's own, with keys and clicks from xdotool.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as x11 from '../support/x11.mjs';

const python = '/usr/bin/python3';
// The toolbar's buttons as the bus shows them, in order.
const toolbarButtons = ['粗体', '斜体', '标题', '链接', '插入图片', '代码块', '保存为.md', '另存为', '打开'].map((name) => ['push button', name])
  .concat([['toggle button', '同步滚动']]);
const helper = fileURLToPath(new URL('./atspi_page.py', import.meta.url));
const shots = join(x11.build, 'desktop-shots', 'accessibility');
mkdirSync(shots, { recursive: true });

// A session bus of our own; the accessibility bus is started from it on demand, as on a desktop.
// Without an X display, the AT-SPI client library or a bus, the tests are skipped, saying why.
function startBus() {
  if (!process.env.DISPLAY) return { skip: 'needs an X display' };
  const library = spawnSync(python, ['-c', "import gi; gi.require_version('Atspi', '2.0')"], { encoding: 'utf8' });
  if (library.status !== 0) return { skip: 'needs python3-gi and gir1.2-atspi-2.0 (scripts/setup-debian.sh --test)' };
  const daemon = spawnSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { encoding: 'utf8' });
  if (daemon.status !== 0) return { skip: `no session bus: ${daemon.error?.message ?? daemon.stderr}` };
  const [address, pid] = daemon.stdout.trim().split('\n');
  const check = spawnSync(python, [helper, 'check'], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, encoding: 'utf8' });
  if (check.status !== 0) {
    process.kill(Number(pid));
    return { skip: `no accessibility bus (at-spi2-core): ${check.stderr.trim()}` };
  }
  return { address, pid: Number(pid) };
}

const bus = startBus();
const state = {};
after(() => {
  state.program?.stop();
  if (state.home) rmSync(state.home.root, { recursive: true, force: true });
  if (bus.pid) process.kill(bus.pid);
});

function atspi(...args) {
  const out = execFileSync(python, [helper, ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, PYTHONWARNINGS: 'ignore' },
    encoding: 'utf8',
    timeout: 120000,
  });
  return JSON.parse(out);
}

// The objects of a tree in document order, each with the roles and names of its ancestors.
function flatten(node, ancestors = []) {
  const own = { ...node, ancestors };
  return [own, ...node.children.flatMap((child) => flatten(child, [...ancestors, node]))];
}

const privateUse = /[\uE000-\uF8FF]/;
const valueText = (percent) => `源文本 ${percent}%，预览 ${100 - percent}%`;
// Around the divider at the start (395 to 405 px), with room for a focus ring.
const dividerStrip = { x: 380, y: 100, width: 40, height: 400 };

test('the page reaches the accessibility bus with its names, roles, value and live region', { skip: bus.skip }, async () => {
  state.home = x11.makeHome();
  // The program on our bus, with its accessibility bridge (which the other desktop tests turn off).
  state.program = x11.start(state.home, { bus: bus.address, env: { NO_AT_BRIDGE: undefined } });
  state.window = await x11.mainWindow(state.program);
  state.pid = state.program.child.pid;
  const tree = atspi('tree', String(state.pid));
  const all = flatten(tree);
  const shown = all.filter((n) => ['push button', 'toggle button', 'landmark', 'entry', 'separator', 'status bar'].includes(n.role));
  assert.deepEqual(shown.map((n) => [n.role, n.name]), [
    ...toolbarButtons,
    ['landmark', 'Markdown 源文本'],
    ['entry', ''],
    ['separator', '调整源文本与预览的宽度'],
    ['landmark', '预览'],
    ['status bar', ''],
  ]);
  const [entry, separator, status] = ['entry', 'separator', 'status bar'].map((role) => all.find((n) => n.role === role));
  for (const button of all.filter((n) => ['push button', 'toggle button'].includes(n.role))) {
    assert.deepEqual([button.children, button.actions], [[], ['press']], `${button.name}: no icon inside, one action`);
  }
  const toggle = all.find((n) => n.role === 'toggle button');
  assert.ok(['pressed', 'checked'].some((s) => toggle.states.includes(s)), `同步滚动 is read as pressed: ${toggle.states}`);
  assert.deepEqual(all.filter((n) => privateUse.test(n.name)).map((n) => n.name), [], 'no icon glyph is read');
  assert.equal(entry.ancestors.at(-1).name, 'Markdown 源文本', 'the text area sits in the named source pane');
  assert.equal(entry.attributes.id, 'editor');
  assert.ok(['editable', 'multi-line', 'focusable'].every((s) => entry.states.includes(s)));
  assert.ok(all.find((n) => n.role === 'heading').ancestors.some((n) => n.name === '预览'), 'the preview is in its region');
  assert.deepEqual(separator.value, { now: 50, min: 0, max: 100 });
  assert.equal(separator.attributes.valuetext, valueText(50));
  assert.deepEqual(separator.states, ['focusable', 'vertical']);
  assert.deepEqual(status.attributes, {
    id: 'status', tag: 'span', 'xml-roles': 'status', live: 'polite', atomic: 'true', relevant: 'additions text', 'container-live': 'polite',
  });
  assert.equal(status.text, '就绪');
  assert.equal(atspi('focused', String(state.pid)), null, 'nothing in the page has the focus at start');
});

test('Tab walks the page; the focused divider takes the arrow keys, Home and End, and says its value', { skip: bus.skip }, async () => {
  assert.ok(state.pid, 'the program runs');
  const start = await x11.steadyScreenshot(state.window, join(shots, 'start.png'));
  x11.run('xdotool', ['windowfocus', '--sync', state.window]);
  const tabs = atspi('keys', String(state.pid), ...Array(13).fill('Tab'), 'shift+Tab');
  assert.deepEqual(tabs.map((step) => step.focused && [step.focused.role, step.focused.name]), [
    ...toolbarButtons,
    ['entry', ''],
    ['separator', '调整源文本与预览的宽度'],
    ['landmark', '预览'],
    ['separator', '调整源文本与预览的宽度'],
  ]);
  const focused = await x11.steadyScreenshot(state.window, join(shots, 'divider-focused.png'));
  assert.ok(x11.differingPixels(start, focused, dividerStrip) > 50, 'a focus ring marks the divider');

  // 790 px for the two panes: a step is a twentieth of that.
  const moves = atspi('keys', String(state.pid), 'Left', 'Left', 'Right', 'Home', 'End');
  assert.deepEqual(moves.map((step) => [step.key, step.focused.value.now, step.focused.attributes.valuetext]), [
    ['Left', 45, valueText(45)],
    ['Left', 40, valueText(40)],
    ['Right', 45, valueText(45)],
    ['Home', 0, valueText(0)],
    ['End', 100, valueText(100)],
  ]);
  for (const step of moves) {
    assert.ok(step.events.some((e) => e.type === 'object:property-change:accessible-value' && e.role === 'separator'),
      `${step.key}: the new value is announced`);
  }
});

test('a button pressed through its action shows its message in the polite status region', { skip: bus.skip }, async () => {
  assert.ok(state.pid, 'the program runs');
  const tree = atspi('press', String(state.pid), '保存为.md');
  const status = flatten(tree).find((n) => n.role === 'status bar');
  assert.equal(status.text, '已保存为.md文件');
  assert.equal(status.attributes.live, 'polite');
});

test('a mouse press on the divider gives it no focus and draws no ring; a drag sets its value', { skip: bus.skip }, async () => {
  assert.ok(state.pid, 'the program runs');
  // The divider stands at the right edge (End above). A click on the status bar leaves nothing focused.
  x11.click(state.window, 300, 590);
  const before = await x11.steadyScreenshot(state.window, join(shots, 'before-press.png'));
  x11.click(state.window, 795, 300);
  const after = await x11.steadyScreenshot(state.window, join(shots, 'after-press.png'));
  assert.notEqual(atspi('focused', String(state.pid))?.role, 'separator');
  assert.equal(x11.differingPixels(before, after, { x: 760, y: 100, width: 40, height: 400 }), 0, 'no ring after a mouse press');
  x11.run('xdotool', ['mousemove', '--window', state.window, '795', '300', 'sleep', '0.2', 'mousedown', '1', 'sleep', '0.2',
    'mousemove', '--window', state.window, '500', '300', 'sleep', '0.2', 'mousemove', '--window', state.window, '300', '300',
    'sleep', '0.2', 'mouseup', '1']);
  const separator = () => flatten(atspi('tree', String(state.pid))).find((n) => n.role === 'separator');
  const now = await x11.waitFor('the dragged divider\'s value', () => {
    const { value, attributes } = separator();
    return value.now !== 100 && [value.now, attributes.valuetext];
  });
  assert.deepEqual(now, [38, valueText(38)], '300 of 790 px');
});
