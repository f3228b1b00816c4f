/**
 * The figures of profit and loss, product performance and staff
 * performance over one busy fortnight, pinned whole against a real
 * database (Karachi time): counter sales with line and document discounts,
 * tax, free goods and scheme discounts, cartons, costs from the sale, the
 * stock and the variant and none at all, returns naming a sale (one made
 * after the range) and one naming none, a voided return, invoices (a draft,
 * a cancelled one) with credit notes (one cancelled), exchanges (one
 * cancelled), a deleted sale, several staff, brands, customers and regions,
 * and a previous period. Every filter the pages offer is read once. The
 * pinned files hold the reports' answer with a line's sales counted one way
 * (tax apart, a document's discount shared by the lines' value); any change
 * of a figure, a count or an order shows here.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { execute } from '../../../test/sql';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import {
  freshReportDatabase,
  writeCustomer,
  writeCustomerTxn,
  writeExchange,
  writeInvoice,
  writeItem,
  writeOrder,
  writeRegion,
  writeRow,
  writeStock,
  TEST_BUSINESS_ID,
  TEST_DEVICE_ID,
} from '../testing';
import { getProductPerformance } from './productPerformance';
import { getStaffPerformance } from './staffPerformance';
import { getProfitLoss } from './profit';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const JUNE = { from: '2024-06-01', to: '2024-06-20' };
const at = (day: string, hour = '06') => `2024-06-${day} ${hour}:00:00`;
const scoped = { business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, created_at: '2024-01-01 00:00:00' };

/** Exactly what a report answered, without the moment it was made. */
function figures<T extends { generated_at: string }>(report: T): Omit<T, 'generated_at'> {
  const { generated_at: _made, ...rest } = report;
  return rest;
}

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  for (const [id, name, extra] of [
    ['u-amir', 'amir', {}],
    ['u-bilal', 'bilal', { role: 'manager' }],
    ['u-saima', 'saima', { role: 'salesman' }],
    ['u-gone', 'gone', { active: 0 }],
  ] as const) {
    await writeRow('users', { ...scoped, id, name, pin_hash: '', ...extra });
  }
  await writeRow('brands', { ...scoped, id: 'b-alpha', name: 'alpha' });
  await writeRow('brands', { ...scoped, id: 'b-beta', name: 'beta' });
  await writeRow('product_categories', { ...scoped, id: 'cat-dry', name: 'dry goods' });
  await writeRow('promotions', { ...scoped, id: 'promo-live', name: 'buy two get one', type: 'bogo' });
  const east = await writeRegion('east', { id: 'r-east' });
  const c1 = await writeCustomer('kamran', { id: 'c-kamran', region_id: east });
  const c2 = await writeCustomer('lubna', { id: 'c-lubna' });
  const c3 = await writeCustomer('maryam', { id: 'c-maryam', region_id: east });

  const A = (await writeItem({ variantId: 'v-a', productId: 'p-a', name: 'almonds', sku: 'A-1', brandId: 'b-alpha', categoryId: 'cat-dry', trackQuantity: false })).variantId;
  const B = (await writeItem({ variantId: 'v-b', productId: 'p-b', name: 'basmati', brandId: 'b-beta', categoryId: 'cat-dry', trackBatches: true })).variantId;
  await writeStock(B, 'B1', 0);
  await writeStock(B, 'MAIN', 120);
  const C = (await writeItem({ variantId: 'v-c', productId: 'p-c', name: 'cumin', sku: 'C-1', trackQuantity: false, costPriceCents: 300 })).variantId;
  const D = (await writeItem({ variantId: 'v-d', productId: 'p-d', name: 'dates', brandId: 'b-alpha', trackQuantity: false })).variantId;
  const E = (await writeItem({ variantId: 'v-e', productId: 'p-e', name: 'elaichi', categoryId: 'cat-dry' })).variantId;
  await writeStock(E, 'X9', 80);
  const F = (await writeItem({ variantId: 'v-f', productId: 'p-f', name: 'flour', brandId: 'b-beta', trackQuantity: false, costPriceCents: 90 })).variantId;

  // The previous period.
  await writeOrder({ id: 'o-may', userId: 'u-amir', customerId: c1, createdAt: '2024-05-20 06:00:00', lines: [{ variantId: A, qty: 20_000, priceCents: 500, totalCents: 1_000, costCents: 200 }] });
  await writeInvoice({ id: 'i-may', customerId: c3, userId: 'u-bilal', salesmanId: 'u-saima', createdAt: '2024-05-25 06:00:00', lines: [{ variantId: C, priceCents: 800 }] });

  // Counter sales.
  const s1 = await writeOrder({
    id: 'o-1',
    userId: 'u-amir',
    customerId: c1,
    createdAt: at('02'),
    discountCents: 101,
    lines: [
      { variantId: A, qty: 20_000, priceCents: 500, totalCents: 1_050, taxCents: 50, costCents: 200 },
      { variantId: B, priceCents: 1_000, batchNo: 'B1' },
      { variantId: C, priceCents: 700, totalCents: 670, discountCents: 30 },
      { variantId: A, priceCents: 0, costCents: 200, promotionId: 'promo-live' },
    ],
    payments: [{ method: 'cash', amountCents: 2_619 }],
  });
  const s2 = await writeOrder({
    id: 'o-2',
    userId: 'u-bilal',
    createdAt: at('03'),
    promoDiscountCents: 50,
    extra: { promotion_id: 'promo-live' },
    lines: [
      { variantId: D, qty: 30_000, priceCents: 100, totalCents: 300 },
      { variantId: E, priceCents: 400, batchNo: 'Z' },
      { variantId: C, priceCents: 700, totalCents: 675, promotionId: 'promo-live', promoDiscountCents: 25 },
    ],
  });
  const s3 = await writeOrder({
    id: 'o-3',
    userId: 'u-amir',
    customerId: c2,
    createdAt: at('05', '10'),
    // Two cartons of six at 10.50 with tax inside, and a discount of 7 that leaves an odd cent.
    discountCents: 7,
    lines: [
      { variantId: F, qty: 20_000, unitFactor: 60_000, unit: 'ctn', priceCents: 1_050, totalCents: 2_100, taxCents: 100 },
      { variantId: B, qty: 15_000, priceCents: 1_000, totalCents: 1_500, batchNo: 'MAIN' },
    ],
  });
  await writeOrder({ id: 'o-4', userId: 'u-saima', createdAt: at('06'), lines: [{ variantId: E, priceCents: 450 }] });
  await writeOrder({ id: 'o-deleted', userId: 'u-amir', createdAt: at('06'), deletedAt: at('06', '07'), lines: [{ variantId: A, priceCents: 9_999, costCents: 1 }] });
  await writeOrder({ id: 'o-refunded', userId: 'u-amir', status: 'refunded', createdAt: at('06'), lines: [{ variantId: A, priceCents: 8_888 }] });

  // Returns: one of S1 with a free line, one naming no sale, one of S2 made after the range, one voided.
  await writeOrder({
    id: 'o-r1',
    type: 'return',
    refOrderId: s1,
    userId: 'u-bilal',
    createdAt: at('04'),
    lines: [
      { variantId: A, priceCents: 500, totalCents: 525, taxCents: 25, costCents: 200 },
      { variantId: A, priceCents: 0, costCents: 200 },
    ],
  });
  await writeOrder({ id: 'o-r2', type: 'return', userId: 'u-amir', createdAt: at('08'), lines: [{ variantId: C, priceCents: 700 }] });
  await writeOrder({ id: 'o-r3', type: 'return', refOrderId: s2, userId: 'u-saima', createdAt: '2024-06-25 06:00:00', lines: [{ variantId: D, priceCents: 100, qty: 10_000 }] });
  await writeOrder({ id: 'o-r4', type: 'return', refOrderId: s3, status: 'voided', createdAt: at('07'), lines: [{ variantId: F, priceCents: 1_050, unitFactor: 60_000 }] });

  // Invoices and credit notes.
  const i1 = await writeInvoice({
    id: 'i-1',
    customerId: c1,
    userId: 'u-bilal',
    salesmanId: 'u-saima',
    createdAt: at('09'),
    discountCents: 61,
    lines: [
      { variantId: A, qty: 50_000, unit: 'box', unitFactor: 20_000, priceCents: 1_000, totalCents: 5_250, taxCents: 250, costCents: 210 },
      { variantId: C, priceCents: 800, totalCents: 800 },
      { variantId: D, priceCents: 0, promotionId: 'promo-live' },
      { variantId: B, priceCents: 1_100, batchNo: 'B1', deletedAt: at('09', '07') },
    ],
  });
  const i2 = await writeInvoice({
    id: 'i-2',
    customerId: c3,
    userId: 'u-saima',
    status: 'draft',
    createdAt: at('11'),
    promoDiscountCents: 40,
    extra: { promotion_id: 'promo-gone' },
    lines: [
      { variantId: B, qty: 30_000, priceCents: 1_000, totalCents: 3_000, batchNo: 'MAIN' },
      { variantId: E, qty: 20_000, priceCents: 450, totalCents: 900 },
    ],
  });
  await writeInvoice({ id: 'i-cancelled', customerId: c1, userId: 'u-bilal', status: 'cancelled', createdAt: at('12'), lines: [{ variantId: A, priceCents: 7_777 }] });
  await writeInvoice({ id: 'i-4', customerId: c2, userId: 'u-gone', createdAt: at('13'), lines: [{ variantId: F, priceCents: 600, costCents: 95 }] });
  await writeInvoice({
    id: 'cn-1',
    type: 'credit_note',
    refInvoiceId: i1,
    customerId: c1,
    userId: 'u-amir',
    createdAt: at('14'),
    lines: [{ variantId: A, qty: 10_000, unit: 'box', unitFactor: 20_000, priceCents: 1_000, totalCents: 1_050, taxCents: 50 }],
  });
  await writeInvoice({ id: 'cn-2', type: 'credit_note', refInvoiceId: i2, customerId: c3, status: 'cancelled', createdAt: at('15'), lines: [{ variantId: B, priceCents: 1_000 }] });
  await writeInvoice({ id: 'cn-3', type: 'credit_note', refInvoiceId: i2, customerId: c3, createdAt: at('16'), lines: [{ variantId: E, priceCents: 450, batchNo: '' }] });

  // Exchanges: goods given count as sales and goods taken back as returned; a cancelled exchange does not.
  await writeExchange({
    id: 'x-1',
    partyType: 'customer',
    customerId: c2,
    createdAt: at('10'),
    items: [
      { direction: 'out', variantId: C, totalCents: 650, costCents: 300 },
      { direction: 'out', variantId: D, qty: 20_000, totalCents: 200 },
      { direction: 'in', variantId: A, totalCents: 500, costCents: 200 },
    ],
  });
  await writeExchange({ id: 'x-2', partyType: 'customer', customerId: c1, status: 'cancelled', createdAt: at('10', '08'), items: [{ direction: 'out', variantId: A, totalCents: 5_000 }] });

  // Collections.
  await writeCustomerTxn(c1, 'payment', 1_500, { id: 't-1', user_id: 'u-saima', invoice_id: i1, created_at: at('10') });
  await writeCustomerTxn(c2, 'payment', 400, { id: 't-2', user_id: 'u-amir', created_at: at('12') });
  await writeCustomerTxn(c1, 'payment', 900, { id: 't-3', user_id: 'u-bilal', invoice_id: 'i-cancelled', created_at: at('12') });

  // Lines of one document share its time: fixed ids keep their order, and so every spread cent, the same from run to run.
  for (const table of ['order_items', 'sales_invoice_items', 'exchange_items']) await execute(`UPDATE ${table} SET id = 'line-' || printf('%04d', rowid)`);
}, 120_000);

describe('report figures of a busy fortnight', () => {
  it('profit and loss', async () => {
    await expect(JSON.stringify(figures(await getProfitLoss({ dateRange: JUNE }, NOW)), null, 1)).toMatchFileSnapshot('./figures/profit-loss.json');
  });

  it('product performance, under every filter', async () => {
    const filters = {
      all: {},
      pos: { source: 'pos' as const },
      invoices: { source: 'invoices' as const },
      brand: { brandId: 'b-alpha' },
      category: { categoryId: 'cat-dry' },
      customer: { customerId: 'c-kamran' },
      region: { regionId: 'r-east' },
      noRegion: { regionId: '__none__' },
      variant: { variantId: 'v-a' },
    };
    const out: Record<string, unknown> = {};
    for (const [name, filter] of Object.entries(filters)) out[name] = figures(await getProductPerformance({ dateRange: JUNE, ...filter }, NOW));
    await expect(JSON.stringify(out, null, 1)).toMatchFileSnapshot('./figures/product-performance.json');
  });

  it('staff performance, under every filter', async () => {
    const filters = {
      salesman: {},
      creator: { credit: 'creator' as const },
      pos: { source: 'pos' as const },
      invoices: { source: 'invoices' as const },
      user: { userId: 'u-amir' },
      salesmanUser: { userId: 'u-saima' },
      region: { regionId: 'r-east' },
      brand: { brandId: 'b-alpha' },
    };
    const out: Record<string, unknown> = {};
    for (const [name, filter] of Object.entries(filters)) out[name] = figures(await getStaffPerformance({ dateRange: JUNE, ...filter }, NOW));
    await expect(JSON.stringify(out, null, 1)).toMatchFileSnapshot('./figures/staff-performance.json');
  });
});
