/**
 * The sales summary over a year (25,000 counter sales with 100,000 lines,
 * payments and 2,000 returns; 3,000 invoices with 12,000 lines and credit
 * notes) through the real bridge, against the very statements it issued,
 * captured with their values in the same run and replayed directly on the
 * same SQLCipher file by bench/sql_replay.cpp (build/quillmer_sql_replay).
 * Prints both medians, the ratio (target: within 3×) and the number of
 * bridge calls one summary makes.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/reports.bench.ts
 * (QUILLMER_BIN picks the native binary; the replay runner is taken from
 * beside it).
 */
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { bench, describe } from 'vitest';
import { installMemoryStorage } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { nativeBinaryPath, startNativeServer } from '../web/test/native-server';
import { captureStatements } from '../web/test/statement-capture';
import { configureHost, invoke } from '../web/src/host';
import { SALES_YEAR } from '../web/src/reports/testing';
import { openSeededYear } from './reportYear';
import { getSalesSummary } from '../web/src/reports/queries/sales';
import { allocateEvenly } from '../web/src/reports/query';

const RUNS = 15;
const TARGET = 3;
const YEAR = { dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } };

function median(list: number[]): number {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const binary = nativeBinaryPath();
  const replay = join(dirname(binary), 'quillmer_sql_replay');
  if (!existsSync(replay)) throw new Error(`the replay runner ${replay} is missing: build it (make build)`);
  const server = await startNativeServer(binary);
  const folder = mkdtempSync(join(tmpdir(), 'quillmer-reports-bench-'));
  try {
    let capture = captureStatements(loopbackClient(server.baseUrl));
    // A socket left idle through a long read is closed by the server: each run starts on fresh ones.
    const freshSockets = () => {
      capture = captureStatements(loopbackClient(server.baseUrl));
      configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: capture.fetch });
    };
    freshSockets();
    const workspace = await openSeededYear();

    await getSalesSummary(YEAR); // warms the statement caches and the page cache
    const times: number[] = [];
    let reads = 0;
    let captured: { sql: string; values: unknown[] }[] = [];
    for (let i = 0; i < RUNS; i += 1) {
      freshSockets();
      const start = performance.now();
      const run = await capture.record(() => getSalesSummary(YEAR));
      times.push(performance.now() - start);
      if (run.result.total_orders !== SALES_YEAR.orders) throw new Error(`the summary counted ${run.result.total_orders} sales`);
      reads = run.reads.length;
      captured = run.reads;
    }
    const bridgeMs = median(times);

    const key = await invoke<string>('get_or_create_db_key', { workspace });
    const file = join(server.dataDir, `quillmer-ws-${workspace}.db`);
    if (!existsSync(file)) throw new Error(`no database file at ${file}`);
    const statements = join(folder, 'statements.json');
    writeFileSync(statements, JSON.stringify(captured));
    const answer = JSON.parse(execFileSync(replay, [file, key, statements, String(RUNS)], { encoding: 'utf8' })) as {
      median_ms: number;
      statements: number;
      rows: number;
    };
    const ratio = bridgeMs / answer.median_ms;
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\nsales summary over a year (${SALES_YEAR.orders} sales, ${SALES_YEAR.orders * SALES_YEAR.linesPerOrder} lines, ${SALES_YEAR.returns} returns, ` +
        `${SALES_YEAR.invoices} invoices): ${bridgeMs.toFixed(2)} ms median through the bridge in ${reads} calls` +
        ` = ${ratio.toFixed(2)}× its ${answer.statements} statements replayed directly on the same file (${answer.median_ms.toFixed(2)} ms, ${answer.rows} rows)` +
        `; target within ${TARGET}×${ratio > TARGET ? ' — MISSED' : ''}\n`,
    );
  } finally {
    rmSync(folder, { recursive: true, force: true });
    await server.stop();
  }
}

// The front end's own share of line work, beside a bare pass: spreading a discount over 100,000 lines.
const LINES = 100_000;
describe('report line work', () => {
  bench('discount shares of 100,000 lines', () => {
    let sum = 0;
    for (let i = 0; i < LINES; i += 1) sum += allocateEvenly(1_000, 4, i % 4);
    if (sum < 0) throw new Error('unreachable');
  });

  bench('bare pass over the lines (baseline)', () => {
    let sum = 0;
    for (let i = 0; i < LINES; i += 1) sum += i % 4;
    if (sum < 0) throw new Error('unreachable');
  });
});
