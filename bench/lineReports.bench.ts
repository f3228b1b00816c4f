/**
 * Profit and loss, product performance and staff performance over a year
 * (25,000 counter sales with 100,000 lines and 2,000 returns; 3,000
 * invoices with 12,000 lines and credit notes) through the real bridge,
 * each summed in SQL as the reports now do, against the same report summed
 * the old way in the same run: every line read through the bridge and
 * summed in the page (bench/rowByRow). Both answers must agree before
 * anything is timed. Prints both medians and the ratio (old ÷ new),
 * whether each report is under a second, and the new way against its own
 * statements replayed directly on the same SQLCipher file by
 * bench/sql_replay.cpp (target: within 3×).
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/lineReports.bench.ts
 * (QUILLMER_BIN picks the native binary; the replay runner is taken from
 * beside it).
 */
import { isDeepStrictEqual } from 'node:util';
import { bench, describe } from 'vitest';
import { SALES_YEAR } from '../web/src/reports/testing';
import { getProductPerformance } from '../web/src/reports/queries/productPerformance';
import { getStaffPerformance } from '../web/src/reports/queries/staffPerformance';
import { getProfitLoss } from '../web/src/reports/queries/profit';
import { getProductPerformanceRowByRow, getStaffPerformanceRowByRow } from './rowByRow/performance';
import { getProfitLossRowByRow } from './rowByRow/profit';
import { benchSeededYear } from './reportYear';

const RUNS = 5;
const TARGET_MS = 1_000;
const TARGET_RATIO = 3;
const YEAR = { dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } };
const NOW = new Date('2026-01-15T07:00:00Z');

const withoutTime = <T extends { generated_at: string }>(report: T) => ({ ...report, generated_at: '' });

const REPORTS = [
  { name: 'profit and loss', summed: () => getProfitLoss(YEAR, NOW), rowByRow: () => getProfitLossRowByRow(YEAR, NOW) },
  { name: 'product performance', summed: () => getProductPerformance(YEAR, NOW), rowByRow: () => getProductPerformanceRowByRow(YEAR, NOW) },
  { name: 'staff performance', summed: () => getStaffPerformance(YEAR, NOW), rowByRow: () => getStaffPerformanceRowByRow(YEAR, NOW) },
] as const;

// Benchmark mode runs no hooks: the figures are measured here, once.
await benchSeededYear(async (year) => {
  for (const report of REPORTS) {
    const summed = await report.summed();
    const old = await report.rowByRow();
    if (!isDeepStrictEqual(withoutTime(summed), withoutTime(old))) throw new Error(`${report.name}: the two ways disagree over the year`);
    const run = await year.time<unknown>(() => report.summed(), RUNS);
    const direct = year.replay(run.reads, RUNS);
    const oldMs = (await year.time<unknown>(() => report.rowByRow(), RUNS)).medianMs;
    const summedMs = run.medianMs;
    const ratio = summedMs / direct.median_ms;
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\n${report.name} over a year (${SALES_YEAR.orders} sales, ${SALES_YEAR.orders * SALES_YEAR.linesPerOrder} lines, ${SALES_YEAR.returns} returns, ` +
        `${SALES_YEAR.invoices} invoices): ${summedMs.toFixed(1)} ms median summed in SQL in ${run.reads.length} calls against ${oldMs.toFixed(1)} ms line by line` +
        ` = ${(oldMs / summedMs).toFixed(2)}× faster; target under ${TARGET_MS} ms${summedMs > TARGET_MS ? ' — MISSED' : ''}` +
        `; ${ratio.toFixed(2)}× its statements replayed directly (${direct.median_ms.toFixed(1)} ms, ${direct.rows} rows), target within ${TARGET_RATIO}×${ratio > TARGET_RATIO ? ' — MISSED' : ''}\n`,
    );
  }
});

// vitest bench wants a case; the figures above are the bench's.
describe('line reports', () => {
  bench('figures printed above', () => undefined);
});
