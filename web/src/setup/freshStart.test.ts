import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { execute, selectRows } from '../../test/sql';
import { getBusinessId } from '../data/identity';
import { useSyncStore } from '../sync/status';
import { businessNameMissing, checkBusinessName, createFreshBusiness, repairMissingBusiness, startFresh } from './freshStart';
import { emptyDevice, migrateEmptyDevice } from './testing';

startFileNativeServer();
// Real database work: on a busy machine a test may need more than the default.
vi.setConfig({ testTimeout: 20_000 });
silenceConsoleInEachTest();

const DEVICE_ID = 'HW-L-00f4e5400f4e5400';
const NOW = new Date('2025-03-01T04:30:15.400Z');

beforeAll(async () => {
  await migrateEmptyDevice(switchToMigratedDatabase, DEVICE_ID);
}, 60_000);

describe('the business name', () => {
  it.each([
    ['a plain name', 'Al-Noor Pharmacy', 'Al-Noor Pharmacy', null],
    ['surrounding blanks', '  Madina Store \t', 'Madina Store', null],
    ['only blanks', '   ', '', 'required'],
    ['nothing', '', '', 'required'],
    ['exactly 100 characters', 'x'.repeat(100), 'x'.repeat(100), null],
    ['101 characters', 'x'.repeat(101), 'x'.repeat(101), 'tooLong'],
    ['100 Urdu letters', 'ب'.repeat(100), 'ب'.repeat(100), null],
  ])('takes %s', (_what, entered, name, problem) => {
    expect(checkBusinessName(entered)).toEqual({ name, problem });
  });
});

describe('the fresh start', () => {
  beforeEach(emptyDevice);

  it('writes the business, this device, its meta row and the default location, none of it captured', async () => {
    localStorage.setItem('quillmer-cloud-sync', 'true');
    const id = await createFreshBusiness('  Al-Noor Pharmacy ', NOW);

    expect(await selectRows('SELECT id, name, type, phone, email, address, country, currency, timezone, created_at FROM businesses')).toEqual([
      { id, name: 'Al-Noor Pharmacy', type: null, phone: null, email: null, address: null, country: 'PK', currency: '', timezone: 'Asia/Karachi', created_at: '2025-03-01 04:30:15' },
    ]);
    expect(await selectRows('SELECT id, business_id FROM devices')).toEqual([{ id: DEVICE_ID, business_id: id }]);
    expect(await selectRows('SELECT device_id, business_id, created_at FROM meta')).toEqual([
      { device_id: DEVICE_ID, business_id: id, created_at: '2025-03-01 04:30:15' },
    ]);
    expect(await selectRows('SELECT id, business_id, device_id, name, type, active FROM locations')).toEqual([
      { id: 'default', business_id: id, device_id: DEVICE_ID, name: 'Main Store', type: 'store', active: 1 },
    ]);
    expect(await selectRows('SELECT COUNT(*) AS n FROM event_log')).toEqual([{ n: 0 }]);
    expect(await getBusinessId()).toBe(id);
  });

  it('moves a device row left from another business over to the new one', async () => {
    await execute("INSERT INTO businesses (id, name, created_at) VALUES ('old-biz', 'Old', '2024-01-01 00:00:00')");
    await execute(`INSERT INTO devices (id, business_id, created_at) VALUES ('${DEVICE_ID}', 'old-biz', '2024-01-01 00:00:00')`);
    const id = await createFreshBusiness('New Shop', NOW);
    expect(await selectRows('SELECT id, business_id FROM devices')).toEqual([{ id: DEVICE_ID, business_id: id }]);
  });

  it('leaves nothing behind when one of its rows fails, and a retry starts over', async () => {
    // The last of the four writes cannot succeed: everything before it rolls back.
    await execute('ALTER TABLE locations RENAME TO locations_away');
    await expect(createFreshBusiness('Al-Noor Pharmacy', NOW)).rejects.toThrow();
    for (const table of ['businesses', 'devices', 'meta']) {
      expect(await selectRows(`SELECT COUNT(*) AS n FROM ${table}`), table).toEqual([{ n: 0 }]);
    }
    expect(await getBusinessId()).toBe('');

    await execute('ALTER TABLE locations_away RENAME TO locations');
    const id = await createFreshBusiness('Al-Noor Pharmacy', NOW);
    expect(await selectRows('SELECT id FROM businesses')).toEqual([{ id }]);
  });

  it('refuses a bad name before writing anything', async () => {
    await expect(createFreshBusiness('  ', NOW)).rejects.toThrow('business name required');
    expect(await selectRows('SELECT COUNT(*) AS n FROM businesses')).toEqual([{ n: 0 }]);
  });

  it('marks the device ready and gives the new business its built-in roles and system accounts', async () => {
    const id = await startFresh('Madina Store');
    expect(useSyncStore.getState().setupState).toBe('ready');
    expect(localStorage.getItem(`quillmer-fresh-start:${id}`)).toBe('true');
    const roles = await selectRows<{ key: string }>('SELECT key FROM roles WHERE business_id = ? ORDER BY sort_order', [id]);
    expect(roles.map((r) => r.key)).toContain('admin');
    const accounts = await selectRows<{ n: number }>('SELECT COUNT(*) AS n FROM ledger_accounts WHERE business_id = ? AND system_key IS NOT NULL', [id]);
    expect(accounts[0]?.n).toBeGreaterThan(0);
  });

  it('writes no rows for a device that already holds its business', async () => {
    const first = await createFreshBusiness('Madina Store', NOW);
    expect(await startFresh()).toBe(first);
    expect(await selectRows('SELECT COUNT(*) AS n FROM businesses')).toEqual([{ n: 1 }]);
    expect(useSyncStore.getState().setupState).toBe('ready');
  });

  it('asks the name of a device whose stored business has no row, and makes one when it is given', async () => {
    // The id a copy outside this database once gave the device: no row of it here, so a new business is made.
    localStorage.setItem('quillmer-local-business-id', 'stale-biz');
    await expect(startFresh()).rejects.toThrow('business name required');
    const id = await startFresh('Rehman Store');
    expect(id).not.toBe('stale-biz');
    expect(await selectRows('SELECT id, name FROM businesses')).toEqual([{ id, name: 'Rehman Store' }]);
  });
});

describe('a shop whose records have no business row', () => {
  beforeEach(emptyDevice);

  it('gets the row back for the business its records carry, without a name, and takes the name on the fresh start', async () => {
    await execute("INSERT INTO users (id, business_id, device_id, name, pin_hash, role, created_at) VALUES ('u1', 'lost-biz', 'HW-L-other', 'Bilal', 'x', 'admin', '2025-01-01 00:00:00')");
    await execute("INSERT INTO locations (id, business_id, device_id, name, type, active, created_at) VALUES ('default', 'lost-biz', 'HW-L-other', 'Main Store', 'store', 1, '2025-01-01 00:00:00')");
    expect(await repairMissingBusiness(NOW)).toBe('lost-biz');
    expect(await selectRows('SELECT id, name FROM businesses')).toEqual([{ id: 'lost-biz', name: '' }]);
    expect(await selectRows('SELECT device_id, business_id FROM meta')).toEqual([{ device_id: DEVICE_ID, business_id: 'lost-biz' }]);
    expect(await selectRows('SELECT COUNT(*) AS n FROM event_log')).toEqual([{ n: 0 }]);
    expect(await getBusinessId()).toBe('lost-biz');
    expect(await businessNameMissing()).toBe(true);
    // Run again (the next start) it changes nothing.
    expect(await repairMissingBusiness(NOW)).toBe('');

    await expect(startFresh()).rejects.toThrow('business name required');
    expect(await startFresh('  Rehman Store ')).toBe('lost-biz');
    expect(await selectRows('SELECT id, name FROM businesses')).toEqual([{ id: 'lost-biz', name: 'Rehman Store' }]);
    expect(await businessNameMissing()).toBe(false);
  });

  it('leaves a shop without records, or with its business row, as it is', async () => {
    expect(await repairMissingBusiness(NOW)).toBe('');
    expect(await selectRows('SELECT COUNT(*) AS n FROM businesses')).toEqual([{ n: 0 }]);
    const id = await createFreshBusiness('Madina Store', NOW);
    expect(await repairMissingBusiness(NOW)).toBe('');
    expect(await selectRows('SELECT id FROM businesses')).toEqual([{ id }]);
  });
});
