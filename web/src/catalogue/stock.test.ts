import { sql } from 'drizzle-orm';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { db } from '../data/database';
import { createProduct, getCatalogVariant } from './products';
import { fixedQtyInBaseUnits, sqlBaseQty } from './quantity';
import { setCatalogueClock } from './seams';
import { createBatch, getVariantBatches, setMinQty, setStockQty, readVariantStockRows } from './stock';
import { getStockSummaries, summarizeStockRows } from './stockSummaries';
import { batchLabel, expiryLevel, stockLevel } from './stockLevels';
import { useInventoryStore, useVariantStore } from './stores';
import { TEST_BUSINESS_ID, freshCatalogueDatabase, insertUser, type AuditRecord } from './testing';
import { selectRows } from '../../test/sql';

startFileNativeServer();

let audits: AuditRecord[];
/** Each test of the calling block gets a new database. */
function withDatabase(): void {
  beforeEach(async () => {
    audits = await freshCatalogueDatabase(switchToMigratedDatabase);
  });
}
afterEach(() => {
  setCatalogueClock();
});

/** Pins the catalogue clock to a Karachi wall-clock time. */
function at(isoLocal: string): void {
  setCatalogueClock(() => new Date(`${isoLocal}+05:00`));
}

const main = async (variantId: string) =>
  (await selectRows("SELECT qty, cost_cents FROM stocks WHERE variant_id = ? AND batch_no = 'MAIN'", [variantId]))[0];
const moves = (variantId: string) =>
  selectRows('SELECT batch_no, type, qty_delta, reason, user_id FROM stock_movements WHERE variant_id = ? ORDER BY rowid', [variantId]);

async function batchItem(batches: { no: string; qty: number; day: string; expiry?: string }[], mainQty = 0) {
  at('2024-01-01T09:00:00');
  const { variantId } = await createProduct({ name: 'Syrup', sku: '120 ML', track_batches: true, track_expiry: true });
  if (mainQty) await selectRows("UPDATE stocks SET qty = ? WHERE variant_id = ? AND batch_no = 'MAIN'", [mainQty * 10_000, variantId]);
  for (const b of batches) {
    at(`${b.day}T09:00:00`);
    await createBatch({ variant_id: variantId, batch_no: b.no, qty: b.qty, expiry_date: b.expiry ?? null });
  }
  return variantId;
}

describe('JS and SQLite agree on base quantities', () => {
  withDatabase();
  it('for halves, negatives and a missing factor', async () => {
    const cases: [number, number | null][] = [
      [30000, 120000], [3, 5000], [-3, 5000], [-15000, 5000], [25, 2000], [-25, 2000], [7, null], [123457, 33333], [-123457, 33333],
    ];
    const values = sql.join(cases.map(([q, f]) => sql`(${q}, ${f})`), sql`, `);
    const rows = await db.all<unknown[]>(sql`WITH t(q, f) AS (VALUES ${values}) SELECT ${sqlBaseQty(sql`q`, sql`f`)} FROM t`);
    expect(rows.map((r) => r[0])).toEqual(cases.map(([q, f]) => fixedQtyInBaseUnits(q, f)));
  });
});

describe('setStockQty', () => {
  withDatabase();
  it('raises MAIN at a weighted cost (10 at 100 plus 5 at 130 is 15 at 110)', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T', initial_qty: 10, initial_cost_cents: 100 });
    await setStockQty(variantId, 15, 130);
    expect(await main(variantId)).toEqual({ qty: 150_000, cost_cents: 110 });
    await setStockQty(variantId, 20);
    expect(await main(variantId)).toEqual({ qty: 200_000, cost_cents: 110 });
  });

  it('takes the given cost when the old cost is 0, and inserts MAIN when there is none', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T', initial_qty: 2 });
    await setStockQty(variantId, 3, 250);
    expect(await main(variantId)).toEqual({ qty: 30_000, cost_cents: 250 });
    const { variantId: bare } = await createProduct({ name: 'Jam', sku: 'J', track_quantity: false });
    await setStockQty(bare, 4, 99);
    expect(await main(bare)).toEqual({ qty: 40_000, cost_cents: 99 });
  });

  it('lowers the oldest batches first and MAIN last (Monday 4, Tuesday 6, MAIN 5, lowered by 7)', async () => {
    const variantId = await batchItem([{ no: 'MON', qty: 4, day: '2024-06-10' }, { no: 'TUE', qty: 6, day: '2024-06-11' }], 5);
    await insertUser('u1');
    await setStockQty(variantId, 8, null, 'Count', 'u1');
    const rows = await readVariantStockRows(db, variantId);
    expect(rows.map((r) => [r.batch_no, r.qty])).toEqual([['MAIN', 50_000], ['MON', 0], ['TUE', 30_000]]);
    expect(await moves(variantId)).toEqual([
      { batch_no: 'MON', type: 'adjust', qty_delta: -40_000, reason: 'Count', user_id: 'u1' },
      { batch_no: 'TUE', type: 'adjust', qty_delta: -30_000, reason: 'Count', user_id: 'u1' },
    ]);
  });

  it('measures against the on-hand quantity, so expired batches neither count nor get lowered', async () => {
    const variantId = await batchItem([{ no: 'OLD', qty: 5, day: '2024-01-02', expiry: '2024-03-01' }], 10);
    at('2024-06-12T10:00:00');
    expect((await getCatalogVariant(variantId))?.qty).toBe(10);
    await setStockQty(variantId, 10);
    expect(await moves(variantId)).toEqual([]);
    await setStockQty(variantId, 4);
    expect((await getCatalogVariant(variantId))?.qty).toBe(4);
    const rows = await readVariantStockRows(db, variantId);
    expect(rows.map((r) => [r.batch_no, r.qty])).toEqual([['MAIN', 40_000], ['OLD', 50_000]]);
  });

  it('empties every counted row when lowered below zero, and never goes negative', async () => {
    const variantId = await batchItem([{ no: 'A', qty: 2, day: '2024-06-01' }], 1);
    await setStockQty(variantId, 0);
    const rows = await readVariantStockRows(db, variantId);
    expect(rows.every((r) => r.qty === 0)).toBe(true);
    await expect(setStockQty(variantId, -1)).rejects.toThrow('Cannot be negative');
  });

  it('writes only the audit entry when the quantity is already right', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T', initial_qty: 3 });
    const before = (await moves(variantId)).length;
    await setStockQty(variantId, 3);
    expect((await moves(variantId)).length).toBe(before);
    expect(audits.at(-1)).toMatchObject({ action: 'set_stock_qty', entity: 'stock', entityId: variantId, payload: { qty: 3 } });
  });

  it('refuses a serialized item with nothing written', async () => {
    const { variantId } = await createProduct({ name: 'Phone', sku: 'P', is_serialized: true });
    await expect(setStockQty(variantId, 5)).rejects.toThrow('tracked by serial / IMEI number');
    expect(await moves(variantId)).toEqual([]);
  });
});

describe('batches and summaries', () => {
  withDatabase();
  it('lists batches in expiry order with expired ones last, and skips blank batch rows', async () => {
    const variantId = await batchItem([
      { no: 'UNDATED', qty: 1, day: '2024-01-03' },
      { no: 'LATE', qty: 1, day: '2024-01-04', expiry: '2025-01-01' },
      { no: 'SOON', qty: 1, day: '2024-01-05', expiry: '2024-07-01' },
      { no: 'GONE', qty: 1, day: '2024-01-06', expiry: '2024-06-12' },
    ]);
    await selectRows(
      "INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, expiry_status, created_at) VALUES ('s1', ?, 'd', ?, 'SHORT', 0, 'short', '2024-01-09 00:00:00'), ('s2', ?, 'd', ?, '', 70000, NULL, '2024-01-09 00:00:00')",
      [TEST_BUSINESS_ID, variantId, TEST_BUSINESS_ID, variantId],
    );
    at('2024-06-12T10:00:00');
    const batches = await getVariantBatches(variantId);
    expect(batches.map((b) => b.batch_no)).toEqual(['SHORT', 'SOON', 'LATE', 'MAIN', 'UNDATED', 'GONE']);
    const [summary] = [...(await getStockSummaries(TEST_BUSINESS_ID, [variantId])).values()];
    // The blank batch counts as stock; the batch expiring today does not.
    expect(summary).toMatchObject({ qty: 100_000, batch_count: 4, has_expired_batch: true, nearest_expiry: '2024-07-01' });
    const rows = await readVariantStockRows(db, variantId);
    expect(summarizeStockRows(rows, '2024-06-12')).toEqual(summary);
  });

  it('carries the expiry class of live undated batches, short before long, in SQL and in memory alike', async () => {
    interface Batch { no: string; qty: number; status: 'short' | 'long' | null; expiry?: string }
    const cases: [name: string, batches: Batch[], expected: { nearest_expiry_class: string | null; nearest_expiry: string | null }][] = [
      ['short only', [{ no: 'S', qty: 1, status: 'short' }], { nearest_expiry_class: 'short', nearest_expiry: null }],
      ['long only', [{ no: 'L', qty: 1, status: 'long' }], { nearest_expiry_class: 'long', nearest_expiry: null }],
      ['both', [{ no: 'L', qty: 1, status: 'long' }, { no: 'S', qty: 2, status: 'short' }], { nearest_expiry_class: 'short', nearest_expiry: null }],
      // A dated batch is judged by its date, whatever class it also carries.
      ['dated', [{ no: 'D', qty: 1, status: 'short', expiry: '2024-07-01' }], { nearest_expiry_class: null, nearest_expiry: '2024-07-01' }],
      // Emptied or expired batches no longer speak for the item.
      ['dead short', [{ no: 'E', qty: 0, status: 'short' }, { no: 'X', qty: 1, status: 'short', expiry: '2024-06-01' }, { no: 'L', qty: 1, status: 'long' }],
        { nearest_expiry_class: 'long', nearest_expiry: null }],
      ['none', [{ no: 'N', qty: 1, status: null }], { nearest_expiry_class: null, nearest_expiry: null }],
    ];
    const ids: string[] = [];
    at('2024-01-01T09:00:00');
    for (const [name, batches] of cases) {
      const { variantId } = await createProduct({ name: `Syrup ${name}`, sku: name, track_batches: true, track_expiry: true });
      // The opening pool's own class is never a batch's.
      await selectRows("UPDATE stocks SET qty = 10000, expiry_status = 'short' WHERE variant_id = ? AND batch_no = 'MAIN'", [variantId]);
      for (const b of batches) {
        await createBatch({ variant_id: variantId, batch_no: b.no, qty: b.qty, expiry_date: b.expiry ?? null, expiry_status: b.status });
        // A dated batch written elsewhere may still carry a class.
        if (b.expiry) await selectRows('UPDATE stocks SET expiry_status = ? WHERE variant_id = ? AND batch_no = ?', [b.status, variantId, b.no]);
      }
      ids.push(variantId);
    }
    at('2024-06-12T10:00:00');
    const summaries = await getStockSummaries(TEST_BUSINESS_ID, ids);
    for (const [i, [name, , expected]] of cases.entries()) {
      const variantId = ids[i] ?? '';
      const summary = summaries.get(variantId);
      expect({ name, ...summary }).toMatchObject({ name, ...expected });
      expect(summarizeStockRows(await readVariantStockRows(db, variantId), '2024-06-12')).toEqual(summary);
      expect((await getCatalogVariant(variantId))?.nearest_expiry_class).toBe(expected.nearest_expiry_class);
    }
  });

  it('keeps the threshold on MAIN only', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T' });
    await setMinQty(variantId, 2.5);
    expect((await getCatalogVariant(variantId))?.min_qty).toBe(2.5);
    const { variantId: untracked } = await createProduct({ name: 'Jam', sku: 'J', track_quantity: false });
    await setMinQty(untracked, 3);
    expect(await selectRows('SELECT * FROM stocks WHERE variant_id = ?', [untracked])).toEqual([]);
  });

  it('adds a batch with its opening quantity and a restock movement only for a tracked item', async () => {
    const variantId = await batchItem([]);
    await useInventoryStore.getState().addBatch({ variant_id: variantId, batch_no: 'B7', qty: 3 }, null);
    expect(await moves(variantId)).toEqual([{ batch_no: 'B7', type: 'restock', qty_delta: 30_000, reason: 'New batch B7', user_id: null }]);
    expect(useInventoryStore.getState().batches[variantId]?.data.find((b) => b.batch_no === 'B7')?.qty).toBe(3);
    const { variantId: untracked } = await createProduct({ name: 'Jam', sku: 'J', track_quantity: false });
    await useInventoryStore.getState().addBatch({ variant_id: untracked, batch_no: 'B1', qty: 3 }, null);
    expect(await selectRows('SELECT qty FROM stocks WHERE variant_id = ?', [untracked])).toEqual([{ qty: 0 }]);
  });

  it('sets a batch to a typed quantity and logs the difference from what is stored', async () => {
    const variantId = await batchItem([{ no: 'B1', qty: 10, day: '2024-06-01' }]);
    const row = (await readVariantStockRows(db, variantId)).find((r) => r.batch_no === 'B1');
    // The dialog showed 10 but another till sold 4 meanwhile.
    await selectRows('UPDATE stocks SET qty = 60000 WHERE id = ?', [row?.id]);
    await useInventoryStore.getState().adjustStock({ variantId, stockId: row?.id ?? '', batchNo: 'B1', newQty: 7, delta: -3 });
    const log = await moves(variantId);
    expect(log.at(-1)).toMatchObject({ batch_no: 'B1', qty_delta: 10_000, reason: 'Manual adjustment to 7' });
    expect((await readVariantStockRows(db, variantId)).find((r) => r.batch_no === 'B1')?.qty).toBe(70_000);
  });

  it('keeps an adjusted figure when a reload of the list that began before the adjustment answers after it', async () => {
    const { variantId } = await createProduct({ name: 'Ghee', sku: 'GH-1', track_quantity: true, initial_qty: 12 });
    await useInventoryStore.getState().fetchItems(true);
    const shown = () => useInventoryStore.getState().items.find((r) => r.variant_id === variantId)?.qty;
    expect(shown()).toBe(12);
    // The reload reads the list first; the adjustment is written and read back before its answer lands.
    const reload = useVariantStore.getState().fetchVariants(true);
    await useInventoryStore.getState().adjustStock({ variantId, newQty: 9, delta: -3, reason: 'Two tins damaged' });
    expect(shown()).toBe(9);
    await reload;
    useInventoryStore.getState().syncFromVariants();
    expect(shown()).toBe(9);
    expect(useVariantStore.getState().getVariant(variantId)?.qty).toBe(9);
  });
});

describe('display classes', () => {
  it.each([
    [0, 5, 'out'],
    [-1, 0, 'out'],
    [5, 5, 'low'],
    [6, 5, 'in'],
  ] as const)('stockLevel(%s, %s) is %s', (qty, min, level) => {
    expect(stockLevel(qty, min)).toBe(level);
  });

  it.each([
    ['2024-06-11', null, 'T12:00:00', 'expired', -2],
    // The local date is ahead of UTC after midnight: today's batch still shows 0 days left.
    ['2024-06-12', null, 'T02:00:00', 'critical', 0],
    ['2024-06-13', null, 'T02:00:00', 'critical', 1],
    ['2024-06-13', null, 'T12:00:00', 'critical', 0],
    ['2024-09-01', null, 'T12:00:00', 'warning', 80],
    ['2025-06-12', null, 'T12:00:00', 'ok', 364],
    [null, 'short', 'T12:00:00', 'critical', undefined],
    [null, 'long', 'T12:00:00', 'warning', undefined],
  ] as const)('expiry %s %s at %s is %s', (date, status, time, level, days) => {
    const now = new Date(`2024-06-12${time}+05:00`);
    expect(expiryLevel(date, status, 180, 30, true, now)).toEqual(days === undefined ? { level } : { level, days });
  });

  it('shows only "expired" when warnings are off', () => {
    const now = new Date('2024-06-12T12:00:00+05:00');
    expect(expiryLevel('2024-06-20', null, 180, 30, false, now).level).toBe('ok');
    expect(expiryLevel('2024-06-01', null, 180, 30, false, now).level).toBe('expired');
  });

  it.each([
    ['MAIN', 'Opening / manual'],
    ['MFG-20240612-01', 'Produced 2024-06-12'],
    ['REV-20240101', 'Reversal 2024-01-01'],
    ['PO-AB12240612-03', 'Received 2024-06-12'],
    ['PO-AB12240612-03-L2', 'Received 2024-06-12'],
    ['MFG-x', 'fallback'],
    ['LOT 9', 'LOT 9'],
  ])('batchLabel(%s) reads %s', (batch, label) => {
    expect(batchLabel(batch, 'fallback')).toBe(label);
  });
});
