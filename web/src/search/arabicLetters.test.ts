/**
 * The record search over names saved in Urdu and Arabic on the real native
 * binary: a name is found whichever keyboard typed its yeh, kaf or heh, both
 * as saved by this build and as older builds stored its key.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { execute, selectRows } from '../../test/sql';
import { createProduct } from '../catalogue/products';
import { MIGRATIONS } from '../data/migrations';
import { seedSystemAccounts } from '../ledger';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID } from '../ledger/testing';
import { createCustomer } from '../parties';
import { SEARCH_KINDS } from './kinds';
import { clearSearchCache, runGlobalSearch } from './runtime';

startFileNativeServer();
silenceConsoleInEachTest();

const WEIGHTS = Object.fromEntries(SEARCH_KINDS.map((k) => [k.kind, k.weight]));
const found = async (typed: string) =>
  (await runGlobalSearch(typed, { kinds: ['customer', 'product'], weights: WEIGHTS })).map((h) => `${h.kind}:${h.title}`);
/** Promotions, users and expense vendors keep no search key: their names are matched as saved. */
const foundRecord = async (typed: string) =>
  (await runGlobalSearch(typed, { kinds: ['promotion', 'user', 'expense'], weights: WEIGHTS })).map((h) => `${h.kind}:${h.id}`);
const OWN = { business_id: TEST_BUSINESS_ID, device_id: 'dev-1', created_at: '2024-01-01 00:00:00' };

let ids: { ali: string; makkah: string };

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await seedSystemAccounts();
  await createProduct({ name: 'چائے', price_cents: 5_000 });
  ids = {
    ali: await createCustomer({ name: 'علي' }),
    makkah: await createCustomer({ name: 'مكة ٹریڈرز' }),
  };
  // As an older build stored the key of "چائے والا": the hamza off, the Arabic yeh left.
  await execute(
    `INSERT INTO customers (id, business_id, device_id, name, search_name, created_at) VALUES ('cu-old', ?, 'dev-1', 'چائے والا', 'چايے والا', '2024-01-01 00:00:00')`,
    [TEST_BUSINESS_ID],
  );
  await execute(`INSERT INTO promotions (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)`, [
    ...['pm-ali', OWN.business_id, OWN.device_id, 'عيد علي', OWN.created_at],
    ...['pm-makkah', OWN.business_id, OWN.device_id, 'مكة سیل', OWN.created_at],
    ...['pm-eid', OWN.business_id, OWN.device_id, 'Eid Sale', OWN.created_at],
  ]);
  await execute(`INSERT INTO users (id, business_id, device_id, name, pin_hash, created_at) VALUES (?, ?, ?, ?, 'x', ?), (?, ?, ?, ?, 'x', ?)`, [
    ...['u-ali', OWN.business_id, OWN.device_id, 'علی رضا', OWN.created_at],
    ...['u-chai', OWN.business_id, OWN.device_id, 'چائے خان', OWN.created_at],
  ]);
  await execute(`INSERT INTO expenses (id, business_id, device_id, amount_cents, vendor_name, created_at) VALUES (?, ?, ?, 100, ?, ?), (?, ?, ?, 100, ?, ?)`, [
    ...['e-makkah', OWN.business_id, OWN.device_id, 'مکہ ٹریڈرز', OWN.created_at],
    ...['e-landlord', OWN.business_id, OWN.device_id, "O'Hara Land-Lord", OWN.created_at],
  ]);
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  clearSearchCache();
});

describe('Urdu and Arabic letters typed either way', () => {
  it.each<[string, string, string]>([
    ['yeh with hamza, as saved', 'چائے', 'product:چائے'],
    ['the Farsi yeh for the hamza', 'چایے', 'product:چائے'],
    ['the Arabic yeh for the hamza', 'چايے', 'product:چائے'],
    ['the Arabic yeh, as saved', 'علي', 'customer:علي'],
    ['the Farsi yeh an Urdu keyboard types', 'علی', 'customer:علي'],
    ['the alef maksura', 'على', 'customer:علي'],
    ['the keheh and heh goal for the Arabic kaf and teh marbuta', 'مکہ', 'customer:مكة ٹریڈرز'],
    ['the Arabic kaf and heh', 'مكه', 'customer:مكة ٹریڈرز'],
  ])('%s (%s)', async (_label, typed, hit) => {
    expect(await found(typed)).toContain(hit);
  });

  it('finds a key stored by an older build once the migration has folded it', async () => {
    expect(await found('چائے والا')).not.toContain('customer:چائے والا');
    const fold = MIGRATIONS.find((m) => m.version === 53);
    if (!fold) throw new Error('no migration 53');
    for (const statement of fold.sql) await execute(statement);
    clearSearchCache();
    expect(await found('چائے والا')).toContain('customer:چائے والا');
    expect(await found('چایے')).toEqual(expect.arrayContaining(['product:چائے', 'customer:چائے والا']));
    // Keys this build saves are in their one form already.
    expect(await selectRows('SELECT search_name FROM customers WHERE id = ?', [ids.ali])).toEqual([{ search_name: 'علی' }]);
    expect(await selectRows('SELECT search_name FROM customers WHERE id = ?', [ids.makkah])).toEqual([{ search_name: 'مکہ ٹریڈرز' }]);
  });
});

describe('names matched as saved: promotions, users and expense vendors', () => {
  it.each<[string, string, string[]]>([
    ['a promotion saved with the Arabic yeh, typed with the Farsi yeh', 'علی', ['promotion:pm-ali', 'user:u-ali']],
    ['a user saved with the Farsi yeh, typed with the Arabic yeh', 'علي', ['promotion:pm-ali', 'user:u-ali']],
    ['the alef maksura', 'على', ['promotion:pm-ali', 'user:u-ali']],
    ['the Arabic kaf and teh marbuta saved, the keheh and heh goal typed', 'مکہ', ['promotion:pm-makkah', 'expense:e-makkah']],
    ['the keheh and heh goal saved, the Arabic kaf and heh typed', 'مكه', ['promotion:pm-makkah', 'expense:e-makkah']],
    ['a name with the yeh with hamza, typed as saved', 'چائے', ['user:u-chai']],
    ['the same name typed without the hamza', 'چایے', ['user:u-chai']],
    ['Latin text as before: case and punctuation', 'ohara landlord', ['expense:e-landlord']],
    ['Latin text as before: a word', 'eid', ['promotion:pm-eid']],
  ])('%s (%s)', async (_label, typed, hits) => {
    const answer = await foundRecord(typed);
    expect(answer).toEqual(expect.arrayContaining(hits));
    expect(answer).toHaveLength(hits.length);
  });
});
