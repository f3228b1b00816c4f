import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { createProduct } from '../../catalogue/products';
import { toFixedQty } from '../../catalogue/quantity';
import { setCatalogueClock } from '../../catalogue/seams';
import { createSerialUnits } from '../../catalogue/serials';
import { freshCatalogueDatabase } from '../../catalogue/testing';
import { selectRows } from '../../../test/sql';
import { createOrder, type SaleLine, type SaleRequest } from '../sale/orders';
import { createOrderReturn } from './returns';
import { batchedItem, nextN, onlyRow, stockOf, tableCounts, testCustomer } from '../testing';
import { voidOrder } from './voids';

startFileNativeServer();
silenceConsoleInEachTest();

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
}, 60_000);

beforeEach(() => {
  setCatalogueClock(() => new Date('2026-03-10T07:00:00Z'));
});

const sale = (items: SaleLine[], extra: Partial<SaleRequest> = {}): SaleRequest => ({ items, payment_type: 'cash', ...extra });
const line = (variantId: string, qty: number, extra: Partial<SaleLine> = {}): SaleLine => ({ variant_id: variantId, price_cents: 1_000, qty, ...extra });
const rowsOf = (table: string, orderId: string) => selectRows(`SELECT * FROM ${table} WHERE order_id = ? ORDER BY rowid`, [orderId]);
const audits = (entityId: string) => selectRows('SELECT action, entity, payload FROM audit_logs WHERE entity_id = ? ORDER BY rowid', [entityId]);

interface Fixture {
  request: SaleRequest;
  variantId: string;
  customerId: string | null;
  unitId: string | null;
  stockBefore: Record<string, unknown>;
}

async function phoneWithUnit(): Promise<{ variantId: string; unitId: string }> {
  const i = nextN();
  const { variantId } = await createProduct({ name: `Phone ${i}`, sku: `P${i}`, price_cents: 50_000, track_quantity: true, is_serialized: true });
  const [unitId] = await createSerialUnits(variantId, [{ serial_no: `35${i}0000000001`, cost_cents: 40_000 }]);
  if (!unitId) throw new Error('no unit');
  return { variantId, unitId };
}

const voidCases: [string, () => Promise<Fixture>, { credits: number[]; payments: number }][] = [
  [
    'a cash sale',
    async () => {
      const v = await batchedItem([{ no: 'A', qty: 10 }]);
      return { request: sale([line(v, 3)]), variantId: v, customerId: null, unitId: null, stockBefore: await stockOf(v) };
    },
    { credits: [], payments: 1 },
  ],
  [
    'a sale partly on credit',
    async () => {
      const v = await batchedItem([{ no: 'A', qty: 10 }]);
      const c = await testCustomer(null);
      return {
        request: sale([line(v, 5)], { tenders: [{ method: 'cash', amount_cents: 2_000 }], customer_id: c }),
        variantId: v,
        customerId: c,
        unitId: null,
        stockBefore: await stockOf(v),
      };
    },
    { credits: [3_000], payments: 1 },
  ],
  [
    'two boxes of 12 taken from batches of 10 and 14',
    async () => {
      const v = await batchedItem([
        { no: 'A', qty: 10, expiry: '2026-03-20' },
        { no: 'B', qty: 14, expiry: '2026-03-30' },
      ]);
      return {
        request: sale([line(v, 2, { qty_stock: 24, alt_unit: 'box', alt_factor: 12, price_cents: 12_000 })]),
        variantId: v,
        customerId: null,
        unitId: null,
        stockBefore: await stockOf(v),
      };
    },
    { credits: [], payments: 1 },
  ],
  [
    'a serial unit',
    async () => {
      const { variantId, unitId } = await phoneWithUnit();
      return { request: sale([line(variantId, 1, { batch_no: unitId, price_cents: 50_000 })]), variantId, customerId: null, unitId, stockBefore: await stockOf(variantId) };
    },
    { credits: [], payments: 1 },
  ],
];

describe('voidOrder', () => {
  it.each(voidCases)('puts back everything of %s, row by row', async (_name, make, expected) => {
    const f = await make();
    const order = await createOrder(f.request);
    const saleMoves = await selectRows('SELECT variant_id, batch_no, qty_delta FROM stock_movements WHERE ref_id = ? AND type = ? ORDER BY batch_no', [order.id, 'sale']);

    await expect(voidOrder(order.id, 'wrong item', null)).resolves.toBe(true);

    expect(onlyRow(await selectRows('SELECT status, void_reason, voided_by, updated_at FROM orders WHERE id = ?', [order.id]))).toEqual({
      status: 'voided',
      void_reason: 'wrong item',
      voided_by: null,
      updated_at: null,
    });
    const pays = await rowsOf('payments', order.id);
    expect(pays).toHaveLength(expected.payments);
    expect(pays.every((p) => typeof p.deleted_at === 'string')).toBe(true);

    const ledger = await rowsOf('customer_transactions', order.id);
    const reversals = ledger.filter((r) => r.type === 'credit_adjustment');
    expect(reversals.map((r) => r.amount_cents)).toEqual(expected.credits);
    for (const r of reversals) {
      expect(r).toMatchObject({ customer_id: f.customerId, reference: order.order_no, note: `Reversal (void) – ${order.order_no}`, account_id: null });
      expect(String(r.txn_no)).toMatch(/^CTX/);
    }
    if (f.customerId) {
      const balance = onlyRow(await selectRows("SELECT SUM(CASE WHEN type IN ('invoice','debit_adjustment','order') THEN amount_cents ELSE -amount_cents END) AS b FROM customer_transactions WHERE customer_id = ?", [f.customerId]));
      expect(balance.b).toBe(0);
    }

    // Exactly what the sale took, batch by batch, however it was sold.
    expect(await stockOf(f.variantId)).toEqual(f.stockBefore);
    const refunds = await selectRows('SELECT variant_id, batch_no, qty_delta, ref_type FROM stock_movements WHERE ref_id = ? AND type = ? ORDER BY batch_no', [order.id, 'refund']);
    expect(refunds).toEqual(saleMoves.map((m) => ({ variant_id: m.variant_id, batch_no: m.batch_no, qty_delta: -Number(m.qty_delta), ref_type: 'order' })));

    if (f.unitId) {
      expect(onlyRow(await selectRows('SELECT status, sold_order_id, sold_at, warranty_until FROM serial_units WHERE id = ?', [f.unitId]))).toEqual({
        status: 'in_stock',
        sold_order_id: null,
        sold_at: null,
        warranty_until: null,
      });
    }
    expect((await audits(order.order_no)).map((a) => [a.action, a.entity])).toEqual([
      ['create_order', 'order'],
      ['void_order', 'order'],
    ]);
    expect((await audits(order.order_no))[1]?.payload).toBe(JSON.stringify({ reason: 'wrong item' }));
  });

  it('gives each credit row of a sale its own reversal and CTX number', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer(null);
    const order = await createOrder(sale([line(v, 2)], { tenders: [], customer_id: c }));
    await selectRows(
      "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, order_id, txn_no, created_at) SELECT ?, business_id, device_id, customer_id, 'debit_adjustment', 500, order_id, ?, created_at FROM customer_transactions WHERE order_id = ? RETURNING id",
      [`extra-${order.id}`, `X-${order.id}`, order.id],
    );
    await voidOrder(order.order_no, 'x', null);
    const reversals = await selectRows("SELECT amount_cents, txn_no FROM customer_transactions WHERE order_id = ? AND type = 'credit_adjustment' ORDER BY txn_no", [order.id]);
    expect(reversals.map((r) => r.amount_cents)).toEqual([2_000, 500]);
    const [a, b] = reversals.map((r) => String(r.txn_no));
    expect(a).not.toBe(b);
  });

  it('voids by number as by id, and a second void (in turn or at once) reverses nothing twice', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer(null);
    const byNo = await createOrder(sale([line(v, 2)], { tenders: [], customer_id: c }));
    await expect(voidOrder(byNo.order_no, '', null)).resolves.toBe(true);
    expect(onlyRow(await selectRows('SELECT status, void_reason FROM orders WHERE id = ?', [byNo.id]))).toEqual({ status: 'voided', void_reason: null });
    const after = await tableCounts();
    await expect(voidOrder(byNo.id, 'again', null)).resolves.toBe(false);
    expect(await tableCounts()).toEqual(after);

    const atOnce = await createOrder(sale([line(v, 4)], { tenders: [], customer_id: c }));
    const results = await Promise.all([voidOrder(atOnce.id, 'one', null), voidOrder(atOnce.order_no, 'two', null)]);
    expect(results.sort()).toEqual([false, true]);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(10) });
    expect(await selectRows("SELECT amount_cents FROM customer_transactions WHERE order_id = ? AND type = 'credit_adjustment'", [atOnce.id])).toEqual([{ amount_cents: 4_000 }]);
    expect((await audits(atOnce.order_no)).filter((a) => a.action === 'void_order')).toHaveLength(1);
  });

  it('refuses a sale with an active return until the return is voided', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 3)]));
    const ret = await createOrderReturn({ refOrderId: order.id, items: [{ variant_id: v, batch_no: 'A', qty: 1, price_cents: 1_000 }], settlement: 'cash' });
    const before = await tableCounts();
    await expect(voidOrder(order.id, 'x', null)).rejects.toThrow('ORDER_HAS_RETURNS');
    expect(await tableCounts()).toEqual(before);
    await expect(voidOrder(ret.returnNo, 'undo', null)).resolves.toBe(true);
    await expect(voidOrder(order.id, 'x', null)).resolves.toBe(true);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(10) });
  });

  it('lets only one of a void and a return of the same sale happen', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 3)]));
    const results = await Promise.allSettled([
      voidOrder(order.id, 'x', null),
      createOrderReturn({ refOrderId: order.id, items: [{ variant_id: v, batch_no: 'A', qty: 3, price_cents: 1_000 }], settlement: 'cash' }),
    ]);
    const outcomes = results.map((r) => (r.status === 'fulfilled' ? 'ok' : String(r.reason instanceof Error ? r.reason.message : r.reason)));
    expect([['ok', 'ORDER_CANCELLED'], ['ORDER_HAS_RETURNS', 'ok']]).toContainEqual(outcomes);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(10) });
  });

  it('leaves a missing order alone', async () => {
    const before = await tableCounts();
    await expect(voidOrder('no-such-order', 'x', null)).resolves.toBe(false);
    expect(await tableCounts()).toEqual(before);
  });
});
