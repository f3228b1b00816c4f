/**
 * Purchases and exchanges reports against a real database (Karachi time):
 * statuses, return notes, freight, the item roll-up of received goods; and
 * exchanges' settlement, owed amounts, costing and cancelled exchanges.
 * Purchases live in March 2024, exchanges in June.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeExchange, writeItem, writePurchase, writeSupplier } from '../testing';
import { getExchangeParties, getExchangesReport, getPurchasesReport } from './purchases';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const MARCH = { from: '2024-03-01', to: '2024-03-31' };
const JUNE = { from: '2024-06-01', to: '2024-06-30' };
const ids = { supplier: '', other: '', customer: '', oil: '', rice: '' };

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  ids.supplier = await writeSupplier('metro traders');
  ids.other = await writeSupplier('zed supply');
  ids.customer = await writeCustomer('faisal');
  ids.oil = (await writeItem({ name: 'oil', sku: 'OIL-1' })).variantId;
  ids.rice = (await writeItem({ name: 'rice', trackQuantity: false, costPriceCents: 0 })).variantId;
  // Two cartons of ten: stored as 20 base units.
  const received = await writePurchase({
    supplierId: ids.supplier,
    createdAt: '2024-03-02 06:00:00',
    paidCents: 1_000,
    extra: { advance_cents: 500, freight_cents: 300, tax_cents: 90, discount_cents: 40 },
    lines: [{ variantId: ids.oil, qty: 200_000, unitFactor: 100_000, totalCents: 4_000 }, { variantId: ids.rice, qty: 50_000, totalCents: 1_000 }],
  });
  await writePurchase({ supplierId: ids.supplier, type: 'credit_note', refPurchaseId: received, createdAt: '2024-04-02 06:00:00', lines: [{ variantId: ids.oil, qty: 50_000, totalCents: 1_000 }] });
  const draft = await writePurchase({ supplierId: ids.other, status: 'draft', createdAt: '2024-03-03 06:00:00', lines: [{ variantId: ids.oil, qty: 10_000, totalCents: 700 }] });
  await writePurchase({ supplierId: ids.other, type: 'credit_note', refPurchaseId: draft, createdAt: '2024-03-04 06:00:00', lines: [{ variantId: ids.oil, qty: 10_000, totalCents: 200 }] });
  await writePurchase({ supplierId: ids.other, status: 'cancelled', paidCents: 900, createdAt: '2024-03-05 06:00:00', lines: [{ variantId: ids.rice, totalCents: 900 }] });
}, 120_000);

describe('getPurchasesReport', () => {
  it('nets return notes, keeps freight apart and rolls received goods up by item', async () => {
    const r = await getPurchasesReport({ dateRange: MARCH }, NOW);
    expect(r.purchases.map((p) => [p.status, p.supplier_name, p.net_total_cents, p.paid_cents, p.outstanding_cents, p.line_count])).toEqual([
      ['draft', 'Zed Supply', 500, 0, 0, 1],
      ['received', 'Metro Traders', 4_000, 1_500, 2_500, 2],
    ]);
    expect(r.purchases[1]).toMatchObject({ freight_cents: 300, returns: [{ doc_no: expect.stringMatching(/^PR-/) as string, total_cents: 1_000, created_at: '2024-04-02 06:00:00' }] });
    expect(r).toMatchObject({
      total_purchases: 1,
      total_purchased_cents: 4_000,
      total_returned_cents: 1_000,
      total_paid_cents: 1_500,
      total_outstanding_cents: 2_500,
      total_freight_cents: 300,
      total_tax_cents: 90,
      total_discount_cents: 40,
      draft_count: 1,
      draft_total_cents: 700,
      cancelled_count: 0,
    });
    // The draft's return note lowers its own row, not the roll-up of received goods.
    expect(r.items).toEqual([
      { variant_id: ids.oil, product_name: 'Oil', variant_sku: 'OIL-1', base_unit: 'pcs', qty: 15, cost_cents: 3_000, avg_unit_cost_cents: 200, supplier_count: 1, last_purchased_at: '2024-03-02 06:00:00' },
      { variant_id: ids.rice, product_name: 'Rice', variant_sku: null, base_unit: 'pcs', qty: 5, cost_cents: 1_000, avg_unit_cost_cents: 200, supplier_count: 1, last_purchased_at: '2024-03-02 06:00:00' },
    ]);
    expect(r).toMatchObject({ total_items: 2, total_qty: 20 });
  });

  it.each([
    ['drafts, with no item roll-up', { status: 'draft' }, [['draft', 0]], 0],
    ['cancelled purchases, nothing paid or owed', { status: 'cancelled' }, [['cancelled', 0]], 0],
    ['one supplier', { supplierId: 'SUPPLIER' }, [['received', 1_500]], 2],
    ['an unknown supplier', { supplierId: 'nobody' }, [], 0],
  ])('lists %s', async (_case, filter, expected, itemCount) => {
    const resolved = Object.fromEntries(Object.entries(filter).map(([k, v]) => [k, v === 'SUPPLIER' ? ids.supplier : v]));
    const r = await getPurchasesReport({ dateRange: MARCH, ...resolved }, NOW);
    expect(r.purchases.map((p) => [p.status, p.paid_cents])).toEqual(expected);
    expect(r.items).toHaveLength(itemCount);
  });

  it('counts cancelled purchases apart, with nothing paid or owed', async () => {
    const r = await getPurchasesReport({ dateRange: MARCH, status: 'cancelled' }, NOW);
    expect(r).toMatchObject({ cancelled_count: 1, total_purchases: 0, total_outstanding_cents: 0, by_status: { cancelled: { count: 1, total_cents: 900, paid_cents: 0 } } });
    expect(r.purchases[0]).toMatchObject({ outstanding_cents: 0, paid_cents: 0, net_total_cents: 900 });
  });
});

describe('getExchangesReport', () => {
  beforeAll(async () => {
    const phone = (await writeItem({ name: 'phone', trackQuantity: false, costPriceCents: 4_000 })).variantId;
    const charger = (await writeItem({ name: 'charger', trackQuantity: false })).variantId;
    // The customer owes 1,000 and settles 600; 400 stays on the balance.
    await writeExchange({
      partyType: 'customer',
      customerId: ids.customer,
      createdAt: '2024-06-02 06:00:00',
      giveTotalCents: 6_000,
      getTotalCents: 5_000,
      settledCents: 600,
      items: [{ direction: 'out', variantId: phone, totalCents: 5_000 }, { direction: 'out', variantId: charger, totalCents: 1_000 }, { direction: 'in', variantId: phone, totalCents: 5_000 }],
    });
    // The business owes the supplier 2,000 and pays 500.
    await writeExchange({
      partyType: 'supplier',
      supplierId: ids.supplier,
      createdAt: '2024-06-03 06:00:00',
      giveTotalCents: 1_000,
      getTotalCents: 3_000,
      settledCents: 500,
      items: [{ direction: 'out', variantId: charger, totalCents: 1_000 }, { direction: 'in', variantId: phone, qty: 20_000, totalCents: 3_000 }],
    });
    await writeExchange({ partyType: 'customer', customerId: ids.customer, createdAt: '2024-06-04 06:00:00', giveTotalCents: 2_000, getTotalCents: 2_000, items: [{ direction: 'out', variantId: phone, totalCents: 2_000, costCents: 1_500 }] });
    await writeExchange({ partyType: 'supplier', supplierId: ids.other, status: 'cancelled', createdAt: '2024-06-05 06:00:00', giveTotalCents: 9_000, getTotalCents: 1_000, items: [{ direction: 'out', variantId: phone, totalCents: 9_000 }] });
  });

  it('settles, owes and costs completed exchanges; a cancelled one only counts as cancelled', async () => {
    const r = await getExchangesReport({ dateRange: JUNE }, NOW);
    expect(r.exchanges.map((e) => [e.party_name, e.status, e.difference_cents, e.unsettled_cents, e.costed_given_cents, e.cogs_cents, e.profit_cents, e.uncosted_given_cents])).toEqual([
      ['Zed Supply', 'cancelled', 8_000, 8_000, 0, 0, null, 0],
      ['Faisal', 'completed', 0, 0, 2_000, 1_500, 500, 0],
      ['Metro Traders', 'completed', -2_000, 1_500, 0, 0, null, 1_000],
      ['Faisal', 'completed', 1_000, 400, 5_000, 4_000, 1_000, 1_000],
    ]);
    expect(r.exchanges[3]).toMatchObject({ given_item_count: 2, received_item_count: 1 });
    expect(r.totals).toEqual({
      exchange_count: 3,
      cancelled_count: 1,
      party_count: 2,
      item_count: 2,
      give_total_cents: 9_000,
      get_total_cents: 10_000,
      received_cents: 600,
      paid_cents: 500,
      owed_to_you_cents: 400,
      owed_by_you_cents: 1_500,
      costed_given_cents: 7_000,
      cogs_cents: 5_500,
      profit_cents: 1_500,
      margin_pct: 21.43,
      uncosted_given_cents: 2_000,
      uncosted_line_count: 2,
    });
    expect(r.parties.map((p) => [p.party_name, p.exchange_count, p.received_cents, p.paid_cents, p.left_on_balance_cents, p.profit_cents])).toEqual([
      ['Faisal', 2, 600, 0, 400, 1_500],
      ['Metro Traders', 1, 0, 500, -1_500, null],
    ]);
    expect(r.items.map((i) => [i.product_name, i.given_qty, i.given_value_cents, i.received_qty, i.received_value_cents, i.net_qty, i.exchange_count])).toEqual([
      ['Phone', 2, 7_000, 3, 8_000, 1, 3],
      ['Charger', 2, 2_000, 0, 0, -2, 2],
    ]);
  });

  it.each([
    ['one party type', { partyType: 'supplier' }, ['Zed Supply', 'Metro Traders']],
    ['a party of that type', { partyType: 'customer', partyId: 'CUSTOMER' }, ['Faisal', 'Faisal']],
    ['a party id alone', { partyId: 'SUPPLIER' }, ['Metro Traders']],
    ['a status', { status: 'cancelled' }, ['Zed Supply']],
    ['an unknown party', { partyId: 'nobody' }, []],
  ])('filters by %s', async (_case, filter, names) => {
    const resolved = Object.fromEntries(Object.entries(filter).map(([k, v]) => [k, v === 'CUSTOMER' ? ids.customer : v === 'SUPPLIER' ? ids.supplier : v]));
    const r = await getExchangesReport({ dateRange: JUNE, ...resolved }, NOW);
    expect(r.exchanges.map((e) => e.party_name)).toEqual(names);
  });

  it('offers the parties of every exchange for the picker, by name', async () => {
    expect(await getExchangeParties()).toEqual([
      { key: `customer:${ids.customer}`, party_type: 'customer', party_id: ids.customer, name: 'Faisal' },
      { key: `supplier:${ids.supplier}`, party_type: 'supplier', party_id: ids.supplier, name: 'Metro Traders' },
      { key: `supplier:${ids.other}`, party_type: 'supplier', party_id: ids.other, name: 'Zed Supply' },
    ]);
  });
});
