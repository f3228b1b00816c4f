/**
 * The 20-line counter sale the sale benchmarks ring up, and the catalogue it
 * sells from: 20 products with two batches each and one customer, written in
 * one transaction of the database the data layer points at.
 */
import { sql } from 'drizzle-orm';
import { dbTransaction } from '../web/src/data/database';
import { TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../web/src/catalogue/testing';
import type { SaleRequest } from '../web/src/pos/sale/orders';

export const LINES = 20;
const NOW = '2026-03-10 07:00:00';
/** Stock quantities are kept in ten-thousandths of a unit. */
export const QTY_SCALE = 10_000;
/** Units on hand per batch: far more than every sale of a run takes together. */
export const UNITS_PER_BATCH = 100_000;

export async function seedSaleCatalogue(): Promise<void> {
  await dbTransaction(async (tx) => {
    for (let i = 0; i < LINES; i += 1) {
      await tx.run(sql`INSERT INTO products (id, business_id, device_id, name, search_name, created_at) VALUES (${`p${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`Product ${i}`}, ${`product ${i}`}, ${NOW})`);
      await tx.run(
        sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, sku, track_quantity, track_batches, created_at) VALUES (${`v${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`p${i}`}, ${1_000 + i}, ${`SKU-${i}`}, 1, 1, ${NOW})`,
      );
      for (const [b, days] of [['A', 30], ['B', 90]] as const) {
        await tx.run(
          sql`INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, expiry_date, created_at) VALUES (${`s${i}${b}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`v${i}`}, ${b}, ${UNITS_PER_BATCH * QTY_SCALE}, 500, date('now', ${`+${days} days`}), ${NOW})`,
        );
      }
    }
    await tx.run(sql`INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES ('bench-customer', ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, 'Bench', ${NOW})`);
  });
}

export const saleRequest = (): SaleRequest => ({
  items: Array.from({ length: LINES }, (_, i) => ({ variant_id: `v${i}`, price_cents: 1_000 + i, qty: 1 + (i % 3), discount_cents: i % 4 === 0 ? 50 : 0 })),
  payment_type: 'cash',
  tenders: [
    { method: 'cash', amount_cents: 10_000 },
    { method: 'card', amount_cents: 5_000 },
  ],
  customer_id: 'bench-customer',
  tax_rate: 0.17,
});
