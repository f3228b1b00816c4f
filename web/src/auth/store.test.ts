import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { getSignedInUser } from '../access/currentUser';
import { clearAccessTables, freshAccessDatabase, signInAs } from '../access/testing';
import { execute } from '../../test/sql';
import { createUser } from '../access/users';
import { signInContext, lastUserKey, preselectUserId } from './context';
import { revalidateSession } from './session';
import { AUTH_STORAGE_KEY, getCurrentUserId, onSignOut, useAuthStore } from './store';
import { setSignedInUserSource } from '../access/currentUser';

startFileNativeServer();
// Real PIN hashing and real database work: on a busy machine a test may need more than the default.
vi.setConfig({ testTimeout: 20_000 });
silenceConsoleInEachTest();

/** The auth store as the page installs it: the source of the signed-in user. */
function storeIsTheSource(): void {
  setSignedInUserSource({
    current: () => useAuthStore.getState().currentUser,
    subscribe: (listener) => useAuthStore.subscribe(listener),
  });
}

const row = {
  id: 'u-1',
  name: 'Sana Akhtar',
  role: 'admin',
  pin_hash: 'pbkdf2$210000$c2FsdA==$a2V5',
  business_id: 'b-1',
  active: true,
  can_login: true,
};

beforeEach(() => {
  useAuthStore.getState().logout();
  sessionStorage.clear();
  storeIsTheSource();
});

describe('the signed-in state', () => {
  it('keeps the user in the window session, without the PIN hash', () => {
    useAuthStore.getState().login(row);
    expect(useAuthStore.getState().currentUser).toEqual({ id: 'u-1', name: 'Sana Akhtar', role: 'admin', business_id: 'b-1', active: true, can_login: true });
    expect(getCurrentUserId()).toBe('u-1');
    expect(getSignedInUser()?.id).toBe('u-1');
    const stored = sessionStorage.getItem(AUTH_STORAGE_KEY) ?? '';
    expect(JSON.parse(stored)).toMatchObject({ state: { isAuthenticated: true, currentUser: { id: 'u-1' } } });
    expect(stored).not.toContain('pbkdf2');
  });

  it.each([
    ['a stored session', { isAuthenticated: true, currentUser: { id: 'u-2', name: 'Bilal', role: 'cashier' } }, 'u-2'],
    ['a stored session with a hash in it, minus the hash', { isAuthenticated: true, currentUser: { ...row, id: 'u-3' } }, 'u-3'],
    ['a session marked signed out', { isAuthenticated: false, currentUser: { id: 'u-2', name: 'Bilal', role: 'cashier' } }, null],
    ['a user without an id', { isAuthenticated: true, currentUser: { name: 'Nobody', role: 'admin' } }, null],
    ['no user at all', { isAuthenticated: true, currentUser: null }, null],
  ])('restores %s after a reload', async (_what, state, id) => {
    sessionStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ state, version: 0 }));
    await useAuthStore.persist.rehydrate();
    expect(getCurrentUserId()).toBe(id);
    expect(useAuthStore.getState().isAuthenticated).toBe(id !== null);
    expect(useAuthStore.getState().currentUser ?? {}).not.toHaveProperty('pin_hash');
  });

  it('answers permissions for the signed-in user only', () => {
    expect(useAuthStore.getState().can('manage_users')).toBe(false);
    useAuthStore.getState().login({ id: 'u-1', name: 'Sana', role: 'admin' });
    expect(useAuthStore.getState().can('manage_users')).toBe(true);
  });

  it('undoes what signing in started when signing out, even if one step fails', () => {
    const shift = vi.fn();
    const broken = vi.fn(() => {
      throw new Error('no shift store');
    });
    const stopBroken = onSignOut(broken);
    const stopShift = onSignOut(shift);
    useAuthStore.getState().login({ id: 'u-1', name: 'Sana', role: 'admin' });
    useAuthStore.getState().logout();
    expect([broken.mock.calls.length, shift.mock.calls.length, getCurrentUserId()]).toEqual([1, 1, null]);
    stopBroken();
    stopShift();
  });
});

describe('where a sign-in happens', () => {
  it.each([
    ['standalone', '', 'standalone', 'quillmer-last-user:standalone'],
    ['server', '', 'standalone', 'quillmer-last-user:standalone'],
    ['client', '192.168.1.20:7420', 'client:192.168.1.20:7420', 'quillmer-last-user:192.168.1.20:7420'],
  ] as const)('a %s device keeps its own lockouts and last user', (mode, host, context, key) => {
    expect(signInContext(mode, host)).toBe(context);
    expect(lastUserKey(mode, host)).toBe(key);
  });

  it.each([
    [['u3', 'u2', 'u1'], 'u2', 'u2'],
    [['u3', 'u2', 'u1'], 'u9', 'u3'],
    [['u3'], null, 'u3'],
    [[], 'u1', null],
  ])('preselects from %j with %s as the last user', (ids, last, chosen) => {
    expect(preselectUserId(ids, last)).toBe(chosen);
  });
});

describe('re-checking a restored session', () => {
  beforeAll(async () => {
    await freshAccessDatabase(switchToMigratedDatabase);
  }, 60_000);

  beforeEach(async () => {
    await clearAccessTables();
    storeIsTheSource();
  });

  async function signedInAdmin() {
    signInAs(null);
    const user = await createUser({ name: 'Sana Akhtar', role: 'admin', pin: '24680' });
    storeIsTheSource();
    useAuthStore.getState().login({ ...user, role: 'admin' });
    return user;
  }

  it.each([
    ['deleted on another device', "UPDATE users SET active = 0, deleted_at = '2025-02-01 00:00:00'", null],
    ['switched off', 'UPDATE users SET active = 0', null],
    ['barred from signing in', "UPDATE users SET can_login = 0, pin_hash = ''", null],
    ['given another role', "UPDATE users SET role = 'cashier'", 'cashier'],
  ])('signs out a user %s, or takes the stored record', async (_what, change, role) => {
    await signedInAdmin();
    await execute(change);
    await revalidateSession();
    expect(useAuthStore.getState().currentUser?.role ?? null).toBe(role);
  });

  it('keeps the session when the users table cannot be read', async () => {
    await signedInAdmin();
    await execute('ALTER TABLE users RENAME TO users_away');
    try {
      await revalidateSession();
      expect(useAuthStore.getState().currentUser?.name).toBe('Sana Akhtar');
    } finally {
      await execute('ALTER TABLE users_away RENAME TO users');
    }
  });
});
