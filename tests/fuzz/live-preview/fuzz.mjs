// The live preview's differential fuzzer: random documents and edits (documents.mjs) are
// replayed in a page, and after every edit the preview must equal the whole pipeline's render
// of the same text. A sequence that fails is shrunk (fewer edits, fewer lines of the
// document) and kept as a fixture in fixtures/, which the page and program tests replay from
// then on. The engine is whatever `replay` drives: replayInPage run in Chromium or in the
// real program.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { random } from '../../support/edit-sequences.mjs';
import { foldedBlockSequence, openBlockSequence, randomSequence } from './documents.mjs';

export const fixturesFolder = new URL('./fixtures/', import.meta.url);

// Every fixture kept: { file, name, base, edits, baseSettles? }, by file name.
export function loadFixtures() {
  return readdirSync(fixturesFolder).filter((file) => file.endsWith('.json')).sort()
    .map((file) => ({ file, ...JSON.parse(readFileSync(new URL(file, fixturesFolder), 'utf8')) }));
}

// The replayInPage arguments of a sequence or fixture.
export function replayArguments({ base, edits, baseSettles = true }) {
  return { base, edits, baseSettles };
}

// Runs sequences from `seed` on until `deadline` (ms since the epoch) or `count` sequences,
// whichever comes first. Returns how many sequences and edits were checked, and the
// failures found, each shrunk and, with `keep`, written as a fixture. A replay that throws
// (the page stopped answering, say) ends the run: its seed is returned as `error`.
export async function fuzz({ replay, engine, seed, deadline = Infinity, count = Infinity, keep = true, log = () => {} }) {
  const result = { sequences: 0, edits: 0, failures: [], error: null };
  for (let n = 0; n < count && Date.now() < deadline; n++) {
    // Every fifth seed a long block left open near the top and typed into, and every fifth
    // long code, a long list or a long table inside raw HTML typed into.
    const kind = { 2: foldedBlockSequence, 4: openBlockSequence }[(seed + n) % 5] ?? randomSequence;
    const sequence = kind(random(seed + n));
    let failure;
    try {
      failure = await replay(replayArguments(sequence));
    } catch (error) {
      result.error = { seed: seed + n, message: error.message };
      log(`seed ${seed + n}: the replay failed: ${error.message}`);
      break;
    }
    result.sequences++;
    result.edits += failure ? failure.step : sequence.edits.length;
    if (!failure) continue;
    log(`seed ${seed + n}: the preview differs after edit ${failure.step}; shrinking`);
    const shrunk = await shrinkSequence(replay, sequence);
    const fixture = {
      name: `found by the fuzzer in ${engine} (seed ${seed + n})`,
      base: shrunk.sequence.base,
      edits: shrunk.sequence.edits,
      ...(shrunk.sequence.baseSettles === false ? { baseSettles: false } : {}),
      difference: { preview: shrunk.failure.shown, whole: shrunk.failure.whole },
    };
    const file = `found-${engine}-${seed + n}.json`;
    if (keep) writeFileSync(new URL(file, fixturesFolder), `${JSON.stringify(fixture, null, 2)}\n`);
    result.failures.push({ file, ...fixture });
    log(`seed ${seed + n}: ${shrunk.sequence.edits.length} edits of ${shrunk.sequence.base.length} characters${keep ? `, kept as ${file}` : ''}`);
  }
  return result;
}

// The smallest failing sequence found from `sequence` within `budget` replays: cut after the
// failing edit, edits dropped one at a time, waits added back, then runs of the document's
// lines taken out (halves, quarters, ... single lines), the edits moved to match.
export async function shrinkSequence(replay, sequence, budget = 600) {
  let replays = 0;
  let best = { ...sequence };
  let failure = await replay(replayArguments(best));
  const tryCandidate = async (candidate) => {
    if (!candidate || replays >= budget) return false;
    replays++;
    const result = await replay(replayArguments(candidate));
    if (!result) return false;
    best = { ...candidate, edits: candidate.edits.slice(0, result.step) };
    failure = result;
    return true;
  };
  if (!failure) return { sequence, failure: null };
  best.edits = best.edits.slice(0, failure.step);
  for (let i = best.edits.length - 1; i >= 0; i--) {
    if (await tryCandidate({ ...best, edits: best.edits.toSpliced(i, 1) })) i = Math.min(i, best.edits.length);
  }
  if (best.baseSettles === false) await tryCandidate({ ...best, baseSettles: true });
  for (let i = 0; i < best.edits.length; i++) {
    if (best.edits[i].settle === false) {
      const { settle, ...settled } = best.edits[i];
      await tryCandidate({ ...best, edits: best.edits.toSpliced(i, 1, settled) });
    }
  }
  for (let size = Math.ceil(lineStarts(best.base).length / 2); size >= 1; size = size > 1 ? Math.ceil(size / 2) : 0) {
    for (let first = 0; ; ) {
      const starts = lineStarts(best.base);
      if (first >= starts.length) break;
      const from = starts[first];
      const to = first + size < starts.length ? starts[first + size] : best.base.length;
      if (!(await tryCandidate(withoutRange(best, from, to)))) first += size;
    }
    if (replays >= budget) break;
  }
  return { sequence: best, failure };
}

function lineStarts(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0 && at + 1 < text.length; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

// The sequence with base[from, to) taken out, its edits moved to match; null when an edit
// touches that stretch.
export function withoutRange(sequence, from, to) {
  let [start, end] = [from, to];  // the stretch in the text as the edits leave it
  const edits = [];
  for (const edit of sequence.edits) {
    if (edit.at + edit.remove <= start) {
      edits.push(edit);
      const shift = edit.insert.length - edit.remove;
      start += shift;
      end += shift;
    } else if (edit.at >= end) {
      edits.push({ ...edit, at: edit.at - (end - start) });
    } else {
      return null;
    }
  }
  return { ...sequence, base: sequence.base.slice(0, from) + sequence.base.slice(to), edits };
}
