// Start-up time and memory of tessivo against Debian's Chromium in --app mode showing
// the same page (from tessivo-serve), measured in the same run under the same display.
//
//   node bench/startup.mjs [runs]        (DISPLAY must name a running X server)
//   BASELINE=/path/to/other/build node bench/startup.mjs [runs]
//
// BASELINE adds another build of tessivo to the same run (say, the one before a change of
// the engine's settings). Goals: first render <= 0.6x and PSS <= 0.5x of Chromium's, and a
// first start on a fresh profile and cache <= 1.5x a warm start.
//
// Start-up: from spawning the process to the window showing the rendered page (its
// status line drawn), found by sampling the window every few milliseconds. Memory: the
// resident set (RSS) and proportional set (PSS, shared pages split fairly) of the whole
// process tree, 3 s after the page is shown. Both start warm, as they would for a user:
// caches and profiles persist from run to run, and a first run of each is not counted.
// "first start" is tessivo as a new user first sees it: a fresh profile and a fresh
// cache (the engine's shader and font caches among it) for every run.
// Both programs run under one session bus, started for the whole run, as on a desktop: a
// bus of its own for every start would make each GTK start wait for services the bus
// first has to launch, which no desktop session does.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import * as x11 from '../tests/support/x11.mjs';

const runs = Number(process.argv[2] ?? 7);
const statusText = { x: 5, y: 578, width: 60, height: 18 };

function memoryOf(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)[1]);
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)[1]);
    } catch { /* gone, or not ours to read */ }
  }
  return { rss: rss / 1024, pss: pss / 1024 };
}

function statusDrawn(window) {
  const out = x11.run('import', ['-window', window, '-crop',
    `${statusText.width}x${statusText.height}+${statusText.x}+${statusText.y}`, '-colorspace', 'gray',
    '-format', '%[fx:standard_deviation]', 'info:']);
  return Number(out) > 0.05;
}

async function measure(start, title) {
  const began = process.hrtime.bigint();
  const instance = start();
  const window = await x11.waitFor('the window', () => x11.windowsOf(instance.pids(), title)[0],
    { timeout: 30000, interval: 5 });
  await x11.waitFor('the page', () => {
    try { return statusDrawn(window); } catch { return false; }
  }, { timeout: 30000, interval: 5 });
  const milliseconds = Number(process.hrtime.bigint() - began) / 1e6;
  await sleep(3000);
  const memory = memoryOf(instance.pids());
  instance.stop();
  await sleep(500);
  return { milliseconds, ...memory };
}

const sessionBus = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { encoding: 'utf8' })
  .trim().split('\n');
const [bus, busPid] = [sessionBus[0], Number(sessionBus[1])];

function startTessivo(executable = x11.program) {
  return x11.start(tessivoHome, { executable, bus });
}

const freshHomes = [];
function startTessivoFresh() {
  const home = x11.makeHome();
  freshHomes.push(home.root);
  return x11.start(home, { env: { XDG_CACHE_HOME: join(home.root, 'cache') }, bus });
}

const chromiumProfile = mkdtempSync(join(tmpdir(), 'tessivo-bench-chromium-'));
const tessivoHome = x11.makeHome();

function startChromium(url) {
  const profile = chromiumProfile;
  const child = spawn('/usr/bin/chromium', [
    `--app=${url}`, `--user-data-dir=${profile}`, '--window-size=800,600', '--window-position=0,0',
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-sandbox', '--disable-gpu', '--disable-quic',
  ], { stdio: 'ignore', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } });
  const pids = () => x11.processTree(child.pid);
  return {
    child, pids,
    stop: () => {
      for (const pid of pids().reverse()) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    },
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const server = spawn(join(x11.build, 'tessivo-serve'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((done) => server.stdout.once('data', (chunk) => done(String(chunk).split('\n')[0])));

const baseline = process.env.BASELINE ? join(process.env.BASELINE, 'tessivo') : null;
const results = { tessivo: [], fresh: [], baseline: [], chromium: [] };
await measure(startTessivo, 'tessivo');
if (baseline) await measure(() => startTessivo(baseline), 'tessivo');
await measure(() => startChromium(url), '高级 Markdown 编辑器');
for (let i = 0; i < runs; i++) {
  // Alternate, so drifting load on the machine touches all alike.
  results.tessivo.push(await measure(startTessivo, 'tessivo'));
  results.fresh.push(await measure(startTessivoFresh, 'tessivo'));
  if (baseline) results.baseline.push(await measure(() => startTessivo(baseline), 'tessivo'));
  results.chromium.push(await measure(() => startChromium(url), '高级 Markdown 编辑器'));
}
server.kill();
process.kill(busPid);
rmSync(chromiumProfile, { recursive: true, force: true });
for (const folder of [tessivoHome.root, ...freshHomes]) rmSync(folder, { recursive: true, force: true });

const row = (name, list) => ({
  name,
  start: median(list.map((r) => r.milliseconds)),
  rss: median(list.map((r) => r.rss)),
  pss: median(list.map((r) => r.pss)),
});
const rows = [
  row('tessivo (WebKitGTK)', results.tessivo),
  row('tessivo, first start', results.fresh),
  ...(baseline ? [row('baseline tessivo', results.baseline)] : []),
  row('chromium --app', results.chromium),
];
const [t, first] = rows;
const c = rows.at(-1);
console.log(`start-up and memory, median of ${runs} runs each`);
console.log('program                first render   RSS of tree   PSS of tree');
for (const r of rows) {
  console.log(`${r.name.padEnd(23)}${r.start.toFixed(0).padStart(9)} ms${r.rss.toFixed(0).padStart(10)} MiB${r.pss.toFixed(0).padStart(10)} MiB`);
}
const ratios = (name, a, b) =>
  console.log(`${name.padEnd(23)}${(a.start / b.start).toFixed(2).padStart(9)}   ${(a.rss / b.rss).toFixed(2).padStart(10)}    ${(a.pss / b.pss).toFixed(2).padStart(10)}`);
ratios('ratio tessivo/chromium', t, c);
if (baseline) ratios('ratio tessivo/baseline', t, rows[2]);
console.log(`first start / warm start: ${(first.start / t.start).toFixed(2)}`);
