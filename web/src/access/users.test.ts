/**
 * Users, PIN sign-in and lockouts against the real native binary.
 */
import { createHash, pbkdf2Sync } from 'node:crypto';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  createUser,
  deleteUser,
  getAllUsers,
  getPinLockoutRemaining,
  getUserById,
  getUsers,
  hasLoginUsers,
  installPermissionRegistry,
  readSignInUsersAhead,
  signInUsersAlreadyRead,
  setAccessClock,
  takeSignInUsers,
  updateUser,
  verifyPin,
} from '.';
import { clearAccessTables, freshAccessDatabase, signInAs, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute, selectRows } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

const T0 = Date.parse('2024-06-01T09:00:00Z');
let now = T0;

function oldHash(pin: string, iterations: number): string {
  const salt = Buffer.alloc(16, 3);
  return `pbkdf2$${iterations}$${salt.toString('base64')}$${pbkdf2Sync(pin, salt, iterations, 32, 'sha256').toString('base64')}`;
}

async function insertUser(
  id: string,
  { role = 'cashier', pinHash = oldHash('11111', 1000), canLogin = true, active = true, createdAt = '2024-01-01 00:00:00' } = {},
): Promise<void> {
  await execute(
    'INSERT INTO users (id, business_id, device_id, name, pin_hash, role, active, can_login, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, `User ${id}`, pinHash, role, active ? 1 : 0, canLogin ? 1 : 0, createdAt],
  );
}

const storedHash = async (id: string) => (await selectRows<{ pin_hash: string }>('SELECT pin_hash FROM users WHERE id = ?', [id]))[0]?.pin_hash;

async function lockouts(): Promise<Record<string, { attempts: number; lockedUntil: number }>> {
  const rows = await selectRows<{ pin_lockouts: string }>('SELECT pin_lockouts FROM meta');
  return JSON.parse(rows[0]?.pin_lockouts ?? '{}') as Record<string, { attempts: number; lockedUntil: number }>;
}

const audits = (action: string) =>
  selectRows<{ user_id: string | null; entity_id: string; payload: string | null }>(
    'SELECT user_id, entity_id, payload FROM audit_logs WHERE action = ? ORDER BY created_at',
    [action],
  );

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

beforeEach(async () => {
  await clearAccessTables();
  await insertUser('boss', { role: 'admin', createdAt: '2023-01-01 00:00:00' });
  now = T0;
  setAccessClock(() => now);
});

describe('createUser', () => {
  it('creates the first administrator while nobody is signed in, then refuses anonymous creation', async () => {
    await execute('DELETE FROM users');
    expect(await hasLoginUsers()).toBe(false);
    const admin = await createUser({ name: ' Amna ', role: 'admin', pin: '24680' });
    expect(admin).toMatchObject({ name: ' Amna ', role: 'admin', active: true, can_login: true, salary_period_days: 30 });
    expect(admin.pin_hash).toMatch(/^pbkdf2\$210000\$/);
    expect(await hasLoginUsers()).toBe(true);
    await expect(createUser({ name: 'Bilal', role: 'cashier', pin: '13579' })).rejects.toThrow('SIGN_IN_REQUIRED');
    const [entry] = await audits('create_user');
    expect(JSON.parse(entry?.payload ?? '')).toEqual({ name: ' Amna ', role: 'admin', can_login: true });
  });

  it.each([
    ['switched off', 'refused', 'UPDATE users SET active = 0'],
    ['barred from signing in', 'refused', "UPDATE users SET can_login = 0, pin_hash = ''"],
    ['deleted', 'made', "UPDATE users SET active = 0, deleted_at = '2024-02-01 00:00:00'"],
  ])('with every user %s, an administrator from nobody signed in is %s', async (_what, outcome, change) => {
    await execute(change);
    expect(await hasLoginUsers()).toBe(false);
    const attempt = createUser({ name: 'Intruder', role: 'admin', pin: '11111' });
    if (outcome === 'made') {
      expect((await attempt).role).toBe('admin');
    } else {
      await expect(attempt).rejects.toThrow('SIGN_IN_REQUIRED');
      expect((await selectRows('SELECT id FROM users')).map((r) => r.id)).toEqual(['boss']);
    }
  });

  it('refuses a staff-only record from nobody signed in once the business has users', async () => {
    await expect(createUser({ name: 'Loader', role: 'cashier', can_login: false })).rejects.toThrow('SIGN_IN_REQUIRED');
    expect((await getAllUsers()).map((u) => u.id)).toEqual(['boss']);
  });

  it.each([
    [{ name: 'A', role: 'cashier' }, 'PIN_REQUIRED'],
    [{ name: 'A', role: 'cashier', pin: '1234' }, 'PIN_INVALID'],
    [{ name: 'A', role: 'cashier', pin: '12a45' }, 'PIN_INVALID'],
    [{ name: '  ', role: 'cashier', pin: '12345' }, 'NAME_REQUIRED'],
  ])('refuses %j with %s and writes nothing', async (input, code) => {
    signInAs({ id: 'boss', role: 'admin' });
    await expect(createUser(input)).rejects.toThrow(code);
    expect((await getAllUsers()).map((u) => u.id)).toEqual(['boss']);
  });

  it('keeps staff-only records without a PIN, off the sign-in list', async () => {
    signInAs({ id: 'boss', role: 'admin' });
    const loader = await createUser({
      name: 'Loader',
      role: 'cashier',
      can_login: false,
      phone: '  ',
      job_title: ' Loader ',
      salary_cents: 1234.6,
      salary_period_days: 0,
    });
    expect(loader).toMatchObject({ pin_hash: '', can_login: false, phone: null, job_title: 'Loader', salary_cents: 1235, salary_period_days: 1 });
    expect((await getUsers()).map((u) => u.id)).toEqual(['boss']);
    expect((await getAllUsers()).map((u) => u.id)).toEqual([loader.id, 'boss']);
    expect(await verifyPin(loader.id, '')).toBeNull();
  });

  it('refuses to give a new sign-in user a role beyond the creator’s own', async () => {
    signInAs({ id: 'mgr', role: 'manager' });
    await expect(createUser({ name: 'X', role: 'admin', pin: '12345' })).rejects.toThrow('PERMISSION_BEYOND_OWN');
    expect((await createUser({ name: 'Y', role: 'cashier', pin: '12345' })).role).toBe('cashier');
  });
});

describe('verifyPin', () => {
  it('rewrites a weaker matching hash with 210000 iterations and records the login', async () => {
    await insertUser('u1', { pinHash: oldHash('12345', 100_000) });
    const user = await verifyPin('u1', '12345');
    expect(user?.id).toBe('u1');
    expect(await storedHash('u1')).toMatch(/^pbkdf2\$210000\$/);
    expect(await verifyPin('u1', '12345')).not.toBeNull();
    expect((await audits('login')).map((a) => [a.user_id, a.entity_id])).toEqual([
      ['u1', 'u1'],
      ['u1', 'u1'],
    ]);
  });

  it('accepts a legacy digest once and replaces it with a salted hash', async () => {
    const legacy = createHash('sha256').update('12345').digest('hex');
    await insertUser('u1', { pinHash: legacy });
    expect(await verifyPin('u1', '12345')).not.toBeNull();
    const upgraded = await storedHash('u1');
    expect(upgraded).toMatch(/^pbkdf2\$210000\$[A-Za-z0-9+/]{22}==\$/);
    expect(upgraded).not.toBe(legacy);
  });

  it('never verifies, nor rewrites, a hash whose iteration field is empty', async () => {
    const broken = 'pbkdf2$$AwMDAwMDAwMDAwMDAwMDAw==$AAAA';
    await insertUser('u1', { pinHash: broken });
    expect(await verifyPin('u1', '12345')).toBeNull();
    expect(await storedHash('u1')).toBe(broken);
  });

  it('refuses inactive users, staff-only users and unknown ids without counting an attempt', async () => {
    await insertUser('off', { active: false, pinHash: oldHash('12345', 1000) });
    await insertUser('staff', { canLogin: false, pinHash: '' });
    for (const id of ['off', 'staff', 'nobody']) expect(await verifyPin(id, '12345')).toBeNull();
    expect(await lockouts()).toEqual({});
  });

  it('locks for 30 s at the third wrong PIN, ignores even the right PIN meanwhile, then escalates to 60 s', async () => {
    await insertUser('u1', { pinHash: oldHash('12345', 1000) });
    expect(await verifyPin('u1', '00000')).toBeNull();
    expect(await verifyPin('u1', '00000')).toBeNull();
    expect(await getPinLockoutRemaining('u1')).toBe(0);
    expect(await verifyPin('u1', '00000')).toBeNull();
    expect(await getPinLockoutRemaining('u1')).toBe(30_000);
    now += 10_000;
    expect(await verifyPin('u1', '12345')).toBeNull();
    expect((await lockouts()).u1).toEqual({ attempts: 3, lockedUntil: T0 + 30_000 });
    now = T0 + 30_000;
    expect(await verifyPin('u1', '00000')).toBeNull();
    expect(await getPinLockoutRemaining('u1')).toBe(60_000);
  });

  it('clears the count with the right PIN, so the next wrong one starts again at 1', async () => {
    await insertUser('u1', { pinHash: oldHash('12345', 1000) });
    await verifyPin('u1', '00000');
    await verifyPin('u1', '00000');
    expect(await verifyPin('u1', '12345')).not.toBeNull();
    expect(await lockouts()).toEqual({});
    await verifyPin('u1', '00000');
    expect((await lockouts()).u1).toEqual({ attempts: 1, lockedUntil: 0 });
  });

  it('forgets other users’ locks that ended more than a day ago', async () => {
    await insertUser('u1', { pinHash: oldHash('12345', 1000) });
    const stale = { attempts: 3, lockedUntil: T0 - 25 * 3600_000 };
    const recent = { attempts: 4, lockedUntil: T0 - 3600_000 };
    const counting = { attempts: 1, lockedUntil: 0 };
    await execute('UPDATE meta SET pin_lockouts = ?', [JSON.stringify({ stale, recent, counting })]);
    await verifyPin('u1', '00000');
    expect(await lockouts()).toEqual({ recent, counting, u1: { attempts: 1, lockedUntil: 0 } });
  });

  it('signs in even when the lockout record is unreadable', async () => {
    await insertUser('u1', { pinHash: oldHash('12345', 1000) });
    await execute('UPDATE meta SET pin_lockouts = ?', ['{broken']);
    expect(await verifyPin('u1', '12345')).not.toBeNull();
  });
});

describe('the sign-in list read ahead of the PIN pad', () => {
  const ids = (rows: { id: string }[]) => rows.map((r) => r.id);

  it('serves the list read during the start-up once, then reads afresh', async () => {
    const read = readSignInUsersAhead();
    // Not there before it has arrived.
    expect(signInUsersAlreadyRead()).toBeUndefined();
    await read;
    // Written past the data layer: nothing tells the read ahead, so what it serves shows when it was read.
    await insertUser('late', { createdAt: '2024-02-01 00:00:00' });
    expect(ids(signInUsersAlreadyRead() ?? [])).toEqual(['boss']);
    expect(ids(await takeSignInUsers())).toEqual(['boss']);
    expect(signInUsersAlreadyRead()).toBeUndefined();
    expect(ids(await takeSignInUsers())).toEqual(['late', 'boss']);
  });

  it('is dropped by a write to the users, so the pad never shows a list older than the write', async () => {
    await insertUser('u1', { createdAt: '2024-02-01 00:00:00' });
    await readSignInUsersAhead();
    signInAs({ id: 'boss', role: 'admin' });
    await updateUser('u1', { active: false });
    expect(signInUsersAlreadyRead()).toBeUndefined();
    expect(ids(await takeSignInUsers())).toEqual(['boss']);
  });

  it('without a read ahead reads the list as it is', async () => {
    expect(ids(await takeSignInUsers())).toEqual(['boss']);
  });
});

describe('updateUser', () => {
  it('sets a PIN, clears that user’s lockout and records only that it changed', async () => {
    signInAs({ id: 'boss', role: 'admin' });
    await insertUser('u1', { pinHash: oldHash('12345', 1000) });
    for (let i = 0; i < 3; i++) await verifyPin('u1', '00000');
    await updateUser('u1', { pin: '54321', name: 'Renamed' });
    expect(await lockouts()).toEqual({});
    expect(await verifyPin('u1', '54321')).not.toBeNull();
    const [entry] = await audits('update_user');
    expect(entry?.user_id).toBe('boss');
    expect(JSON.parse(entry?.payload ?? '')).toEqual({ before: { name: 'User u1' }, after: { name: 'Renamed', pin: 'changed' } });
    expect(entry?.payload).not.toContain('54321');
  });

  it('writes nothing and records nothing for an empty patch or unchanged values only', async () => {
    signInAs({ id: 'boss', role: 'admin' });
    await insertUser('u1');
    await updateUser('u1', {});
    expect(await audits('update_user')).toEqual([]);
    await updateUser('u1', { salary_cents: 0, role: 'cashier' });
    const [entry] = await audits('update_user');
    expect(JSON.parse(entry?.payload ?? '')).toEqual({ before: {}, after: {} });
  });

  it('erases the PIN when sign-in is turned off, and wants a new one to turn it back on', async () => {
    signInAs({ id: 'boss', role: 'admin' });
    await insertUser('u1');
    await updateUser('u1', { can_login: false });
    expect(await storedHash('u1')).toBe('');
    await expect(updateUser('u1', { can_login: true })).rejects.toThrow('PIN_REQUIRED');
    await updateUser('u1', { can_login: true, pin: '97531' });
    expect(await verifyPin('u1', '97531')).not.toBeNull();
  });

  it.each([
    ['a user changing their own role', { id: 'mgr', role: 'manager' }, 'mgr', { role: 'admin' }, 'OWN_ROLE'],
    ['a manager promoting a cashier to admin', { id: 'mgr', role: 'manager' }, 'cash', { role: 'admin' }, 'PERMISSION_BEYOND_OWN'],
    ['a manager demoting an admin', { id: 'mgr', role: 'manager' }, 'adm', { role: 'cashier' }, 'PERMISSION_BEYOND_OWN'],
    ['a manager resetting an admin’s PIN', { id: 'mgr', role: 'manager' }, 'adm', { pin: '22222' }, 'PIN_RESET_FORBIDDEN'],
    ['a cashier resetting a salesman’s PIN', { id: 'cash', role: 'cashier' }, 'sales', { pin: '22222' }, 'PIN_RESET_FORBIDDEN'],
    ['anybody while nobody is signed in', null, 'cash', { pin: '22222' }, 'SIGN_IN_REQUIRED'],
    ['a manager deactivating an admin', { id: 'mgr', role: 'manager' }, 'adm', { active: false }, 'PERMISSION_BEYOND_OWN'],
    ['anybody deactivating while nobody is signed in', null, 'cash', { active: false }, 'SIGN_IN_REQUIRED'],
  ])('refuses %s', async (_name, actor, target, patch, code) => {
    await insertUser('mgr', { role: 'manager' });
    await insertUser('cash', { role: 'cashier' });
    await insertUser('adm', { role: 'admin' });
    await insertUser('sales', { role: 'salesman' });
    signInAs(actor);
    const before = await getUserById(target);
    await expect(updateUser(target, patch)).rejects.toThrow(code);
    expect(await getUserById(target)).toEqual(before);
  });

  it.each([
    ['a manager resetting a cashier’s PIN', { id: 'mgr', role: 'manager' }, 'cash'],
    ['an admin resetting a manager’s PIN', { id: 'adm', role: 'admin' }, 'mgr'],
    ['a cashier changing their own PIN', { id: 'cash', role: 'cashier' }, 'cash'],
  ])('allows %s', async (_name, actor, target) => {
    await insertUser('mgr', { role: 'manager' });
    await insertUser('cash', { role: 'cashier' });
    await insertUser('adm', { role: 'admin' });
    signInAs(actor);
    await updateUser(target, { pin: '86420' });
    expect(await verifyPin(target, '86420')).not.toBeNull();
  });

  it('judges custom roles by their loaded permissions', async () => {
    installPermissionRegistry([
      { key: 'lead', permissions: ['make_sale', 'view_orders', 'manage_users'], full_access: false },
      { key: 'till', permissions: ['make_sale'], full_access: false },
      { key: 'owner', permissions: [], full_access: true },
    ]);
    await insertUser('till1', { role: 'till' });
    signInAs({ id: 'lead1', role: 'lead' });
    await updateUser('till1', { pin: '12321' });
    await expect(updateUser('till1', { role: 'owner' })).rejects.toThrow('PERMISSION_BEYOND_OWN');
  });
});

describe('deleteUser', () => {
  it('deletes softly and records who was deleted', async () => {
    signInAs({ id: 'boss', role: 'admin' });
    await insertUser('u1', { role: 'salesman' });
    await deleteUser('u1');
    expect(await getUserById('u1')).toBeNull();
    const rows = await selectRows<{ active: number; deleted_at: string }>('SELECT active, deleted_at FROM users WHERE id = ?', ['u1']);
    expect(rows[0]).toEqual({ active: 0, deleted_at: '2024-06-01 09:00:00' });
    const [entry] = await audits('delete_user');
    expect(JSON.parse(entry?.payload ?? '')).toEqual({ deleted: { name: 'User u1', role: 'salesman' } });
  });

  it.each([
    ['a manager deleting an admin', { id: 'mgr', role: 'manager' }, 'PERMISSION_BEYOND_OWN'],
    ['anybody while nobody is signed in', null, 'SIGN_IN_REQUIRED'],
  ])('refuses %s and keeps the user', async (_name, actor, code) => {
    await insertUser('adm', { role: 'admin' });
    signInAs(actor);
    await expect(deleteUser('adm')).rejects.toThrow(code);
    expect(await getUserById('adm')).toMatchObject({ active: true, deleted_at: null });
    expect(await audits('delete_user')).toEqual([]);
  });

  it('lets a manager deactivate and delete a cashier', async () => {
    await insertUser('cash', { role: 'cashier' });
    signInAs({ id: 'mgr', role: 'manager' });
    await updateUser('cash', { active: false });
    expect(await getUserById('cash')).toMatchObject({ active: false });
    await deleteUser('cash');
    expect(await getUserById('cash')).toBeNull();
  });
});
