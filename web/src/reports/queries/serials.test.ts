/**
 * Serial units against a real database (Karachi time): units sold at the
 * counter (with the header discount spread and the walk-in buyer), on an
 * invoice and through an exchange, intake by purchase or exchange, a unit
 * sold and returned, the per-product roll-up, the 5,000-unit cut, and the
 * lookup of a typed serial. Sales of the main cases fall in March 2024;
 * the 5,001 units of the cut are sold in 2023.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute } from '../../../test/sql';
import { freshReportDatabase, writeCustomer, writeExchange, writeInvoice, writeItem, writeOrder, writePurchase, writeRow, writeSerialUnit, writeSupplier, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { getSerialReportProducts, getSerialUnitsReport, lookupSerialUnits } from './serials';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const MARCH = { dateRange: { from: '2024-03-01', to: '2024-03-31' } };
const ids = { phone: '', tablet: '', supplier: '', customer: '' };

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  await writeRow('brands', { id: 'nova', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'nova', created_at: '2024-01-01 00:00:00' });
  ids.phone = (await writeItem({ name: 'nova phone', brandId: 'nova', sku: 'NP-1' })).variantId;
  ids.tablet = (await writeItem({ name: 'tablet' })).variantId;
  ids.supplier = await writeSupplier('gadget house');
  ids.customer = await writeCustomer('imran', { phone: '03001234567' });
  await writeRow('users', { id: 'u1', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'tariq', pin_hash: '', created_at: '2024-01-01 00:00:00' });

  const purchase = await writePurchase({ supplierId: ids.supplier, createdAt: '2024-02-01 06:00:00', lines: [{ variantId: ids.phone, qty: 20_000, totalCents: 80_000 }] });
  // Sold at the counter with 1,000 off the bill, spread over two lines by their value before tax (49,300 and 3,000): 943 and 57.
  await writeOrder({
    id: 'order-1',
    userId: 'u1',
    createdAt: '2024-03-05 06:00:00',
    discountCents: 1_000,
    extra: { buyer_name: 'Walk In', buyer_phone: '03211112222', search_buyer: 'walk in' },
    lines: [{ variantId: ids.phone, priceCents: 50_000, batchNo: 'unit-pos', taxCents: 700 }, { variantId: ids.tablet, priceCents: 3_000 }],
  });
  await writeSerialUnit(ids.phone, 'IMEI-111111', { id: 'unit-pos', status: 'sold', cost_cents: 40_000, purchase_id: purchase, sold_order_id: 'order-1', sold_at: '2024-03-05 06:00:00', created_at: '2024-02-01 06:00:00' });
  // Sold on an invoice, later returned: listed as sold (not earning) and as held.
  await writeInvoice({ id: 'inv-1', customerId: ids.customer, salesmanId: 'u1', createdAt: '2024-03-06 06:00:00', lines: [{ variantId: ids.phone, priceCents: 55_000, batchNo: 'unit-back' }] });
  await writeSerialUnit(ids.phone, 'IMEI-222222', { id: 'unit-back', status: 'returned', cost_cents: 40_000, purchase_id: purchase, sold_invoice_id: 'inv-1', sold_at: '2024-03-06 06:00:00', created_at: '2024-03-02 06:00:00' });
  // Taken in from a customer through one exchange, given to the supplier through another.
  await writeSerialUnit(ids.phone, 'IMEI-333333', { id: 'unit-ex', status: 'sold', created_at: '2024-03-01 06:00:00', sold_at: '2024-03-11 06:00:00' });
  await writeExchange({ partyType: 'customer', customerId: ids.customer, createdAt: '2024-03-01 06:00:00', items: [{ direction: 'in', variantId: ids.phone, batchNo: 'unit-ex', totalCents: 30_000 }] });
  await writeExchange({ partyType: 'supplier', supplierId: ids.supplier, createdAt: '2024-03-10 06:00:00', status: 'cancelled', items: [{ direction: 'out', variantId: ids.phone, batchNo: 'unit-ex', totalCents: 99_000 }] });
  await writeExchange({ partyType: 'supplier', supplierId: ids.supplier, createdAt: '2024-03-11 06:00:00', items: [{ direction: 'out', variantId: ids.phone, batchNo: 'unit-ex', totalCents: 36_000, costCents: 30_000 }] });
  await writeSerialUnit(ids.tablet, 'TAB-9', { id: 'unit-shelf', status: 'in_stock', cost_cents: 2_000, created_at: '2024-01-15 06:00:00' });
  await writeSerialUnit(ids.tablet, 'TAB-8', { id: 'unit-gone', status: 'in_stock', created_at: '2024-01-15 06:00:00', deleted_at: '2024-01-20 00:00:00' });

  // 5,001 units sold in 2023, one a minute.
  await execute(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
     INSERT INTO serial_units (id, business_id, device_id, variant_id, serial_no, search_serial, status, sold_at, created_at)
     SELECT 'bulk' || i, ?, ?, ?, 'B' || i, 'b' || i, 'sold', datetime('2023-05-01 06:00:00', '+' || i || ' minutes'), '2023-04-01 06:00:00' FROM n`,
    [TEST_BUSINESS_ID, TEST_DEVICE_ID, ids.tablet],
  );
}, 120_000);

describe('getSerialUnitsReport', () => {
  it('describes each unit sold: channel, document, earnings, intake and days held', async () => {
    const r = await getSerialUnitsReport(MARCH, NOW);
    expect(r.sold.map((u) => [u.unit_id, u.channel, u.earning, u.sale_cents, u.cost_cents, u.profit_cents, u.days_held])).toEqual([
      ['unit-ex', 'exchange', true, 36_000, 30_000, 6_000, 10],
      ['unit-back', 'invoice', false, 0, 40_000, null, 4],
      // The sale's tax is the state's, not what the unit earned.
      ['unit-pos', 'pos', true, 48_357, 40_000, 8_357, 33],
    ]);
    expect(r.sold[2]).toMatchObject({ doc_id: 'order-1', tax_cents: 700, discount_cents: 943, staff_name: 'Tariq', intake_channel: 'purchase', intake_party_name: 'Gadget House', intake_party_type: 'supplier', brand_name: 'Nova' });
    expect(r.sold[2]?.buyer).toMatchObject({ name: 'Walk In', phone: '03211112222' });
    // The completed exchange wins over the cancelled one; the intake came from the customer's exchange.
    expect(r.sold[0]).toMatchObject({ doc_no: expect.stringMatching(/^EX-/) as string, doc_voided: false, sold_supplier_name: 'Gadget House', intake_channel: 'exchange', intake_party_name: 'Imran', intake_party_type: 'customer' });
    expect(r.sold[1]).toMatchObject({ customer_name: 'Imran', customer_phone: '03001234567', staff_name: 'Tariq' });
  });

  it('rolls up per product and counts a unit sold and returned once as received', async () => {
    const r = await getSerialUnitsReport(MARCH, NOW);
    expect(r.held.map((u) => u.unit_id)).toEqual(['unit-back', 'unit-shelf']);
    expect(r.products.map((p) => [p.product_name, p.sold, p.returned, p.held, p.revenue_cents, p.cogs_cents, p.profit_cents, p.avg_days_to_sell])).toEqual([
      ['Nova Phone', 2, 1, 1, 84_357, 70_000, 14_357, 22],
      ['Tablet', 0, 0, 1, 0, 0, 0, null],
    ]);
    expect(r.totals).toMatchObject({ sold: 2, returned: 1, held: 2, held_cost_cents: 42_000, revenue_cents: 84_357, margin_pct: 17.02, received: 2 });
    expect(r).toMatchObject({ sold_truncated: false, held_truncated: false, empty: false });
  });

  it.each([
    ['a brand', { brandId: 'nova' }, 3, 1],
    ['a product', { productIds: ['PRODUCT'] }, 3, 1],
    ['a held status', { status: 'in_stock' }, 3, 1],
    ['an unknown brand', { brandId: 'nope' }, 0, 0],
  ])('keeps to %s', async (_case, filter, sold, held) => {
    const productId = (await getSerialReportProducts('nova'))[0]?.id ?? '';
    const resolved = 'productIds' in filter ? { productIds: [productId] } : filter;
    const r = await getSerialUnitsReport({ ...MARCH, ...resolved }, NOW);
    expect([r.sold.length, r.held.length]).toEqual([sold, held]);
  });

  it('describes 5,000 of 5,001 units sold and says the list was cut', async () => {
    const r = await getSerialUnitsReport({ dateRange: { from: '2023-01-01', to: '2023-12-31' } }, NOW);
    expect(r.sold_truncated).toBe(true);
    expect(r.sold).toHaveLength(5_000);
    expect(r.sold[0]?.unit_id).toBe('bulk5000');
  }, 60_000);
});

describe('lookupSerialUnits', () => {
  it.each([
    ['fewer than three letters or digits', 'b-1', []],
    ['a deleted unit too', 'tab8', ['unit-gone']],
    ['a typed IMEI with a blank in it', 'imei 2222', ['unit-back']],
    ['a term that would break out of a quoted string', "%' OR 1=1 --", []],
  ])('finds %s', async (_case, term, expected) => {
    expect((await lookupSerialUnits(term, 25, NOW)).map((u) => u.unit_id)).toEqual(expected);
  });

  it('puts the exact serial first', async () => {
    await writeSerialUnit(ids.tablet, 'TAB-91', { id: 'unit-later', status: 'in_stock', created_at: '2024-04-01 06:00:00' });
    expect((await lookupSerialUnits('TAB9', 25, NOW)).map((u) => u.unit_id)).toEqual(['unit-shelf', 'unit-later']);
  });

  it('offers the products that have units, by brand', async () => {
    expect((await getSerialReportProducts()).map((p) => p.name)).toEqual(['Nova Phone', 'Tablet']);
    expect((await getSerialReportProducts('nova')).map((p) => p.name)).toEqual(['Nova Phone']);
  });
});
