/**
 * Cancelling, editing and returning purchases against the real native
 * binary: the compensating supplier rows (split over the accounts that
 * paid), the stock differences per batch, serial units, the checks re-read
 * inside each transaction (nothing twice, no return above what came in),
 * and the batch and cost rules of an edit. Every case ends with balances
 * and stock equal to their rows. Also the lists, range totals and look-ups.
 */
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  cancelPurchase,
  createPurchase,
  createPurchaseReturn,
  getPurchaseById,
  getPurchaseIdByNo,
  getPurchaseRangeStats,
  getPurchaseReturns,
  getPurchaseReturnsDetailed,
  getPurchases,
  getPurchaseSoldQuantities,
  getReturnablePurchaseItems,
  listPurchaseRefs,
  updatePurchase,
  type PurchaseInput,
} from '.';
import {
  BANK,
  CASH,
  clearPurchasingTables,
  execute,
  expectBooksMatchRows,
  freshPurchasingDatabase,
  MIGRATION_TIMEOUT,
  movementsOf,
  pinPurchaseClock,
  selectRows,
  sellStock,
  stockOf,
  supplierLedger,
  testSupplier,
  testVariant,
  TEST_BUSINESS_ID,
  TEST_DEVICE_ID,
  TEST_USER_ID,
} from './testing';
import { lineUnitCost } from './printLines';

startFileNativeServer();
silenceConsoleInEachTest();

let moveClock: (utc: string) => void;
// Several builds may share the machine: a migration then takes longer than usual.
beforeAll(() => freshPurchasingDatabase(switchToMigratedDatabase), 3 * MIGRATION_TIMEOUT);
beforeEach(async () => {
  await clearPurchasingTables();
  moveClock = pinPurchaseClock('2024-06-10 09:00:00');
});
afterEach(() => expectBooksMatchRows());

const rowsOf = async (supplier: string) => (await supplierLedger(supplier)).map((r) => [r.type, r.amount_cents, r.account_id, r.note]);

const CEILING = 99_999_999_999;
const TOO_LARGE = 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.';

/** What a refused change must leave as it was. */
async function purchaseState(): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = {};
  for (const t of ['purchase_items', 'supplier_transactions', 'stock_movements', 'media_files', 'audit_logs']) out[t] = (await selectRows<{ c: number }>(`SELECT COUNT(*) AS c FROM ${t}`))[0]?.c;
  out.purchases = await selectRows('SELECT id, total_cents, paid_cents, updated_at FROM purchases ORDER BY id');
  out.stock = await selectRows('SELECT id, qty FROM stocks ORDER BY id');
  return out;
}

/** A received purchase of `qty` at `cost` on the automatic batch of `no`. */
async function bought(no: string, qty: number, cost: number, extra: Partial<PurchaseInput> = {}) {
  const supplier = extra.supplier_id ?? (await testSupplier());
  const v = extra.items?.[0]?.variant_id ?? (await testVariant());
  const input: PurchaseInput = { supplier_id: supplier, purchase_no: no, items: [{ variant_id: v, qty, cost_cents: cost }], ...extra };
  const { purchaseId } = await createPurchase(input);
  moveClock('2024-06-10 10:00:00');
  return { supplier, v, purchaseId, input };
}

describe('cancel', () => {
  it('of 1,000 paid 400 in cash writes a credit note of 1,000 and a reversal of 400 on cash', async () => {
    const { supplier, purchaseId } = await bought('C-1', 10, 10000, { paid_cents: 40000 });
    await cancelPurchase({ purchaseId, reason: 'wrong delivery', userId: TEST_USER_ID });
    expect((await rowsOf(supplier)).slice(2)).toEqual([
      ['credit_note', 100000, null, 'Cancelled – C-1: wrong delivery'],
      ['debit_adjustment', 40000, CASH, 'Payment reversal – C-1'],
    ]);
  });

  it('splits the reversal over the accounts that paid: 300 cash and 100 bank', async () => {
    const { supplier, purchaseId } = await bought('C-2', 10, 10000, { paid_cents: 30000 });
    await execute(
      "INSERT INTO supplier_transactions (id, business_id, device_id, supplier_id, type, amount_cents, purchase_id, account_id, txn_no, created_at) VALUES ('bank-pay', ?, ?, ?, 'payment', 10000, ?, ?, 'X-1', '2024-06-10 09:30:00')",
      [TEST_BUSINESS_ID, TEST_DEVICE_ID, supplier, purchaseId, BANK],
    );
    await execute('UPDATE purchases SET paid_cents = 40000 WHERE id = ?', [purchaseId]);
    await cancelPurchase({ purchaseId });
    const reversals = (await rowsOf(supplier)).filter((r) => r[0] === 'debit_adjustment');
    expect(reversals).toEqual([
      ['debit_adjustment', 30000, CASH, 'Payment reversal – C-2'],
      ['debit_adjustment', 10000, BANK, 'Payment reversal – C-2'],
    ]);
  });

  it('after a return of 2 of 10 removes only the other 8, voids the return and undoes its rows', async () => {
    const { supplier, v, purchaseId } = await bought('C-3', 10, 10000, { paid_cents: 100000 });
    const { returnNo } = await createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'C-3', qty: 2, cost_cents: 10000 }], settlement: 'refund', user_id: TEST_USER_ID });
    moveClock('2024-06-10 11:00:00');
    await cancelPurchase({ purchaseId });
    expect((await stockOf(v))['C-3']?.qty).toBe(0);
    expect((await movementsOf(v)).map((m) => [m.type, m.qty, m.ref_type])).toEqual([
      ['restock', 10, 'purchase'],
      ['adjust', -2, 'purchase_return'],
      ['adjust', -8, 'purchase_cancellation'],
    ]);
    const statuses = await selectRows<{ type: string; status: string; deleted: number }>('SELECT type, status, deleted_at IS NOT NULL AS deleted FROM purchases ORDER BY type DESC');
    expect(statuses).toEqual([{ type: 'invoice', status: 'cancelled', deleted: 1 }, { type: 'credit_note', status: 'cancelled', deleted: 1 }]);
    expect((await rowsOf(supplier)).slice(-2)).toEqual([
      ['debit_adjustment', 20000, null, `Return voided – ${returnNo}`],
      ['credit_adjustment', 20000, CASH, `Return voided – ${returnNo}`],
    ]);
    expect((await selectRows<{ b: number }>("SELECT COALESCE(SUM(CASE WHEN type IN ('invoice','debit_adjustment') THEN amount_cents ELSE -amount_cents END), 0) AS b FROM supplier_transactions"))[0]?.b).toBe(0);
  });

  it('of a draft writes no supplier row and no movement; nothing is cancelled twice', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const { purchaseId } = await createPurchase({ supplier_id: supplier, status: 'draft', items: [{ variant_id: v, qty: 1, cost_cents: 100 }] });
    const results = await Promise.allSettled([cancelPurchase({ purchaseId }), cancelPurchase({ purchaseId })]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(String((results.find((r): r is PromiseRejectedResult => r.status === 'rejected'))?.reason)).toContain('Purchase is already cancelled');
    expect(await supplierLedger(supplier)).toEqual([]);
    expect(await movementsOf(v)).toEqual([]);
  });

  it('is refused while a serial unit of the purchase is sold', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ is_serialized: true });
    const { purchaseId } = await createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 2, cost_cents: 100, serials: [{ serial_no: 'U1' }, { serial_no: 'U2' }] }] });
    await execute("UPDATE serial_units SET status = 'sold' WHERE serial_no = 'U1'");
    await expect(cancelPurchase({ purchaseId })).rejects.toThrow('Cannot cancel: 1 serialized unit(s) from this purchase were already sold or moved.');
    expect((await selectRows<{ status: string }>('SELECT status FROM purchases'))[0]?.status).toBe('received');
  });
});

describe('edit', () => {
  it.each([
    ['10 to 12 restocks 2', 12, [['restock', 2, 'purchase_edit']], 12],
    ['10 to 7 adjusts −3', 7, [['adjust', -3, 'purchase_edit']], 7],
  ] as const)('%s', async (_label, qty, moves, held) => {
    const { v, purchaseId, input } = await bought('E-1', 10, 100);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: [{ variant_id: v, qty, cost_cents: 100 }] }, userId: TEST_USER_ID });
    expect((await movementsOf(v)).slice(1).map((m) => [m.type, m.qty, m.ref_type])).toEqual(moves);
    expect((await stockOf(v))['E-1']?.qty).toBe(held);
    const [row] = await selectRows<{ edit_count: number; edited_at: string }>('SELECT edit_count, edited_at FROM purchases');
    expect(row).toEqual({ edit_count: 1, edited_at: '2024-06-10 10:00:00' });
  });

  it.each([
    ['an automatic batch takes the new cost outright', undefined, 150],
    ['a typed batch keeps its stock cost', 'LOT-T', 100],
  ])('a cost-only edit: %s', async (_label, batch, expected) => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const input: PurchaseInput = { supplier_id: supplier, purchase_no: 'E-2', items: [{ variant_id: v, qty: 10, cost_cents: 100, batch_no: batch }] };
    const { purchaseId } = await createPurchase(input);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: [{ variant_id: v, qty: 10, cost_cents: 150, batch_no: batch }] } });
    expect((await stockOf(v))[batch ?? 'E-2']).toEqual({ qty: 10, cost: expected });
  });

  it('an automatic batch another live purchase also filled re-averages instead', async () => {
    const { supplier, v } = await bought('E-3', 10, 100);
    const input: PurchaseInput = { supplier_id: supplier, purchase_no: 'E-3', items: [{ variant_id: v, qty: 10, cost_cents: 100 }] };
    const { purchaseId } = await createPurchase(input);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: [{ variant_id: v, qty: 10, cost_cents: 120 }] } });
    expect((await stockOf(v))['E-3']).toEqual({ qty: 20, cost: 110 });
  });

  it('a new bill number moves the batch, and the new batch takes only what the old one still holds', async () => {
    const { v, purchaseId, input } = await bought('E-4', 10, 100);
    await sellStock(v, 'E-4', 4);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, purchase_no: 'E-4B' } });
    expect(await stockOf(v)).toMatchObject({ 'E-4': { qty: 0 }, 'E-4B': { qty: 6, cost: 100 } });
    expect((await movementsOf(v)).slice(1).map((m) => [m.batch_no, m.type, m.qty])).toEqual([
      ['E-4', 'adjust', -6],
      ['E-4B', 'restock', 6],
    ]);
  });

  it('raising the total by 50 and lowering the paid amount by 30 writes the two adjustments', async () => {
    const { supplier, v, purchaseId, input } = await bought('E-5', 10, 10000, { paid_cents: 60000 });
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: [{ variant_id: v, qty: 10, cost_cents: 10500 }], paid_cents: 57000 } });
    expect((await rowsOf(supplier)).slice(2)).toEqual([
      ['debit_adjustment', 5000, null, 'Purchase edited – E-5'],
      ['debit_adjustment', 3000, CASH, 'Payment reduced – E-5 (purchase edited)'],
    ]);
  });

  it('moving 800 paid 200 to another supplier reverses it on the first and posts it on the second on the same account', async () => {
    const { supplier, purchaseId, input } = await bought('E-6', 8, 10000, { paid_cents: 20000 });
    const other = await testSupplier('Other');
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, supplier_id: other } });
    expect((await rowsOf(supplier)).slice(2)).toEqual([
      ['credit_adjustment', 80000, null, 'Purchase moved – E-6'],
      ['debit_adjustment', 20000, CASH, 'Payment reversal – purchase moved E-6'],
    ]);
    expect(await rowsOf(other)).toEqual([
      ['invoice', 80000, null, null],
      ['payment', 20000, CASH, 'Partial payment – E-6'],
    ]);
  });

  it('keeps matched serial units, removes dropped ones, and refuses to drop a sold one', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ is_serialized: true });
    const line = (serials: string[]) => [{ variant_id: v, qty: serials.length, cost_cents: 100, serials: serials.map((serial_no) => ({ serial_no })) }];
    const input: PurchaseInput = { supplier_id: supplier, purchase_no: 'E-7', items: line(['A-1', 'A-2']) };
    const { purchaseId } = await createPurchase(input);
    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: line(['a1', 'A-3']) } });
    const units = await selectRows<{ serial_no: string; deleted: number }>('SELECT serial_no, deleted_at IS NOT NULL AS deleted FROM serial_units ORDER BY serial_no');
    expect(units).toEqual([{ serial_no: 'A-1', deleted: 0 }, { serial_no: 'A-2', deleted: 1 }, { serial_no: 'A-3', deleted: 0 }]);
    await execute("UPDATE serial_units SET status = 'sold' WHERE serial_no = 'A-3'");
    await expect(updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: line(['A-1']) } })).rejects.toThrow('Cannot remove 1 serialized unit(s)');
  });

  it.each<[string, (p: { purchaseId: string; input: PurchaseInput; v: string }) => Promise<unknown>, string]>([
    ['a change of record type', ({ purchaseId, input }) => updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, record_type: 'attachment_only' } }), 'EDIT_RECORD_TYPE_CHANGE'],
    ['no supplier', ({ purchaseId, input }) => updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, supplier_id: null } }), 'Supplier is required'],
    ['going below what was returned', async ({ purchaseId, input, v }) => {
      await createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'E-8', qty: 5, cost_cents: 100 }], settlement: 'credit' });
      return updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: [{ variant_id: v, qty: 3, cost_cents: 100 }] } });
    }, 'EDIT_BELOW_RETURNED_QTY'],
    ['a cancelled purchase', async ({ purchaseId, input }) => {
      await cancelPurchase({ purchaseId });
      return updatePurchase({ originalPurchaseId: purchaseId, data: input });
    }, 'Purchase is cancelled'],
  ])('is refused for %s', async (_label, act, message) => {
    const p = await bought('E-8', 10, 100);
    await expect(act(p)).rejects.toThrow(message);
  });

  // The money rule holds for what an edit stores as it does for a new bill: 999,999,999.99 at most, nothing below 0.
  it.each<[string, (v: string) => Partial<PurchaseInput>, string]>([
    ['a bill above the ceiling', (v) => ({ items: [{ variant_id: v, qty: 1, cost_cents: CEILING }, { variant_id: v, qty: 1, cost_cents: CEILING }] }), TOO_LARGE],
    ['a line above the ceiling, brought under it by the discount', (v) => ({ items: [{ variant_id: v, qty: 2, cost_cents: CEILING }], discount_cents: CEILING }), TOO_LARGE],
    ['a cost above the ceiling', (v) => ({ items: [{ variant_id: v, qty: 1, cost_cents: CEILING + 1 }] }), 'INVALID_AMOUNT'],
    ['a negative cost', (v) => ({ items: [{ variant_id: v, qty: 1, cost_cents: -1 }] }), 'INVALID_AMOUNT'],
    ['a paid amount in parts of a paisa', () => ({ paid_cents: 10.5 }), 'INVALID_AMOUNT'],
  ])('refuses an edit to %s, writing nothing', async (_label, change, message) => {
    const { purchaseId, input, v } = await bought('E-9', 10, 100);
    const before = await purchaseState();
    await expect(updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, ...change(v) } })).rejects.toThrow(message);
    expect(await purchaseState()).toEqual(before);
  });
});

describe('returns', () => {
  it.each<[string, number, number, string]>([
    // A cost typed on the return is not bounded by the bill's.
    ['at a cost above the ceiling', 1, CEILING + 1, TOO_LARGE],
    ['at a cost that comes to more than the ceiling', 2, CEILING, TOO_LARGE],
    ['at a negative cost', 1, -1, 'INVALID_AMOUNT'],
  ])('refuses a return %s, writing nothing', async (_label, qty, cost, message) => {
    const { v, purchaseId } = await bought('R-9', 4, 100);
    const before = await purchaseState();
    await expect(createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'R-9', qty, cost_cents: cost }], settlement: 'refund' })).rejects.toThrow(message);
    expect(await purchaseState()).toEqual(before);
  });

  it.each<[string, number[], string]>([
    ['more than is returnable', [5], 'EXCEEDS_RETURNABLE_QTY'],
    ['only zero quantities', [0], 'NO_ITEMS'],
  ])('refuses %s', async (_label, qtys, code) => {
    const { v, purchaseId } = await bought('R-1', 4, 100);
    await expect(createPurchaseReturn({ originalPurchaseId: purchaseId, items: qtys.map((qty) => ({ variant_id: v, batch_no: 'R-1', qty, cost_cents: 100 })), settlement: 'credit' })).rejects.toThrow(code);
    expect((await selectRows<{ c: number }>("SELECT COUNT(*) AS c FROM purchases WHERE type = 'credit_note'"))[0]?.c).toBe(0);
  });

  it('with a cash refund writes the credit note and, 1 s later, the refund on the account that paid', async () => {
    const { supplier, v, purchaseId } = await bought('R-2', 10, 100, { paid_cents: 500 });
    await execute('UPDATE supplier_transactions SET account_id = ? WHERE type = ?', [BANK, 'payment']);
    const { returnNo } = await createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'R-2', qty: 3, cost_cents: 100 }], settlement: 'refund', reason: 'damaged' });
    expect(returnNo).toMatch(/^DN-[A-Z0-9]{6}-01$/);
    const rows = (await supplierLedger(supplier)).slice(2);
    expect(rows.map((r) => [r.type, r.amount_cents, r.account_id, r.note, r.created_at])).toEqual([
      ['credit_note', 300, null, `Return – ${returnNo}: damaged`, '2024-06-10 10:00:00'],
      ['debit_adjustment', 300, BANK, `Cash refund – ${returnNo}`, '2024-06-10 10:00:01'],
    ]);
    expect((await getReturnablePurchaseItems(purchaseId))[0]).toMatchObject({ received_qty: 10, returned_qty: 3, returnable_qty: 7 });
  });

  it('two returns at once never send back more than came in', async () => {
    const { v, purchaseId } = await bought('R-3', 10, 100);
    const ask = () => createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'R-3', qty: 6, cost_cents: 100 }], settlement: 'credit' });
    const results = await Promise.allSettled([ask(), ask()]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect((await stockOf(v))['R-3']?.qty).toBe(4);
  });

  it('what was sold is neither returnable nor counted as still held', async () => {
    const { v, purchaseId } = await bought('R-4', 10, 100);
    await sellStock(v, 'R-4', 7);
    expect((await getReturnablePurchaseItems(purchaseId))[0]?.returnable_qty).toBe(3);
    expect(await getPurchaseSoldQuantities(purchaseId)).toEqual([{ variant_id: v, received: 10, sold: 7, serialized: false }]);
  });

  it('of a serial unit removes that unit', async () => {
    const supplier = await testSupplier();
    const v = await testVariant({ is_serialized: true });
    const { purchaseId } = await createPurchase({ supplier_id: supplier, items: [{ variant_id: v, qty: 2, cost_cents: 700, serials: [{ serial_no: 'Z1' }, { serial_no: 'Z2' }] }] });
    const [unit] = await getReturnablePurchaseItems(purchaseId);
    await createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: unit?.batch_no ?? '', qty: 1, cost_cents: 700 }], settlement: 'credit' });
    expect((await getReturnablePurchaseItems(purchaseId)).map((r) => r.serial_no)).toEqual([unit?.serial_no === 'Z1' ? 'Z2' : 'Z1']);
    const [detail] = await getPurchaseReturnsDetailed(purchaseId);
    expect(detail?.items[0]).toMatchObject({ serial_no: unit?.serial_no, qty: 1, total_cents: 700 });
  });
});

describe('lists and look-ups', () => {
  it('net returns into the range figures, leave cancelled purchases out and answer the newest of a shared number', async () => {
    const { supplier, v, purchaseId } = await bought('L-1', 10, 10000);
    await createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'L-1', qty: 2, cost_cents: 10000 }], settlement: 'credit' });
    moveClock('2024-06-10 11:00:00');
    const { purchaseId: twin } = await createPurchase({ supplier_id: supplier, purchase_no: 'L-1', record_type: 'attachment_only', total_cents_override: 500 });
    const { purchaseId: gone } = await createPurchase({ supplier_id: supplier, purchase_no: 'L-9', record_type: 'attachment_only', total_cents_override: 700 });
    await cancelPurchase({ purchaseId: gone });
    const range = { from: '2024-06-10', to: '2024-06-10' };
    expect(await getPurchaseRangeStats(range)).toEqual({ count: 2, total_cents: 100500, returns_total_cents: 20000 });
    const listed = await getPurchases(range);
    expect(listed.map((p) => [p.id, p.returns_total_cents, p.supplier_name, p.items.length])).toEqual([
      [twin, 0, 'Supplier', 0],
      [purchaseId, 20000, 'Supplier', 1],
    ]);
    expect(await getPurchases({ from: '2024-06-11', to: '2024-06-11' })).toEqual([]);
    expect(await getPurchaseIdByNo('L-1')).toBe(twin);
    expect(await getPurchaseIdByNo('L-9')).toBeNull();
    expect(await getPurchaseById(gone)).toBeNull();
    const [ret] = await getPurchaseReturns();
    expect(ret).toMatchObject({ ref_purchase_no: 'L-1', total_cents: 20000 });
    expect((await listPurchaseRefs(purchaseId, 1, 1)).map((r) => r.id)).toEqual([twin, purchaseId]);
  });
});

describe('lines bought in a unit of many pieces', () => {
  // Cooking oil in boxes of 12 at 5,500 a box: a piece costs 458.333…, which the stock keeps as 458.33.
  const box = (qty: number) => ({ variant_id: '', qty: qty * 12, cost_cents: 45833, unit_cost_cents: 550000, unit: 'BOX', unit_factor: 12 });

  it('bills, edits, returns and posts the box price typed, never the rounded piece cost multiplied back', async () => {
    const supplier = await testSupplier();
    const v = await testVariant();
    const input: PurchaseInput = { supplier_id: supplier, purchase_no: 'BX-1', items: [{ ...box(5), variant_id: v }] };
    const { purchaseId } = await createPurchase(input);
    const [line] = await selectRows<{ total_cents: number; cost_cents: number }>('SELECT total_cents, cost_cents FROM purchase_items WHERE purchase_id = ?', [purchaseId]);
    expect(line).toEqual({ total_cents: 2_750_000, cost_cents: 45833 });
    expect((await getPurchaseById(purchaseId))?.total_cents).toBe(2_750_000);
    expect(lineUnitCost({ qty: 60, unit: 'BOX', unit_factor: 12, cost_cents: 45833, total_cents: 2_750_000 })).toBe(550_000);

    await updatePurchase({ originalPurchaseId: purchaseId, data: { ...input, items: [{ ...box(6), variant_id: v }] } });
    expect((await getPurchaseById(purchaseId))?.total_cents).toBe(3_300_000);

    const [returnable] = await getReturnablePurchaseItems(purchaseId);
    expect(returnable).toMatchObject({ line_total_cents: 3_300_000, line_qty: 72 });
    await createPurchaseReturn({ originalPurchaseId: purchaseId, items: [{ variant_id: v, batch_no: 'BX-1', qty: 12, cost_cents: returnable?.cost_cents ?? 0 }], settlement: 'credit' });
    const [back] = await getPurchaseReturns();
    expect(back?.total_cents).toBe(550_000);

    expect((await supplierLedger(supplier)).map((r) => [r.type, r.amount_cents])).toEqual([
      ['invoice', 2_750_000],
      ['debit_adjustment', 550_000],
      ['credit_note', 550_000],
    ]);
  });
});
