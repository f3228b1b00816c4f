import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { createProduct } from '../../catalogue/products';
import { toFixedQty } from '../../catalogue/quantity';
import { setCatalogueClock } from '../../catalogue/seams';
import { createSerialUnits } from '../../catalogue/serials';
import { freshCatalogueDatabase } from '../../catalogue/testing';
import { selectRows } from '../../../test/sql';
import { defaultAccountForMethod } from '../../ledger/defaults';
import { createOrder, type SaleLine, type SaleRequest } from '../sale/orders';
import {
  createOrderReturn,
  getOrderReturnDetail,
  getReturnableOrderItems,
  getReturnsForOrder,
  getReturnTotalsByOrder,
  type ReturnItem,
  type ReturnRequest,
} from './returns';
import { usePosReturnStore } from './returnStore';
import { lineAmounts, linesFromReturnable, returnItems, type DialogLine } from './returnDialogModel';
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
const item = (variantId: string, batch: string, qty: number, extra: Partial<ReturnItem> = {}): ReturnItem => ({ variant_id: variantId, batch_no: batch, qty, price_cents: 1_000, ...extra });
const rowsOf = (table: string, orderId: string) => selectRows(`SELECT * FROM ${table} WHERE order_id = ? ORDER BY rowid`, [orderId]);
const movesOf = (refId: string) => selectRows('SELECT batch_no, type, qty_delta, ref_type, location_id FROM stock_movements WHERE ref_id = ? ORDER BY rowid', [refId]);
const failure = async (p: Promise<unknown>): Promise<string> => {
  try {
    await p;
    return 'ok';
  } catch (err) {
    return err instanceof Error ? err.message : String(err);
  }
};

describe('createOrderReturn', () => {
  it('writes a cash return against a receipt, row by row', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10, cost: 300 }]);
    const order = await createOrder(sale([line(v, 3)], { buyer: { name: 'Walk In', phone: '+923001234567' } }));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 2)], settlement: 'cash', reason: '  damaged ' });
    expect(res.returnNo).toMatch(/^RTN-/);
    expect(res.totalCents).toBe(2_000);
    expect(onlyRow(await selectRows('SELECT * FROM orders WHERE id = ?', [res.returnId]))).toMatchObject({
      order_no: res.returnNo,
      type: 'return',
      ref_order_id: order.id,
      subtotal_cents: 2_000,
      discount_cents: 0,
      tax_cents: 0,
      total_cents: 2_000,
      paid_cents: 2_000,
      payment_type: 'cash',
      status: 'paid',
      note: 'damaged',
      location_id: 'default',
      buyer_name: 'Walk In',
      buyer_phone: '+923001234567',
    });
    expect((await rowsOf('order_items', res.returnId)).map((r) => [r.variant_id, r.batch_no, r.qty, r.unit, r.unit_factor, r.price_cents, r.total_cents, r.cost_cents])).toEqual([
      [v, 'A', toFixedQty(2), null, 10_000, 1_000, 2_000, 300],
    ]);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(9) });
    expect(await movesOf(res.returnId)).toEqual([{ batch_no: 'A', type: 'refund', qty_delta: toFixedQty(2), ref_type: 'pos_return', location_id: 'default' }]);
    const pay = onlyRow(await rowsOf('payments', res.returnId));
    expect(pay).toMatchObject({ method: 'cash', amount_cents: 2_000, reference: order.order_no, account_id: await defaultAccountForMethod('cash') });
    expect(String(pay.txn_no)).toMatch(/^PAY-/);
    expect(await rowsOf('customer_transactions', res.returnId)).toEqual([]);
    expect(await selectRows('SELECT action, payload FROM audit_logs WHERE entity_id = ?', [res.returnNo])).toEqual([
      {
        action: 'create_order_return',
        payload: JSON.stringify({ ref_order_no: order.order_no, total_cents: 2_000, settlement: 'cash', items: 1, no_receipt: false, reason: 'damaged' }),
      },
    ]);
  });

  it('credits a return to the receipt customer, and writes nothing on the ledger for a total of 0', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer(null);
    const order = await createOrder(sale([line(v, 4)], { tenders: [], customer_id: c }));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 1)], settlement: 'credit', reason: 'too many' });
    expect(onlyRow(await selectRows('SELECT paid_cents, payment_type, customer_id FROM orders WHERE id = ?', [res.returnId]))).toEqual({ paid_cents: 0, payment_type: 'mixed', customer_id: c });
    expect(await rowsOf('payments', res.returnId)).toEqual([]);
    const note = onlyRow(await rowsOf('customer_transactions', res.returnId));
    expect(note).toMatchObject({ customer_id: c, type: 'credit_note', amount_cents: 1_000, reference: res.returnNo, note: `POS return – ${res.returnNo}: too many`, account_id: null });
    expect(String(note.txn_no)).toMatch(/^CTX-/);
    const balance = onlyRow(await selectRows("SELECT SUM(CASE WHEN type IN ('invoice','debit_adjustment','order') THEN amount_cents ELSE -amount_cents END) AS b FROM customer_transactions WHERE customer_id = ?", [c]));
    expect(balance.b).toBe(3_000);

    const free = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 1, { price_cents: 0 })], settlement: 'credit' });
    expect(free.totalCents).toBe(0);
    expect(await rowsOf('customer_transactions', free.returnId)).toEqual([]);
  });

  it.each([
    ['the same price', { price_cents: 10_000, discount_cents: 1_000 }, 9_000],
    ['an edited lower price', { price_cents: 8_000 }, 8_000],
    ['a price above the one sold', { price_cents: 15_000 }, 10_000],
  ])('refunds one of three units sold at 100.00 less 30.00 at %s', async (_name, extra, expected) => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 3, { price_cents: 10_000, discount_cents: 3_000 })]));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 1, extra)], settlement: 'cash' });
    expect(res.totalCents).toBe(expected);
    expect(onlyRow(await rowsOf('payments', res.returnId)).amount_cents).toBe(expected);
    expect(onlyRow(await rowsOf('order_items', res.returnId)).price_cents).toBeLessThanOrEqual(10_000);
  });

  it('returns a serial unit and puts it back among the returned units', async () => {
    const i = nextN();
    const { variantId } = await createProduct({ name: `Phone ${i}`, sku: `P${i}`, price_cents: 50_000, track_quantity: true, is_serialized: true });
    const [unit = ''] = await createSerialUnits(variantId, [{ serial_no: `35${i}0000000009`, cost_cents: 40_000 }]);
    const order = await createOrder(sale([line(variantId, 1, { batch_no: unit, price_cents: 50_000 })]));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(variantId, unit, 1, { price_cents: 50_000 })], settlement: 'cash' });
    expect(onlyRow(await selectRows('SELECT status, sold_order_id FROM serial_units WHERE id = ?', [unit]))).toEqual({ status: 'returned', sold_order_id: order.id });
    expect(await stockOf(variantId)).toEqual({ [unit]: toFixedQty(1) });
    await voidOrder(res.returnId, 'kept it', null);
    expect(onlyRow(await selectRows('SELECT status FROM serial_units WHERE id = ?', [unit])).status).toBe('sold');
    expect(await stockOf(variantId)).toEqual({ [unit]: 0 });
  });

  it('returns without a receipt in cash, with no reference, buyer or receipt check', async () => {
    const v = await batchedItem([{ no: 'A', qty: 1 }]);
    const res = await createOrderReturn({ items: [item(v, '', 2, { price_cents: 700, cost_cents: 50 })], settlement: 'cash' });
    expect(onlyRow(await selectRows('SELECT ref_order_id, buyer_name, payment_type, total_cents FROM orders WHERE id = ?', [res.returnId]))).toEqual({
      ref_order_id: null,
      buyer_name: null,
      payment_type: 'cash',
      total_cents: 1_400,
    });
    expect(onlyRow(await rowsOf('payments', res.returnId)).reference).toBeNull();
    expect(await stockOf(v)).toEqual({ A: toFixedQty(1), MAIN: toFixedQty(2) });
    const audit = onlyRow(await selectRows('SELECT payload FROM audit_logs WHERE entity_id = ?', [res.returnNo]));
    expect(JSON.parse(String(audit.payload))).toMatchObject({ ref_order_no: null, no_receipt: true });
  });

  it('writes the lines of an untracked item but no stock', async () => {
    const i = nextN();
    const { variantId } = await createProduct({ name: `Service ${i}`, sku: `SV${i}`, price_cents: 500, track_quantity: false });
    const order = await createOrder(sale([line(variantId, 2, { price_cents: 500 })]));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(variantId, 'MAIN', 2, { price_cents: 500 })], settlement: 'cash' });
    expect(await rowsOf('order_items', res.returnId)).toHaveLength(1);
    expect(await movesOf(res.returnId)).toEqual([]);
    expect(await selectRows('SELECT * FROM stocks WHERE variant_id = ?', [variantId])).toEqual([]);
  });

  it('keeps batches apart and limits a second return to what the first left, freed again by its void', async () => {
    const v = await batchedItem([
      { no: 'A', qty: 2, expiry: '2026-03-20' },
      { no: 'B', qty: 5, expiry: '2026-04-20' },
    ]);
    const order = await createOrder(sale([line(v, 5)]));
    expect((await getReturnableOrderItems(order.id)).map((l) => [l.batch_no, l.original_qty, l.returnable_qty])).toEqual([
      ['A', 2, 2],
      ['B', 3, 3],
    ]);
    const first = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 1.5)], settlement: 'cash' });
    expect((await getReturnableOrderItems(order.id)).map((l) => [l.batch_no, l.returned_qty, l.returnable_qty])).toEqual([
      ['A', 1.5, 0.5],
      ['B', 0, 3],
    ]);
    const before = await tableCounts();
    expect(await failure(createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 0.6)], settlement: 'cash' }))).toBe('EXCEEDS_RETURNABLE_QTY');
    // Two items of one key count together.
    expect(await failure(createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 0.5), item(v, 'A', 0.5)], settlement: 'cash' }))).toBe('EXCEEDS_RETURNABLE_QTY');
    expect(await failure(createOrderReturn({ refOrderId: order.id, items: [item(v, 'C', 1)], settlement: 'cash' }))).toBe('EXCEEDS_RETURNABLE_QTY');
    expect(await tableCounts()).toEqual(before);
    // Within the tolerance, and never more than was sold.
    const rest = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 0.50005)], settlement: 'cash' });
    expect(onlyRow(await rowsOf('order_items', rest.returnId)).qty).toBe(toFixedQty(0.5));
    expect(await stockOf(v)).toEqual({ A: toFixedQty(2), B: toFixedQty(2) });

    await voidOrder(first.returnNo, 'mistake', null);
    expect((await getReturnableOrderItems(order.id)).map((l) => l.returnable_qty)).toEqual([1.5, 3]);
    const totals = await getReturnTotalsByOrder([order.id, 'none']);
    expect([...totals.entries()]).toEqual([[order.id, { total_cents: 500, count: 1 }]]);
    const detail = await getOrderReturnDetail(order.id);
    expect(detail.map((d) => [d.order_no, d.cancelled, d.settlement, d.lines.map((l) => l.qty)])).toEqual(
      (await getReturnsForOrder(order.id)).map((r) => [r.order_no, r.status === 'voided', 'cash', [r.id === first.returnId ? 1.5 : 0.5]]),
    );
    expect(detail.map((d) => d.order_no).sort()).toEqual([first.returnNo, rest.returnNo].sort());
  });

  it('lets concurrent returns of one receipt take back no more than was sold', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 4)]));
    const request: ReturnRequest = { refOrderId: order.id, items: [item(v, 'A', 3)], settlement: 'cash' };
    const outcomes = await Promise.all([failure(createOrderReturn(request)), failure(createOrderReturn(request)), failure(createOrderReturn(request))]);
    expect(outcomes.sort()).toEqual(['EXCEEDS_RETURNABLE_QTY', 'EXCEEDS_RETURNABLE_QTY', 'ok']);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(9) });
    const numbers = await getReturnsForOrder(order.id);
    expect(numbers).toHaveLength(1);
  });

  // A return without its receipt takes the prices it is sent: they keep the money rule, 999,999,999.99 at most and nothing below 0.
  const CEILING = 99_999_999_999;
  const TOO_LARGE = 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.';
  it.each<[string, (v: string) => ReturnItem[], string]>([
    ['a price above the ceiling', (v) => [item(v, 'A', 1, { price_cents: CEILING + 1 })], 'Price too large'],
    ['a negative price', (v) => [item(v, 'A', 1, { price_cents: -100 })], 'Price cannot be negative'],
    ['a price in parts of a paisa', (v) => [item(v, 'A', 1, { price_cents: 10.5 })], 'An amount is not a whole number of paisa (0.01). Nothing was stored.'],
    ['a negative discount', (v) => [item(v, 'A', 1, { discount_cents: -1 })], 'An amount cannot be negative. Nothing was stored.'],
    ['a line that comes to more than the ceiling', (v) => [item(v, 'A', 2, { price_cents: CEILING })], TOO_LARGE],
    ['lines that add up past the ceiling', (v) => [item(v, 'A', 1, { price_cents: CEILING }), item(v, 'A', 1, { price_cents: CEILING })], TOO_LARGE],
  ])('refuses a return without its receipt at %s and writes nothing', async (_name, items, message) => {
    const v = await batchedItem([{ no: 'A', qty: 5 }]);
    const before = await tableCounts();
    expect(await failure(createOrderReturn({ items: items(v), settlement: 'cash' }))).toBe(message);
    expect(await tableCounts()).toEqual(before);
  });

  it('draws distinct return numbers for returns made at once', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 4)]));
    const results = await Promise.all([1, 2, 3].map(() => createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 1)], settlement: 'cash' })));
    expect(new Set(results.map((r) => r.returnNo)).size).toBe(3);
  });

  it.each([
    ['no quantity', () => Promise.resolve({ items: [{ variant_id: 'x', qty: 0, price_cents: 1 }], settlement: 'cash' as const }), 'NO_ITEMS_TO_RETURN'],
    ['a missing receipt', () => Promise.resolve({ refOrderId: 'gone', items: [{ variant_id: 'x', qty: 1, price_cents: 1 }], settlement: 'cash' as const }), 'ORDER_NOT_FOUND'],
    [
      'a return as the receipt',
      async () => {
        const v = await batchedItem([{ no: 'A', qty: 5 }]);
        const order = await createOrder(sale([line(v, 2)]));
        const ret = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 1)], settlement: 'cash' });
        return { refOrderId: ret.returnId, items: [item(v, 'A', 1)], settlement: 'cash' as const };
      },
      'CANNOT_RETURN_A_RETURN',
    ],
    [
      'a voided receipt',
      async () => {
        const v = await batchedItem([{ no: 'A', qty: 5 }]);
        const order = await createOrder(sale([line(v, 2)]));
        await voidOrder(order.id, 'x', null);
        return { refOrderId: order.id, items: [item(v, 'A', 1)], settlement: 'cash' as const };
      },
      'ORDER_CANCELLED',
    ],
    [
      'credit without a customer',
      async () => {
        const v = await batchedItem([{ no: 'A', qty: 5 }]);
        const order = await createOrder(sale([line(v, 2)]));
        return { refOrderId: order.id, items: [item(v, 'A', 1)], settlement: 'credit' as const };
      },
      'CUSTOMER_REQUIRED_FOR_CREDIT',
    ],
  ] as [string, () => Promise<ReturnRequest>, string][])('refuses %s and writes nothing', async (_name, make, code) => {
    const request = await make();
    const before = await tableCounts();
    expect(await failure(createOrderReturn(request))).toBe(code);
    expect(await tableCounts()).toEqual(before);
  });
});

describe('returns in an alternate unit', () => {
  // Two boxes of 12 from batches of 10 and 14: the items hold 0.8333 and 1.1667 box.
  async function boxSale() {
    const v = await batchedItem(
      [
        { no: 'A', qty: 10, expiry: '2026-03-20' },
        { no: 'B', qty: 14, expiry: '2026-03-30' },
      ],
      { alt_units: JSON.stringify([{ unit: 'box', factor: 12, sku: 'BX' }]) },
    );
    const order = await createOrder(sale([line(v, 2, { qty_stock: 24, alt_unit: 'box', alt_factor: 12, price_cents: 12_000 })]));
    const lines = await getReturnableOrderItems(order.id);
    return { v, order, lines };
  }
  const boxItem = (v: string, batch: string, qty: number): ReturnItem => ({ variant_id: v, batch_no: batch, unit: 'box', qty, price_cents: 12_000, unit_factor: 120_000 });

  it('lists each batch in the unit sold with the unit SKU', async () => {
    const { lines } = await boxSale();
    expect(lines.map((l) => [l.batch_no, l.unit, l.unit_factor, l.original_qty, l.sku])).toEqual([
      ['A', 'box', 120_000, 0.8333, 'BX'],
      ['B', 'box', 120_000, 1.1667, 'BX'],
    ]);
  });

  it.each([
    ['everything at once', [[['A', 0.8333], ['B', 1.1667]]]],
    ['batch by batch', [[['A', 0.8333]], [['B', 1.1667]]]],
    ['in parts that end on the rest', [[['A', 0.5]], [['A', 0.3333], ['B', 1]], [['B', 0.1667]]]],
  ] as [string, [string, number][][]][])('puts back exactly what the sale took, returned %s', async (_name, returns) => {
    const { v, order } = await boxSale();
    for (const lines of returns) {
      await createOrderReturn({ refOrderId: order.id, items: lines.map(([b, q]) => boxItem(v, b, q)), settlement: 'cash' });
    }
    expect(await stockOf(v)).toEqual({ A: toFixedQty(10), B: toFixedQty(14) });
    expect((await getReturnableOrderItems(order.id)).map((l) => l.returnable_qty)).toEqual([0, 0]);
  });

  it('converts a part by its own quantity and takes back exactly that when the return is voided', async () => {
    const { v, order } = await boxSale();
    const half = await createOrderReturn({ refOrderId: order.id, items: [boxItem(v, 'A', 0.5)], settlement: 'cash' });
    expect(await stockOf(v)).toEqual({ A: toFixedQty(6), B: 0 });
    const rest = await createOrderReturn({ refOrderId: order.id, items: [boxItem(v, 'A', 0.3333)], settlement: 'cash' });
    expect(await movesOf(rest.returnId)).toEqual([{ batch_no: 'A', type: 'refund', qty_delta: toFixedQty(4), ref_type: 'pos_return', location_id: 'default' }]);
    await voidOrder(rest.returnId, 'x', null);
    expect(await movesOf(rest.returnId)).toEqual([
      { batch_no: 'A', type: 'refund', qty_delta: toFixedQty(4), ref_type: 'pos_return', location_id: 'default' },
      { batch_no: 'A', type: 'sale', qty_delta: -toFixedQty(4), ref_type: 'pos_return_void', location_id: 'default' },
    ]);
    await voidOrder(half.returnId, 'x', null);
    expect(await stockOf(v)).toEqual({ A: 0, B: 0 });
    await voidOrder(order.id, 'x', null);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(10), B: toFixedQty(14) });
  });
});

describe('void of a return', () => {
  it('undoes a credited return row by row', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const c = await testCustomer(null);
    const order = await createOrder(sale([line(v, 4)], { tenders: [], customer_id: c }));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 2)], settlement: 'credit' });
    await expect(voidOrder(res.returnNo, 'changed mind', null)).resolves.toBe(true);
    const row = onlyRow(await selectRows('SELECT status, void_reason, updated_at FROM orders WHERE id = ?', [res.returnId]));
    expect(row).toMatchObject({ status: 'voided', void_reason: 'changed mind' });
    expect(typeof row.updated_at).toBe('string');
    expect((await rowsOf('customer_transactions', res.returnId)).map((r) => [r.type, r.amount_cents, r.reference, r.note])).toEqual([
      ['credit_note', 2_000, res.returnNo, `POS return – ${res.returnNo}`],
      ['debit_adjustment', 2_000, res.returnNo, `Reversal (cancelled return) – ${res.returnNo}`],
    ]);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(6) });
    expect(onlyRow(await selectRows('SELECT action, payload FROM audit_logs WHERE entity_id = ? AND action = ?', [res.returnNo, 'void_order_return'])).payload).toBe(
      JSON.stringify({ reason: 'changed mind', ref_order_id: order.id }),
    );
    const again = await tableCounts();
    await expect(voidOrder(res.returnId, 'again', null)).resolves.toBe(false);
    expect(await tableCounts()).toEqual(again);
  });

  it('soft-deletes the cash paid out and never takes a stock row below 0 or makes one', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }, { no: 'B', qty: 10 }]);
    const order = await createOrder(sale([line(v, 3, { batch_no: 'A' }), line(v, 3, { batch_no: 'B' })]));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 3), item(v, 'B', 3)], settlement: 'cash' });
    await selectRows("UPDATE stocks SET qty = 10000 WHERE variant_id = ? AND batch_no = 'A' RETURNING id", [v]);
    await selectRows("DELETE FROM stocks WHERE variant_id = ? AND batch_no = 'B' RETURNING id", [v]);
    await voidOrder(res.returnId, 'x', null);
    expect(await stockOf(v)).toEqual({ A: 0 });
    expect((await movesOf(res.returnId)).filter((m) => m.type === 'sale').map((m) => [m.batch_no, m.qty_delta])).toEqual([
      ['A', -toFixedQty(3)],
      ['B', -toFixedQty(3)],
    ]);
    expect(typeof onlyRow(await rowsOf('payments', res.returnId)).deleted_at).toBe('string');
  });
});

describe('usePosReturnStore', () => {
  it('finds a bill by its number in any case or by its id, and lists paid sales only', async () => {
    const v = await batchedItem([{ no: 'A', qty: 20 }]);
    const kept = await createOrder(sale([line(v, 1)]));
    const voided = await createOrder(sale([line(v, 1)]));
    await voidOrder(voided.id, 'x', null);
    const ret = await createOrderReturn({ refOrderId: kept.id, items: [item(v, 'A', 1)], settlement: 'cash' });
    const { lookupReceipt, searchReceipts } = usePosReturnStore.getState();
    expect((await lookupReceipt(`  ${kept.order_no.toLowerCase()} `))?.id).toBe(kept.id);
    expect((await lookupReceipt(kept.id))?.order_no).toBe(kept.order_no);
    expect(await lookupReceipt('   ')).toBeNull();
    const newest = (await searchReceipts('')).map((r) => r.order_no);
    expect(newest).toContain(kept.order_no);
    expect(newest).not.toContain(voided.order_no);
    expect(newest).not.toContain(ret.returnNo);
    expect(await searchReceipts(kept.order_no.slice(-6))).toEqual([
      { id: kept.id, order_no: kept.order_no, total_cents: kept.total_cents, created_at: kept.created_at },
    ]);
    expect(await searchReceipts(voided.order_no)).toEqual([]);

    // The record search finds a bill by its buyer's name or phone too, and leaves voided ones out.
    const named = await createOrder(sale([line(v, 2)], { buyer: { name: 'Rehana Bibi', phone: '+923214567890' } }));
    const namedVoid = await createOrder(sale([line(v, 1)], { buyer: { name: 'Rehana Bibi' } }));
    await voidOrder(namedVoid.id, 'x', null);
    const byName = await searchReceipts('rehana');
    expect(byName).toEqual([{ id: named.id, order_no: named.order_no, total_cents: named.total_cents, created_at: named.created_at }]);
    expect((await searchReceipts('03214567890')).map((r) => r.id)).toContain(named.id);
  });
});

describe('what a return pays back', () => {
  /** Returns through the dialog's own amounts, as the cashier sends them. */
  const returnThroughDialog = async (orderId: string, qtyByKey: (l: DialogLine) => number) => {
    const lines = linesFromReturnable(await getReturnableOrderItems(orderId)).map((l) => ({ ...l, qty: qtyByKey(l) }));
    const shown = lines.reduce((s, l) => s + lineAmounts(l).total, 0);
    const res = await createOrderReturn({ refOrderId: orderId, items: returnItems(lines), settlement: 'cash' });
    expect(res.totalCents).toBe(shown);
    return res.totalCents;
  };
  const all = (l: DialogLine) => l.max ?? 0;

  it.each([
    // 3 soaps paid at 150.00 and 1 free under "buy 2 get 1"
    ['free promotion goods, all back', () => [line('V', 3, { price_cents: 15_000 }), line('V', 1, { price_cents: 0 })], {}, [all], [45_000]],
    ['free promotion goods, one back', () => [line('V', 3, { price_cents: 15_000 }), line('V', 1, { price_cents: 0 })], {}, [() => 1], [11_250]],
    ['a bill discount, all back', () => [line('V', 2), line('W', 1)], { discount_cents: 300 }, [all], [2_700]],
    ['a line discount and tax in two returns', () => [line('V', 3, { discount_cents: 100, tax_rate_bps: 1_700 })], {}, [() => 1, all], [1_137, 2_273]],
    ['a bill discount in three returns', () => [line('V', 3), line('V', 4, { price_cents: 900 })], { discount_cents: 1_001 }, [() => 1, () => 2, all], [800, 1_600, 3_199]],
  ] as const)('%s', async (_name, lines, extra, steps, expected) => {
    const v = await batchedItem([{ no: 'A', qty: 20 }]);
    const w = await batchedItem([{ no: 'A', qty: 20 }]);
    const ids: Record<string, string> = { V: v, W: w };
    const order = await createOrder(sale(lines().map((l) => ({ ...l, variant_id: ids[l.variant_id] ?? l.variant_id })), extra));
    const paid: number[] = [];
    for (const step of steps) paid.push(await returnThroughDialog(order.id, step));
    expect(paid).toEqual(expected);
    // Never more than was paid; everything back is exactly the total.
    if (steps.at(-1) === all) expect(paid.reduce((s, n) => s + n, 0)).toBe(order.total_cents);
  });

  it('never pays more for a key than it still owes, whatever the request says', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 3, { price_cents: 15_000 }), line(v, 1, { price_cents: 0 })]));
    const res = await createOrderReturn({ refOrderId: order.id, items: [item(v, 'A', 4, { price_cents: 15_000 })], settlement: 'cash' });
    expect(res.totalCents).toBe(45_000);
    const row = onlyRow(await rowsOf('order_items', res.returnId));
    expect([row.price_cents, row.discount_cents, row.tax_cents, row.total_cents]).toEqual([11_250, 0, 0, 45_000]);
    expect(onlyRow(await rowsOf('payments', res.returnId)).amount_cents).toBe(45_000);
  });
});
