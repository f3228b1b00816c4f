import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { createProduct } from '../../catalogue/products';
import { setCatalogueClock } from '../../catalogue/seams';
import { createSerialUnits } from '../../catalogue/serials';
import { createBatch } from '../../catalogue/stock';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../catalogue/testing';
import { selectRows } from '../../../test/sql';
import { toFixedQty } from '../../catalogue/quantity';
import { setLedgerClock } from '../../ledger/clock';
import { pinClock } from '../../ledger/testing';
import { createOrder, saleHeaderTotals, type SaleLine, type SaleRequest } from './orders';

startFileNativeServer();
silenceConsoleInEachTest();

// 2026-03-10 in Karachi; batch expiries below count from this day.
setCatalogueClock(() => new Date('2026-03-10T07:00:00Z'));
const TODAY = '2026-03-10';
const day = (offset: number) => new Date(Date.parse(`${TODAY}T00:00:00Z`) + offset * 86_400_000).toISOString().slice(0, 10);

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  setCatalogueClock(() => new Date('2026-03-10T07:00:00Z'));
}, 60_000);

let n = 0;
async function batchedItem(batches: { no: string; qty: number; expiry?: string | null; created?: string; cost?: number }[]) {
  n += 1;
  const { variantId } = await createProduct({ name: `Item ${n}`, sku: `S${n}`, price_cents: 1_000, track_quantity: true, track_batches: true });
  for (const b of batches) {
    await createBatch({ variant_id: variantId, batch_no: b.no, qty: b.qty, expiry_date: b.expiry ?? null, cost_cents: b.cost ?? 100 });
    if (b.created) {
      const raw = await selectRows('UPDATE stocks SET created_at = ? WHERE variant_id = ? AND batch_no = ? RETURNING id', [b.created, variantId, b.no]);
      expect(raw).toHaveLength(1);
    }
  }
  return variantId;
}

async function customer(limit: number | null, balance = 0): Promise<string> {
  n += 1;
  const id = `cust-${n}`;
  await selectRows('INSERT INTO customers (id, business_id, device_id, name, credit_limit_cents, created_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id', [
    id,
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    `Customer ${n}`,
    limit,
    '2026-01-01 00:00:00',
  ]);
  if (balance) {
    await selectRows(
      "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, txn_no, created_at) VALUES (?, ?, ?, ?, 'invoice', ?, ?, ?) RETURNING id",
      [`${id}-t`, TEST_BUSINESS_ID, TEST_DEVICE_ID, id, balance, `T-${id}`, '2026-01-02 00:00:00'],
    );
  }
  return id;
}

/** The one row a query must answer. */
function only<T>(rows: readonly T[]): T {
  expect(rows).toHaveLength(1);
  const [row] = rows;
  if (row === undefined) throw new Error('no row');
  return row;
}

const sale = (items: SaleLine[], extra: Partial<SaleRequest> = {}): SaleRequest => ({ items, payment_type: 'cash', ...extra });
const line = (variantId: string, qty: number, extra: Partial<SaleLine> = {}): SaleLine => ({ variant_id: variantId, price_cents: 1_000, qty, ...extra });

const rowsOf = (table: string, orderId: string, order = 'rowid') => selectRows(`SELECT * FROM ${table} WHERE order_id = ? ORDER BY ${order}`, [orderId]);
// The empty "MAIN" row every tracked item has is left out.
const stockOf = async (variantId: string): Promise<Record<string, unknown>> =>
  Object.fromEntries(
    (await selectRows("SELECT batch_no, qty FROM stocks WHERE variant_id = ? AND NOT (batch_no = 'MAIN' AND qty = 0)", [variantId])).map((r): [string, unknown] => [String(r.batch_no), r.qty]),
  );
const tableCounts = async (): Promise<Record<string, unknown>> =>
  Object.fromEntries(
    await Promise.all(
      ['orders', 'order_items', 'payments', 'stock_movements', 'customer_transactions', 'audit_logs'].map(async (t) => [t, only(await selectRows(`SELECT COUNT(*) AS c FROM ${t}`)).c] as const),
    ),
  );

describe('createOrder', () => {
  beforeEach(() => {
    setCatalogueClock(() => new Date('2026-03-10T07:00:00Z'));
  });

  it('splits a line over batches by expiry and shares its discount exactly', async () => {
    const v = await batchedItem([
      { no: 'B2', qty: 5, expiry: day(100) },
      { no: 'B1', qty: 4, expiry: day(10) },
    ]);
    const order = await createOrder(sale([line(v, 7, { discount_cents: 70 })]));
    const items = await rowsOf('order_items', order.id);
    expect(items.map((i) => [i.batch_no, i.qty, i.discount_cents])).toEqual([
      ['B1', toFixedQty(4), 40],
      ['B2', toFixedQty(3), 30],
    ]);
    expect(await stockOf(v)).toEqual({ B1: 0, B2: toFixedQty(2) });
    const moves = await selectRows("SELECT batch_no, qty_delta, type, ref_type FROM stock_movements WHERE ref_id = ? ORDER BY batch_no", [order.id]);
    expect(moves).toEqual([
      { batch_no: 'B1', qty_delta: -toFixedQty(4), type: 'sale', ref_type: 'order' },
      { batch_no: 'B2', qty_delta: -toFixedQty(3), type: 'sale', ref_type: 'order' },
    ]);
    expect(order).toMatchObject({ status: 'paid', type: 'sale', total_cents: 6_930, paid_cents: 6_930, payment_type: 'cash' });
    expect(order.order_no).toMatch(/^REC/);
  });

  it.each([
    ['fifo', ['OLD', 'NEW']],
    ['lifo', ['NEW', 'OLD']],
  ] as const)('takes batches in %s order whatever their expiry', async (mode, expected) => {
    const v = await batchedItem([
      { no: 'NEW', qty: 2, expiry: day(5), created: '2026-02-01 00:00:00' },
      { no: 'OLD', qty: 2, expiry: day(300), created: '2025-01-01 00:00:00' },
    ]);
    const order = await createOrder(sale([line(v, 3)], { batchFulfillmentMode: mode }));
    expect((await rowsOf('order_items', order.id)).map((i) => i.batch_no)).toEqual(expected);
  });

  it('skips a batch expiring today and refuses a sale only it could cover, writing nothing', async () => {
    const v = await batchedItem([{ no: 'TODAY', qty: 10, expiry: TODAY }]);
    const before = await tableCounts();
    await expect(createOrder(sale([line(v, 1)]))).rejects.toThrow('Not enough stock. Only 0 left (requested 1).');
    expect(await tableCounts()).toEqual(before);
    expect(await stockOf(v)).toEqual({ TODAY: toFixedQty(10) });
  });

  it('stores alternate units in the unit sold over two batches', async () => {
    const v = await batchedItem([
      { no: 'A', qty: 10, expiry: day(10) },
      { no: 'B', qty: 14, expiry: day(20) },
    ]);
    const order = await createOrder(sale([line(v, 2, { qty_stock: 24, alt_unit: 'box', alt_factor: 12, price_cents: 12_000 })]));
    const items = await rowsOf('order_items', order.id);
    expect(items.map((i) => [i.qty, i.unit, i.unit_factor])).toEqual([
      [8_333, 'box', 120_000],
      [11_667, 'box', 120_000],
    ]);
  });

  it('taxes untaxed lines on the gross for the order and on the net for the item', async () => {
    const v = await batchedItem([{ no: 'A', qty: 5 }]);
    const order = await createOrder(sale([line(v, 1, { discount_cents: 100 })], { tax_rate: 0.17 }));
    expect(order.tax_cents).toBe(170);
    const item = only(await rowsOf('order_items', order.id));
    expect([item.tax_cents, item.total_cents]).toEqual([153, 1_053]);
    expect(saleHeaderTotals({ items: [line(v, 1, { discount_cents: 100 })], tax_rate: 0.17 })).toEqual({
      subtotal_cents: 1_000,
      tax_cents: 170,
      discount_cents: 0,
      total_cents: 1_070,
    });
  });

  it('splits tenders into numbered payments and names the payment type', async () => {
    const v = await batchedItem([{ no: 'A', qty: 50 }]);
    const mixed = await createOrder(sale([line(v, 5)], { tenders: [{ method: 'cash', amount_cents: 3_000 }, { method: 'card', amount_cents: 2_000 }] }));
    const pays = await rowsOf('payments', mixed.id);
    expect(pays.map((p) => [p.method, p.amount_cents])).toEqual([
      ['cash', 3_000],
      ['card', 2_000],
    ]);
    const [a = '', b = ''] = pays.map((p) => String(p.txn_no));
    expect(a).toMatch(/^PAY/);
    expect(b > a).toBe(true);
    expect(mixed.payment_type).toBe('mixed');
    const cash = await createOrder(sale([line(v, 5)], { tenders: [{ method: 'cash', amount_cents: 5_000 }, { method: 'card', amount_cents: 0 }] }));
    expect(cash.payment_type).toBe('cash');
    expect(await rowsOf('payments', cash.id)).toHaveLength(1);
    await expect(createOrder(sale([line(v, 1)], { tenders: [{ method: 'cash', amount_cents: 1_001 }] }))).rejects.toThrow('Tendered amount exceeds the order total.');
  });

  it('puts an unpaid total on the customer with one order entry and no payment', async () => {
    const v = await batchedItem([{ no: 'A', qty: 50 }]);
    const c = await customer(null);
    // The sale and its ledger entry carry one time, from the clock the services share.
    pinClock('2026-03-10 07:00:00');
    const order = await createOrder(sale([line(v, 5)], { tenders: [], customer_id: c }));
    setLedgerClock();
    expect(order).toMatchObject({ paid_cents: 0, payment_type: 'mixed', customer_id: c, created_at: '2026-03-10 07:00:00' });
    expect(await rowsOf('payments', order.id)).toEqual([]);
    const entry = only(await rowsOf('customer_transactions', order.id));
    expect(entry).toMatchObject({ type: 'order', amount_cents: 5_000, reference: order.order_no, note: `POS credit – ${order.order_no}`, account_id: null });
    expect(String(entry.txn_no)).toMatch(/^CTX/);
    expect(entry.created_at).toBe('2026-03-10 07:00:00');
    await expect(createOrder(sale([line(v, 1)], { tenders: [] }))).rejects.toThrow('CUSTOMER_REQUIRED_FOR_CREDIT');
    await expect(createOrder(sale([line(v, 1)], { tenders: [], customer_id: 'nobody' }))).rejects.toThrow('CUSTOMER_NOT_FOUND');
  });

  it.each([
    [2_001, 'fails'],
    [2_000, 'passes'],
  ])('checks the credit limit: credit %i on a balance of 8,000 and a limit of 10,000 %s', async (credit, outcome) => {
    const v = await batchedItem([{ no: 'A', qty: 50 }]);
    const c = await customer(10_000, 8_000);
    const attempt = createOrder(sale([line(v, 1, { price_cents: credit })], { tenders: [], customer_id: c }));
    if (outcome === 'fails') await expect(attempt).rejects.toThrow('CREDIT_LIMIT_EXCEEDED');
    else await expect(attempt).resolves.toMatchObject({ total_cents: credit });
  });

  it('keeps two credit sales that together pass the limit from both landing', async () => {
    const v = await batchedItem([{ no: 'A', qty: 50 }]);
    const c = await customer(10_000, 8_000);
    const results = await Promise.allSettled([
      createOrder(sale([line(v, 1, { price_cents: 1_500 })], { tenders: [], customer_id: c })),
      createOrder(sale([line(v, 1, { price_cents: 1_500 })], { tenders: [], customer_id: c })),
    ]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    const balance = await selectRows("SELECT SUM(amount_cents) AS s FROM customer_transactions WHERE customer_id = ?", [c]);
    expect(only(balance).s).toBe(9_500);
  });

  it('asks for a serial unit, marks it sold inside the sale and refuses it a second time', async () => {
    n += 1;
    const { variantId } = await createProduct({ name: `Phone ${n}`, sku: `P${n}`, price_cents: 50_000, track_quantity: true, is_serialized: true });
    const [unit] = await createSerialUnits(variantId, [{ serial_no: `35${n}0000000001`, cost_cents: 40_000 }]);
    await expect(createOrder(sale([line(variantId, 1)]))).rejects.toThrow('Select a unit (scan its IMEI) before selling a serialized product.');
    const order = await createOrder(sale([line(variantId, 1, { batch_no: unit, price_cents: 50_000 })]));
    expect(await selectRows('SELECT status, sold_order_id FROM serial_units WHERE id = ?', [unit])).toEqual([{ status: 'sold', sold_order_id: order.id }]);
    const before = await tableCounts();
    await expect(createOrder(sale([line(variantId, 1, { batch_no: unit, price_cents: 50_000 })]))).rejects.toThrow();
    expect(await tableCounts()).toEqual(before);
  });

  it('sells untracked items from "MAIN" without touching stock', async () => {
    n += 1;
    const { variantId } = await createProduct({ name: `Service ${n}`, sku: `SV${n}`, price_cents: 500, track_quantity: false, cost_price_cents: 120 });
    const order = await createOrder(sale([line(variantId, 3, { price_cents: 500 })]));
    const item = only(await rowsOf('order_items', order.id));
    expect([item.batch_no, item.cost_cents, item.total_cents]).toEqual(['MAIN', 120, 1_500]);
    expect(await selectRows('SELECT * FROM stock_movements WHERE ref_id = ?', [order.id])).toEqual([]);
  });

  it('fails for a variant that is gone, writing nothing', async () => {
    const before = await tableCounts();
    await expect(createOrder(sale([line('no-such-variant', 1)]))).rejects.toThrow('Some items are no longer in the catalog.');
    // The lines are checked before the settlement: a gone item is what the cashier must hear first.
    await expect(createOrder(sale([line('no-such-variant', 1)], { tenders: [{ method: 'cash', amount_cents: 1_000_000 }] }))).rejects.toThrow(
      'Some items are no longer in the catalog.',
    );
    await expect(createOrder(sale([line('no-such-variant', 1)], { tenders: [] }))).rejects.toThrow('Some items are no longer in the catalog.');
    expect(await tableCounts()).toEqual(before);
  });

  const CEILING = 99_999_999_999;
  const TOO_LARGE = 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.';
  const NEGATIVE = 'An amount cannot be negative. Nothing was stored.';
  it.each([
    ['a price above the ceiling', [{ price_cents: CEILING + 1 }], {}, 'Price too large'],
    ['a negative price', [{ price_cents: -100 }], {}, 'Price cannot be negative'],
    ['a price in parts of a paisa', [{ price_cents: 10.5 }], {}, 'An amount is not a whole number of paisa (0.01). Nothing was stored.'],
    ['a negative line discount', [{ discount_cents: -50 }], {}, NEGATIVE],
    ['a line discount above the ceiling', [{ price_cents: CEILING, discount_cents: CEILING + 1 }], {}, TOO_LARGE],
    ['a negative promotion discount on a line', [{ promo_discount_cents: -1 }], {}, NEGATIVE],
    ['a negative bill discount', [{}], { discount_cents: -1 }, NEGATIVE],
    ['a bill discount above the ceiling', [{ price_cents: CEILING }], { discount_cents: CEILING + 1 }, TOO_LARGE],
    ['a line whose total is above the ceiling', [{ price_cents: CEILING, qty: 2 }], {}, TOO_LARGE],
    ['a sale whose total is above the ceiling', [{ price_cents: CEILING }, { price_cents: CEILING }], {}, TOO_LARGE],
  ] as const)('refuses %s with its reason, writing nothing', async (_what, lines, extra, message) => {
    const { variantId } = await createProduct({ name: `Big ${String((n += 1))}`, sku: `BIG${String(n)}`, price_cents: 1_000, track_quantity: false });
    const before = await tableCounts();
    const request = sale(
      lines.map((l) => line(variantId, 'qty' in l ? l.qty : 1, l)),
      extra,
    );
    await expect(createOrder(request)).rejects.toThrow(message);
    expect(await tableCounts()).toEqual(before);
  });

  it('stores a sale at the ceiling itself', async () => {
    const { variantId } = await createProduct({ name: `Big ${String((n += 1))}`, sku: `BIG${String(n)}`, price_cents: 1_000, track_quantity: false });
    const order = await createOrder(sale([line(variantId, 1, { price_cents: CEILING })]));
    expect(order).toMatchObject({ subtotal_cents: CEILING, total_cents: CEILING, paid_cents: CEILING });
  });

  it('gives two checkouts that drew the same number their own numbers and their own stock', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const [a, b] = await Promise.all([createOrder(sale([line(v, 2)])), createOrder(sale([line(v, 3)]))]);
    expect(a.order_no).not.toBe(b.order_no);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(5) });
    expect(only(await selectRows('SELECT COUNT(*) AS c FROM stock_movements WHERE variant_id = ?', [v])).c).toBe(2);
  });

  it('answers a retry of the same order id with the stored sale instead of a second one', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const request = sale([line(v, 2)], { id: crypto.randomUUID() });
    const first = await createOrder(request);
    const again = await createOrder(request);
    // The stored sale, marked as made by the earlier attempt; the first answer carries no mark.
    expect(first).not.toHaveProperty('alreadyStored');
    expect(again).toEqual({ ...first, alreadyStored: true });
    expect(await stockOf(v)).toEqual({ A: toFixedQty(8) });
    expect(only(await selectRows('SELECT COUNT(*) AS c FROM orders WHERE id = ?', [first.id])).c).toBe(1);
    // One audit entry, committed with the sale and naming its number.
    expect(await selectRows("SELECT action, entity_id FROM audit_logs WHERE entity_id = ?", [first.order_no])).toEqual([{ action: 'create_order', entity_id: first.order_no }]);
  });

  it('sends none of its writes before its id is kept: one that could not be kept writes nothing, one kept is stored', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const before = await tableCounts();
    // Refused only once the sale awaits it, after its reads: never an unhandled rejection meanwhile.
    const notKept = { then: (_kept: () => void, refused: (err: Error) => void) => { refused(new Error('not kept')); } } as unknown as PromiseLike<void>;
    await expect(createOrder(sale([line(v, 2)], { id: crypto.randomUUID(), idKept: notKept }))).rejects.toThrow('not kept');
    expect(await tableCounts()).toEqual(before);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(10) });

    let keep: (() => void) | undefined;
    const idKept = new Promise<void>((resolve) => { keep = resolve; });
    const id = crypto.randomUUID();
    const made = createOrder(sale([line(v, 2)], { id, idKept }));
    keep?.();
    expect((await made).id).toBe(id);
    expect(await stockOf(v)).toEqual({ A: toFixedQty(8) });
  });

  it('stores the walk-in buyer with its search key', async () => {
    const v = await batchedItem([{ no: 'A', qty: 10 }]);
    const order = await createOrder(sale([line(v, 1)], { buyer: { name: '  ', phone: '+923001234567' } }));
    const row = only(await selectRows('SELECT buyer_name, buyer_phone, search_buyer FROM orders WHERE id = ?', [order.id]));
    expect(row).toEqual({ buyer_name: null, buyer_phone: '+923001234567', search_buyer: '923001234567|03001234567' });
  });
});
