import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { dbTransaction } from '../data/database';
import { createProduct, getCatalogVariant } from './products';
import {
  addMonthsClamped,
  countSerialUnitsByStatus,
  createSerialUnits,
  getSerialNosByUnitIds,
  getSerialUnitBySerial,
  getSerialUnitsForSale,
  listSerialUnits,
  markSerialUnitsReturned,
  markSerialUnitsSold,
  markSerialUnitsUnreturned,
  isOneSerial,
  normalizeSerial,
  restoreSerialUnitsForOrder,
  serialIdPrefix,
  updateSerialUnit,
  writeOffSerialUnit,
} from './serials';
import { freshCatalogueDatabase } from './testing';
import { selectRows } from '../../test/sql';

startFileNativeServer();

describe('pure rules', () => {
  it.each([
    ['IP-15 Pro/256', 'Phone', 'IP15PRO256'],
    ['-', 'Télé 55', 'TL55'],
    [null, '—', 'UNIT'],
    ['ABCDEFGHIJKLMNOPQRSTUV', null, 'ABCDEFGHIJKLMNOP'],
  ])('the id prefix of %j / %j is %s', (sku, name, prefix) => {
    expect(serialIdPrefix(sku, name)).toBe(prefix);
  });

  it.each([
    ['2024-01-31', 1, '2024-02-29'],
    ['2023-01-31', 1, '2023-02-28'],
    ['2024-11-15', 3, '2025-02-15'],
    ['2024-03-31', -1, '2024-02-29'],
    ['garbage-xx', 2, 'garbage-xx'],
  ])('addMonthsClamped(%s, %s) is %s', (date, months, out) => {
    expect(addMonthsClamped(date, months)).toBe(out);
  });

  it.each([
    ['356789012345671', true],
    ['3567 8901 2345 671', true],
    ['۳۵۶۷۸۹۰۱۲۳۴۵۶۷۱', true],
    ['35693803', true],
    ['SN-00123456789012345678', true],
    ['3567890123456713', false],
    ['356789012345671356789012345689', false],
    ['۳۵۶۷۸۹۰۱۲۳۴۵۶۷۱۳', false],
  ])('takes %j as one serial: %s', (text, one) => {
    expect(isOneSerial(text)).toBe(one);
  });

  it('normalises serials to letters and digits', () => {
    expect(normalizeSerial('ab-12 ')).toBe(normalizeSerial('AB12'));
    expect(normalizeSerial('3569 3803')).toBe('35693803');
  });
});

describe('serial units', () => {
  beforeEach(async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  const phone = () => createProduct({ name: 'iPhone', sku: 'IP-15 Pro/256', is_serialized: true });

  it.each([
    ['the cost kept on its stock', { initial_cost_cents: 3_000_000 }],
    ['its cost price', { track_quantity: false, cost_price_cents: 3_000_000 }],
  ])('a unit added later without its own cost takes the item\'s cost: %s', async (_label, cost) => {
    const { variantId } = await createProduct({ name: 'Phone', sku: 'PH-1', is_serialized: true, ...cost });
    const [id] = await createSerialUnits(variantId, [{ serial_no: 'IMEI-9' }]);
    const [unit] = await selectRows<{ cost_cents: number }>('SELECT cost_cents FROM serial_units WHERE id = ?', [id]);
    const [row] = await selectRows<{ cost_cents: number }>('SELECT cost_cents FROM stocks WHERE batch_no = ?', [id]);
    expect([unit?.cost_cents, row?.cost_cents]).toEqual([3_000_000, 3_000_000]);
  });

  it('takes a unit in with its own stock row and restock movement', async () => {
    const { variantId } = await phone();
    const [id] = await createSerialUnits(variantId, [{ serial_no: ' 35693803 ', cost_cents: 250_000 }]);
    expect(id).toMatch(/^IP15PRO256-[0-9A-Z]{5}$/);
    expect(await selectRows('SELECT batch_no, qty, cost_cents FROM stocks WHERE variant_id = ? AND batch_no <> ?', [variantId, 'MAIN'])).toEqual([
      { batch_no: id, qty: 10_000, cost_cents: 250_000 },
    ]);
    expect(await selectRows('SELECT type, qty_delta, ref_type FROM stock_movements WHERE batch_no = ?', [id])).toEqual([
      { type: 'restock', qty_delta: 10_000, ref_type: 'serial_intake' },
    ]);
    expect((await getSerialUnitBySerial('35693803'))?.serial_no).toBe('35693803');
    expect((await getCatalogVariant(variantId))?.qty).toBe(1);
  });

  it.each([
    [[{ serial_no: 'A1' }, { serial_no: ' -- ' }], 'Unit 2 has no serial or IMEI number.'],
    [[{ serial_no: '3569 3803' }, { serial_no: '35693803' }], 'Duplicate serial / IMEI in this batch: 35693803'],
    [[{ serial_no: 'KNOWN-1' }], 'Serial / IMEI already in inventory: known1'],
    // Two IMEIs scanned into one box: more digits than one IMEI has is never one unit's number.
    [[{ serial_no: '356789012345671' }, { serial_no: '3567890123456893567 89012' }], 'An IMEI has 15 digits, and this code has more: scan or type one IMEI at a time. (3567890123456893567 89012)'],
  ])('refuses the whole intake %j', async (entries, message) => {
    const { variantId } = await phone();
    await createSerialUnits(variantId, [{ serial_no: 'known1' }]);
    await expect(createSerialUnits(variantId, entries)).rejects.toThrow(message);
    expect(await selectRows('SELECT COUNT(*) AS n FROM serial_units')).toEqual([{ n: 1 }]);
  });

  it('draws a unit id again when the database already holds it', async () => {
    const { variantId } = await phone();
    // The first draw repeats a stored id; the second is free.
    const values = [0, 0, 1];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
      if (array instanceof Uint32Array) array[0] = values.shift() ?? 7;
      return array;
    });
    const [first] = await createSerialUnits(variantId, [{ serial_no: 'S1' }]);
    const [second] = await createSerialUnits(variantId, [{ serial_no: 'S2' }]);
    expect(first).toBe('IP15PRO256-00000');
    expect(second).toBe('IP15PRO256-00001');
  });

  it('joins the caller’s transaction and rolls back with it', async () => {
    const { variantId } = await phone();
    await expect(
      dbTransaction(async (tx) => {
        await createSerialUnits(variantId, [{ serial_no: 'T1' }], { tx, purchaseId: null });
        throw new Error('purchase failed');
      }),
    ).rejects.toThrow('purchase failed');
    expect(await selectRows('SELECT COUNT(*) AS n FROM serial_units')).toEqual([{ n: 0 }]);
  });

  it('is sold, returned, sold again and restored, with its warranty', async () => {
    const { variantId } = await phone();
    const [id = ''] = await createSerialUnits(variantId, [{ serial_no: 'W1' }]);
    await markSerialUnitsSold([id], { orderId: null, customerId: null, soldAt: '2024-01-31 10:00:00', warrantyMonths: 1 });
    let [unit] = await listSerialUnits({ variantId });
    expect(unit).toMatchObject({ status: 'sold', sold_at: '2024-01-31 10:00:00', warranty_months: 1, warranty_until: '2024-02-29' });
    await markSerialUnitsReturned([id]);
    expect((await getSerialUnitBySerial('w1', { sellableOnly: true }))?.status).toBe('returned');
    await markSerialUnitsUnreturned([id]);
    await restoreSerialUnitsForOrder('no-such-order');
    expect((await countSerialUnitsByStatus(variantId)).byStatus).toEqual({ sold: 1 });
    await updateSerialUnit(id, { warranty_months: 12 });
    [unit] = await listSerialUnits({ search: 'W1' });
    expect(unit?.warranty_until).toBe('2025-01-31');
    expect(await getSerialNosByUnitIds([id, 'missing'])).toEqual(new Map([[id, 'W1']]));
    expect(await getSerialUnitsForSale({})).toEqual([]);
  });

  it('stores warranty months of an unsold unit without an end date', async () => {
    const { variantId } = await phone();
    const [id = ''] = await createSerialUnits(variantId, [{ serial_no: 'U1' }]);
    await updateSerialUnit(id, { warranty_months: 6 });
    expect((await listSerialUnits())[0]).toMatchObject({ warranty_months: 6, warranty_until: null });
  });

  it('writes off only an in-stock unit, with its stock and a loss movement together', async () => {
    const { variantId } = await phone();
    const [id = ''] = await createSerialUnits(variantId, [{ serial_no: 'X1' }]);
    await writeOffSerialUnit(id, 'Dropped');
    expect(await selectRows('SELECT qty FROM stocks WHERE batch_no = ?', [id])).toEqual([{ qty: 0 }]);
    expect(await selectRows('SELECT type, qty_delta, reason, ref_id, ref_type FROM stock_movements WHERE batch_no = ? ORDER BY rowid', [id])).toEqual([
      { type: 'restock', qty_delta: 10_000, reason: null, ref_id: null, ref_type: 'serial_intake' },
      { type: 'loss', qty_delta: -10_000, reason: 'Dropped', ref_id: id, ref_type: 'serial_write_off' },
    ]);
    await expect(writeOffSerialUnit(id)).rejects.toThrow('Only in-stock units can be written off.');
    await expect(writeOffSerialUnit('nope')).rejects.toThrow('Unit not found.');
  });
});
