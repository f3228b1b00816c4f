/**
 * For the purchase services' tests only (nothing in the app imports it): a
 * fresh database with the business, this device, a user and the system
 * accounts; items, suppliers, stock and supplier rows written straight into
 * their tables; a clock pinned for both the ledger and the catalogue; and
 * the checks every case ends with (balances and stock equal their rows).
 */
import { expect } from 'vitest';
import { setCatalogueClock } from '../catalogue/seams';
import { seedSystemAccounts } from '../ledger/systemAccounts';
import { setLedgerClock } from '../ledger/clock';
import { partySignedAmount } from '../ledger/partyLedger';
import { getSupplierById } from '../parties';
import { execute, selectRows } from '../../test/sql';
import { freshLedgerDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../ledger/testing';

export { execute, selectRows } from '../../test/sql';
export { TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID, MIGRATION_TIMEOUT } from '../ledger/testing';

export const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
export const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;
const S = [TEST_BUSINESS_ID, TEST_DEVICE_ID] as const;
const AT = '2024-01-01 00:00:00';

export async function freshPurchasingDatabase(switchToFreshDatabase: () => string | Promise<string>): Promise<void> {
  await freshLedgerDatabase(switchToFreshDatabase);
}

/** Empties what purchase tests write, keeping the business, device and user; seeds the system accounts again. */
export async function clearPurchasingTables(): Promise<void> {
  for (const t of [
    'media_files', 'serial_units', 'stock_movements', 'stocks', 'purchase_items', 'supplier_transactions', 'purchases',
    'expenses', 'expense_categories', 'variants', 'products', 'suppliers', 'ledger_accounts', 'audit_logs',
  ]) {
    await execute(`DELETE FROM ${t}`);
  }
  const { clearDefaultAccountCache } = await import('../ledger/defaults');
  clearDefaultAccountCache();
  await seedSystemAccounts();
}

/** Pins the ledger's and the catalogue's clocks at a UTC time; answers a function that moves both. */
export function pinPurchaseClock(utc: string): (next: string) => void {
  let now = Date.parse(`${utc.replace(' ', 'T')}Z`);
  setLedgerClock(() => now);
  setCatalogueClock(() => new Date(now));
  return (next) => {
    now = Date.parse(`${next.replace(' ', 'T')}Z`);
  };
}

let n = 0;

export interface TestVariant {
  track_quantity?: boolean;
  track_batches?: boolean;
  track_expiry?: boolean;
  is_serialized?: boolean;
}

/** A product with one variant (no stock rows); answers the variant id. */
export async function testVariant(options: TestVariant = {}): Promise<string> {
  const i = ++n;
  await execute('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [`p${i}`, ...S, `Item ${i}`, AT]);
  await execute(
    'INSERT INTO variants (id, business_id, device_id, product_id, sku, track_quantity, track_batches, track_expiry, is_serialized, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [`v${i}`, ...S, `p${i}`, `SKU-${i}`, options.track_quantity === false ? 0 : 1, options.track_batches ? 1 : 0, options.track_expiry ? 1 : 0, options.is_serialized ? 1 : 0, AT],
  );
  return `v${i}`;
}

/** Stock on a batch, with the movement that brought it, so the log sums to the row. */
export async function seedStock(variantId: string, batchNo: string, qty: number, costCents: number): Promise<void> {
  const scaled = Math.round(qty * 10_000);
  await execute('INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
    `st-${variantId}-${batchNo}`, ...S, variantId, batchNo, scaled, costCents, AT,
  ]);
  await execute("INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, location_id, type, qty_delta, created_at) VALUES (?, ?, ?, ?, ?, 'default', 'adjust', ?, ?)", [
    `mv-${variantId}-${batchNo}`, ...S, variantId, batchNo, scaled, AT,
  ]);
}

/** A sale out of a batch: the row lowered and its movement written. */
export async function sellStock(variantId: string, batchNo: string, qty: number): Promise<void> {
  const scaled = Math.round(qty * 10_000);
  await execute('UPDATE stocks SET qty = qty - ? WHERE variant_id = ? AND batch_no = ?', [scaled, variantId, batchNo]);
  await execute("INSERT INTO stock_movements (id, business_id, device_id, variant_id, batch_no, location_id, type, qty_delta, created_at) VALUES (?, ?, ?, ?, ?, 'default', 'sale', ?, ?)", [
    `sale-${++n}`, ...S, variantId, batchNo, -scaled, AT,
  ]);
}

export async function testSupplier(name = 'Supplier'): Promise<string> {
  const id = `s${++n}`;
  await execute('INSERT INTO suppliers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [id, ...S, name, AT]);
  return id;
}

/** A supplier row written straight into the table (an advance paid earlier, say). */
export async function supplierRow(supplierId: string, type: string, amount: number, accountId: string | null = null, createdAt = '2024-01-02 00:00:00'): Promise<void> {
  await execute('INSERT INTO supplier_transactions (id, business_id, device_id, supplier_id, type, amount_cents, account_id, txn_no, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', [
    `t${++n}`, ...S, supplierId, type, amount, accountId, `OLD-${n}`, createdAt,
  ]);
}

export async function transportCategory(icon = 'Car', deleted = false): Promise<string> {
  const id = `cat${++n}`;
  await execute('INSERT INTO expense_categories (id, business_id, device_id, name, icon, deleted_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    id, ...S, 'Transport', icon, deleted ? AT : null, AT,
  ]);
  return id;
}

export interface SupplierRowSeen {
  type: string;
  amount_cents: number;
  account_id: string | null;
  note: string | null;
  reference: string | null;
  created_at: string;
}

export function supplierLedger(supplierId: string): Promise<SupplierRowSeen[]> {
  return selectRows<SupplierRowSeen>(
    'SELECT type, amount_cents, account_id, note, reference, created_at FROM supplier_transactions WHERE supplier_id = ? ORDER BY created_at, rowid',
    [supplierId],
  );
}

/** Stock per batch of a variant, in units. */
export async function stockOf(variantId: string): Promise<Record<string, { qty: number; cost: number }>> {
  const rows = await selectRows<{ batch_no: string; qty: number; cost_cents: number }>('SELECT batch_no, qty, cost_cents FROM stocks WHERE variant_id = ? ORDER BY batch_no', [variantId]);
  return Object.fromEntries(rows.map((r) => [r.batch_no, { qty: r.qty / 10_000, cost: r.cost_cents }]));
}

export async function movementsOf(variantId: string): Promise<{ batch_no: string; type: string; qty: number; ref_type: string | null }[]> {
  const rows = await selectRows<{ batch_no: string; type: string; qty_delta: number; ref_type: string | null }>(
    "SELECT batch_no, type, qty_delta, ref_type FROM stock_movements WHERE variant_id = ? AND id NOT LIKE 'mv-%' AND type <> 'sale' ORDER BY created_at, rowid",
    [variantId],
  );
  return rows.map((r) => ({ batch_no: r.batch_no, type: r.type, qty: r.qty_delta / 10_000, ref_type: r.ref_type }));
}

/** Every supplier's balance equals its rows' signed sum, and every stock row equals its movements' sum. */
export async function expectBooksMatchRows(): Promise<void> {
  const suppliers = await selectRows<{ id: string }>('SELECT id FROM suppliers');
  for (const s of suppliers) {
    const rows = await selectRows<{ type: string; amount_cents: number }>('SELECT type, amount_cents FROM supplier_transactions WHERE supplier_id = ?', [s.id]);
    const sum = rows.reduce((acc, r) => acc + partySignedAmount('supplier', r.type, r.amount_cents), 0);
    expect((await getSupplierById(s.id))?.balance_cents, `balance of ${s.id}`).toBe(sum);
  }
  const off = await selectRows(
    `SELECT s.variant_id, s.batch_no, s.qty, COALESCE(SUM(m.qty_delta), 0) AS moved FROM stocks s
     LEFT JOIN stock_movements m ON m.variant_id = s.variant_id AND m.batch_no = s.batch_no
     GROUP BY s.id HAVING s.qty <> moved`,
  );
  expect(off, 'stock rows whose movements do not sum to them').toEqual([]);
}
