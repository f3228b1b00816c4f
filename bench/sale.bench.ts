/**
 * Completing a 20-line counter sale through the bridge (stock, movements,
 * the order, its items, payments and customer credit; target: under 15 ms
 * median), against the same writes run as prepared statements in one
 * transaction with none of the service's reads or planning: all in one call
 * to the bridge, and one call per statement.
 *
 * Calls go to the loopback server through a plain kept-alive client: Node's
 * fetch would add a millisecond or more a call that the desktop window's
 * transport does not have.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/sale.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { db, dbTransactionEndingWith } from '../web/src/data/database';
import { TEST_BUSINESS_ID, TEST_DEVICE_ID, freshCatalogueDatabase } from '../web/src/catalogue/testing';
import { createOrder, planStock, saleHeaderTotals } from '../web/src/pos/sale/orders';
import { LINES, saleRequest, seedSaleCatalogue } from './saleFixture';
import { mediansInTurns } from './turns';

const RUNS = 100;
const TARGET_MS = 15;
const NOW = '2026-03-10 07:00:00';

async function seed(): Promise<void> {
  await freshCatalogueDatabase(switchToFreshDatabase);
  await seedSaleCatalogue();
}

const request = saleRequest;

let direct = 0;
/**
 * The writes of one such sale, values prepared, in one transaction: one
 * call per statement, or (`batched`) all of them in one call with the
 * commit, the least the bridge can do them in.
 */
async function directWrites(batched = false): Promise<void> {
  direct += 1;
  const id = `direct-${direct}`;
  await dbTransactionEndingWith(async (tx) => {
    const whens = sql.join(
      Array.from({ length: LINES }, (_, i) => sql`WHEN variant_id = ${`v${i}`} AND batch_no = 'A' THEN MAX(0, qty + ${-10_000})`),
      sql` `,
    );
    const groups = sql.join(
      Array.from({ length: LINES }, (_, i) => sql`(variant_id = ${`v${i}`} AND batch_no = 'A' AND location_id = 'default')`),
      sql` OR `,
    );
    const moves = Array.from({ length: LINES }, (_, i) => sql`(${`${id}-m${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`v${i}`}, 'A', 'sale', -10000, ${id}, 'order', ${NOW})`);
    const items = Array.from(
      { length: LINES },
      (_, i) => sql`(${`${id}-i${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${id}, ${`v${i}`}, 'A', 10000, 10000, 1000, 0, 170, 1170, 500, ${NOW})`,
    );
    const writes = [
      tx.run(sql`UPDATE stocks SET qty = CASE ${whens} ELSE qty END, last_updated = ${NOW} WHERE ${groups}`),
      tx.run(sql`INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, type, qty_delta, ref_id, ref_type, created_at) VALUES ${sql.join(moves, sql`, `)}`),
      tx.run(
        sql`INSERT INTO orders (id, business_id, device_id, order_no, subtotal_cents, tax_cents, total_cents, paid_cents, payment_type, customer_id, status, location_id, created_at) VALUES (${id}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`D-${direct}`}, 40000, 6800, 46800, 15000, 'mixed', 'bench-customer', 'paid', 'default', ${NOW})`,
      ),
      tx.run(
        sql`INSERT INTO order_items (id, business_id, device_id, order_id, variant_id, batch_no, qty, unit_factor, price_cents, discount_cents, tax_cents, total_cents, cost_cents, created_at) VALUES ${sql.join(items, sql`, `)}`,
      ),
      tx.run(
        sql`INSERT INTO payments (id, business_id, device_id, order_id, method, amount_cents, txn_no, created_at) VALUES (${`${id}-p1`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${id}, 'cash', 10000, ${`DP-${direct}-1`}, ${NOW}), (${`${id}-p2`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${id}, 'card', 5000, ${`DP-${direct}-2`}, ${NOW})`,
      ),
      tx.run(
        sql`INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, order_id, reference, note, txn_no, created_at) VALUES (${`${id}-c`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'bench-customer', 'order', 31800, ${id}, ${`D-${direct}`}, 'POS credit', ${`DC-${direct}`}, ${NOW})`,
      ),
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
    await createOrder(request());
    await directWrites();
    await directWrites(true);
    const oneRead = () => db.get(sql`SELECT 1`);
    const [directMs = 0, batchedMs = 0, saleMs = 0, roundTripMs = 0] = await mediansInTurns(RUNS, [
      () => directWrites(),
      () => directWrites(true),
      () => createOrder(request()),
      oneRead,
    ]);
    console.log(
      `\nsale: ${saleMs.toFixed(2)} ms median for a ${LINES}-line sale through createOrder` +
        ` = ${(saleMs / TARGET_MS).toFixed(2)} of the ${TARGET_MS} ms target;` +
        ` ${(saleMs / batchedMs).toFixed(2)}× the same writes run directly in one transaction, sent with its commit in one call (${batchedMs.toFixed(2)} ms),` +
        ` ${(saleMs / directMs).toFixed(2)}× them run one call per statement (${directMs.toFixed(2)} ms);` +
        ` this machine's round trip of a one-row read: ${roundTripMs.toFixed(2)} ms\n`,
    );
  } finally {
    await server.stop();
  }
}

// The service's own work without the database: totals and the batch plan of
// the same sale, against a bare pass over its lines.
const planLines = request().items;
const planVariants = new Map(planLines.map((l) => [l.variant_id, { id: l.variant_id, track_quantity: true, track_batches: true, is_serialized: false, cost_price_cents: 500 }]));
const planStockRows = planLines.flatMap((l) =>
  ['A', 'B'].map((b, k) => ({ variant_id: l.variant_id, batch_no: b, qty: 10_000 * 10_000, cost_cents: 500, expiry_date: k ? '2026-09-01' : '2026-04-01', expiry_status: null, created_at: NOW })),
);

describe('sale planning', () => {
  bench('totals and batch plan of a 20-line sale', () => {
    saleHeaderTotals({ items: planLines, tax_rate: 0.17 });
    planStock(planLines, planVariants, planStockRows, 'fefo', '2026-03-10');
  });

  bench('bare pass over the lines (baseline)', () => {
    let n = 0;
    for (const l of planLines) n += l.price_cents * l.qty;
    if (n < 0) throw new Error('unreachable');
  });
});
