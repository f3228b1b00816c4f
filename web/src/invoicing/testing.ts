/**
 * For the invoice services' tests only (nothing in the app imports it): a
 * fresh database with the business, this device, a user and the system
 * accounts; items with batches and serial units, customers and ledger rows
 * written straight into their tables; and readers of what a test checks.
 */
import { seedSystemAccounts } from '../ledger/systemAccounts';
import { execute, selectRows } from '../../test/sql';
import { freshLedgerDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../ledger/testing';

export { execute, selectRows } from '../../test/sql';
export { pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID, TEST_USER_ID, MIGRATION_TIMEOUT } from '../ledger/testing';

export const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
export const BANK = `sysacct-bank-${TEST_BUSINESS_ID}`;

export async function freshInvoicingDatabase(switchToFreshDatabase: () => string | Promise<string>): Promise<void> {
  await freshLedgerDatabase(switchToFreshDatabase);
  await seedSystemAccounts();
}

/** Lays the business's taxation settings over the defaults. */
export async function setTaxation(taxation: Record<string, unknown>): Promise<void> {
  await execute('UPDATE businesses SET settings_json = ? WHERE id = ?', [JSON.stringify({ features: { taxation } }), TEST_BUSINESS_ID]);
}

let n = 0;
const next = () => ++n;
const AT = '2024-01-01 00:00:00';

export interface TestBatch {
  no: string;
  /** Decimal. */
  qty: number;
  expiry?: string | null;
  status?: 'short' | 'long' | null;
  created?: string;
  cost?: number;
}

export interface TestItem {
  track_quantity?: boolean;
  is_serialized?: boolean;
  cost_price_cents?: number | null;
  /** Cost of the item's empty "MAIN" row. */
  main_cost?: number;
}

/** An item with an empty "MAIN" row and the given batches; answers the variant id. */
export async function testItem(batches: readonly TestBatch[] = [], options: TestItem = {}): Promise<string> {
  const i = next();
  const variantId = `v${i}`;
  await execute('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [`p${i}`, TEST_BUSINESS_ID, TEST_DEVICE_ID, `Item ${i}`, AT]);
  await execute(
    'INSERT INTO variants (id, business_id, device_id, product_id, price_cents, cost_price_cents, sku, track_quantity, track_batches, is_serialized, created_at) VALUES (?, ?, ?, ?, 1000, ?, ?, ?, 1, ?, ?)',
    [variantId, TEST_BUSINESS_ID, TEST_DEVICE_ID, `p${i}`, options.cost_price_cents ?? null, `SKU${i}`, options.track_quantity === false ? 0 : 1, options.is_serialized ? 1 : 0, AT],
  );
  const rows: TestBatch[] = [{ no: 'MAIN', qty: 0, cost: options.main_cost ?? 50 }, ...batches];
  for (const b of rows) {
    await execute(
      'INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, expiry_date, expiry_status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      [`${variantId}-${b.no}`, TEST_BUSINESS_ID, TEST_DEVICE_ID, variantId, b.no, Math.round(b.qty * 10_000), b.cost ?? 100, b.expiry ?? null, b.status ?? null, b.created ?? AT],
    );
  }
  return variantId;
}

/** A serialized item whose units (each a stock row of one) are in stock; answers the variant id. */
export async function serialItem(unitIds: readonly string[]): Promise<string> {
  const variantId = await testItem(unitIds.map((id) => ({ no: id, qty: 1 })), { is_serialized: true });
  for (const id of unitIds) {
    await execute("INSERT INTO serial_units (id, business_id, device_id, variant_id, serial_no, status, created_at) VALUES (?, ?, ?, ?, ?, 'in_stock', ?)", [
      id,
      TEST_BUSINESS_ID,
      TEST_DEVICE_ID,
      variantId,
      `SN-${id}`,
      AT,
    ]);
  }
  return variantId;
}

export interface TestCustomer {
  limit?: number | null;
  filer_status?: 'filer' | 'non_filer' | null;
  tax_number?: string | null;
}

export async function testCustomer(options: TestCustomer = {}): Promise<string> {
  const id = `c${next()}`;
  await execute('INSERT INTO customers (id, business_id, device_id, name, credit_limit_cents, filer_status, tax_number, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
    id,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    `Customer ${id}`,
    options.limit ?? null,
    options.filer_status ?? null,
    options.tax_number ?? null,
    AT,
  ]);
  return id;
}

/** One ledger row written straight into the table (an opening balance, an advance, a row from another device). */
export async function ledgerRow(customerId: string, type: string, amount: number, createdAt = '2024-01-02 00:00:00'): Promise<void> {
  await execute('INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, txn_no, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
    `t${next()}`,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    customerId,
    type,
    amount,
    `OLD-${next()}`,
    createdAt,
  ]);
}

/** Stored quantity per batch of an item, "MAIN" included. */
export async function stockOf(variantId: string): Promise<Record<string, number>> {
  const rows = await selectRows<{ batch_no: string; qty: number }>('SELECT batch_no, qty FROM stocks WHERE variant_id = ? ORDER BY batch_no', [variantId]);
  return Object.fromEntries(rows.map((r) => [r.batch_no, r.qty]));
}

export interface LedgerRowSeen {
  type: string;
  amount_cents: number;
  account_id: string | null;
  method: string | null;
  note: string | null;
  reference: string | null;
  created_at: string;
  txn_no: string;
}

/** The customer's ledger rows in statement order. */
export function ledgerOf(customerId: string): Promise<LedgerRowSeen[]> {
  return selectRows<LedgerRowSeen>(
    'SELECT type, amount_cents, account_id, method, note, reference, created_at, txn_no FROM customer_transactions WHERE customer_id = ? ORDER BY created_at, rowid',
    [customerId],
  );
}

export const WRITTEN_TABLES = ['sales_invoices', 'sales_invoice_items', 'customer_transactions', 'stocks', 'stock_movements', 'serial_units', 'audit_logs'] as const;

/** Row counts, and the stock and unit states, of every table an invoice operation writes. */
export async function writtenState(): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = {};
  for (const t of WRITTEN_TABLES) out[t] = (await selectRows<{ c: number }>(`SELECT COUNT(*) AS c FROM ${t}`))[0]?.c;
  out.stock = await selectRows('SELECT id, qty FROM stocks ORDER BY id');
  out.units = await selectRows('SELECT id, status, sold_invoice_id FROM serial_units ORDER BY id');
  out.headers = await selectRows('SELECT id, status, total_cents, paid_cents, edit_count, deleted_at FROM sales_invoices ORDER BY id');
  return out;
}
