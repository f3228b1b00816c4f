/**
 * For the counter's service tests only (nothing in the app imports it):
 * items with stock batches, customers with a balance, and row readers.
 */
import { createProduct, type ProductInput } from '../catalogue/products';
import { createBatch } from '../catalogue/stock';
import { TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../catalogue/testing';
import { selectRows } from '../../test/sql';

let n = 0;
export const nextN = (): number => ++n;

export interface TestBatch {
  no: string;
  qty: number;
  expiry?: string | null;
  /** Stored `created_at` of the stock row. */
  created?: string;
  cost?: number;
}

/** A tracked item with batches; answers the variant id. */
export async function batchedItem(batches: readonly TestBatch[], extra: Partial<ProductInput> = {}): Promise<string> {
  const i = nextN();
  const { variantId } = await createProduct({ name: `Item ${i}`, sku: `S${i}`, price_cents: 1_000, track_quantity: true, track_batches: true, ...extra });
  for (const b of batches) {
    await createBatch({ variant_id: variantId, batch_no: b.no, qty: b.qty, expiry_date: b.expiry ?? null, cost_cents: b.cost ?? 100 });
    if (b.created) {
      const raw = await selectRows('UPDATE stocks SET created_at = ? WHERE variant_id = ? AND batch_no = ? RETURNING id', [b.created, variantId, b.no]);
      if (raw.length !== 1) throw new Error(`no stock row for batch ${b.no}`);
    }
  }
  return variantId;
}

/** A customer with a credit limit (null: none) and an opening balance from an invoice row. */
export async function testCustomer(limit: number | null, balance = 0): Promise<string> {
  const id = `cust-${nextN()}`;
  await selectRows('INSERT INTO customers (id, business_id, device_id, name, credit_limit_cents, created_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id', [
    id,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    `Customer ${id}`,
    limit,
    '2026-01-01 00:00:00',
  ]);
  if (balance) {
    await selectRows(
      "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, txn_no, created_at) VALUES (?, ?, ?, ?, 'invoice', ?, ?, ?) RETURNING id",
      [`${id}-t`, TEST_BUSINESS_ID, TEST_DEVICE_ID, id, balance, `T-${id}`, '2026-01-02 00:00:00'],
    );
  }
  return id;
}

/** The one row a query must answer. */
export function onlyRow<T>(rows: readonly T[]): T {
  if (rows.length !== 1) throw new Error(`expected one row, got ${rows.length}`);
  return rows[0] as T;
}

/** Stock per batch of a variant, stored quantities; the empty "MAIN" row every tracked item has is left out. */
export async function stockOf(variantId: string): Promise<Record<string, unknown>> {
  const rows = await selectRows("SELECT batch_no, qty FROM stocks WHERE variant_id = ? AND NOT (batch_no = 'MAIN' AND qty = 0) ORDER BY batch_no", [variantId]);
  return Object.fromEntries(rows.map((r): [string, unknown] => [String(r.batch_no), r.qty]));
}

export const WRITTEN_TABLES = ['orders', 'order_items', 'payments', 'stock_movements', 'customer_transactions', 'stocks', 'serial_units', 'audit_logs'] as const;

/** Row counts of every table a sale, void or return writes. */
export async function tableCounts(): Promise<Record<string, unknown>> {
  return Object.fromEntries(
    await Promise.all(WRITTEN_TABLES.map(async (t) => [t, onlyRow(await selectRows(`SELECT COUNT(*) AS c FROM ${t}`)).c] as const)),
  );
}
