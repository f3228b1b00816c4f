/**
 * Stock tracking against a real database (Karachi time, today fixed at
 * 15 June 2024): batch health against today and the horizon, stock states
 * at and below the minimum, serialised items, sums over locations, the
 * category groups and the filters.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute } from '../../../test/sql';
import { freshReportDatabase, writeItem, writeRow, writeSerialUnit, writeStock, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { getStockTracking } from './stock';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-06-15T07:00:00Z');
const TO_TODAY = { dateRange: { from: '2024-06-01', to: '2024-06-15' } };
const ids = { syrup: '', soap: '', empty: '', phone: '' };

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  await writeRow('product_categories', { id: 'cat-med', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'medicine', icon: 'pill', created_at: '2024-01-01 00:00:00' });
  await writeRow('brands', { id: 'b1', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'pharma', created_at: '2024-01-01 00:00:00' });
  ids.syrup = (await writeItem({ name: 'syrup', categoryId: 'cat-med', trackBatches: true, brandId: 'b1' })).variantId;
  await writeStock(ids.syrup, 'OLD', 100, 20_000, { expiry_date: '2024-06-10' });
  await writeStock(ids.syrup, 'TODAY', 100, 30_000, { expiry_date: '2024-06-15' });
  await writeStock(ids.syrup, 'LATER', 150, 50_000, { expiry_date: '2025-01-01', min_qty: 20_000 });
  await writeStock(ids.syrup, 'LOOSE', 0, 10_000);
  // Five on hand at a minimum of five, over two locations.
  ids.soap = (await writeItem({ name: 'soap' })).variantId;
  await writeStock(ids.soap, 'MAIN', 40, 30_000, { min_qty: 50_000, mfg_date: '2024-01-01' });
  await writeStock(ids.soap, 'MAIN', 60, 20_000, { location_id: 'shop-2', mfg_date: '2024-03-01' });
  ids.empty = (await writeItem({ name: 'empty' })).variantId;
  await writeStock(ids.empty, 'MAIN', 0, 0);
  // No stock row at all: not listed.
  await writeItem({ name: 'ghost' });
  await writeItem({ name: 'retired', active: false }).then(({ variantId }) => writeStock(variantId, 'MAIN', 10, 10_000));
  ids.phone = (await writeItem({ name: 'phone', trackBatches: true })).variantId;
  await writeStock(ids.phone, 'U1', 5_000, 20_000);
  await execute('UPDATE variants SET is_serialized = 1 WHERE id = ?', [ids.phone]);
  await writeSerialUnit(ids.phone, 'IMEI-2', { status: 'in_stock', cost_cents: 5_000 });
  await writeSerialUnit(ids.phone, 'IMEI-1', { status: 'returned', cost_cents: 5_000 });
  await writeSerialUnit(ids.phone, 'IMEI-0', { status: 'sold', cost_cents: 5_000 });
}, 120_000);

describe('getStockTracking', () => {
  it('grades batches by expiry against today and the horizon, oldest trouble first', async () => {
    const s = await getStockTracking(TO_TODAY, NOW);
    const syrup = s.categories.find((c) => c.category_name === 'Medicine')?.variants[0];
    expect(syrup?.batches.map((b) => [b.batch_no, b.days_to_expiry, b.health, b.qty, b.value_cents])).toEqual([
      ['OLD', -5, 'expired', 2, 200],
      ['TODAY', 0, 'expiring', 3, 300],
      ['LATER', 200, 'fresh', 5, 750],
      ['LOOSE', null, 'none', 1, 0],
    ]);
    expect(syrup).toMatchObject({ total_qty: 11, min_qty: 2, total_value_cents: 1_250, status: 'in_stock', expired_batch_count: 1, expiring_batch_count: 1, category_icon: 'pill' });
    // Today after the horizon: the batch of today is no longer counted as expiring.
    const past = await getStockTracking({ dateRange: { from: '2024-06-01', to: '2024-06-14' } }, NOW);
    expect(past.categories.find((c) => c.category_name === 'Medicine')?.variants[0]?.batches[1]).toMatchObject({ batch_no: 'TODAY', days_to_expiry: 0, health: 'fresh' });
  });

  it('sums locations into one entry for items without batches, and marks low and out of stock', async () => {
    const s = await getStockTracking(TO_TODAY, NOW);
    const plain = s.categories.find((c) => c.category_name === 'Uncategorized');
    expect(plain?.variants.map((v) => [v.product_name, v.total_qty, v.min_qty, v.status])).toEqual([
      ['Empty', 0, 0, 'out'],
      ['Phone', 2, 0, 'in_stock'],
      ['Soap', 5, 5, 'low'],
    ]);
    const soap = plain?.variants[2];
    expect(soap?.batches).toEqual([{ batch_no: '', qty: 5, min_qty: 5, cost_cents: 48, value_cents: 240, expiry_date: null, mfg_date: '2024-03-01', days_to_expiry: null, health: 'none' }]);
    // A serialised item is one entry without batch, with its sellable units in serial order.
    const phone = plain?.variants[1];
    expect(phone?.batches.map((b) => b.batch_no)).toEqual(['']);
    expect(phone?.serial_units.map((u) => [u.serial_no, u.status])).toEqual([['IMEI-1', 'returned'], ['IMEI-2', 'in_stock']]);
    expect(s).toMatchObject({ total_variants: 4, in_stock_count: 2, low_stock_count: 1, out_of_stock_count: 1, expired_batches: 1, expiring_batches: 1, total_batches: 7 });
    expect(s.categories.map((c) => [c.category_name, c.total_variants])).toEqual([['Medicine', 1], ['Uncategorized', 3]]);
  });

  it.each([
    ['low', { statusFilter: 'low' }, ['Soap']],
    ['out', { statusFilter: 'out' }, ['Empty']],
    ['in stock', { statusFilter: 'in_stock' }, ['Phone', 'Syrup']],
    ['expiring', { statusFilter: 'expiring' }, ['Syrup']],
    ['expired', { statusFilter: 'expired' }, ['Syrup']],
    ['a brand', { brandId: 'b1' }, ['Syrup']],
    ['a category', { categoryIds: ['cat-med'] }, ['Syrup']],
    ['an unknown brand', { brandId: 'nope' }, []],
  ])('filters %s', async (_case, filter, names) => {
    const s = await getStockTracking({ ...TO_TODAY, ...filter }, NOW);
    expect(s.categories.flatMap((c) => c.variants.map((v) => v.product_name)).sort()).toEqual(names);
  });
});
