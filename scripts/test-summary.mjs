// Sums the test layers' result files into one closing line, after the names
// of the tests that failed and, for the front-end layers, their captured logs.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const failures = [];
let passed = 0;
let failed = 0;
const missing = [];

// ctest's junit files: the native tests, and the SQL bridge's tests under the
// thread sanitizer.
for (const [file, layer] of [['ctest.xml', 'native'], ['tsan.xml', 'tsan']]) {
  const junit = join(dir, file);
  if (!existsSync(junit)) { missing.push(layer); continue; }
  const xml = readFileSync(junit, 'utf8');
  for (const m of xml.matchAll(/<testcase\b[^>]*?name="([^"]*)"[^>]*?status="([a-z]+)"/g)) {
    if (m[2] === 'run') passed++;
    else if (m[2] === 'fail') {
      failed++;
      failures.push(`FAILED ${layer}: ${m[1]} (its output is above, under ctest's "Output")\n`);
    }
  }
}

for (const layer of ['web', 'e2e']) {
  const file = join(dir, `${layer}.json`);
  if (!existsSync(file)) { missing.push(layer); continue; }
  const r = JSON.parse(readFileSync(file, 'utf8'));
  passed += r.numPassedTests;
  failed += r.numFailedTests;
  const log = join(dir, `${layer}-failures.log`);
  if (existsSync(log) && readFileSync(log, 'utf8').trim()) failures.push(`-- ${layer}\n${readFileSync(log, 'utf8')}`);
}
// The lint's findings are printed above; a failed lint counts as one failure.
if (existsSync(join(dir, 'lint.failed'))) {
  failed++;
  failures.push('FAILED type check or lint: the findings are above, under "front-end type check and lint (their output)"\n');
}
// So does a failed layering check; its offending imports are printed above.
if (existsSync(join(dir, 'layers.failed'))) {
  failed++;
  failures.push('FAILED layering check: the offending imports are above, under "layering of the front end"\n');
}
// A layer that produced no results failed to run at all.
if (missing.length) {
  console.log(`layers without results: ${missing.join(', ')}`);
  failed += missing.length;
}
if (failures.length) console.log(`\n== what failed\n${failures.join('\n')}`);
// Each layer's wall time, written by scripts/test, just above the closing line.
const timings = join(dir, 'timings.tsv');
if (existsSync(timings)) {
  const clock = (s) => `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  // The lint runs beside the others, so the layers add up to more than the whole run, its last row.
  const rows = readFileSync(timings, 'utf8').trim().split('\n').filter(Boolean).map((l) => l.split('\t'));
  console.log('\n== wall time of each layer (minutes:seconds)');
  for (const [name, s] of rows) console.log(`${name.padEnd(34)} ${clock(Number(s)).padStart(6)}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
