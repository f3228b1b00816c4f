import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { setCatalogueClock } from '../../catalogue/seams';
import { freshCatalogueDatabase, insertUser, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../catalogue/testing';
import { selectRows } from '../../../test/sql';
import { getRawDbConnection } from '../../data/database';
import { buyerToOrderColumns, type BuyerRecord } from '../../catalogue/buyer';
import { findRecentBuyers, getLatestBuyers, RECENT_WINDOW, resetBuyerSearchIndexCheck, searchIndexesExist, updateOrderBuyer } from './buyerQueries';
import { getOrderBuyers } from '../../catalogue/orderBuyers';

startFileNativeServer();
silenceConsoleInEachTest();

// Noon of 2026-06-15 in Karachi.
const NOW = new Date('2026-06-15T07:00:00Z');

let n = 0;
/** A bill with a buyer; `at` is database (UTC) time. */
async function bill(buyer: Partial<BuyerRecord> | null, at: string, extra: { deleted?: boolean; business?: string } = {}): Promise<string> {
  n += 1;
  const id = `o-${n}`;
  const c = buyerToOrderColumns(buyer);
  await selectRows(
    `INSERT INTO orders (id, business_id, device_id, order_no, created_at, deleted_at, buyer_name, buyer_phone, buyer_cnic, buyer_address, buyer_region_id, buyer_extra, search_buyer)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id`,
    [id, extra.business ?? TEST_BUSINESS_ID, TEST_DEVICE_ID, `REC-${n}`, at, extra.deleted ? at : null, c.buyer_name, c.buyer_phone, c.buyer_cnic, c.buyer_address, c.buyer_region_id, c.buyer_extra, c.search_buyer],
  );
  return id;
}

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  resetBuyerSearchIndexCheck();
}, 60_000);

beforeEach(() => {
  setCatalogueClock(() => NOW);
});

describe('the latest buyers', () => {
  it('merges the bills of the last 90 local days, newest first, leaving out deleted bills and other businesses', async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
    setCatalogueClock(() => NOW);
    // The 90th day back starts at 2026-03-17 00:00 in Karachi = 2026-03-16 19:00 UTC.
    await bill({ name: 'Too Old', phone: '+923000000001' }, '2026-03-16 18:59:59');
    await bill({ name: 'Edge Day', phone: '+923000000002' }, '2026-03-16 19:00:00');
    await bill({ name: 'Sana', cnic: '3520112345671', phone: '+923001111111' }, '2026-06-01 10:00:00');
    await bill({ name: 'Sana B', cnic: '35201-1234567-1', phone: '+923002222222' }, '2026-06-10 10:00:00');
    await bill({ name: 'Gone', phone: '+923000000003' }, '2026-06-11 10:00:00', { deleted: true });
    await bill({ name: 'Elsewhere', phone: '+923000000004' }, '2026-06-12 10:00:00', { business: 'other-business' });
    await bill(null, '2026-06-13 10:00:00');

    const people = await getLatestBuyers();
    expect(people.map((p) => [p.name, p.phone, p.times])).toEqual([
      ['Sana B', '+923002222222', 2],
      ['Edge Day', '+923000000002', 1],
    ]);
    expect(people[0]?.order_no).toMatch(/^REC-/);
    expect(people[0]?.last_at).toBe('2026-06-10 10:00:00');
    expect(await getLatestBuyers(1)).toHaveLength(1);
  });
});

describe('finding buyers', () => {
  beforeAll(async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
    resetBuyerSearchIndexCheck();
    await bill({ name: 'Zainab Bibi', phone: '+923001234567', cnic: '3520112345671' }, '2026-06-01 10:00:00');
    await bill({ name: 'Zain Ali', phone: '+923339876543' }, '2026-06-02 10:00:00');
    await bill({ name: 'Ahmed Raza', cnic: '4210198765431' }, '2026-06-03 10:00:00');
    await bill({ name: 'Zainab Bibi', phone: '+923001234567', address: 'Street 4' }, '2026-06-04 10:00:00');
    await bill({ name: 'احمد علی', phone: '+923215550000' }, '2026-06-04 12:00:00');
    await bill({ name: 'علی حسن' }, '2026-06-04 11:00:00');
  });

  it.each([
    ['zain', ['Zainab Bibi', 'Zain Ali']],
    ['Zainab', ['Zainab Bibi']],
    ['0300 1234', ['Zainab Bibi']],
    ['923339', ['Zain Ali']],
    ['42101-98765', ['Ahmed Raza']],
    ['raza', ['Ahmed Raza']],
    ['z', []],
    ['nobody', []],
    // Names in Urdu script are found and graded as Latin ones: a name starting with the text leads.
    ['احمد', ['احمد علی']],
    ['علی', ['علی حسن', 'احمد علی']],
    ['علی حسن', ['علی حسن']],
  ])('%j finds %j', async (query, names) => {
    const people = await findRecentBuyers(query);
    expect(people.map((p) => p.name)).toEqual(names);
  });

  it('merges the bills of one person, filling what the newer bill lacks', async () => {
    const [zainab] = await findRecentBuyers('zainab');
    expect(zainab).toMatchObject({ times: 2, cnic: '3520112345671', address: 'Street 4', last_at: '2026-06-04 10:00:00' });
  });

  it('names its indexes while they exist and still searches when one is missing', async () => {
    expect(await searchIndexesExist()).toBe(true);
    const raw = await getRawDbConnection();
    await raw.execute('DROP INDEX idx_orders_search_buyer');
    try {
      resetBuyerSearchIndexCheck();
      expect(await searchIndexesExist()).toBe(false);
      expect((await findRecentBuyers('zain')).map((p) => p.name)).toEqual(['Zainab Bibi', 'Zain Ali']);
    } finally {
      await raw.execute('CREATE INDEX idx_orders_search_buyer ON orders(business_id, search_buyer) WHERE search_buyer IS NOT NULL');
      resetBuyerSearchIndexCheck();
    }
  });

  it('looks past the newest bills only when they hold no good match', async () => {
    await bill({ name: 'Qasim Bairstow', phone: '+923451111111' }, '2025-01-01 10:00:00');
    const raw = await getRawDbConnection();
    await raw.execute(
      `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?)
       INSERT INTO orders (id, business_id, device_id, order_no, created_at, buyer_name, search_buyer)
       SELECT 'fill-' || i, ?, ?, 'FILL-' || i, '2026-05-01 10:00:00', 'Filler ' || i, 'filler ' || i FROM k`,
      [RECENT_WINDOW, TEST_BUSINESS_ID, TEST_DEVICE_ID],
    );
    // "bair" sits inside a word, so neither the prefix range nor the newest 3,000 bills find him.
    expect((await findRecentBuyers('bair')).map((p) => p.name)).toEqual(['Qasim Bairstow']);
    // A word-prefix match among the newest bills stops the search there.
    await bill({ name: 'Umar Bai', phone: '+923450000000' }, '2026-06-05 10:00:00');
    expect((await findRecentBuyers('bai')).map((p) => p.name)).toEqual(['Umar Bai']);
  });
});

describe('the buyers of orders', () => {
  it('reads them 900 ids at a time and leaves out orders without one', async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
    const first = await bill({ name: 'First' }, '2026-06-01 10:00:00');
    const none = await bill(null, '2026-06-01 11:00:00');
    const last = await bill({ phone: '+923001234567' }, '2026-06-01 12:00:00');
    const ids = [first, ...Array.from({ length: 950 }, (_, i) => `missing-${i}`), none, last];
    const buyers = await getOrderBuyers(ids);
    expect([...buyers.keys()]).toEqual([first, last]);
    expect(buyers.get(last)).toMatchObject({ name: '', phone: '+923001234567' });
    expect((await getOrderBuyers([])).size).toBe(0);
  });
});

describe('changing the buyer of an order', () => {
  it('rewrites the buyer columns and audits the old and new buyer', async () => {
    await freshCatalogueDatabase(switchToMigratedDatabase);
    setCatalogueClock(() => NOW);
    await insertUser('u1');
    const id = await bill({ name: 'Old Name', phone: '+923001234567' }, '2026-06-01 10:00:00');
    await updateOrderBuyer(id, { name: ' New Name ', cnic: '3520112345671', extra: { doctor: 'Dr. Khan' } }, 'u1');
    const [row] = await selectRows('SELECT buyer_name, buyer_phone, buyer_cnic, buyer_extra, search_buyer, updated_at FROM orders WHERE id = ?', [id]);
    expect(row).toEqual({
      buyer_name: 'New Name',
      buyer_phone: null,
      buyer_cnic: '3520112345671',
      buyer_extra: '{"doctor":"Dr. Khan"}',
      search_buyer: 'new name|3520112345671',
      updated_at: '2026-06-15 07:00:00',
    });
    const audits = await selectRows("SELECT user_id, entity, entity_id, payload FROM audit_logs WHERE action = 'update_order_buyer'");
    expect(audits).toHaveLength(1);
    expect(audits[0]).toMatchObject({ user_id: 'u1', entity: 'order', entity_id: 'REC-' + id.slice(2) });
    const payload = JSON.parse(String(audits[0]?.payload)) as { from: BuyerRecord; to: BuyerRecord };
    expect(payload.from).toMatchObject({ name: 'Old Name', phone: '+923001234567' });
    expect(payload.to).toMatchObject({ name: 'New Name', cnic: '3520112345671', extra: { doctor: 'Dr. Khan' } });

    await updateOrderBuyer(id, null, 'u1');
    const [cleared] = await selectRows('SELECT buyer_name, search_buyer FROM orders WHERE id = ?', [id]);
    expect(cleared).toEqual({ buyer_name: null, search_buyer: null });
  });

  it('refuses a missing or deleted order and writes nothing', async () => {
    const deleted = await bill({ name: 'Deleted' }, '2026-06-01 10:00:00', { deleted: true });
    const before = await selectRows('SELECT COUNT(*) AS c FROM audit_logs');
    await expect(updateOrderBuyer('no-such-order', { name: 'X' }, null)).rejects.toThrow('ORDER_NOT_FOUND');
    await expect(updateOrderBuyer(deleted, { name: 'X' }, null)).rejects.toThrow('ORDER_NOT_FOUND');
    expect(await selectRows('SELECT COUNT(*) AS c FROM audit_logs')).toEqual(before);
    expect((await selectRows('SELECT buyer_name FROM orders WHERE id = ?', [deleted]))[0]).toEqual({ buyer_name: 'Deleted' });
  });
});
