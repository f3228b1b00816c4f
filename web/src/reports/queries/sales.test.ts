/**
 * The sales family against a real database (Karachi time, UTC+5): the
 * sales summary's channels, days, tenders and top products net of returns
 * (counter cases through the real sale and return services, one with a
 * credit note through the real invoicing services), and the
 * wholesale invoice summary's cancelled rows, credit notes and outstanding
 * totals. Each case keeps to its own month, so one database serves the file.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { setCatalogueClock } from '../../catalogue/seams';
import { getCurrentDate } from '../../lib/dates';
import { createInvoice } from '../../invoicing/create';
import { getReturnableItems } from '../../invoicing/returnable';
import { createReturn } from '../../invoicing/returns';
import { createOrder } from '../../pos/sale/orders';
import { createOrderReturn, getReturnableOrderItems } from '../../pos/returns/returns';
import { batchedItem } from '../../pos/testing';
import { freshReportDatabase, writeCustomer, writeInvoice, writeItem, writeOrder, writeRegion } from '../testing';
import { getCustomerPurchases } from './customers';
import { getProductPerformance } from './productPerformance';
import { getProfitLoss } from './profit';
import { getSalesInvoicesReport, getSalesSummary } from './sales';
import { getStaffPerformance } from './staffPerformance';

startFileNativeServer();
silenceConsoleInEachTest();

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
}, 120_000);

beforeEach(() => {
  setCatalogueClock(() => new Date('2024-01-10T07:00:00Z'));
});

const NOW = new Date('2024-12-31T07:00:00Z');
const month = (m: string) => ({ from: `2024-${m}-01`, to: `2024-${m}-28` });

describe('getSalesSummary', () => {
  it('refunds in cash lower cash even when the returned sale was paid by card (real sale and return)', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const sale = await createOrder({ items: [{ variant_id: v, price_cents: 1_000, qty: 3 }], payment_type: 'card' });
    await createOrderReturn({ refOrderId: sale.id, items: [{ variant_id: v, batch_no: 'A', qty: 1, price_cents: 1_000 }], settlement: 'cash' });
    // The sale services stamp the real time: today is the only day with counter sales.
    const today = getCurrentDate();
    const s = await getSalesSummary({ dateRange: { from: today, to: today } });
    expect(s).toMatchObject({ total_orders: 1, pos_revenue_cents: 2_000, card_cents: 3_000, cash_cents: -1_000, ewallet_cents: 0, avg_order_cents: 2_000 });
    expect(s.daily_breakdown).toEqual([
      { date: today, orders: 1, invoices: 0, pos_revenue_cents: 2_000, invoice_revenue_cents: 0, revenue_cents: 2_000, discount_cents: 0, tax_cents: 0 },
    ]);
    expect(s.top_products).toMatchObject([{ variant_id: v, pos_qty: 2, pos_revenue_cents: 2_000, qty_sold: 2 }]);
  });

  it('a return gives back free goods in proportion to what it takes back, in every report (real sales, returns and credit note)', async () => {
    // A return and a credit note merge an item's paid and free units into one line at their average price.
    const customer = await writeCustomer('Free goods buyer');
    const whole = await batchedItem([{ no: 'A', qty: 10, cost: 300 }]);
    const part = await batchedItem([{ no: 'A', qty: 10, cost: 300 }]);
    const sale = await createOrder({
      customer_id: customer,
      payment_type: 'cash',
      items: [
        { variant_id: whole, batch_no: 'A', price_cents: 1_000, qty: 1 },
        { variant_id: whole, batch_no: 'A', price_cents: 0, qty: 1, promotion_id: 'promo-free' },
        { variant_id: part, batch_no: 'A', price_cents: 1_000, qty: 3 },
        { variant_id: part, batch_no: 'A', price_cents: 0, qty: 1, promotion_id: 'promo-free' },
      ],
    });
    const returnable = await getReturnableOrderItems(sale.id);
    const asked = { [whole]: 2, [part]: 2 };
    await createOrderReturn({
      refOrderId: sale.id,
      settlement: 'cash',
      items: returnable.map((l) => ({ variant_id: l.variant_id, batch_no: l.batch_no, unit: l.unit, qty: asked[l.variant_id] ?? 0, price_cents: l.price_cents })),
    });
    const billed = await batchedItem([{ no: 'A', qty: 10, cost: 300 }]);
    const { invoiceId } = await createInvoice({
      customer_id: customer,
      items: [
        { variant_id: billed, batch_no: 'A', price_cents: 1_000, qty: 1 },
        { variant_id: billed, batch_no: 'A', price_cents: 0, qty: 1, promotion_id: 'promo-free' },
      ],
    });
    const billedBack = await getReturnableItems(invoiceId);
    await createReturn({
      originalInvoiceId: invoiceId,
      settlement: 'credit',
      items: billedBack.map((l) => ({ variant_id: l.variant_id, batch_no: l.batch_no, unit: l.unit, qty: l.returnable_qty, price_cents: l.price_cents })),
    });
    const today = getCurrentDate();
    const args = { dateRange: { from: today, to: today } };
    const [summary, profit, products, staff, customers] = await Promise.all([
      getSalesSummary(args),
      getProfitLoss(args),
      getProductPerformance(args),
      getStaffPerformance(args),
      getCustomerPurchases(args),
    ]);
    const bought = customers.customers.find((c) => c.customer_id === customer)?.variants ?? [];
    // The whole item kept no free unit; the other kept half of its one (two of its four units came back).
    const freeOf = (rows: readonly { variant_id: string; free_qty: number }[]) => rows.filter((r) => r.free_qty !== 0).map((r) => [r.variant_id, r.free_qty]);
    expect({
      summary: freeOf(summary.top_products),
      products: freeOf(products.products),
      customers: freeOf(bought),
      totals: [summary.promo.free_qty_units, profit.totals.promo.free_qty_units, staff.total_promo.free_qty_units, products.total_free_qty, customers.total_free_qty],
      cost: [profit.totals.promo.free_cost_cents, staff.total_promo.free_cost_cents],
      invoices: [summary.total_invoices, summary.invoice_revenue_cents],
    }).toEqual({ invoices: [1, 0], summary: [[part, 0.5]], products: [[part, 0.5]], customers: [[part, 0.5]], totals: [5_000, 5_000, 5_000, 0.5, 0.5], cost: [150, 150] });
  });

  it('lists a day holding only a return against no sale, with no orders and negative revenue', async () => {
    const { variantId } = await writeItem({ name: 'soap' });
    await writeOrder({ createdAt: '2024-02-03 06:00:00', lines: [{ variantId, priceCents: 500 }], payments: [{ method: 'cash', amountCents: 500 }] });
    await writeOrder({ type: 'return', createdAt: '2024-02-05 06:00:00', lines: [{ variantId, priceCents: 200 }], payments: [{ method: 'cash', amountCents: 200 }] });
    const s = await getSalesSummary({ dateRange: month('02') }, NOW);
    expect(s.daily_breakdown.map((d) => [d.date, d.orders, d.pos_revenue_cents])).toEqual([
      ['2024-02-05', 0, -200],
      ['2024-02-03', 1, 500],
    ]);
    expect(s).toMatchObject({ pos_revenue_cents: 300, cash_cents: 300, total_orders: 1 });
  });

  it('counts drafts as sales but not cancelled invoices, and nets credit notes on the invoice day', async () => {
    const c = await writeCustomer('Ali');
    const { variantId } = await writeItem({ name: 'rice' });
    const draft = await writeInvoice({ customerId: c, status: 'draft', createdAt: '2024-03-02 06:00:00', lines: [{ variantId, priceCents: 1_000, taxCents: 100 }], extra: { tax_cents: 100 } });
    await writeInvoice({ customerId: c, status: 'cancelled', createdAt: '2024-03-02 06:00:00', lines: [{ variantId, priceCents: 9_000 }] });
    await writeInvoice({ customerId: c, type: 'credit_note', refInvoiceId: draft, createdAt: '2024-04-02 06:00:00', lines: [{ variantId, priceCents: 400, taxCents: 40 }] });
    // A cancelled credit note is not netted.
    await writeInvoice({ customerId: c, type: 'credit_note', refInvoiceId: draft, status: 'cancelled', createdAt: '2024-04-02 06:00:00', lines: [{ variantId, priceCents: 300 }] });
    const s = await getSalesSummary({ dateRange: month('03') }, NOW);
    expect(s).toMatchObject({ total_invoices: 1, invoice_revenue_cents: 600, total_revenue_cents: 600, tax_cents: 60, subtotal_cents: 1_000 });
    expect(s.daily_breakdown).toEqual([
      { date: '2024-03-02', orders: 0, invoices: 1, pos_revenue_cents: 0, invoice_revenue_cents: 600, revenue_cents: 600, discount_cents: 0, tax_cents: 60 },
    ]);
    // The credit note's own month sees nothing of it.
    expect((await getSalesSummary({ dateRange: month('04') }, NOW)).invoice_revenue_cents).toBe(0);
  });

  it('nets a returned free line out of the free figures and counts scheme discounts', async () => {
    const { variantId } = await writeItem({ name: 'tea', sku: 'T-1' });
    const sale = await writeOrder({
      createdAt: '2024-05-10 06:00:00',
      promoDiscountCents: 50,
      lines: [
        { variantId, qty: 20_000, priceCents: 1_000, totalCents: 2_000, promotionId: 'promo-1', promoDiscountCents: 100 },
        { variantId, qty: 10_000, priceCents: 0, totalCents: 0, promotionId: 'promo-1', promoDiscountCents: 999, batchNo: 'F' },
      ],
    });
    await writeOrder({ type: 'return', refOrderId: sale, createdAt: '2024-05-11 06:00:00', lines: [{ variantId, qty: 10_000, priceCents: 0, totalCents: 0, batchNo: 'F' }] });
    const s = await getSalesSummary({ dateRange: month('05') }, NOW);
    expect(s.promo).toEqual({ free_qty_units: 0, free_cost_cents: 0, free_line_count: 0, scheme_discount_cents: 150 });
    expect(s.top_products).toEqual([
      {
        variant_id: variantId,
        product_name: 'Tea',
        variant_sku: 'T-1',
        pos_qty: 2,
        pos_revenue_cents: 2_000,
        invoice_qty: 0,
        invoice_revenue_cents: 0,
        qty_sold: 2,
        revenue_cents: 2_000,
        free_qty: 0,
      },
    ]);
  });

  it('sells in base units, joins both channels per variant and keeps the ten best by revenue', async () => {
    const c = await writeCustomer('Bilal');
    const items = await Promise.all(Array.from({ length: 12 }, (_, i) => writeItem({ name: `item ${String(i).padStart(2, '0')}` })));
    for (const [i, item] of items.entries()) {
      await writeOrder({ createdAt: '2024-06-03 06:00:00', lines: [{ variantId: item.variantId, qty: 20_000, unitFactor: 120_000, priceCents: 100 * (i + 1), totalCents: 100 * (i + 1) }] });
    }
    const top = items[11]?.variantId ?? '';
    await writeInvoice({ customerId: c, createdAt: '2024-06-03 06:00:00', lines: [{ variantId: top, qty: 5_000, priceCents: 700 }] });
    // A sale at 00:30 local time on the first day is the previous day in UTC.
    await writeOrder({ createdAt: '2024-05-31 19:30:00', lines: [{ variantId: top, priceCents: 1 }] });
    const s = await getSalesSummary({ dateRange: { from: '2024-06-01', to: '2024-06-28' } }, NOW);
    expect(s.top_products).toHaveLength(10);
    expect(s.top_products[0]).toMatchObject({ variant_id: top, pos_qty: 25, invoice_qty: 0.5, qty_sold: 25.5, pos_revenue_cents: 1_201, invoice_revenue_cents: 700, revenue_cents: 1_901 });
    expect(s.top_products.map((p) => p.revenue_cents)).toEqual([1_901, 1_100, 1_000, 900, 800, 700, 600, 500, 400, 300]);
    expect(s.daily_breakdown.map((d) => d.date)).toEqual(['2024-06-03', '2024-06-01']);
    expect(s.total_orders).toBe(13);
  });
});

describe('getSalesInvoicesReport', () => {
  it.each([
    // [case, status filter, expected rows as [status, paid, outstanding, net]]
    ['live invoices only without a filter', undefined, [['delivered', 1_500, 0, 800], ['confirmed', 200, 800, 1_000], ['draft', 0, 500, 500]]],
    ['cancelled invoices with nothing paid or owed', 'cancelled', [['cancelled', 0, 0, 3_000]]],
    ['one status', 'draft', [['draft', 0, 500, 500]]],
  ] as const)('lists %s', async (_case, status, expected) => {
    const r = await getSalesInvoicesReport({ dateRange: month('07'), ...(status ? { status } : {}) }, NOW);
    expect(r.invoices.map((i) => [i.status, i.paid_cents, i.outstanding_cents, i.net_total_cents])).toEqual(expected);
  });

  beforeAll(async () => {
    const region = await writeRegion('North');
    const c = await writeCustomer('zara', { region_id: region });
    const { variantId } = await writeItem({ name: 'oil' });
    await writeInvoice({ customerId: c, status: 'draft', createdAt: '2024-07-01 06:00:00', lines: [{ variantId, priceCents: 500 }] });
    await writeInvoice({ customerId: c, status: 'confirmed', paidCents: 100, createdAt: '2024-07-02 06:00:00', extra: { advance_cents: 100 }, lines: [{ variantId, priceCents: 1_000 }] });
    await writeInvoice({ customerId: c, status: 'cancelled', paidCents: 3_000, createdAt: '2024-07-03 06:00:00', lines: [{ variantId, priceCents: 3_000 }] });
    // Paid 1,500 of 2,000, then a credit note of 1,200: more than the 500 left unpaid.
    const paid = await writeInvoice({ customerId: c, status: 'delivered', paidCents: 1_500, createdAt: '2024-07-04 06:00:00', lines: [{ variantId, priceCents: 2_000 }] });
    await writeInvoice({ customerId: c, type: 'credit_note', refInvoiceId: paid, createdAt: '2024-08-01 06:00:00', lines: [{ variantId, priceCents: 1_200 }] });
  });

  it('makes a credit note beyond what is unpaid leave 0 owed, and totals outstanding as invoiced less paid', async () => {
    const r = await getSalesInvoicesReport({ dateRange: month('07') }, NOW);
    expect(r.invoices[0]).toMatchObject({ returns_total_cents: 1_200, net_total_cents: 800, paid_cents: 1_500, outstanding_cents: 0 });
    expect(r.invoices[0]?.returns).toMatchObject([{ total_cents: 1_200, created_at: '2024-08-01 06:00:00' }]);
    expect(r).toMatchObject({ total_invoices: 3, cancelled_count: 0, total_invoiced_cents: 2_300, total_returned_cents: 1_200, total_paid_cents: 1_700 });
    // Over the totals, not the sum of the rows' 1,300: the overpaid invoice offsets the others.
    expect(r.total_outstanding_cents).toBe(600);
    expect(r.by_status).toEqual({ draft: { count: 1, total_cents: 500, paid_cents: 0 }, confirmed: { count: 1, total_cents: 1_000, paid_cents: 200 }, delivered: { count: 1, total_cents: 800, paid_cents: 1_500 } });
  });

  it.each([
    ['an unknown customer', { customerId: 'nobody' }],
    ['an unknown region', { regionId: 'nowhere' }],
  ])('gives the empty result for %s', async (_case, filter) => {
    const r = await getSalesInvoicesReport({ dateRange: month('07'), ...filter }, NOW);
    expect(r).toMatchObject({ invoices: [], total_invoices: 0, total_outstanding_cents: 0, by_status: {} });
  });
});
