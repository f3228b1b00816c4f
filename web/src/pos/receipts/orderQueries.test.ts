import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshCatalogueDatabase } from '../../catalogue/testing';
import { selectRows } from '../../../test/sql';
import {
  getOrderByNo,
  getOrderIdByPaymentTxnNo,
  getOrderItemCounts,
  getOrderItems,
  getOrdersByDate,
  getTodayOrderCount,
  getTodayTotal,
  listOrderRefs,
  loadReceiptsPeriod,
  orderKind,
} from './orderQueries';
import { createOrder, type SaleRequest, type Tender } from '../sale/orders';
import { createOrderReturn } from '../returns/returns';
import { batchedItem } from '../testing';
import { voidOrder } from '../returns/voids';

startFileNativeServer();
silenceConsoleInEachTest();

let item = '';
beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  item = await batchedItem([{ no: 'A', qty: 10_000 }]);
}, 60_000);

/** A paid sale stamped at a given database time (UTC text). */
async function saleAt(at: string, cents: number, tenders?: Tender[], extra: Partial<SaleRequest> = {}) {
  const order = await createOrder({ items: [{ variant_id: item, price_cents: cents, qty: 1, batch_no: 'A' }], payment_type: tenders?.[0]?.method ?? 'cash', tenders, ...extra });
  await stamp(order.id, at);
  return order;
}

async function stamp(orderId: string, at: string): Promise<void> {
  await selectRows('UPDATE orders SET created_at = ? WHERE id = ? RETURNING id', [at, orderId]);
}

async function returnAt(at: string, orderId: string, cents: number) {
  const ret = await createOrderReturn({ refOrderId: orderId, items: [{ variant_id: item, batch_no: 'A', qty: 1, price_cents: cents }], settlement: 'cash' });
  await stamp(ret.returnId, at);
  return ret;
}

// Asia/Karachi is UTC+5: local 2026-04-01 00:00 is 2026-03-31 19:00 UTC.
describe('receipts of a period', () => {
  it('sums sales less returns, and the tenders with returns counted negative', async () => {
    const a = await saleAt('2026-04-01 05:00:00', 100_000, [{ method: 'cash', amount_cents: 100_000 }]);
    await saleAt('2026-04-01 06:00:00', 50_000, [
      { method: 'card', amount_cents: 30_000 },
      { method: 'e-wallet', amount_cents: 20_000 },
    ]);
    await returnAt('2026-04-01 07:00:00', a.id, 20_000);
    const p = await loadReceiptsPeriod('2026-04-01', '2026-04-01');
    expect(p).toMatchObject({
      date: '2026-04-01',
      total_orders: 2,
      total_sales_cents: 130_000,
      returns_count: 1,
      returns_total_cents: 20_000,
      cash_total_cents: 80_000,
      card_total_cents: 30_000,
      e_wallet_total_cents: 20_000,
    });
    expect(p.orders.map((o) => o.type)).toEqual(['return', 'sale', 'sale']);
    expect(p.returns_by_order.get(a.id)).toEqual({ total_cents: 20_000, count: 1 });
    expect(p.orders.map((o) => orderKind(o, p.returns_by_order))).toEqual(['return', 'sale', 'returned_against']);
  });

  it('leaves out a voided sale and its payments', async () => {
    await saleAt('2026-04-05 05:00:00', 10_000);
    const gone = await saleAt('2026-04-05 06:00:00', 7_000);
    await voidOrder(gone.id, 'mistake', null);
    const p = await loadReceiptsPeriod('2026-04-05', '2026-04-05');
    expect(p.orders.map((o) => o.id)).not.toContain(gone.id);
    expect(p).toMatchObject({ total_orders: 1, total_sales_cents: 10_000, cash_total_cents: 10_000 });
  });

  it('counts a bill at local midnight on the day it opens, never on the day before', async () => {
    const midnight = await saleAt('2026-04-09 19:00:00', 4_000);
    const lastSecond = await saleAt('2026-04-09 18:59:59', 3_000);
    const before = await loadReceiptsPeriod('2026-04-09', '2026-04-09');
    const after = await loadReceiptsPeriod('2026-04-10', '2026-04-10');
    expect(before.orders.map((o) => o.id)).toEqual([lastSecond.id]);
    expect(after.orders.map((o) => o.id)).toEqual([midnight.id]);
    expect(before.total_sales_cents + after.total_sales_cents).toBe(7_000);
    const range = await loadReceiptsPeriod('2026-04-09', '2026-04-10');
    expect(range.total_sales_cents).toBe(7_000);
    expect((await getOrdersByDate('2026-04-10')).map((o) => o.id)).toEqual([midnight.id]);
  });

  it("answers today's count and takings from the clock it is given", async () => {
    const s = await saleAt('2026-04-12 04:00:00', 9_000);
    await saleAt('2026-04-12 19:00:00', 1_000);
    await returnAt('2026-04-12 05:00:00', s.id, 2_000);
    const noon = new Date('2026-04-12T07:00:00Z');
    expect(await getTodayOrderCount(noon)).toBe(1);
    expect(await getTodayTotal(noon)).toBe(70);
  });
});

describe('one receipt', () => {
  it('reads items as decimals, counts them per order and finds the order by number and payment', async () => {
    const o = await createOrder({
      items: [
        { variant_id: item, batch_no: 'A', price_cents: 100, qty: 2.5 },
        { variant_id: item, batch_no: 'A', price_cents: 1_200, qty: 2, qty_stock: 24, alt_unit: 'box', alt_factor: 12 },
      ],
      payment_type: 'cash',
    });
    const items = await getOrderItems(o.id);
    expect(items.map((i) => [i.qty, i.unit_factor])).toEqual([
      [2.5, 1],
      [2, 12],
    ]);
    expect((await getOrderItemCounts([o.id, 'missing'])).get(o.id)).toBe(2);
    expect((await getOrderByNo(o.order_no))?.id).toBe(o.id);
    const [pay] = await selectRows('SELECT txn_no FROM payments WHERE order_id = ?', [o.id]);
    expect(await getOrderIdByPaymentTxnNo(`  ${String(pay?.txn_no).toLowerCase()} `)).toBe(o.id);
  });

  it('lists paid sales around a receipt, newer before older, without returns or voided sales', async () => {
    const s1 = await saleAt('2026-05-01 01:00:00', 100);
    const s2 = await saleAt('2026-05-01 02:00:00', 100);
    const s3 = await saleAt('2026-05-01 03:00:00', 100);
    const s4 = await saleAt('2026-05-01 04:00:00', 100);
    const newest = await saleAt('2099-01-01 00:00:00', 100);
    await returnAt('2026-05-01 02:30:00', s2.id, 100);
    await voidOrder(s4.id, null, null);
    const refs = await listOrderRefs(s2.id, 1, 1);
    expect(refs.map((r) => r.id)).toEqual([s3.id, s2.id, s1.id]);
    const atTop = await listOrderRefs(newest.id, 2, 0);
    expect(atTop.map((r) => r.id)).toEqual([newest.id]);
    const missing = await listOrderRefs('nope', 1, 1);
    expect(missing[0]?.id).toBe(newest.id);
    expect(missing).toHaveLength(3);
  });
});
