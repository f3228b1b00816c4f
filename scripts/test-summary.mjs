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
// A layer that produced no results failed to run at all.
if (missing.length) {
  console.log(`layers without results: ${missing.join(', ')}`);
  failed += missing.length;
}
if (failures.length) console.log(`\n== what failed\n${failures.join('\n')}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
