/**
 * The longest statement the page sends through the bridge for its heaviest
 * reports over five years of a busy shop (the seeded year of 25,000 counter
 * sales with 100,000 lines, 2,000 returns and 3,000 invoices, copied back
 * four years), each statement of each report timed on its own through the
 * real bridge. The bridge's bound on one statement (kPageStatementBound in
 * plugins/sql/wrapper/bound.h) must stay far above the longest: the figure
 * printed is that statement's time and the bound as a multiple of it.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/statementBound.bench.ts
 * (QUILLMER_BIN picks the native binary).
 */
import { bench } from 'vitest';
import { SALES_YEAR } from '../web/src/reports/testing';
import { execute, selectRows } from '../web/test/sql';
import { invoke } from '../web/src/host';
import { getSalesInvoicesReport, getSalesSummary } from '../web/src/reports/queries/sales';
import { getProductPerformance } from '../web/src/reports/queries/productPerformance';
import { getStaffPerformance } from '../web/src/reports/queries/staffPerformance';
import { getProfitLoss } from '../web/src/reports/queries/profit';
import { getTransactionsReport } from '../web/src/reports/queries/transactions';
import { getCustomerPurchases } from '../web/src/reports/queries/customers';
import { installMemoryStorage } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { nativeBinaryPath, startNativeServer } from '../web/test/native-server';
import { captureStatements, type CapturedRead } from '../web/test/statement-capture';
import { configureHost } from '../web/src/host';
import { openSeededYear } from './reportYear';

const YEARS = 5;
// kPageStatementBound in plugins/sql/wrapper/bound.h.
const BOUND_MS = 300_000;
const FIVE_YEARS = { dateRange: { from: `${Number(SALES_YEAR.from.slice(0, 4)) - (YEARS - 1)}${SALES_YEAR.from.slice(4)}`, to: SALES_YEAR.to } };
const NOW = new Date('2026-01-15T07:00:00Z');
const SALES_TABLES = ['orders', 'order_items', 'payments', 'sales_invoices', 'sales_invoice_items'] as const;
// The columns that name a seeded row: each earlier year's copy gets its own.
const OWN_NAMES = new Set(['id', 'order_id', 'ref_order_id', 'invoice_id', 'ref_invoice_id', 'order_no', 'invoice_no']);
const DATES = new Set(['created_at', 'updated_at', 'invoice_date', 'due_date', 'paid_at']);

/** Copies the seeded year's sales back `years` years, one year at a time. */
async function copyYearBack(years: number): Promise<void> {
  for (const table of SALES_TABLES) {
    const columns = (await selectRows<{ name: string }>('SELECT name FROM pragma_table_info(?)', [table])).map((c) => c.name);
    const picked = columns.map((c) =>
      OWN_NAMES.has(c) ? `CASE WHEN "${c}" IS NULL THEN NULL ELSE "${c}" || '-${years}' END`
      : DATES.has(c) ? `datetime("${c}", '-${years} years')`
      : `"${c}"`,
    );
    await execute(
      `INSERT INTO ${table} (${columns.map((c) => `"${c}"`).join(', ')}) SELECT ${picked.join(', ')} FROM ${table} WHERE created_at >= '${SALES_YEAR.from}'`,
    );
  }
}

const REPORTS = [
  { name: 'sales summary', run: () => getSalesSummary(FIVE_YEARS, NOW) },
  { name: 'sales invoices', run: () => getSalesInvoicesReport(FIVE_YEARS, NOW) },
  { name: 'profit and loss', run: () => getProfitLoss(FIVE_YEARS, NOW) },
  { name: 'product performance', run: () => getProductPerformance(FIVE_YEARS, NOW) },
  { name: 'staff performance', run: () => getStaffPerformance(FIVE_YEARS, NOW) },
  { name: 'transactions', run: () => getTransactionsReport(FIVE_YEARS, NOW) },
  { name: 'customer purchases', run: () => getCustomerPurchases(FIVE_YEARS, NOW) },
] as const;

installMemoryStorage();
const server = await startNativeServer(nativeBinaryPath());
try {
  const capture = captureStatements(loopbackClient(server.baseUrl));
  configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: capture.fetch });
  const workspace = await openSeededYear();
  for (let k = 1; k < YEARS; k += 1) await copyYearBack(k);
  const [{ n: sales }] = await selectRows<{ n: number }>("SELECT count(*) AS n FROM orders WHERE type = 'sale'");
  const db = `sqlite:quillmer-ws-${workspace}.db`;
  let longest = { report: '', ms: 0, sql: '' };
  const lines: string[] = [];
  for (const report of REPORTS) {
    await report.run(); // warms the statement caches and the page cache
    const start = performance.now();
    const { reads } = (await capture.record(report.run)) as { reads: CapturedRead[] };
    const whole = performance.now() - start;
    let own = 0;
    for (const read of reads) {
      const start = performance.now();
      await invoke('plugin:sql|select', { db, query: read.sql, values: read.values });
      const ms = performance.now() - start;
      own = Math.max(own, ms);
      if (ms > longest.ms) longest = { report: report.name, ms, sql: read.sql };
    }
    lines.push(`  ${report.name}: ${whole.toFixed(0)} ms in ${reads.length} statements, the longest ${own.toFixed(0)} ms`);
  }
  process.stdout.write(
    `\nreports over ${YEARS} years (${sales} counter sales):\n${lines.join('\n')}\n` +
      `longest statement: ${longest.ms.toFixed(0)} ms (${longest.report}); the bridge's bound of ${BOUND_MS / 1000} s is ` +
      `${(BOUND_MS / longest.ms).toFixed(0)}× it\n`,
  );
} finally {
  await server.stop();
}

bench('the figures are printed above', () => undefined);
