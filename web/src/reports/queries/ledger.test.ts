/**
 * The party ledger family against a real database (Karachi time): opening,
 * period and closing balances per customer and supplier, entries after the
 * range, region groups (a deleted region, customers without one, a mixed
 * filter), unknown parties, and agreement with the party screens' balance.
 * Each case keeps to its own customers, so one database serves the file.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute } from '../../../test/sql';
import { getPartyBalance } from '../../ledger/partyLedger';
import { getCustomersByRegion } from '../filters';
import { NO_REGION } from '../query';
import { freshReportDatabase, writeCustomer, writeCustomerTxn, writeRegion, writeRow, writePurchase, writeSupplier, writeSupplierTxn } from '../testing';
import { getCustomerLedgerReport, getSupplierLedgerReport } from './ledger';

startFileNativeServer();
silenceConsoleInEachTest();

const MARCH = { from: '2024-03-01', to: '2024-03-31' };
let north = '';
let gone = '';
let ali = '';
let bano = '';
let chand = '';

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  north = await writeRegion('north');
  gone = await writeRegion('west');
  ali = await writeCustomer('ali', { region_id: north, phone: '+923001112223' });
  bano = await writeCustomer('bano', { region_id: gone });
  chand = await writeCustomer('chand');
  await writeCustomer('gone customer', { deleted_at: '2024-01-01 00:00:00' });
  // Another business's customer is never listed.
  await writeRow('customers', { id: 'elsewhere', business_id: 'other-business', device_id: 'd', name: 'elsewhere', created_at: '2024-01-01 00:00:00' });
  // The region is deleted after its customers were given it.
  await execute('UPDATE regions SET deleted_at = ? WHERE id = ?', ['2024-02-01 00:00:00', gone]);

  // Ali: 1,000 owed before March; in March an invoice, an order on account, a payment and credits;
  // a payment after the range.
  await writeCustomerTxn(ali, 'invoice', 1_000, { created_at: '2024-02-10 06:00:00' });
  await writeCustomerTxn(ali, 'invoice', 5_000, { created_at: '2024-03-05 06:00:00' });
  await writeCustomerTxn(ali, 'order', 700, { created_at: '2024-03-06 06:00:00' });
  await writeCustomerTxn(ali, 'payment', 2_000, { created_at: '2024-03-07 06:00:00' });
  await writeCustomerTxn(ali, 'credit_note', 300, { created_at: '2024-03-08 06:00:00' });
  await writeCustomerTxn(ali, 'credit_adjustment', 100, { created_at: '2024-03-08 06:00:00' });
  await writeCustomerTxn(ali, 'payment', 4_000, { created_at: '2024-04-02 06:00:00' });
  // A deleted entry counts nowhere.
  await writeCustomerTxn(chand, 'invoice', 9_999, { created_at: '2024-03-09 06:00:00', deleted_at: '2024-03-10 00:00:00' });
  // 00:30 on 1 March in Karachi is still February in UTC: inside the period.
  await writeCustomerTxn(bano, 'debit_adjustment', 250, { created_at: '2024-02-29 19:30:00' });
  // 23:30 on 31 March in Karachi is 18:30 UTC; 00:30 on 1 April is 19:30 UTC on 31 March.
  await writeCustomerTxn(bano, 'invoice', 50, { created_at: '2024-03-31 18:30:00' });
  await writeCustomerTxn(bano, 'invoice', 60, { created_at: '2024-03-31 19:30:00' });
}, 120_000);

describe('getCustomerLedgerReport', () => {
  it('balances each customer: opening, charges, payments, credits, closing; a later payment only lowers outstanding', async () => {
    const r = await getCustomerLedgerReport({ dateRange: MARCH });
    const row = r.regions.flatMap((g) => g.customers).find((c) => c.customer_id === ali);
    expect(row).toEqual({
      customer_id: ali,
      customer_name: 'Ali',
      phone: '+923001112223',
      region_id: north,
      region_name: 'North',
      opening_balance_cents: 1_000,
      invoiced_cents: 5_700,
      paid_cents: 2_000,
      credits_cents: 400,
      net_change_cents: 3_300,
      closing_balance_cents: 4_300,
      outstanding_cents: 300,
      transaction_count: 5,
    });
    // The figure agrees with the balance the party screens show (all entries, also those after the range).
    expect(row?.outstanding_cents).toBe(await getPartyBalance('customer', ali));
  });

  it('groups by region: a deleted region keeps its name, no region has its own group, every customer is listed', async () => {
    const r = await getCustomerLedgerReport({ dateRange: MARCH });
    expect(r.regions.map((g) => [g.region_id, g.region_name, g.customers.map((c) => c.customer_name)])).toEqual([
      [null, 'No Region', ['Chand']],
      [north, 'North', ['Ali']],
      [gone, 'West', ['Bano']],
    ]);
    const chandRow = r.regions[0]?.customers[0];
    expect(chandRow).toMatchObject({ opening_balance_cents: 0, invoiced_cents: 0, closing_balance_cents: 0, outstanding_cents: 0, transaction_count: 0 });
    // Bano: the entry at 00:30 on 1 March and at 23:30 on 31 March count in March; the one at 00:30 on 1 April does not.
    expect(r.regions[2]).toMatchObject({ total_invoiced_cents: 300, total_outstanding_cents: 300 });
    expect(r.regions[2]?.customers[0]).toMatchObject({ opening_balance_cents: 0, invoiced_cents: 300, outstanding_cents: 360, transaction_count: 2 });
    expect(r).toMatchObject({ total_invoiced_cents: 6_000, total_paid_cents: 2_000, total_credits_cents: 400, total_outstanding_cents: 4_600 });
  });

  it.each([
    ['no region and one region', { regionIds: [NO_REGION, 'NORTH'] }, ['Chand', 'Ali']],
    ['no region only', { regionIds: [NO_REGION] }, ['Chand']],
    ['all regions', { regionIds: ['__all__'] }, ['Chand', 'Ali', 'Bano']],
    ['one customer', { customerId: 'BANO' }, ['Bano']],
    ['an unknown customer', { customerId: 'nobody' }, []],
    ['an unknown region', { regionIds: ['nowhere'] }, []],
  ])('filters %s', async (_case, filter, names) => {
    const swap = (id: string) => (id === 'NORTH' ? north : id === 'BANO' ? bano : id);
    const given = {
      ...('regionIds' in filter ? { regionIds: filter.regionIds.map(swap) } : {}),
      ...('customerId' in filter ? { customerId: swap(filter.customerId) } : {}),
    };
    const r = await getCustomerLedgerReport({ dateRange: MARCH, ...given });
    expect(r.regions.flatMap((g) => g.customers.map((c) => c.customer_name))).toEqual(names);
    if (!names.length) expect(r).toMatchObject({ regions: [], total_invoiced_cents: 0, total_outstanding_cents: 0 });
  });
});

describe('getCustomersByRegion', () => {
  it('keeps the customer and region names apart (both columns are called name)', async () => {
    expect(await getCustomersByRegion(north)).toEqual([{ id: ali, name: 'Ali', phone: '+923001112223', region_id: north, region_name: 'North' }]);
  });
});

describe('getSupplierLedgerReport', () => {
  it('balances suppliers with their own raising types', async () => {
    const s = await writeSupplier('zed traders', { phone: '+923335556667' });
    await writeSupplier('quiet supplier');
    await writeSupplierTxn(s, 'invoice', 8_000, { created_at: '2024-02-01 06:00:00' });
    await writeSupplierTxn(s, 'debit_adjustment', 500, { created_at: '2024-03-02 06:00:00' });
    await writeSupplierTxn(s, 'payment', 3_000, { created_at: '2024-03-03 06:00:00' });
    await writeSupplierTxn(s, 'credit_note', 200, { created_at: '2024-03-04 06:00:00' });
    await writeSupplierTxn(s, 'payment', 1_000, { created_at: '2024-04-04 06:00:00' });
    const r = await getSupplierLedgerReport({ dateRange: MARCH });
    expect(r.suppliers.map((x) => x.supplier_name)).toEqual(['Quiet Supplier', 'Zed Traders']);
    expect(r.suppliers[1]).toEqual({
      supplier_id: s,
      supplier_name: 'Zed Traders',
      phone: '+923335556667',
      opening_balance_cents: 8_000,
      billed_cents: 500,
      paid_cents: 3_000,
      credits_cents: 200,
      net_change_cents: -2_700,
      closing_balance_cents: 5_300,
      outstanding_cents: 4_300,
      transaction_count: 3,
    });
    expect(r).toMatchObject({ total_billed_cents: 500, total_paid_cents: 3_000, total_credits_cents: 200, total_payable_cents: 5_300 });
    expect(r.suppliers[1]?.outstanding_cents).toBe(await getPartyBalance('supplier', s));
    expect((await getSupplierLedgerReport({ dateRange: MARCH, supplierId: 'nobody' })).suppliers).toEqual([]);
  });
  it('leaves a cancelled purchase out of what was billed, paid and credited, and its balance where it was', async () => {
    const s = await writeSupplier('cancel traders');
    const live = await writePurchase({ supplierId: s, createdAt: '2024-03-05 06:00:00', totalCents: 5_000 });
    const gone = await writePurchase({ supplierId: s, createdAt: '2024-03-06 06:00:00', totalCents: 9_000, paidCents: 4_000, status: 'cancelled' });
    await writeSupplierTxn(s, 'invoice', 5_000, { purchase_id: live, created_at: '2024-03-05 06:00:00' });
    await writeSupplierTxn(s, 'invoice', 9_000, { purchase_id: gone, created_at: '2024-03-06 06:00:00' });
    await writeSupplierTxn(s, 'payment', 4_000, { purchase_id: gone, created_at: '2024-03-06 06:00:00' });
    await writeSupplierTxn(s, 'credit_note', 9_000, { purchase_id: gone, created_at: '2024-03-07 06:00:00' });
    await writeSupplierTxn(s, 'debit_adjustment', 4_000, { purchase_id: gone, created_at: '2024-03-07 06:00:00' });
    // A cancelled bill whose rows do not cancel out stays counted: no balance may move.
    const odd = await writePurchase({ supplierId: s, createdAt: '2024-03-08 06:00:00', totalCents: 700, status: 'cancelled' });
    await writeSupplierTxn(s, 'invoice', 700, { purchase_id: odd, created_at: '2024-03-08 06:00:00' });
    const r = await getSupplierLedgerReport({ dateRange: MARCH, supplierId: s });
    expect(r.suppliers[0]).toMatchObject({ billed_cents: 5_700, paid_cents: 0, credits_cents: 0, closing_balance_cents: 5_700, outstanding_cents: 5_700 });
    expect(r.total_billed_cents).toBe(5_700);
    expect(r.suppliers[0]?.outstanding_cents).toBe(await getPartyBalance('supplier', s));
  });
});
