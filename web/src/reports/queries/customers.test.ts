/**
 * What customers, brands and walk-in buyers bought, against a real database
 * (Karachi time): customer purchases net of returns (deleted customers and
 * returns of other documents left out), brand sales by region, customer and
 * product with credit notes and free goods, and the merging of walk-in
 * buyers by identity number, phone or name. Customer purchases live in
 * March 2024, brand sales in May, buyers in July.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeInvoice, writeItem, writeOrder, writeRegion, writeRow, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { getBrandSales, getBuyersReport, getCustomerPurchases } from './customers';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const MARCH = { from: '2024-03-01', to: '2024-03-31' };
const MAY = { from: '2024-05-01', to: '2024-05-31' };
const ids = { north: '', south: '', asma: '', bilal: '', gone: '', tea: '', sugar: '' };

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  await writeRow('brands', { id: 'brew', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'brew co', created_at: '2024-01-01 00:00:00' });
  ids.north = await writeRegion('north');
  // A region deleted since: its customers keep it, with its name.
  ids.south = await writeRegion('south', { deleted_at: '2024-02-01 00:00:00' });
  ids.asma = await writeCustomer('asma', { region_id: ids.north, phone: '03001112222' });
  ids.bilal = await writeCustomer('bilal', { region_id: ids.south });
  ids.gone = await writeCustomer('gone', { deleted_at: '2024-03-20 00:00:00' });
  ids.tea = (await writeItem({ name: 'tea', sku: 'T-1', brandId: 'brew' })).variantId;
  ids.sugar = (await writeItem({ name: 'sugar', baseUnit: 'kg' })).variantId;
}, 120_000);

describe('getCustomerPurchases', () => {
  beforeAll(async () => {
    const sale = await writeOrder({ customerId: ids.asma, createdAt: '2024-03-02 06:00:00', lines: [{ variantId: ids.tea, qty: 30_000, priceCents: 100, totalCents: 300 }] });
    await writeOrder({ type: 'return', refOrderId: sale, createdAt: '2024-03-03 06:00:00', lines: [{ variantId: ids.tea, priceCents: 100 }] });
    // A return naming no sale belongs to no customer.
    await writeOrder({ type: 'return', createdAt: '2024-03-03 07:00:00', lines: [{ variantId: ids.tea, priceCents: 5_000 }] });
    await writeOrder({ createdAt: '2024-03-04 06:00:00', lines: [{ variantId: ids.tea, priceCents: 9_000 }] });
    const invoice = await writeInvoice({
      customerId: ids.asma,
      createdAt: '2024-03-05 06:00:00',
      lines: [{ variantId: ids.sugar, qty: 50_000, priceCents: 200, totalCents: 1_000 }, { variantId: ids.tea, priceCents: 0, totalCents: 0, promotionId: 'p1' }],
    });
    await writeInvoice({ customerId: ids.asma, type: 'credit_note', refInvoiceId: invoice, createdAt: '2024-04-01 06:00:00', lines: [{ variantId: ids.tea, priceCents: 0, totalCents: 0 }] });
    await writeInvoice({ customerId: ids.bilal, status: 'draft', createdAt: '2024-03-06 06:00:00', lines: [{ variantId: ids.sugar, priceCents: 400 }] });
    await writeInvoice({ customerId: ids.gone, createdAt: '2024-03-06 06:00:00', lines: [{ variantId: ids.sugar, priceCents: 700 }] });
  });

  it('lists every customer who bought on account, net of returns, leaving out customers deleted since', async () => {
    const r = await getCustomerPurchases({ dateRange: MARCH }, NOW);
    expect(r.customers.map((c) => [c.customer_name, c.total_revenue_cents, c.pos_order_count, c.invoice_count, c.variant_count])).toEqual([
      ['Asma', 1_200, 1, 1, 2],
      ['Bilal', 400, 0, 1, 1],
    ]);
    // The returned free tea leaves nothing of it: only sugar and the counter tea remain.
    expect(r.customers[0]?.variants).toEqual([
      { variant_id: ids.sugar, product_name: 'Sugar', variant_sku: null, base_unit: 'kg', pos_qty: 0, pos_revenue_cents: 0, invoice_qty: 5, invoice_revenue_cents: 1_000, qty: 5, revenue_cents: 1_000, free_qty: 0 },
      { variant_id: ids.tea, product_name: 'Tea', variant_sku: 'T-1', base_unit: 'pcs', pos_qty: 2, pos_revenue_cents: 200, invoice_qty: 0, invoice_revenue_cents: 0, qty: 2, revenue_cents: 200, free_qty: 0 },
    ]);
    expect(r.customers[1]).toMatchObject({ region_name: 'South', region_id: ids.south });
    expect(r).toMatchObject({ total_customers: 2, total_variants: 3, total_orders: 1, total_invoices: 2, total_revenue_cents: 1_600, total_pos_revenue_cents: 200, total_free_qty: 0 });
  });

  it.each([
    ['a region', { regionId: 'NORTH' }, ['Asma']],
    ['a customer', { customerId: 'BILAL' }, ['Bilal']],
    ['an unknown customer', { customerId: 'nobody' }, []],
    ['an unknown region', { regionId: 'nowhere' }, []],
  ])('keeps to %s', async (_case, filter, names) => {
    const resolved = Object.fromEntries(Object.entries(filter).map(([k, v]) => [k, v === 'NORTH' ? ids.north : v === 'BILAL' ? ids.bilal : v]));
    const r = await getCustomerPurchases({ dateRange: MARCH, ...resolved }, NOW);
    expect(r.customers.map((c) => c.customer_name)).toEqual(names);
  });
});

describe('getBrandSales', () => {
  beforeAll(async () => {
    const first = await writeInvoice({
      customerId: ids.asma,
      createdAt: '2024-05-02 06:00:00',
      lines: [{ variantId: ids.tea, qty: 40_000, priceCents: 250, totalCents: 1_000 }, { variantId: ids.tea, priceCents: 0, totalCents: 0, promotionId: 'p1', batchNo: 'F' }, { variantId: ids.sugar, priceCents: 9_999 }],
    });
    await writeInvoice({ customerId: ids.asma, type: 'credit_note', refInvoiceId: first, createdAt: '2024-06-02 06:00:00', lines: [{ variantId: ids.tea, priceCents: 250 }] });
    await writeInvoice({ customerId: ids.bilal, createdAt: '2024-05-03 06:00:00', lines: [{ variantId: ids.tea, qty: 80_000, priceCents: 250, totalCents: 2_000 }] });
    // Only sugar: no line of the brand, not counted.
    await writeInvoice({ customerId: ids.bilal, createdAt: '2024-05-04 06:00:00', lines: [{ variantId: ids.sugar, priceCents: 500 }] });
  });

  it('rolls one brand up by region, customer and product, net of credit notes, free goods apart', async () => {
    const r = await getBrandSales({ dateRange: MAY, brandId: 'brew' }, NOW);
    expect(r).toMatchObject({ brand_name: 'Brew Co', total_qty: 12, total_revenue_cents: 2_750, total_free_qty: 1, product_count: 1, customer_count: 2, region_count: 2, invoice_count: 2 });
    expect(r.regions.map((g) => [g.region_id, g.region_name, g.revenue_cents, g.customers.map((c) => [c.customer_name, c.qty, c.free_qty, c.invoice_count])])).toEqual([
      [ids.south, 'South', 2_000, [['Bilal', 8, 0, 1]]],
      [ids.north, 'North', 750, [['Asma', 4, 1, 1]]],
    ]);
    expect(r.regions[1]?.customers[0]?.products).toEqual([{ variant_id: ids.tea, product_id: expect.any(String) as string, product_name: 'Tea', variant_sku: 'T-1', base_unit: 'pcs', qty: 4, revenue_cents: 750, free_qty: 1 }]);
  });

  it.each([
    ['no brand', {}, ''],
    ['an unknown brand', { brandId: 'nope' }, ''],
    ['an unknown customer', { brandId: 'brew', customerId: 'nobody' }, 'Brew Co'],
  ])('gives zero totals and no regions for %s', async (_case, filter, name) => {
    const r = await getBrandSales({ dateRange: MAY, ...filter }, NOW);
    expect(r).toMatchObject({ brand_name: name, regions: [], total_revenue_cents: 0, total_qty: 0, invoice_count: 0, region_count: 0 });
  });
});

describe('getBuyersReport', () => {
  beforeAll(async () => {
    const bill = (createdAt: string, buyer: Record<string, string>, extra: Record<string, string | number> = {}, total = 1_000) =>
      writeOrder({ createdAt, totalCents: total, lines: [{ variantId: ids.tea, priceCents: total }], extra: { search_buyer: 'x', ...buyer, ...extra } });
    // Newest first: a name only, then the same name with a phone, then the same name with another phone.
    await bill('2024-07-10 06:00:00', { buyer_name: 'Ali Raza' });
    await bill('2024-07-09 06:00:00', { buyer_name: 'ali raza', buyer_phone: '0300 1234567', buyer_address: 'Mall Road' });
    await bill('2024-07-08 06:00:00', { buyer_name: 'Ali Raza', buyer_phone: '03217654321' });
    // An identity number and a phone: the same person as the second bill, by phone in another form.
    await bill('2024-07-07 06:00:00', { buyer_name: 'A. Raza', buyer_cnic: '35202-1234567-1', buyer_phone: '+923001234567', buyer_region_id: ids.north });
    await bill('2024-07-06 06:00:00', { buyer_name: 'Ali Raza', buyer_phone: '03001234567' }, { type: 'return' }, 300);
    await bill('2024-07-05 06:00:00', { buyer_name: 'Ali Raza', buyer_phone: '03001234567' }, { status: 'voided' }, 5_000);
    await writeOrder({ createdAt: '2024-07-05 07:00:00', lines: [{ variantId: ids.tea, priceCents: 100 }] });
    await writeOrder({ createdAt: '2024-07-05 08:00:00', status: 'voided', lines: [{ variantId: ids.tea, priceCents: 100 }] });
  });

  it('merges bills by identity number, phone or name, and nets returns out of what was spent', async () => {
    const r = await getBuyersReport('2024-07-01', '2024-07-31', NOW);
    expect(r.buyers.map((b) => [b.name, b.phone, b.bills, b.returns, b.spent_cents, b.returned_cents, b.receipts.length])).toEqual([
      ['Ali Raza', '0300 1234567', 3, 1, 2_700, 300, 5],
      ['Ali Raza', '03217654321', 1, 0, 1_000, 0, 1],
    ]);
    expect(r.buyers[0]).toMatchObject({
      key: 'n:ali raza',
      cnic: '35202-1234567-1',
      address: 'Mall Road',
      region_name: 'North',
      first_at: '2024-07-07 06:00:00',
      last_at: '2024-07-10 06:00:00',
      avg_bill_cents: 900,
      items: 4,
    });
    expect(r.buyers[0]?.receipts.at(-1)).toMatchObject({ voided: true, type: 'sale', total_cents: 5_000 });
    expect(r).toMatchObject({ named_bills: 4, unnamed_bills: 1, total_spent_cents: 3_700, total_returned_cents: 300, repeat_buyers: 1 });
  });
});
