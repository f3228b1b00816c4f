/**
 * Receiving a purchase through the bridge, beside the same database work
 * done directly, as ratios measured in the same run: a received 100-line
 * purchase (a new batch per line, a part payment) through createPurchase,
 * against the same rows written as plain statements in one transaction,
 * sent with its commit in one call and one call per statement.
 *
 * Calls go to the loopback server through a plain kept-alive client, as for
 * the sale and invoice benchmarks.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/purchase.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { db, dbTransactionEndingWith, getRawDbConnection } from '../web/src/data/database';
import { seedSystemAccounts } from '../web/src/ledger/systemAccounts';
import { freshLedgerDatabase, TEST_BUSINESS_ID as B, TEST_DEVICE_ID as D } from '../web/src/ledger/testing';
import { createPurchase } from '../web/src/purchasing/create';
import { buildLineRows, type PurchaseInput } from '../web/src/purchasing/rules';
import { mediansInTurns } from './turns';

const LINES = 100;
const RUNS = 30;
const NOW = '2026-03-10 07:00:00';

async function seed(): Promise<void> {
  await freshLedgerDatabase(switchToFreshDatabase);
  await seedSystemAccounts();
  const raw = await getRawDbConnection();
  const run = (text: string, values: unknown[] = []) => raw.execute(text, values);
  const numbers = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  await run(`${numbers(LINES)} INSERT INTO products (id, business_id, device_id, name, created_at) SELECT 'p' || i, ?, ?, 'Product ' || i, ? FROM n`, [B, D, NOW]);
  await run(
    `${numbers(LINES)} INSERT INTO variants (id, business_id, device_id, product_id, price_cents, sku, track_quantity, created_at) SELECT 'v' || i, ?, ?, 'p' || i, 1000 + i, 'SKU-' || i, 1, ? FROM n`,
    [B, D, NOW],
  );
  await run("INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES ('sup', ?, ?, 'Supplier', ?)", [B, D, NOW]);
}

let made = 0;
const request = (): PurchaseInput => {
  made += 1;
  return {
    supplier_id: 'sup',
    purchase_no: `BILL-${made}`,
    items: Array.from({ length: LINES }, (_, i) => ({ variant_id: `v${i}`, qty: 2 + (i % 3), cost_cents: 500 + i })),
    paid_cents: 10_000,
    user_id: null,
  };
};

let direct = 0;
/**
 * The rows of one such purchase, values prepared, in one transaction: one
 * call per statement, or (`batched`) all of them with the commit in one call.
 */
async function directWrites(batched = false): Promise<void> {
  direct += 1;
  const id = `direct-${direct}`;
  const batch = `D-${direct}`;
  await dbTransactionEndingWith(async (tx) => {
    const items = Array.from({ length: LINES }, (_, i) => sql`(${`${id}-i${i}`}, ${B}, ${D}, ${id}, ${`v${i}`}, ${batch}, 20000, 10000, 500, 1000, ${NOW})`);
    const stock = Array.from({ length: LINES }, (_, i) => sql`(${`${id}-s${i}`}, ${B}, ${D}, ${`v${i}`}, 'default', ${batch}, 20000, 500, 0, ${NOW}, ${NOW})`);
    const moves = Array.from({ length: LINES }, (_, i) => sql`(${`${id}-m${i}`}, ${B}, ${D}, ${`v${i}`}, ${batch}, 'default', 'restock', 20000, ${id}, 'purchase', ${NOW})`);
    const writes = [
      tx.run(sql`INSERT INTO purchases (id, business_id, device_id, supplier_id, invoice_no, type, status, total_cents, paid_cents, location_id, received_at, created_at) VALUES (${id}, ${B}, ${D}, 'sup', ${batch}, 'invoice', 'received', 100000, 10000, 'default', ${NOW}, ${NOW})`),
      tx.run(sql`INSERT INTO purchase_items (id, business_id, device_id, purchase_id, variant_id, batch_no, qty, unit_factor, cost_cents, total_cents, created_at) VALUES ${sql.join(items, sql`, `)}`),
      tx.run(
        sql`INSERT INTO supplier_transactions (id, business_id, device_id, supplier_id, type, amount_cents, purchase_id, reference, txn_no, created_at) VALUES (${`${id}-t1`}, ${B}, ${D}, 'sup', 'invoice', 100000, ${id}, ${batch}, ${`DS-${direct}-1`}, ${NOW}), (${`${id}-t2`}, ${B}, ${D}, 'sup', 'payment', 10000, ${id}, ${batch}, ${`DS-${direct}-2`}, ${NOW})`,
      ),
      tx.run(sql`INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, last_updated, created_at) VALUES ${sql.join(stock, sql`, `)}`),
      tx.run(sql`INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, location_id, type, qty_delta, ref_id, ref_type, created_at) VALUES ${sql.join(moves, sql`, `)}`),
      tx.run(sql`INSERT INTO audit_logs (id, business_id, device_id, action, entity, entity_id, created_at) VALUES (${`${id}-a`}, ${B}, ${D}, 'create_purchase', 'purchase', ${id}, ${NOW})`),
    ];
    if (batched) return writes;
    for (const write of writes) await write;
    return [];
  });
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    await seed();
    // Warm every path (statement caches, the first numbers).
    await createPurchase(request());
    await directWrites();
    await directWrites(true);
    const oneRead = () => db.get(sql`SELECT 1`);
    const [directMs = 0, batchedMs = 0, purchaseMs = 0, roundTripMs = 0] = await mediansInTurns(RUNS, [() => directWrites(), () => directWrites(true), () => createPurchase(request()), oneRead]);
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\npurchase: ${purchaseMs.toFixed(2)} ms median for receiving a ${LINES}-line purchase through createPurchase` +
        ` = ${(purchaseMs / batchedMs).toFixed(2)}× the same rows written directly in one transaction, sent with its commit in one call (${batchedMs.toFixed(2)} ms),` +
        ` ${(purchaseMs / directMs).toFixed(2)}× them run one call per statement (${directMs.toFixed(2)} ms);` +
        ` this machine's round trip of a one-row read: ${roundTripMs.toFixed(2)} ms\n`,
    );
  } finally {
    await server.stop();
  }
}

// The service's own work without the database: the line rows of the same purchase, against a bare pass over its lines.
const planLines = request().items ?? [];
let ids = 0;
describe('purchase planning', () => {
  bench('line rows of a 100-line purchase', () => {
    buildLineRows(planLines, 'PUR-AB12CD-07', () => `id${++ids}`);
  });

  bench('bare pass over the lines (baseline)', () => {
    let sum = 0;
    for (const l of planLines) sum += l.qty * l.cost_cents;
    if (sum < 0) throw new Error('unreachable');
  });
});
