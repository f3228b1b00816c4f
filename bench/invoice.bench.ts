/**
 * Sales invoices through the bridge, each beside the same database work
 * done directly, as ratios measured in the same run:
 * - recording a 50-line invoice (items of three batches each, a part
 *   payment) through createInvoice, against the same writes run as
 *   prepared statements in one transaction, sent with its commit in one
 *   call and one call per statement;
 * - reading 10,000 invoices with their side data (line counts, customer
 *   names, credit-note totals) through getInvoices, against the same rows
 *   read by four plain statements sent in one call.
 *
 * Calls go to the loopback server through a plain kept-alive client, as for
 * the sale benchmark.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/invoice.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { db, dbTransactionEndingWith, getRawDbConnection } from '../web/src/data/database';
import { freshInvoicingDatabase, TEST_BUSINESS_ID as B, TEST_DEVICE_ID as D } from '../web/src/invoicing/testing';
import { resolveInvoiceLines, type AllocationStockRow, type AllocationVariant } from '../web/src/invoicing/allocation';
import { buildInvoiceItemRows } from '../web/src/invoicing/totals';
import { createInvoice, type InvoiceInput } from '../web/src/invoicing/create';
import { getInvoices } from '../web/src/invoicing/queries';
import { mediansInTurns } from './turns';

const LINES = 50;
const INVOICES = 10_000;
const RUNS = 60;
const READ_RUNS = 15;
const NOW = '2026-03-10 07:00:00';

async function seed(): Promise<void> {
  await freshInvoicingDatabase(switchToFreshDatabase);
  const raw = await getRawDbConnection();
  const run = (text: string, values: unknown[] = []) => raw.execute(text, values);
  const numbers = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  await run(`${numbers(LINES)} INSERT INTO products (id, business_id, device_id, name, created_at) SELECT 'p' || i, ?, ?, 'Product ' || i, ? FROM n`, [B, D, NOW]);
  await run(
    `${numbers(LINES)} INSERT INTO variants (id, business_id, device_id, product_id, price_cents, sku, track_quantity, track_batches, created_at) SELECT 'v' || i, ?, ?, 'p' || i, 1000 + i, 'SKU-' || i, 1, 1, ? FROM n`,
    [B, D, NOW],
  );
  // Three dated batches and the empty default row per item, stocked for every run.
  for (const [batch, days] of [['A', 30], ['B', 60], ['C', 90]] as const) {
    await run(
      `${numbers(LINES)} INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, expiry_date, created_at) SELECT 's' || i || ?, ?, ?, 'v' || i, ?, ?, 500, date(?, ?), ? FROM n`,
      [batch, B, D, batch, 1_000_000 * 10_000, NOW, `+${days} days`, NOW],
    );
  }
  await run(`${numbers(LINES)} INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) SELECT 's' || i || 'MAIN', ?, ?, 'v' || i, 'MAIN', 0, 400, ? FROM n`, [B, D, NOW]);
  await run(`${numbers(50)} INSERT INTO customers (id, business_id, device_id, name, created_at) SELECT 'cust' || i, ?, ?, 'Customer ' || i, ? FROM n`, [B, D, NOW]);
  // The invoices to list: two lines each, and a credit note on every tenth.
  await run(
    `${numbers(INVOICES)} INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, type, status, subtotal_cents, total_cents, paid_cents, created_at)
     SELECT 'inv' || i, ?, ?, 'cust' || (i % 50), 'INV-SEED-' || i, 'invoice', 'confirmed', 2000, 2000, 500, datetime(?, '-' || i || ' minutes') FROM n`,
    [B, D, '2026-03-09 07:00:00'],
  );
  for (const k of [0, 1]) {
    await run(
      `${numbers(INVOICES)} INSERT INTO sales_invoice_items (id, business_id, device_id, invoice_id, variant_id, batch_no, qty, price_cents, total_cents, created_at)
       SELECT 'item' || i || '-' || ?, ?, ?, 'inv' || i, 'v' || (i % 50), 'A', 10000, 1000, 1000, ? FROM n`,
      [k, B, D, NOW],
    );
  }
  await run(
    `${numbers(INVOICES / 10)} INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, type, ref_invoice_id, status, subtotal_cents, total_cents, created_at)
     SELECT 'cr' || i, ?, ?, 'cust' || ((i * 10) % 50), 'CR-SEED-' || i, 'credit_note', 'inv' || (i * 10), 'confirmed', 300, 300, datetime(?, '-' || i || ' minutes') FROM n`,
    [B, D, '2026-03-09 08:00:00'],
  );
}

const request = (): InvoiceInput => ({
  customer_id: 'cust0',
  items: Array.from({ length: LINES }, (_, i) => ({ variant_id: `v${i}`, qty: 1 + (i % 3), price_cents: 1_000 + i, discount_cents: i % 4 === 0 ? 50 : 0, tax_rate_bps: 1_700 })),
  paid_cents: 10_000,
  user_id: null,
});

let direct = 0;
/**
 * The writes of one such invoice, values prepared, in one transaction: one
 * call per statement, or (`batched`) all of them with the commit in one call.
 */
async function directWrites(batched = false): Promise<void> {
  direct += 1;
  const id = `direct-${direct}`;
  await dbTransactionEndingWith(async (tx) => {
    const whens = sql.join(
      Array.from({ length: LINES }, (_, i) => sql`WHEN variant_id = ${`v${i}`} AND batch_no = 'A' THEN MAX(0, qty + ${-10_000})`),
      sql` `,
    );
    const rows = sql.join(
      Array.from({ length: LINES }, (_, i) => sql`(variant_id = ${`v${i}`} AND batch_no = 'A' AND location_id = 'default')`),
      sql` OR `,
    );
    const moves = Array.from({ length: LINES }, (_, i) => sql`(${`${id}-m${i}`}, ${B}, ${D}, ${`v${i}`}, 'A', 'default', 'sale', -10000, ${id}, 'sales_invoice', ${NOW})`);
    const items = Array.from(
      { length: LINES },
      (_, i) => sql`(${`${id}-i${i}`}, ${B}, ${D}, ${id}, ${`v${i}`}, 'A', 10000, 10000, 1000, 0, 0, 170, 1170, 500, ${NOW})`,
    );
    const writes = [
      tx.run(sql`INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, type, status, subtotal_cents, tax_cents, total_cents, paid_cents, location_id, created_at) VALUES (${id}, ${B}, ${D}, 'cust1', ${`D-${direct}`}, 'invoice', 'confirmed', 50000, 8500, 58500, 10000, 'default', ${NOW})`),
      tx.run(
        sql`INSERT INTO sales_invoice_items (id, business_id, device_id, invoice_id, variant_id, batch_no, qty, unit_factor, price_cents, discount_cents, promo_discount_cents, tax_cents, total_cents, cost_cents, created_at) VALUES ${sql.join(items, sql`, `)}`,
      ),
      tx.run(
        sql`INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, invoice_id, reference, txn_no, created_at) VALUES (${`${id}-c1`}, ${B}, ${D}, 'cust1', 'invoice', 58500, ${id}, ${`D-${direct}`}, ${`DC-${direct}-1`}, ${NOW}), (${`${id}-c2`}, ${B}, ${D}, 'cust1', 'payment', 10000, ${id}, ${`D-${direct}`}, ${`DC-${direct}-2`}, ${NOW})`,
      ),
      tx.run(sql`UPDATE stocks SET qty = CASE ${whens} ELSE qty END, last_updated = ${NOW}, updated_at = ${NOW} WHERE ${rows}`),
      tx.run(sql`INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, location_id, type, qty_delta, ref_id, ref_type, created_at) VALUES ${sql.join(moves, sql`, `)}`),
      tx.run(sql`INSERT INTO audit_logs (id, business_id, device_id, action, entity, entity_id, created_at) VALUES (${`${id}-a`}, ${B}, ${D}, 'create_invoice', 'sales_invoice', ${id}, ${NOW})`),
    ];
    if (batched) return writes;
    for (const write of writes) await write;
    return [];
  });
}

/** The list's rows and side data, read by plain statements sent together (one call). */
async function directList(): Promise<number> {
  const raw = await getRawDbConnection();
  const live = `business_id = ? AND type = 'invoice' AND deleted_at IS NULL`;
  const [rows] = await Promise.all([
    raw.select(`SELECT * FROM sales_invoices WHERE ${live} ORDER BY created_at DESC, id DESC LIMIT 10000`, [B]),
    raw.select(`SELECT invoice_id, COUNT(*) AS n FROM sales_invoice_items WHERE invoice_id IN (SELECT id FROM sales_invoices WHERE ${live}) GROUP BY invoice_id`, [B]),
    raw.select(`SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM sales_invoices WHERE ${live})`, [B]),
    raw.select(
      `SELECT ref_invoice_id, SUM(total_cents) AS total FROM sales_invoices WHERE type = 'credit_note' AND deleted_at IS NULL AND ref_invoice_id IN (SELECT id FROM sales_invoices WHERE ${live}) GROUP BY ref_invoice_id`,
      [B],
    ),
  ]);
  return rows.length;
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    // A socket that carried a call of a second or more is found closed by the
    // server on its next use (its keep-alive second runs out meanwhile): each
    // long read leaves its sockets behind and the next call opens a new one.
    const freshSockets = () => configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    const long = <T>(read: () => Promise<T>) => () => read().finally(freshSockets);
    freshSockets();
    await seed();
    // Warm every path (statement caches, the first numbers).
    await createInvoice(request());
    await directWrites();
    await directWrites(true);
    const listed = (await long(() => getInvoices())()).length;
    if (listed < INVOICES) throw new Error(`the list answered ${listed} invoices`);
    await long(directList)();
    const oneRead = () => db.get(sql`SELECT 1`);
    const [directMs = 0, batchedMs = 0, invoiceMs = 0, roundTripMs = 0] = await mediansInTurns(RUNS, [() => directWrites(), () => directWrites(true), () => createInvoice(request()), oneRead]);
    const [plainListMs = 0, listMs = 0] = await mediansInTurns(READ_RUNS, [long(directList), long(() => getInvoices())]);
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\ninvoice: ${invoiceMs.toFixed(2)} ms median for a ${LINES}-line invoice through createInvoice` +
        ` = ${(invoiceMs / batchedMs).toFixed(2)}× the same writes run directly in one transaction, sent with its commit in one call (${batchedMs.toFixed(2)} ms),` +
        ` ${(invoiceMs / directMs).toFixed(2)}× them run one call per statement (${directMs.toFixed(2)} ms);` +
        `\ninvoice list: ${listMs.toFixed(2)} ms median for getInvoices over ${INVOICES} invoices with their side data` +
        ` = ${(listMs / plainListMs).toFixed(2)}× the same rows read by four plain statements in one call (${plainListMs.toFixed(2)} ms);` +
        ` this machine's round trip of a one-row read: ${roundTripMs.toFixed(2)} ms\n`,
    );
  } finally {
    await server.stop();
  }
}

// The service's own work without the database: allocation and item rows of the same invoice, against a bare pass over its lines.
const planLines = request().items ?? [];
const planVariants = new Map<string, AllocationVariant>(planLines.map((l) => [l.variant_id, { id: l.variant_id, track_quantity: true, track_batches: true, is_serialized: false, cost_price_cents: 500 }]));
const stockRow = (variantId: string, batch: string, expiry: string): AllocationStockRow => ({
  id: `${variantId}${batch}`,
  business_id: B,
  device_id: D,
  variant_id: variantId,
  location_id: 'default',
  batch_no: batch,
  expiry_date: expiry,
  expiry_status: null,
  mfg_date: null,
  cost_cents: 500,
  notes: null,
  qty: 1_000_000 * 10_000,
  min_qty: 0,
  last_updated: null,
  created_at: NOW,
  updated_at: null,
  deleted_at: null,
});

describe('invoice planning', () => {
  bench('allocation and item rows of a 50-line invoice', () => {
    const stock = new Map(planLines.map((l) => [l.variant_id, ['2026-04-09', '2026-05-09', '2026-06-08'].map((e, k) => stockRow(l.variant_id, 'ABC'[k] ?? 'A', e))]));
    const resolved = resolveInvoiceLines(planLines, planVariants, stock, 'fefo', '2026-03-10');
    buildInvoiceItemRows(resolved, { businessId: B, deviceId: D, invoiceId: 'i', now: NOW });
  });

  bench('bare pass over the lines (baseline)', () => {
    let n = 0;
    for (const l of planLines) n += l.price_cents * l.qty;
    if (n < 0) throw new Error('unreachable');
  });
});
