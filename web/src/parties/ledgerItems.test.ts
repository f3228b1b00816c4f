/**
 * The item details of the ledger report against the real native binary:
 * an invoice found by its number lists its lines once with the serial
 * numbers of its units merged, a counter order found by its id lists its
 * lines, a purchase lists its lines in the unit they were entered in at
 * that unit's cost with the units they brought in, and a document of
 * another business or an unknown number gives no items.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execute } from '../../test/sql';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { installInvoiceLedgerItems } from '../invoicing/ledgerItems';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../ledger/testing';
import { installOrderLedgerItems } from '../pos/receipts/ledgerItems';
import { installPurchaseLedgerItems } from '../purchasing/ledgerItems';
import { itemDetailPlan, loadLedgerItems, setLedgerItemSource, type LedgerViewRow } from './ledgerView';

const AT = '2024-06-01 09:00:00';
const S = [TEST_BUSINESS_ID, TEST_DEVICE_ID] as const;
const Q = (qty: number) => Math.round(qty * 10_000);

async function product(id: string, name: string): Promise<void> {
  await execute('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [`p-${id}`, ...S, name, AT]);
  await execute('INSERT INTO variants (id, business_id, device_id, product_id, created_at) VALUES (?, ?, ?, ?, ?)', [id, ...S, `p-${id}`, AT]);
}

async function unit(id: string, variant: string, serial: string | null, purchaseItem: string | null = null): Promise<void> {
  await execute('INSERT INTO serial_units (id, business_id, device_id, variant_id, serial_no, purchase_item_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    id,
    ...S,
    variant,
    serial,
    purchaseItem,
    AT,
  ]);
}

const row = (id: string, extra: Partial<LedgerViewRow>): LedgerViewRow => ({ id, type: 'payment', amount_cents: 100, created_at: AT, txn_no: `TX-${id}`, ...extra });

describe('item details of the ledger report', () => {
  startFileNativeServer();

  beforeAll(async () => {
    await freshLedgerDatabase(switchToMigratedDatabase);
    await product('v-phone', 'Phone X');
    await product('v-cable', 'Cable');
    await unit('u1', 'v-phone', 'SN-1');
    await unit('u2', 'v-phone', null);
    await execute('INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', ['c1', ...S, 'Nadia', AT]);
    await execute('INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['inv1', ...S, 'c1', 'INV-B1-000007', AT]);
    await execute('INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, created_at) VALUES (?, ?, ?, ?, ?, ?)', ['inv9', 'other-business', TEST_DEVICE_ID, 'c1', 'INV-ZZ-000009', AT]);
    const invoiceLine = 'INSERT INTO sales_invoice_items (id, business_id, device_id, invoice_id, variant_id, batch_no, qty, unit, unit_factor, price_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)';
    await execute(invoiceLine, ['l1', ...S, 'inv1', 'v-phone', 'u1', Q(1), null, Q(1), 90_000, AT]);
    await execute(invoiceLine, ['l2', ...S, 'inv1', 'v-phone', 'u2', Q(1), null, Q(1), 90_000, AT]);
    await execute(invoiceLine, ['l3', ...S, 'inv1', 'v-cable', 'MAIN', Q(3), 'pc', Q(1), 500, AT]);
    await execute(invoiceLine, ['l9', 'other-business', TEST_DEVICE_ID, 'inv9', 'v-cable', 'MAIN', Q(1), null, Q(1), 500, AT]);
    await execute('INSERT INTO orders (id, business_id, device_id, order_no, created_at) VALUES (?, ?, ?, ?, ?)', ['o1', ...S, 'REC-B1-000003', AT]);
    await execute('INSERT INTO order_items (id, business_id, device_id, order_id, variant_id, batch_no, qty, unit, unit_factor, price_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [
      'ol1',
      ...S,
      'o1',
      'v-cable',
      'MAIN',
      Q(2),
      'box',
      Q(10),
      4_500,
      AT,
    ]);
    await execute('INSERT INTO purchases (id, business_id, device_id, invoice_no, created_at) VALUES (?, ?, ?, ?, ?)', ['pu1', ...S, 'pur-b1-000004', AT]);
    const purchaseLine = 'INSERT INTO purchase_items (id, business_id, device_id, purchase_id, variant_id, batch_no, qty, unit, unit_factor, cost_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)';
    // 24 cables bought as two boxes of 12 at 50 each (600 a box); two phones as serial units.
    await execute(purchaseLine, ['pl1', ...S, 'pu1', 'v-cable', 'PUR-B1-000004', Q(24), 'box', Q(12), 50, AT]);
    await execute(purchaseLine, ['pl2', ...S, 'pu1', 'v-phone', '', Q(2), null, Q(1), 70_000, AT]);
    await unit('u3', 'v-phone', 'SN-3', 'pl2');
    await unit('u4', 'v-phone', 'SN-4', 'pl2');
    installInvoiceLedgerItems();
    installOrderLedgerItems();
    installPurchaseLedgerItems();
  }, MIGRATION_TIMEOUT);

  afterAll(() => {
    setLedgerItemSource('invoice');
    setLedgerItemSource('order');
    setLedgerItemSource('purchase');
  });

  it('lists an invoice named by two rows once, its phones merged with their serials, and an order by its id', async () => {
    const plan = itemDetailPlan('customer', [
      row('b', { reference: 'INV-B1-000007' }),
      row('a', { reference: 'inv-b1-000007' }),
      row('o', { order_id: 'o1' }),
      row('x', { reference: 'INV-ZZ-000009' }),
      row('y', { reference: 'INV-B1-999999' }),
    ]);
    const items = await loadLedgerItems(plan);
    expect(plan.get('a')?.listedOn).toBe('TX-b');
    expect(items.get('invoice:number:INV-B1-000007')).toEqual([
      { variant_id: 'v-phone', name: 'Phone X', qty: 2, unit: null, price_cents: 90_000, serials: ['SN-1', 'u2'] },
      { variant_id: 'v-cable', name: 'Cable', qty: 3, unit: 'pc', price_cents: 500, serials: [] },
    ]);
    expect(items.get('order:id:o1')).toEqual([{ variant_id: 'v-cable', name: 'Cable', qty: 2, unit: 'box', price_cents: 4_500, serials: [] }]);
    // Another business's invoice and an unknown number list nothing.
    expect(items.get('invoice:number:INV-ZZ-000009')).toEqual([]);
    expect(items.get('invoice:number:INV-B1-999999')).toEqual([]);
  });

  it('lists a purchase typed in lower case in its entered units, with the units it brought in', async () => {
    const plan = itemDetailPlan('supplier', [row('p', { reference: 'PUR-B1-000004' }), row('q', { purchase_id: 'pu1' })]);
    const items = await loadLedgerItems(plan);
    expect(items.get('purchase:number:PUR-B1-000004')).toEqual([
      { variant_id: 'v-cable', name: 'Cable', qty: 2, unit: 'box', price_cents: 600, serials: [] },
      { variant_id: 'v-phone', name: 'Phone X', qty: 2, unit: null, price_cents: 70_000, serials: ['SN-3', 'SN-4'] },
    ]);
    expect(items.get('purchase:id:pu1')).toEqual(items.get('purchase:number:PUR-B1-000004'));
  });
});
