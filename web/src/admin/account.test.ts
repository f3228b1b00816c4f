/**
 * The own account against the real native binary: renaming, and changing the
 * PIN, where a wrong current PIN counts towards the sign-in lockout.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getPinLockoutRemaining, getUserById, hashPin, setAccessClock, verifyPin } from '../access';
import { clearAccessTables, freshAccessDatabase, signInAs, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../access/testing';
import { execute, selectRows } from '../../test/sql';
import { changeOwnName, changeOwnPin } from './account';

startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.parse('2024-06-01T09:00:00Z');

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

beforeEach(async () => {
  await clearAccessTables();
  await execute('INSERT INTO users (id, business_id, device_id, name, pin_hash, role, active, can_login, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, 1, ?)', [
    'me',
    TEST_BUSINESS_ID,
    TEST_DEVICE_ID,
    'Amna',
    await hashPin('11111'),
    'cashier',
    '2024-01-01 00:00:00',
  ]);
  setAccessClock(() => T0);
  signInAs({ id: 'me', role: 'cashier' });
});

const audits = (action: string) => selectRows<{ payload: string }>('SELECT payload FROM audit_logs WHERE action = ?', [action]);

describe('own account', () => {
  it('renames and records from and to', async () => {
    expect(await changeOwnName('me', 'Amna', '  Amna Bibi ')).toBe('Amna Bibi');
    expect((await getUserById('me'))?.name).toBe('Amna Bibi');
    expect((await audits('update_name')).map((a) => JSON.parse(a.payload) as unknown)).toEqual([{ from: 'Amna', to: 'Amna Bibi' }]);
  });

  it.each([
    ['a four-digit new PIN', '11111', '2222', '2222', 'NEW_PIN_FORMAT'],
    ['a confirmation that differs', '11111', '22222', '22223', 'PIN_MISMATCH'],
    ['a wrong current PIN', '99999', '22222', '22222', 'CURRENT_PIN_WRONG'],
  ])('refuses %s and keeps the old PIN', async (_name, current, next, confirm, refusal) => {
    expect(await changeOwnPin('me', current, next, confirm)).toBe(refusal);
    expect(await verifyPin('me', '11111')).not.toBeNull();
    expect(await audits('update_pin')).toEqual([]);
  });

  it('changes the PIN and records it without the digits', async () => {
    expect(await changeOwnPin('me', '11111', '24680', '24680')).toBeNull();
    expect(await verifyPin('me', '24680')).not.toBeNull();
    const [entry] = await audits('update_pin');
    expect(JSON.parse(entry?.payload ?? '')).toEqual({ field: 'PIN', note: 'PIN changed by user' });
  });

  it('locks the user out for 30 seconds after three wrong current PINs', async () => {
    for (let i = 0; i < 3; i++) expect(await changeOwnPin('me', '99999', '22222', '22222')).toBe('CURRENT_PIN_WRONG');
    expect(await getPinLockoutRemaining('me')).toBe(30_000);
    expect(await changeOwnPin('me', '11111', '22222', '22222')).toBe('CURRENT_PIN_WRONG');
  });
});
