/**
 * The sales summary over a seeded year (25,000 counter sales with 100,000
 * lines and their payments, 2,000 returns, 3,000 invoices with 12,000 lines
 * and credit notes), the file the benchmark measures: its figures and those
 * of profit and loss (which reads every line) and of the performance
 * reports, and the query plan of every statement they send. A statement that scans orders,
 * their lines, payments, invoices or invoice lines whole (rather than
 * searching an index) fails the test: at a year's size such a scan is what
 * makes the report slow.
 */
import { beforeAll, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { captureStatements, splitStatements, type CapturedRead, type StatementCapture } from '../../../test/statement-capture';
import { selectRows } from '../../../test/sql';
import { configureHost } from '../../host';
import { freshReportDatabase, SALES_YEAR, seedSalesYear } from '../testing';
import { getProductPerformance } from './productPerformance';
import { getStaffPerformance } from './staffPerformance';
import { getProfitLoss } from './profit';
import { getSalesSummary } from './sales';

const server = startFileNativeServer();
silenceConsoleInEachTest();

let capture: StatementCapture;

beforeAll(async () => {
  const { baseUrl, token } = server();
  capture = captureStatements((url, init) => fetch(url, init));
  configureHost({ baseUrl, token, window: 'main', fetch: capture.fetch });
  await freshReportDatabase(switchToMigratedDatabase);
  await seedSalesYear();
}, 300_000);

/** The tables a report must never read whole. */
const WATCHED = new Set(['orders', 'order_items', 'payments', 'sales_invoices', 'sales_invoice_items']);
const NOT_ALIASES = new Set(['WHERE', 'ON', 'JOIN', 'LEFT', 'INNER', 'CROSS', 'GROUP', 'ORDER', 'LIMIT', 'AS']);

/** Alias (or bare name) → table, from the statement's FROM and JOIN clauses. */
function tablesOf(text: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of text.matchAll(/\b(?:FROM|JOIN)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?/gi)) {
    const table = m[1] ?? '';
    out.set(table, table);
    const alias = m[2];
    if (alias && !NOT_ALIASES.has(alias.toUpperCase())) out.set(alias, table);
  }
  return out;
}

/** The plan lines of one statement that scan a watched table whole. */
async function fullScans(statement: CapturedRead): Promise<string[]> {
  const plan = await selectRows<{ detail: string }>(`EXPLAIN QUERY PLAN ${statement.sql}`, statement.values);
  const tables = tablesOf(statement.sql);
  return plan
    .map((row) => row.detail)
    .filter((detail) => {
      const m = /^SCAN (\w+)/.exec(detail);
      return m?.[1] !== undefined && WATCHED.has(tables.get(m[1]) ?? m[1]);
    });
}

it('sums the year net of returns, reading every watched table through an index', async () => {
  const { result, reads } = await capture.record(() => getSalesSummary({ dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } }));
  expect(result).toMatchObject({
    total_orders: SALES_YEAR.orders,
    total_invoices: SALES_YEAR.invoices,
    pos_revenue_cents: SALES_YEAR.orders * 2_000 - SALES_YEAR.returns * 500,
    invoice_revenue_cents: SALES_YEAR.invoices * 4_000 - SALES_YEAR.creditNotes * 1_000,
    cash_cents: 8_334 * 2_000 - SALES_YEAR.returns * 500,
    card_cents: 8_333 * 2_000,
    ewallet_cents: 8_333 * 2_000,
  });
  expect(result.daily_breakdown.length).toBeGreaterThan(360);

  const statements = splitStatements(reads).filter((s) => !/^\s*SELECT 1 AS "__quillmer_end"/.test(s.sql));
  expect(statements.length).toBeGreaterThan(5);
  const scans: string[] = [];
  for (const statement of statements) for (const line of await fullScans(statement)) scans.push(`${line} in: ${statement.sql.replace(/\s+/g, ' ')}`);
  expect(scans).toEqual([]);
});

it('costs the year line by line, reading every watched table through an index', async () => {
  const { result, reads } = await capture.record(() => getProfitLoss({ dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } }));
  expect(result.pos.doc_count).toBe(SALES_YEAR.orders);
  expect(result.invoices.doc_count).toBe(SALES_YEAR.invoices);
  expect(result.totals.line_count).toBeGreaterThan(SALES_YEAR.orders * SALES_YEAR.linesPerOrder);
  const statements = splitStatements(reads).filter((s) => !/^\s*SELECT 1 AS "__quillmer_end"/.test(s.sql));
  const scans: string[] = [];
  for (const statement of statements) for (const line of await fullScans(statement)) scans.push(`${line} in: ${statement.sql.replace(/\s+/g, ' ')}`);
  expect(scans).toEqual([]);
}, 120_000);

it.each([
  ['product performance', () => getProductPerformance({ dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } }).then((r) => r.total_revenue_cents)],
  ['staff performance', () => getStaffPerformance({ dateRange: { from: SALES_YEAR.from, to: SALES_YEAR.to } }).then((r) => r.total_revenue_cents)],
])('reads the year for %s through indexes', async (_case, run) => {
  const { result, reads } = await capture.record(run);
  expect(result).toBe(SALES_YEAR.orders * 2_000 - SALES_YEAR.returns * 500 + SALES_YEAR.invoices * 4_000 - SALES_YEAR.creditNotes * 1_000);
  const statements = splitStatements(reads).filter((s) => !/^\s*SELECT 1 AS "__quillmer_end"/.test(s.sql));
  const scans: string[] = [];
  for (const statement of statements) for (const line of await fullScans(statement)) scans.push(`${line} in: ${statement.sql.replace(/\s+/g, ' ')}`);
  expect(scans).toEqual([]);
}, 120_000);

it('catches a full scan when one is there', async () => {
  expect(await fullScans({ sql: 'SELECT COUNT(*) FROM orders o WHERE o.total_cents > ?', values: [0] })).toEqual([expect.stringMatching(/^SCAN o/)]);
});
