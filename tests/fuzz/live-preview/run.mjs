// Runs the live preview's differential fuzzer on demand:
//
//   node tests/fuzz/live-preview/run.mjs [--minutes n] [--engine chromium|program|both] [--seed n]
//
// (`make fuzz-preview MINUTES=n`). With both engines the minutes are shared between them.
// Prints how many sequences and edits each engine checked and every failure found, which is
// kept in fixtures/ as well; exits with 1 when there was one. The program needs an X display
// and a build (TESSIVO_BUILD, default build/).
import { parseArgs } from 'node:util';
import { engineNames, openEngine } from './engines.mjs';
import { fuzz } from './fuzz.mjs';

const { values } = parseArgs({
  options: {
    minutes: { type: 'string', default: '10' },
    engine: { type: 'string', default: 'both' },
    seed: { type: 'string', default: String(Date.now() % 1e9) },
  },
});
const engines = values.engine === 'both' ? engineNames : [values.engine];
const minutes = Number(values.minutes);
const seed = Number(values.seed);
if (!(minutes > 0) || !Number.isInteger(seed)) {
  console.error('run.mjs: --minutes must be a positive number and --seed an integer');
  process.exit(2);
}

let failed = 0;
for (const [index, name] of engines.entries()) {
  const engine = await openEngine(name);
  const deadline = Date.now() + (minutes * 60000) / engines.length;
  const engineSeed = seed + index * 1e6;
  try {
    const result = await fuzz({ replay: engine.replay, engine: name, seed: engineSeed, deadline, log: (line) => console.log(`${name}: ${line}`) });
    console.log(`${name}: ${result.sequences} sequences, ${result.edits} edits checked from seed ${engineSeed}, ${result.failures.length} with a difference`);
    for (const failure of result.failures) console.log(`${name}: ${failure.file}\n  preview: ${failure.difference.preview}\n  whole:   ${failure.difference.whole}`);
    if (result.error) console.log(`${name}: stopped at seed ${result.error.seed}: ${result.error.message}`);
    failed += result.failures.length + (result.error ? 1 : 0);
  } finally {
    await engine.close();
  }
}
process.exit(failed ? 1 : 0);
