/**
 * The distributor data set against a real database (Karachi time): which
 * invoices and lines count (not cancelled, not deleted, credit notes netted,
 * only the brand's products, only the range's local days), the region and
 * customer filters, base quantities through the unit factor, the sort, the
 * stock of active variants with every stored row kept, a customer's
 * exchanges counted as sales and returns, and an unknown brand.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeExchange, writeInvoice, writeItem, writePurchase, writeRegion, writeRow, writeStock, writeSupplier, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { createExportCodeMapper } from './codes';
import { FIXTURE_SETTINGS } from './fixture';
import { getSpecialReportData } from './data';
import { buildSsrGroups } from './ssr';
import { buildInvTxt } from './text';
import { buildTraceabilityWorkbook } from './traceWorkbook';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-07-01T07:00:00Z');
const JUNE = { from: '2024-06-01', to: '2024-06-30' };
const ids = { soap: '', shampoo: '', other: '', retired: '', north: '', ali: '', bilal: '', zara: '', kept: '' };

const scoped = { business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, created_at: '2024-01-01 00:00:00' };

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  await writeRow('brands', { ...scoped, id: 'b1', name: 'acme care' });
  await writeRow('brands', { ...scoped, id: 'b2', name: 'other brand' });
  await writeRow('product_categories', { ...scoped, id: 'cat-1', name: 'soaps', icon: 'x' });
  await writeRow('product_categories', { ...scoped, id: 'cat-gone', name: 'deleted', icon: 'x', deleted_at: '2024-05-01 00:00:00' });
  ids.soap = (await writeItem({ name: 'soap', sku: 'S-1', brandId: 'b1', categoryId: 'cat-1', priceCents: 12_550, trackBatches: true })).variantId;
  ids.shampoo = (await writeItem({ name: 'shampoo', brandId: 'b1', categoryId: 'cat-gone', baseUnit: '' })).variantId;
  ids.other = (await writeItem({ name: 'cola', brandId: 'b2' })).variantId;
  ids.retired = (await writeItem({ name: 'retired', brandId: 'b1', active: false })).variantId;
  await writeStock(ids.soap, 'LOT-1', 900, 50_000, { expiry_date: '2025-01-31' });
  await writeStock(ids.soap, 'LOT-2', 900, 0);
  await writeStock(ids.shampoo, 'MAIN', 300, 20_000);
  await writeStock(ids.shampoo, 'GONE', 300, 10_000, { deleted_at: '2024-05-01 00:00:00' });
  await writeStock(ids.retired, 'MAIN', 300, 10_000);
  await writeStock(ids.other, 'MAIN', 300, 10_000);

  ids.north = await writeRegion('north');
  ids.ali = await writeCustomer('ali', { region_id: ids.north, category: 'pharmacy', address: 'shop 1' });
  ids.bilal = await writeCustomer('bilal');
  ids.zara = await writeCustomer('zara', { region_id: ids.north });
  await writeCustomer('gone', { deleted_at: '2024-05-01 00:00:00' });

  // Counted: the first local minute of June (19:00 UTC on 31 May), a box of 12 with a free line, and the last local minute.
  ids.kept = await writeInvoice({
    customerId: ids.zara,
    createdAt: '2024-05-31 19:00:00',
    lines: [{ variantId: ids.soap, qty: 20_000, unitFactor: 120_000, priceCents: 1_000, totalCents: 20_000, batchNo: 'LOT-1' }],
  });
  await writeInvoice({
    customerId: ids.ali,
    createdAt: '2024-06-10 05:00:00',
    status: 'delivered',
    lines: [
      { variantId: ids.shampoo, qty: 10_000, priceCents: 0, totalCents: 0, batchNo: 'MAIN' },
      { variantId: ids.other, qty: 10_000, priceCents: 500 },
      { variantId: ids.soap, qty: 10_000, priceCents: 700, deletedAt: '2024-06-10 06:00:00' },
    ],
  });
  await writeInvoice({ customerId: ids.bilal, createdAt: '2024-06-30 18:59:59', lines: [{ variantId: ids.soap, qty: 5_000, priceCents: 800, totalCents: 400 }] });
  // A credit note is no sale of its own and no line of the files: it nets the invoice it returns in the net sales only, on that invoice's day and customer.
  await writeInvoice({ customerId: ids.ali, createdAt: '2024-06-11 05:00:00', type: 'credit_note', refInvoiceId: ids.kept, lines: [{ variantId: ids.soap, qty: 90_000, priceCents: 1 }] });
  // Never counted: cancelled, deleted, outside the range, another brand only.
  await writeInvoice({ customerId: ids.ali, createdAt: '2024-06-11 05:00:00', status: 'cancelled', lines: [{ variantId: ids.soap, qty: 90_000, priceCents: 1 }] });
  await writeInvoice({ customerId: ids.ali, createdAt: '2024-06-11 05:00:00', deletedAt: '2024-06-12 00:00:00', lines: [{ variantId: ids.soap, qty: 90_000, priceCents: 1 }] });
  await writeInvoice({ customerId: ids.ali, createdAt: '2024-05-31 18:59:59', lines: [{ variantId: ids.soap, qty: 90_000, priceCents: 1 }] });
  await writeInvoice({ customerId: ids.ali, createdAt: '2024-06-30 19:00:00', lines: [{ variantId: ids.soap, qty: 90_000, priceCents: 1 }] });
  await writeInvoice({ customerId: ids.bilal, createdAt: '2024-06-12 05:00:00', lines: [{ variantId: ids.other, qty: 90_000, priceCents: 1 }] });
}, 120_000);

describe('getSpecialReportData', () => {
  it('keeps only live invoices of type invoice in the local days of the range, and only the brand’s live lines', async () => {
    const data = await getSpecialReportData(JUNE, 'b1', null, null, NOW);
    expect(data.salesLines.map((l) => [l.invoice_date, l.customer_name, l.product_name, l.qty, l.qty_units, l.price_cents, l.total_cents, l.is_bonus, l.batch_no])).toEqual([
      // 2 boxes of 12 are 24 pieces.
      ['2024-06-01', 'Zara', 'Soap', 24, 240_000, 1_000, 20_000, false, 'LOT-1'],
      // The stock marker MAIN reads as no batch.
      ['2024-06-10', 'Ali', 'Shampoo', 1, 10_000, 0, 0, true, ''],
      ['2024-06-30', 'Bilal', 'Soap', 0.5, 5_000, 800, 400, false, ''],
    ]);
    expect(data.netSalesAdjustments.map((l) => [l.invoice_date, l.customer_name, l.qty_units, l.total_cents])).toEqual([['2024-06-01', 'Zara', -90_000, -1]]);
    expect(data.salesLines[1]).toMatchObject({ customer_category: 'pharmacy', region_name: 'North', base_unit: 'pcs', variant_sku: null });
    expect(data.customers.map((c) => [c.name, c.address, c.region_name])).toEqual([
      ['Ali', 'shop 1', 'North'],
      ['Bilal', null, null],
      ['Zara', null, 'North'],
    ]);
    expect(data).toMatchObject({ brand_id: 'b1', brand_name: 'Acme Care', range: JUNE, generated_at: '2024-07-01 07:00:00' });
  });

  it('lists every live stock row of the brand’s active variants, zero quantities and unknown categories included', async () => {
    const data = await getSpecialReportData(JUNE, 'b1', ids.north, ids.ali, NOW);
    expect(data.stock.map((s) => [s.product_name, s.batch_no, s.qty, s.category_name, s.price_cents, s.expiry_date])).toEqual([
      ['Soap', 'LOT-1', 5, 'Soaps', 12_550, '2025-01-31'],
      ['Soap', 'LOT-2', 0, 'Soaps', 12_550, null],
      ['Shampoo', '', 2, 'Uncategorized', 0, null],
    ]);
  });

  it.each([
    ['the region', { region: 'north', customer: null }, ['Ali', 'Zara']],
    ['the customer', { region: null, customer: 'bilal' }, ['Bilal']],
    ['a region the customer is not in', { region: 'north', customer: 'bilal' }, []],
  ] as const)('narrows to %s', async (_case, filter, names) => {
    const regionId = filter.region ? ids.north : null;
    const customerId = filter.customer ? ids.bilal : null;
    const data = await getSpecialReportData(JUNE, 'b1', regionId, customerId, NOW);
    expect(data.customers.map((c) => c.name)).toEqual(names);
    expect([...new Set(data.salesLines.map((l) => l.customer_name))].sort()).toEqual(names);
    // The stock is never narrowed.
    expect(data.stock).toHaveLength(3);
  });

  it('turns a reversed range round and gives stock only when the range holds no sale', async () => {
    const reversed = await getSpecialReportData({ from: '2024-06-30', to: '2024-06-01' }, 'b1', null, null, NOW);
    expect(reversed.range).toEqual(JUNE);
    expect(reversed.salesLines).toHaveLength(3);
    const quiet = await getSpecialReportData({ from: '2023-01-01', to: '2023-01-31' }, 'b1', null, null, NOW);
    expect([quiet.customers.length, quiet.salesLines.length, quiet.stock.length]).toEqual([0, 0, 3]);
  });

  it.each([['no-such-brand'], ['']])('answers the empty data set for the brand %j', async (brandId) => {
    const data = await getSpecialReportData(JUNE, brandId, null, null, NOW);
    expect(data).toMatchObject({ brand_id: brandId, brand_name: '', customers: [], salesLines: [], stock: [] });
  });
  it('keeps returns apart as net sales and takes the invoice discount off the paid lines; purchases stay out of the data set', async () => {
    const APRIL = { from: '2024-04-01', to: '2024-04-30' };
    const sold = await writeInvoice({
      customerId: ids.bilal,
      createdAt: '2024-04-03 05:00:00',
      discountCents: 300,
      lines: [
        { variantId: ids.soap, qty: 100_000, priceCents: 1_000, totalCents: 10_000 },
        { variantId: ids.other, qty: 10_000, priceCents: 1_000, totalCents: 1_000 },
        { variantId: ids.soap, qty: 10_000, priceCents: 0, totalCents: 0 },
      ],
    });
    await writeInvoice({ customerId: ids.bilal, createdAt: '2024-04-20 05:00:00', type: 'credit_note', refInvoiceId: sold, lines: [{ variantId: ids.soap, qty: 20_000, priceCents: 1_000, totalCents: 2_000 }] });
    const supplier = await writeSupplier('acme wholesale');
    await writePurchase({ supplierId: supplier, createdAt: '2024-04-02 05:00:00', lines: [{ variantId: ids.soap, qty: 230_000, totalCents: 23_000 }] });
    await writePurchase({ supplierId: supplier, createdAt: '2024-04-02 06:00:00', type: 'credit_note', lines: [{ variantId: ids.soap, qty: 10_000, totalCents: 1_000 }] });
    await writePurchase({ supplierId: supplier, createdAt: '2024-04-02 07:00:00', status: 'cancelled', lines: [{ variantId: ids.soap, qty: 990_000, totalCents: 99_000 }] });
    const data = await getSpecialReportData(APRIL, 'b1', null, null, NOW);
    // 300 off over two paid lines of every brand by their value, 10,000 and 1,000: 273 and 27.
    expect(data.salesLines.map((l) => [l.product_name, l.qty, l.total_cents, l.is_bonus])).toEqual([
      ['Soap', 10, 9_727, false],
      ['Soap', 1, 0, true],
    ]);
    expect(data.netSalesAdjustments.map((l) => [l.product_name, l.qty, l.total_cents, l.is_bonus])).toEqual([['Soap', -2, -2_000, false]]);
    expect(Object.keys(data).sort()).toEqual(['brand_id', 'brand_name', 'customers', 'generated_at', 'netSalesAdjustments', 'range', 'salesLines', 'stock']);
  });

  it('nets to nothing a wholly returned invoice with extra tax, and to the rest one returned in part, in the net sales', async () => {
    const MARCH = { from: '2024-03-01', to: '2024-03-31' };
    // The advance tax on top of the lines lies in the headers only; the files carry what the lines charged.
    const advance = (subtotal: number, extra: number) => ({ subtotal_cents: subtotal, extra_tax_cents: extra, extra_tax_rate_bps: 500, extra_tax_label: 'Advance Tax' });
    const whole = await writeInvoice({ customerId: ids.ali, createdAt: '2024-03-05 05:00:00', totalCents: 10_500, extra: advance(10_000, 500), lines: [{ variantId: ids.soap, qty: 40_000, priceCents: 2_500, totalCents: 10_000 }] });
    await writeInvoice({ customerId: ids.ali, createdAt: '2024-03-06 05:00:00', type: 'credit_note', refInvoiceId: whole, totalCents: 10_500, extra: advance(10_000, 500), lines: [{ variantId: ids.soap, qty: 40_000, priceCents: 2_500, totalCents: 10_000 }] });
    const part = await writeInvoice({ customerId: ids.bilal, createdAt: '2024-03-07 05:00:00', totalCents: 8_400, extra: advance(8_000, 400), lines: [{ variantId: ids.soap, qty: 40_000, priceCents: 2_000, totalCents: 8_000 }] });
    await writeInvoice({ customerId: ids.bilal, createdAt: '2024-03-08 05:00:00', type: 'credit_note', refInvoiceId: part, totalCents: 2_100, extra: advance(2_000, 100), lines: [{ variantId: ids.soap, qty: 10_000, priceCents: 2_000, totalCents: 2_000 }] });
    const data = await getSpecialReportData(MARCH, 'b1', null, null, NOW);
    const net = (name: string) => {
      const lines = [...data.salesLines, ...data.netSalesAdjustments].filter((l) => l.customer_name === name);
      return [lines.reduce((s, l) => s + l.qty_units, 0), lines.reduce((s, l) => s + l.total_cents, 0)];
    };
    expect([net('Ali'), net('Bilal')]).toEqual([
      [0, 0],
      [30_000, 6_000],
    ]);
  });
});

describe('the stock and the exchanges the distributor files are told of', () => {
  const JULY = { from: '2024-07-01', to: '2024-07-31' };
  const LATER = new Date('2024-08-01T07:00:00Z');
  const item = { rice: '', oil: '', ghee: '' };
  let customer = '';
  const move = (variant: string, batch: string, delta: number, at: string, type = 'adjust') =>
    writeRow('stock_movements', { ...scoped, id: `mv-${variant}-${batch}-${at}-${delta}`, variant_id: variant, batch_no: batch, type, qty_delta: delta, created_at: at });

  beforeAll(async () => {
    await writeRow('brands', { ...scoped, id: 'b3', name: 'grain co' });
    item.rice = (await writeItem({ name: 'rice', brandId: 'b3', priceCents: 30_000, trackBatches: true })).variantId;
    item.oil = (await writeItem({ name: 'oil', brandId: 'b3', priceCents: 50_000 })).variantId;
    item.ghee = (await writeItem({ name: 'ghee', brandId: 'b3', priceCents: 20_000 })).variantId;
    const supplier = await writeSupplier('mill');
    customer = await writeCustomer('dawood');
    // Rice: an empty default row, a batch bought in July with 5 left, a batch sold out, and the empty batch of a cancelled purchase.
    await writeStock(item.rice, 'MAIN', 0, 0);
    await writePurchase({ supplierId: supplier, createdAt: '2024-07-02 05:00:00', lines: [{ variantId: item.rice, batchNo: 'LOT-A', qty: 180_000, totalCents: 54_000 }] });
    await writeStock(item.rice, 'LOT-A', 3_000, 50_000);
    await move(item.rice, 'LOT-A', 180_000, '2024-07-02 05:00:00', 'restock');
    await move(item.rice, 'LOT-A', -130_000, '2024-07-05 05:00:00', 'sale');
    await writeStock(item.rice, 'LOT-S', 3_000, 0);
    await writePurchase({ supplierId: supplier, createdAt: '2024-07-03 05:00:00', status: 'cancelled', lines: [{ variantId: item.rice, batchNo: 'LOT-X', qty: 40_000, totalCents: 12_000 }] });
    await writeStock(item.rice, 'LOT-X', 3_000, 0);
    // Oil entered by an adjustment in July, one sold on an invoice: 59 left.
    await writeStock(item.oil, 'MAIN', 4_000, 590_000);
    await move(item.oil, 'MAIN', 600_000, '2024-07-04 05:00:00');
    await writeInvoice({ customerId: customer, createdAt: '2024-07-08 05:00:00', lines: [{ variantId: item.oil, qty: 10_000, priceCents: 50_000, totalCents: 50_000 }] });
    // Ghee: 3 given to the customer in an exchange, 1 taken back in another; a cancelled exchange and one with a supplier count for nothing.
    await writeStock(item.ghee, 'MAIN', 1_500, 80_000);
    await writeExchange({ partyType: 'customer', customerId: customer, createdAt: '2024-07-09 05:00:00', items: [{ direction: 'out', variantId: item.ghee, qty: 30_000, priceCents: 20_000, totalCents: 60_000 }, { direction: 'in', variantId: item.oil, qty: 10_000, priceCents: 50_000, totalCents: 50_000 }] });
    await writeExchange({ partyType: 'customer', customerId: customer, createdAt: '2024-07-10 05:00:00', items: [{ direction: 'in', variantId: item.ghee, qty: 10_000, priceCents: 20_000, totalCents: 20_000 }] });
    await writeExchange({ partyType: 'customer', customerId: customer, createdAt: '2024-07-11 05:00:00', status: 'cancelled', items: [{ direction: 'out', variantId: item.ghee, qty: 90_000, priceCents: 20_000, totalCents: 180_000 }] });
    await writeExchange({ partyType: 'supplier', supplierId: supplier, createdAt: '2024-07-12 05:00:00', items: [{ direction: 'out', variantId: item.ghee, qty: 10_000, priceCents: 20_000, totalCents: 20_000 }] });
  });

  it('lists every stored stock row of the brand, empty ones and the default row included', async () => {
    const data = await getSpecialReportData(JULY, 'b3', null, null, LATER);
    expect(data.stock.map((s) => [s.product_name, s.batch_no, s.qty_units]).sort()).toEqual([
      ['Ghee', '', 80_000],
      ['Oil', '', 590_000],
      ['Rice', '', 0],
      ['Rice', 'LOT-A', 50_000],
      ['Rice', 'LOT-S', 0],
      ['Rice', 'LOT-X', 0],
    ]);
  });

  it('lists the invoice lines only, and counts in the net sales what a customer took in an exchange as sold to them and what they gave back as returned', async () => {
    const data = await getSpecialReportData(JULY, 'b3', null, null, LATER);
    expect(data.salesLines.map((l) => [l.invoice_date, l.product_name, l.qty, l.total_cents])).toEqual([['2024-07-08', 'Oil', 1, 50_000]]);
    expect(data.netSalesAdjustments.map((l) => [l.invoice_date, l.product_name, l.qty, l.total_cents])).toEqual([
      ['2024-07-09', 'Ghee', 3, 60_000],
      ['2024-07-09', 'Oil', -1, -50_000],
      ['2024-07-10', 'Ghee', -1, -20_000],
    ]);
  });

  it('opens the sale-and-stock report at closing + net sales + bonus, so every row adds up', async () => {
    const data = await getSpecialReportData(JULY, 'b3', null, null, LATER);
    const products = buildSsrGroups(data, { ssrDiscountPct: 0 }).flatMap((g) => g.products);
    expect(products.map((p) => [p.description, p.opening, p.netSales, p.bonus, p.closing])).toEqual([
      ['Ghee', 10, 2, 0, 8],
      ['Oil', 59, 0, 0, 59],
      ['Rice', 5, 0, 0, 5],
    ]);
    for (const p of products) expect(p.opening - p.netSales - p.bonus).toBe(p.closing);
  });

  it('writes INV.txt byte for byte over a month with a credit note and an exchange: the invoice lines only, R always "S", no negative record', async () => {
    const AUGUST = { from: '2024-08-01', to: '2024-08-31' };
    const buyer = await writeCustomer('eesa', { id: 'c-eesa' });
    // 3 oils at 500.00 with a free ghee; 1 oil back on a credit note; 2 ghee given for 1 oil taken back in an exchange.
    const sold = await writeInvoice({
      customerId: buyer,
      createdAt: '2024-08-05 05:00:00',
      lines: [
        { variantId: item.oil, qty: 30_000, priceCents: 50_000, totalCents: 150_000 },
        { variantId: item.ghee, qty: 10_000, priceCents: 0, totalCents: 0, promotionId: 'promo-1' },
      ],
    });
    await writeInvoice({ customerId: buyer, createdAt: '2024-08-06 05:00:00', type: 'credit_note', refInvoiceId: sold, lines: [{ variantId: item.oil, qty: 10_000, priceCents: 50_000, totalCents: 50_000 }] });
    await writeExchange({
      partyType: 'customer',
      customerId: buyer,
      createdAt: '2024-08-07 05:00:00',
      items: [
        { direction: 'out', variantId: item.ghee, qty: 20_000, priceCents: 20_000, totalCents: 40_000 },
        { direction: 'in', variantId: item.oil, qty: 10_000, priceCents: 50_000, totalCents: 50_000 },
      ],
    });
    const data = await getSpecialReportData(AUGUST, 'b3', null, null, LATER);
    // The codes are the export's own allocation (tested with the codes); the records around them are the point here.
    const mapper = createExportCodeMapper(data);
    const codes = { customer: mapper.customer(buyer), oil: mapper.variant(item.oil), ghee: mapper.variant(item.ghee) };
    expect(buildInvTxt(data, FIXTURE_SETTINGS)).toBe(
      [
        'DSTBID DOCUMENTNO   DOCDATE    CUSTID     CT TOWNID           PRDID     PRD                                                BATCHNO    PRICE        QUANTITY     BONUS        DISCOUNTAMNT NETAMNT      R',
        `DIST0001 S1000        05/08/2024 ${codes.customer}       00 0000             ${codes.ghee}      GHEE                                               NOBATCH    0.00         0            1            0.00         0.00         S`,
        `DIST0001 S1001        05/08/2024 ${codes.customer}       00 0000             ${codes.oil}      OIL                                                NOBATCH    500.00       3            0            45.00        1500.00      S`,
      ].join('\n'),
    );
    // The traceability workbook lists the same invoice lines: 1 ghee and 3 oils.
    const sheet = (await buildTraceabilityWorkbook(data, FIXTURE_SETTINGS, LATER)).worksheets[0];
    const traced = [4, 5, 6].map((r) => [sheet?.getCell(r, 7).value ?? null, sheet?.getCell(r, 9).value ?? null]);
    expect(traced).toEqual([
      ['Ghee', 1],
      ['Oil', 3],
      [null, null],
    ]);
    // The sale-and-stock net sales alone take off the credit note and count the exchange: oil 3 − 1 − 1, ghee 2 given and 1 free.
    const products = new Map(buildSsrGroups(data, { ssrDiscountPct: 0 }).flatMap((g) => g.products).map((p) => [p.description, [p.netSales, p.bonus]]));
    expect([products.get('Oil'), products.get('Ghee')]).toEqual([
      [1, 0],
      [2, 1],
    ]);
  });
});
