import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { db } from '../data/database';
import { getStockMovements, logStockMovement, pruneStockMovements, pruneUntrackedMovements, type MovementRequest } from './movements';
import { createProduct } from './products';
import { setCatalogueClock } from './seams';
import { createSerialUnits, removeSerialUnitsIntake, writeOffSerialUnit } from './serials';
import { createBatch, readVariantStockRows, setStockQty } from './stock';
import { TEST_BUSINESS_ID, freshCatalogueDatabase, insertUser, type AuditRecord } from './testing';
import { selectRows } from '../../test/sql';

startFileNativeServer();

let audits: AuditRecord[];
beforeEach(async () => {
  audits = await freshCatalogueDatabase(switchToMigratedDatabase);
});
afterEach(() => {
  setCatalogueClock();
  localStorage.removeItem('quillmer-lan-mode');
});

function at(isoLocal: string): void {
  setCatalogueClock(() => new Date(`${isoLocal}+05:00`));
}
const stockRows = async (variantId: string) =>
  (await readVariantStockRows(db, variantId)).map((r) => ({ batch_no: r.batch_no, qty: r.qty, location_id: r.location_id }));

describe('logStockMovement', () => {
  it('lands on MAIN without a batch and stores a deleted user as none', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T', initial_qty: 1 });
    await insertUser('u1');
    await selectRows("DELETE FROM users WHERE id = 'u1'");
    await logStockMovement({ variant_id: variantId, type: 'restock', qty_delta: 2, user_id: 'u1', reason: 'Delivery' });
    const [last] = await getStockMovements(variantId, 1);
    expect(last).toMatchObject({ batch_no: 'MAIN', qty_delta: 2, user_id: null, location_id: null, ref_id: null, ref_type: null });
    expect(await stockRows(variantId)).toEqual([{ batch_no: 'MAIN', qty: 30_000, location_id: 'default' }]);
  });

  it('takes a row to 0, never below, and still records the full change', async () => {
    const { variantId } = await createProduct({ name: 'Oil', sku: 'O', track_batches: true, batches: [{ batch_no: 'B', qty: 3 }] });
    await logStockMovement({ variant_id: variantId, type: 'sale', qty_delta: -5, batch_no: 'B', ref_type: 'order', ref_id: 'o1' });
    expect((await stockRows(variantId)).find((r) => r.batch_no === 'B')?.qty).toBe(0);
    expect((await getStockMovements(variantId, 1))[0]).toMatchObject({ type: 'sale', qty_delta: -5, ref_type: 'order', ref_id: 'o1' });
  });

  it('creates the row of a new batch at the default location, with 0 for a decrease', async () => {
    const { variantId } = await createProduct({ name: 'Oil', sku: 'O' });
    await logStockMovement({ variant_id: variantId, type: 'restock', qty_delta: 4, batch_no: 'NEW' });
    await logStockMovement({ variant_id: variantId, type: 'sale', qty_delta: -4, batch_no: 'OTHER' });
    expect(await stockRows(variantId)).toEqual([
      { batch_no: 'MAIN', qty: 0, location_id: 'default' },
      { batch_no: 'NEW', qty: 40_000, location_id: 'default' },
      { batch_no: 'OTHER', qty: 0, location_id: 'default' },
    ]);
  });

  it('logs an untracked item without moving any stock', async () => {
    const { variantId } = await createProduct({ name: 'Service', sku: 'S', track_quantity: false });
    await logStockMovement({ variant_id: variantId, type: 'sale', qty_delta: -1 });
    expect(await stockRows(variantId)).toEqual([]);
    expect(await getStockMovements(variantId)).toHaveLength(1);
  });

  it('audits adjustments and losses only', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T' });
    await logStockMovement({ variant_id: variantId, type: 'restock', qty_delta: 1 });
    await logStockMovement({ variant_id: variantId, type: 'adjust', qty_delta: -1, reason: 'Broken' });
    expect(audits.filter((a) => a.action.startsWith('stock_'))).toEqual([
      { action: 'stock_adjust', entity: 'stock', userId: null, entityId: variantId, payload: { qty_delta: -1, batch_no: null, reason: 'Broken' } },
    ]);
  });

  it('moves nothing when the write fails', async () => {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T', initial_qty: 1 });
    await expect(logStockMovement({ variant_id: variantId, type: 'gift' } as unknown as MovementRequest)).rejects.toThrow();
    expect((await stockRows(variantId))[0]?.qty).toBe(10_000);
  });
});

describe('pruning', () => {
  async function history() {
    const { variantId } = await createProduct({ name: 'Tea', sku: 'T' });
    const write = (day: string, request: Omit<MovementRequest, 'variant_id'>) => {
      at(`${day}T10:00:00`);
      return logStockMovement({ variant_id: variantId, ...request });
    };
    await write('2024-03-01', { type: 'sale', qty_delta: -1, ref_type: 'order', reason: 'old sale' });
    await write('2024-03-01', { type: 'adjust', qty_delta: 1, reason: 'old count' });
    await write('2024-03-01', { type: 'adjust', qty_delta: 1, ref_type: 'purchase_edit', reason: 'old purchase edit' });
    await write('2024-03-01', { type: 'adjust', qty_delta: -1, ref_type: 'purchase_return', reason: 'old purchase return' });
    await write('2024-03-01', { type: 'loss', qty_delta: -1, ref_type: 'serial_write_off', reason: 'old write-off' });
    await write('2024-06-10', { type: 'sale', qty_delta: -1, ref_type: 'sales_invoice', reason: 'recent invoice' });
    await write('2024-06-10', { type: 'adjust', qty_delta: 1, ref_type: 'sales_invoice', reason: 'recent invoice cancel' });
    at('2024-06-12T10:00:00');
    return variantId;
  }
  const reasons = async () => (await selectRows('SELECT reason FROM stock_movements ORDER BY rowid')).map((r) => r.reason);

  it('deletes only prunable rows older than 90 days; a recent invoice keeps its movements', async () => {
    await history();
    await pruneStockMovements();
    expect(await reasons()).toEqual(['old count', 'old purchase return', 'old write-off', 'recent invoice', 'recent invoice cancel']);
  });

  it('does nothing on a local-network client, for 0 days, or without a business', async () => {
    await history();
    localStorage.setItem('quillmer-lan-mode', 'client');
    await pruneStockMovements();
    await pruneUntrackedMovements();
    localStorage.removeItem('quillmer-lan-mode');
    await pruneStockMovements(0);
    expect(await reasons()).toHaveLength(7);
  });

  it('sweeps untracked items without stock rows once a day', async () => {
    at('2024-06-12T10:00:00');
    const { variantId: untracked } = await createProduct({ name: 'Service', sku: 'S', track_quantity: false });
    const { variantId: withRow } = await createProduct({ name: 'Legacy', sku: 'L', track_quantity: false });
    await createBatch({ variant_id: withRow, batch_no: 'X', qty: 0 });
    for (const v of [untracked, withRow]) {
      await logStockMovement({ variant_id: v, type: 'sale', qty_delta: -1, reason: 'sold' });
      await logStockMovement({ variant_id: v, type: 'adjust', qty_delta: 1, reason: 'count' });
    }
    await pruneUntrackedMovements();
    const left = async () => (await selectRows('SELECT variant_id, reason FROM stock_movements ORDER BY rowid')).map((r) => [r.variant_id === untracked ? 'untracked' : 'withRow', r.reason]);
    expect(await left()).toEqual([['untracked', 'count'], ['withRow', 'sold'], ['withRow', 'count']]);
    expect(localStorage.getItem(`quillmer-untracked-sweep-at:${TEST_BUSINESS_ID}`)).toBe(String(new Date('2024-06-12T10:00:00+05:00').getTime()));
    await logStockMovement({ variant_id: untracked, type: 'sale', qty_delta: -1, reason: 'sold again' });
    at('2024-06-13T09:59:00');
    await pruneUntrackedMovements();
    expect((await left()).length).toBe(4);
    at('2024-06-13T10:00:00');
    await pruneUntrackedMovements();
    expect((await left()).length).toBe(3);
  });
});

describe('the movement log sums to the stock', () => {
  // A small deterministic generator, so a failure replays.
  function random(seed: number) {
    let s = seed;
    return () => {
      s = (s * 1_103_515_245 + 12_345) % 2_147_483_648;
      return s / 2_147_483_648;
    };
  }

  it.each([1, 2, 3])('over a random run of stock operations (seed %s)', async (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    at('2024-06-01T09:00:00');
    const { variantId } = await createProduct({ name: 'Rice', sku: '1 KG', track_batches: true, initial_qty: 0 });
    const { variantId: phone } = await createProduct({ name: 'Phone', sku: 'P', is_serialized: true });
    const batches = ['MAIN'];
    const units: string[] = [];
    for (let step = 0; step < 24; step += 1) {
      at(`2024-06-${String(2 + Math.floor(step / 4)).padStart(2, '0')}T${String(9 + (step % 4)).padStart(2, '0')}:00:00`);
      const rows = await readVariantStockRows(db, variantId);
      const total = rows.reduce((s, r) => s + r.qty, 0);
      switch (pick(5)) {
        case 0:
          await setStockQty(variantId, pick(40) / 4);
          break;
        case 1: {
          const batch = `B${step}`;
          batches.push(batch);
          await createBatch({ variant_id: variantId, batch_no: batch, qty: 0 });
          await logStockMovement({ variant_id: variantId, type: 'restock', qty_delta: 1 + pick(8), batch_no: batch });
          break;
        }
        case 2: {
          // A sale within what the batch holds.
          const row = rows[pick(rows.length)];
          if (row && row.qty > 0) await logStockMovement({ variant_id: variantId, type: 'sale', qty_delta: -(Math.min(row.qty, 10_000 * (1 + pick(3))) / 10_000), batch_no: row.batch_no });
          break;
        }
        case 3:
          units.push(...(await createSerialUnits(phone, [{ serial_no: `SN${seed}-${step}` }])));
          break;
        default: {
          const unit = units.shift();
          if (unit) {
            if (pick(2)) await writeOffSerialUnit(unit);
            else await removeSerialUnitsIntake([{ id: unit, variant_id: phone }], { tx: db, refType: 'purchase_return' });
          }
        }
      }
      expect(total).toBeGreaterThanOrEqual(0);
    }
    for (const v of [variantId, phone]) {
      const rows = await selectRows('SELECT batch_no, qty FROM stocks WHERE variant_id = ?', [v]);
      for (const row of rows) {
        expect(row.qty).toBeGreaterThanOrEqual(0);
        const [sum] = await selectRows('SELECT COALESCE(SUM(qty_delta), 0) AS q FROM stock_movements WHERE variant_id = ? AND batch_no = ?', [v, row.batch_no]);
        expect([row.batch_no, sum?.q]).toEqual([row.batch_no, row.qty]);
      }
    }
  });
});
