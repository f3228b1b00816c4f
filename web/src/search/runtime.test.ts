/**
 * The global search against a seeded, migrated database on the real native
 * binary: what a typed query finds (a table of cases), how hits rank, the
 * cache, the index-hint check, and input that must neither fail nor match
 * more than it says.
 */
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { execute } from '../../test/sql';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID } from '../ledger/testing';
import { SEARCH_KINDS, type SearchKind } from './kinds';
import { clearSearchCache, resetSearchHints, runGlobalSearch, setSearchClock } from './runtime';

startFileNativeServer();
silenceConsoleInEachTest();

const S = { business_id: TEST_BUSINESS_ID, device_id: 'dev-1', created_at: '2024-01-01 00:00:00' };
const ALL: SearchKind[] = SEARCH_KINDS.map((k) => k.kind);
const WEIGHTS = Object.fromEntries(SEARCH_KINDS.map((k) => [k.kind, k.weight]));

async function insert(table: string, row: Record<string, unknown>): Promise<void> {
  const names = Object.keys(row);
  await execute(`INSERT INTO ${table} (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`, Object.values(row));
}

const search = (q: string, kinds: SearchKind[] = ALL, extra = {}) => runGlobalSearch(q, { kinds, weights: WEIGHTS, ...extra });
const keys = async (q: string, kinds?: SearchKind[], extra = {}) => (await search(q, kinds, extra)).map((h) => `${h.kind}:${h.id}`);

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await insert('brands', { id: 'br-1', ...S, name: 'Nestlé', search_name: 'nestle' });
  await insert('products', { id: 'p-cafe', ...S, name: 'cafe', search_name: 'cafe', brand_id: 'br-1' });
  await insert('products', { id: 'p-coke', ...S, name: 'Coca-Cola', search_name: 'coca-cola' });
  await insert('variants', { id: 'v-coke', ...S, product_id: 'p-coke', sku: 'CC-15', search_name: 'coca-cola cc15', search_sku: 'cc-15', search_barcode: '89012345', search_barcodes: '|89012345|', price_cents: 12000 });
  await insert('variants', { id: 'v-cafe', ...S, product_id: 'p-cafe', sku: 'CF-1', search_name: 'cafe cf1', search_sku: 'cf-1', price_cents: 120 });
  await insert('customers', { id: 'cu-bilal', ...S, name: 'Bilal Traders', search_name: 'bilal traders', phone: '0300-1234567' });
  await insert('customers', { id: 'cu-obrien', ...S, name: "O'Brien", search_name: 'o brien', phone: '0311-7654321' });
  await insert('customers', { id: 'cu-old', ...S, name: 'Bilal Old', search_name: 'bilal old', active: 0 });
  await insert('suppliers', { id: 's-mills', ...S, name: 'Mills', search_name: 'mills', phone: '042-111' });
  await insert('sales_invoices', { id: 'i-1', ...S, customer_id: 'cu-bilal', invoice_no: 'INV-2024-0007', total_cents: 5000 });
  await insert('sales_invoices', { id: 'i-2', ...S, customer_id: 'cu-obrien', invoice_no: 'INV-2024-0008', total_cents: 5000, status: 'cancelled' });
  await insert('orders', { id: 'o-1', ...S, order_no: 'REC-77', total_cents: 100, paid_cents: 100, customer_id: 'cu-bilal' });
  await insert('purchases', { id: 'pu-lower', ...S, supplier_id: 's-mills', invoice_no: 'bill-55' });
  await insert('customer_transactions', { id: 'ct-1', ...S, customer_id: 'cu-bilal', type: 'payment', amount_cents: 5, txn_no: 'CTX-9' });
  await insert('supplier_transactions', { id: 'st-1', ...S, supplier_id: 's-mills', type: 'payment', amount_cents: 5, txn_no: 'STX-9' });
  await insert('expense_categories', { id: 'ec-1', ...S, name: 'Rent' });
  await insert('expenses', { id: 'e-1', ...S, amount_cents: 12000, vendor_name: 'Landlord', category_id: 'ec-1' });
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  clearSearchCache();
  // Long after every seeded row: no recency bonus unless a test asks for one.
  setSearchClock(() => Date.parse('2026-01-01T00:00:00Z'));
});

afterEach(() => {
  setSearchClock();
});

describe('what a query finds', () => {
  it.each<[string, string, SearchKind[] | undefined, string[], string[]]>([
    ['a name with diacritics typed', 'Café', undefined, ['product:p-cafe'], []],
    ['two words against a hyphenated name', 'coca cola', undefined, ['product:p-coke', 'variant:v-coke'], []],
    ['a phone number as typed', '0300 1234567', ['customer'], ['customer:cu-bilal'], ['customer:cu-obrien']],
    ['an invoice number in lower case', 'inv-2024-0007', ['invoice'], ['invoice:i-1'], []],
    ['a purchase bill number stored in lower case', 'bill-55', ['purchase'], ['purchase:pu-lower'], []],
    ['an amount in whole units and in hundredths', '120', ['variant', 'expense'], ['variant:v-coke', 'variant:v-cafe', 'expense:e-1'], []],
    ['the documents of a party found by name', 'bilal', ['invoice', 'order'], ['invoice:i-1', 'order:o-1'], ['invoice:i-2']],
    ['a short number: no party lookup for documents', '0300', ['invoice'], [], ['invoice:i-1']],
    ['a ledger entry by its number', 'ctx-9', ['ledger'], ['ledger:ct-1'], []],
    ['an apostrophe in the name', "o'brien", ['customer'], ['customer:cu-obrien'], []],
  ])('%s (%s)', async (_label, q, kinds, found, absent) => {
    const got = await keys(q, kinds);
    for (const k of found) expect(got).toContain(k);
    for (const k of absent) expect(got).not.toContain(k);
  });

  it.each([
    ['Urdu only', 'بلال'],
    ['a percent sign', '%'],
    ['an underscore', '_'],
    ['quotes', `'"`],
    ['U+FFFF', '\uffff'],
    ['spaces', '   '],
  ])('%s finds nothing and does not fail', async (_label, q) => {
    const error = vi.spyOn(console, 'error');
    await expect(search(q)).resolves.toEqual([]);
    expect(error).not.toHaveBeenCalled();
  });

  it('treats "%" and "_" inside a word as nothing, not as wildcards', async () => {
    // "b%l" would match every name with a b before an l if the sign reached LIKE.
    expect(await keys('b%l', ['customer'])).toEqual([]);
    expect(await keys('mil_ls', ['supplier'])).toEqual(['supplier:s-mills']);
  });

  it('leaves supplier-side ledger entries out for a user without view_suppliers', async () => {
    expect(await keys('mills', ['ledger'])).toContain('ledger:st-1');
    expect(await keys('mills', ['ledger'], { supplierLedger: false })).not.toContain('ledger:st-1');
    expect(await keys('stx-9', ['ledger'], { supplierLedger: false })).toEqual([]);
  });
});

describe('ranking', () => {
  it('marks the single hit of a scanned barcode exact', async () => {
    const hits = await search('89012345');
    expect(hits.map((h) => [h.kind, h.id, h.exact])).toEqual([['variant', 'v-coke', true]]);
  });

  it('ranks an inactive record at half the score of an active one', async () => {
    const hits = await search('bilal', ['customer']);
    const score = (id: string) => hits.find((h) => h.id === id)?.score ?? 0;
    // "bilal old" and "bilal traders" grade the same prefix on their names.
    expect(score('cu-old') / score('cu-bilal')).toBeCloseTo(0.5, 1);
  });

  it('adds 0.12 for a record created just now, after the kind weight', async () => {
    const far = (await search('mills', ['supplier']))[0]?.score ?? 0;
    clearSearchCache();
    setSearchClock(() => Date.parse('2024-01-01T00:00:00Z'));
    const fresh = (await search('mills', ['supplier']))[0]?.score ?? 0;
    expect(fresh - far).toBeCloseTo(0.12, 6);
  });

  it('orders hits best first and keeps at most the limit', async () => {
    const hits = await runGlobalSearch('bilal', { kinds: ALL, weights: WEIGHTS, limit: 2 });
    expect(hits).toHaveLength(2);
    expect(hits[0]?.score ?? 0).toBeGreaterThanOrEqual(hits[1]?.score ?? 0);
  });
});

describe('cache and hints', () => {
  it('answers the same query from the cache until it is cleared', async () => {
    await insert('brands', { id: 'br-tmp', ...S, name: 'Zephyr', search_name: 'zephyr' });
    expect(await keys('zephyr', ['brand'])).toEqual(['brand:br-tmp']);
    await execute("DELETE FROM brands WHERE id = 'br-tmp'");
    expect(await keys('zephyr', ['brand'])).toEqual(['brand:br-tmp']);
    clearSearchCache();
    expect(await keys('zephyr', ['brand'])).toEqual([]);
  });

  it('runs without hints, warning once, when an index is missing', async () => {
    await execute('DROP INDEX idx_customers_search_name');
    resetSearchHints();
    const warn = vi.spyOn(console, 'warn');
    try {
      expect(await keys('bilal traders', ['customer'])).toContain('customer:cu-bilal');
      clearSearchCache();
      await keys('o brien', ['customer']);
      expect(warn.mock.calls.filter((c) => String(c[0]).startsWith('[search] some indexes missing'))).toHaveLength(1);
    } finally {
      await execute('CREATE INDEX idx_customers_search_name ON customers (search_name)');
      resetSearchHints();
    }
  });
});
