/**
 * Product and staff performance against a real database (Karachi time):
 * the previous period, channels and regions of product performance, and
 * for staff the charging back of returns to the seller, the salesman and
 * creator credits, and the collections (none on cancelled invoices).
 * Product cases live in early March 2024 (previous period late February),
 * staff cases in early May (previous period late April).
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeCustomerTxn, writeInvoice, writeItem, writeOrder, writeRegion, writeRow, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { getProductPerformance } from './productPerformance';
import { getStaffPerformance } from './staffPerformance';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const MARCH = { from: '2024-03-01', to: '2024-03-10' };
const MAY = { from: '2024-05-01', to: '2024-05-10' };
const ids = { north: '', northCustomer: '', x: '', y: '', z: '' };

async function writeUser(id: string, name: string, extra: Record<string, string | number> = {}) {
  await writeRow('users', { id, business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name, pin_hash: '', created_at: '2024-01-01 00:00:00', ...extra });
}

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  await writeRow('brands', { id: 'acme', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'acme', created_at: '2024-01-01 00:00:00' });
  ids.north = await writeRegion('north');
  ids.northCustomer = await writeCustomer('nadia', { region_id: ids.north });
  ids.x = (await writeItem({ name: 'xylo', brandId: 'acme' })).variantId;
  ids.y = (await writeItem({ name: 'yarn' })).variantId;
  ids.z = (await writeItem({ name: 'zinc' })).variantId;
  await writeOrder({ createdAt: '2024-02-22 06:00:00', lines: [{ variantId: ids.x, priceCents: 1_000 }] });
  await writeOrder({ createdAt: '2024-02-25 06:00:00', lines: [{ variantId: ids.z, priceCents: 700 }] });
  const sale = await writeOrder({ createdAt: '2024-03-03 06:00:00', lines: [{ variantId: ids.x, qty: 20_000, priceCents: 1_000, totalCents: 2_000 }] });
  await writeOrder({ type: 'return', refOrderId: sale, createdAt: '2024-03-05 06:00:00', lines: [{ variantId: ids.x, qty: 5_000, priceCents: 1_000, totalCents: 500 }] });
  await writeInvoice({ customerId: ids.northCustomer, createdAt: '2024-03-04 06:00:00', lines: [{ variantId: ids.y, qty: 40_000, priceCents: 500, totalCents: 2_000 }] });
}, 120_000);

describe('getProductPerformance', () => {
  it('sets the range against the previous period, net of returns, by product, brand and region', async () => {
    const p = await getProductPerformance({ dateRange: MARCH }, NOW);
    expect(p.prev_range).toEqual({ from: '2024-02-20', to: '2024-02-29' });
    expect(p.products.map((e) => [e.product_name, e.qty, e.revenue_cents, e.prev_revenue_cents, e.change_pct, e.share_pct])).toEqual([
      ['Yarn', 4, 2_000, 0, null, 57.14],
      ['Xylo', 1.5, 1_500, 1_000, 50, 42.86],
    ]);
    // Zinc sold only before: not listed, but in the previous total.
    expect(p).toMatchObject({ total_revenue_cents: 3_500, prev_total_revenue_cents: 1_700, total_change_pct: 105.88, product_count: 2, doc_count: 2, customer_count: 1, has_pos: true, has_invoices: true });
    expect(p.brands.map((b) => [b.id, b.name, b.revenue_cents, b.prev_revenue_cents, b.change_pct])).toEqual([
      ['', '', 2_000, 700, 185.71],
      ['acme', 'Acme', 1_500, 1_000, 50],
    ]);
    expect(p.regions.map((r) => [r.region_name, r.revenue_cents, r.customer_count, r.products.map((x) => x.product_name)])).toEqual([
      ['North', 2_000, 1, ['Yarn']],
      ['', 1_500, 0, ['Xylo']],
    ]);
  });

  it.each([
    ['counter sales only', { source: 'pos' as const }, ['Xylo'], { has_pos: true, has_invoices: false }],
    ['invoices only', { source: 'invoices' as const }, ['Yarn'], { has_pos: false, has_invoices: true }],
    ['one brand', { brandId: 'acme' }, ['Xylo'], {}],
    ['an unknown brand', { brandId: 'nope' }, [], { total_revenue_cents: 0, has_pos: false }],
  ])('reads %s', async (_case, filter, names, expected) => {
    const p = await getProductPerformance({ dateRange: MARCH, ...filter }, NOW);
    expect(p.products.map((e) => e.product_name)).toEqual(names);
    expect(p).toMatchObject(expected);
  });

  it('keeps to the customers of a region, dropping counter sales and their returns without one', async () => {
    const p = await getProductPerformance({ dateRange: MARCH, regionId: ids.north }, NOW);
    expect(p.products.map((e) => [e.product_name, e.revenue_cents])).toEqual([['Yarn', 2_000]]);
    const none = await getProductPerformance({ dateRange: MARCH, regionId: '__none__' }, NOW);
    expect(none.products).toEqual([]);
  });
});

describe('getStaffPerformance', () => {
  beforeAll(async () => {
    await writeUser('ua', 'asad', { role: 'manager' });
    await writeUser('ub', 'babar');
    await writeUser('us', 'sami', { role: 'salesman' });
    await writeUser('uc', 'chand', { can_login: 0 });
    const { variantId } = await writeItem({ name: 'mop' });
    const c = await writeCustomer('kamran');
    const sale = await writeOrder({ userId: 'ua', createdAt: '2024-05-02 06:00:00', lines: [{ variantId, qty: 30_000, priceCents: 1_000, totalCents: 3_000, costCents: 600 }] });
    // Babar takes the return; it is charged back to Asad, who made the sale.
    await writeOrder({ type: 'return', userId: 'ub', refOrderId: sale, createdAt: '2024-05-04 06:00:00', lines: [{ variantId, priceCents: 1_000, costCents: 600 }] });
    const withSalesman = await writeInvoice({ customerId: c, userId: 'ua', salesmanId: 'us', createdAt: '2024-05-03 06:00:00', lines: [{ variantId, priceCents: 5_000 }] });
    await writeInvoice({ customerId: c, userId: 'ub', createdAt: '2024-05-03 07:00:00', lines: [{ variantId, priceCents: 4_000 }] });
    const cancelled = await writeInvoice({ customerId: c, userId: 'ub', status: 'cancelled', createdAt: '2024-05-03 08:00:00', lines: [{ variantId, priceCents: 9_000 }] });
    await writeCustomerTxn(c, 'payment', 700, { user_id: 'uc', created_at: '2024-05-05 06:00:00' });
    await writeCustomerTxn(c, 'payment', 300, { user_id: 'uc', invoice_id: cancelled, created_at: '2024-05-05 07:00:00' });
    await writeCustomerTxn(c, 'payment', 200, { user_id: 'ua', invoice_id: withSalesman, created_at: '2024-05-05 08:00:00' });
    await writeOrder({ userId: 'ub', createdAt: '2024-04-25 06:00:00', lines: [{ variantId, priceCents: 2_000 }] });
  });

  it.each([
    ['salesman', [['us', 5_000], ['ub', 4_000], ['ua', 2_000], ['uc', 0]]],
    ['creator', [['ua', 7_000], ['ub', 4_000], ['uc', 0]]],
  ] as const)('credits invoices to the %s and returns to the seller', async (credit, expected) => {
    const s = await getStaffPerformance({ dateRange: MAY, credit }, NOW);
    expect(s.staff.map((e) => [e.user_id, e.revenue_cents])).toEqual(expected);
    expect(s).toMatchObject({ total_revenue_cents: 11_000, total_returns_cents: 1_000, total_collections_cents: 900, unattributed_revenue_cents: 0, prev_total_revenue_cents: 2_000 });
  });

  it('sums one seller: returns, cost, days, collections and the previous period', async () => {
    const s = await getStaffPerformance({ dateRange: MAY }, NOW);
    const asad = s.staff.find((e) => e.user_id === 'ua');
    expect(asad).toMatchObject({
      user_name: 'Asad',
      role: 'manager',
      pos_order_count: 1,
      invoice_count: 0,
      revenue_cents: 2_000,
      returns_cents: 1_000,
      qty: 2,
      costed_revenue_cents: 2_000,
      cogs_cents: 1_200,
      gross_profit_cents: 800,
      margin_pct: 40,
      collections_cents: 200,
      collection_count: 1,
      active_days: 1,
      avg_sale_cents: 2_000,
      daily: [{ date: '2024-05-02', revenue_cents: 2_000 }],
    });
    const babar = s.staff.find((e) => e.user_id === 'ub');
    expect(babar).toMatchObject({ prev_revenue_cents: 2_000, change_pct: 100, customers: [{ name: 'Kamran', revenue_cents: 4_000, share_pct: 100 }] });
    // A user who only collected: listed with nothing sold, no role since it cannot log in.
    expect(s.staff.find((e) => e.user_id === 'uc')).toMatchObject({ revenue_cents: 0, collections_cents: 700, collection_count: 1, role: '', doc_count: 0 });
  });

  it('keeps to one user: a return of another user\'s sale is not charged to them', async () => {
    const s = await getStaffPerformance({ dateRange: MAY, userId: 'us' }, NOW);
    expect(s.staff.map((e) => [e.user_id, e.revenue_cents])).toEqual([['us', 5_000]]);
    expect(s).toMatchObject({ total_revenue_cents: 5_000, total_returns_cents: 0, total_collections_cents: 0 });
  });
});
