/**
 * What a failing test run prints: the application's log lines of passing
 * tests stay out, and the end of the run names the failing test with its
 * error and the lines it logged, just above the closing count (the reporter
 * and summary scripts/test uses, on a small run of its own).
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const web = fileURLToPath(new URL('..', import.meta.url));
const scripts = fileURLToPath(new URL('../../scripts/', import.meta.url));
const results = mkdtempSync(join(tmpdir(), 'quillmer-failure-log-'));

afterAll(() => {
  rmSync(results, { recursive: true, force: true });
});

describe('a failing run', () => {
  it('prints only the failing test’s log, and ends with its name, error and log above the count', () => {
    const run = spawnSync(
      'npx',
      [
        'vitest',
        'run',
        '--config',
        'test/fixtures/failing-run.config.ts',
        '--reporter=default',
        '--reporter=json',
        `--outputFile.json=${join(results, 'web.json')}`,
        `--reporter=${join(scripts, 'failure-log-reporter.mjs')}`,
      ],
      { cwd: web, encoding: 'utf8', env: { ...process.env, QUILLMER_FAILURE_LOG: join(results, 'web-failures.log'), NO_COLOR: '1' } },
    );
    expect(run.status).not.toBe(0);
    const printed = run.stdout + run.stderr;
    expect(printed).toContain('[orders] failing test line');
    expect(printed).not.toContain('[migration] passing test line');

    // The other layers passed: only this one's failure is summed.
    writeFileSync(join(results, 'ctest.xml'), '<testsuite><testcase name="a" status="run"/></testsuite>');
    writeFileSync(join(results, 'tsan.xml'), '<testsuite></testsuite>');
    writeFileSync(join(results, 'e2e.json'), JSON.stringify({ numPassedTests: 0, numFailedTests: 0 }));
    const summary = spawnSync('node', [join(scripts, 'test-summary.mjs'), results], { encoding: 'utf8' });
    expect(summary.status).toBe(1);
    const tail = summary.stdout.trimEnd().split('\n');
    expect(tail.at(-1)).toBe('2 passed, 1 failed');
    const failure = tail.join('\n');
    expect(failure).toMatch(/FAILED failing-run\.fixture\.ts > fails with its log/);
    expect(failure).toContain("expected 'sold' to be 'voided'");
    expect(failure).toContain('| [orders] failing test line');
    expect(failure).toContain('| [orders] failing test error line');
    expect(failure).not.toContain('passing test line');
  }, 120_000);
});
