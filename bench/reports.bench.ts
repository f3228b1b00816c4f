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
import { bench, describe } from 'vitest';
import { SALES_YEAR } from '../web/src/reports/testing';
import { benchSeededYear } from './reportYear';
import { getSalesSummary } from '../web/src/reports/queries/sales';
import { allocateEvenly } from '../web/src/reports/query';

const RUNS = 15;
const TARGET = 3;
const YEAR = { dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } };

// Benchmark mode runs no hooks: the figures are measured here, once.
await benchSeededYear(async (year) => {
  await getSalesSummary(YEAR); // warms the statement caches and the page cache
  const run = await year.time(() => getSalesSummary(YEAR), RUNS);
  if (run.result.total_orders !== SALES_YEAR.orders) throw new Error(`the summary counted ${run.result.total_orders} sales`);
  const answer = year.replay(run.reads, RUNS);
  const ratio = run.medianMs / answer.median_ms;
  // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
  process.stdout.write(
    `\nsales summary over a year (${SALES_YEAR.orders} sales, ${SALES_YEAR.orders * SALES_YEAR.linesPerOrder} lines, ${SALES_YEAR.returns} returns, ` +
      `${SALES_YEAR.invoices} invoices): ${run.medianMs.toFixed(2)} ms median through the bridge in ${run.reads.length} calls` +
      ` = ${ratio.toFixed(2)}× its ${answer.statements} statements replayed directly on the same file (${answer.median_ms.toFixed(2)} ms, ${answer.rows} rows)` +
      `; target within ${TARGET}×${ratio > TARGET ? ' — MISSED' : ''}\n`,
  );
});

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
