/**
 * The roles service, its store and the registry against the real native binary.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  ALL_PERMISSION_KEYS,
  countUsersWithRole,
  createRole,
  deleteRole,
  getRoleById,
  getRoles,
  isPermissionRegistryLoaded,
  loadRoleRegistry,
  roleHasPermission,
  seedSystemRoles,
  setSignedInUserSource,
  updateRole,
  useRoleStore,
  userHasPermission,
} from '.';
import { clearAccessTables, freshAccessDatabase, signInAs, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute, selectRows } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

const ADMIN = { id: 'boss', role: 'admin' };

async function insertUser(id: string, role: string, { active = true, deleted = false } = {}): Promise<void> {
  await execute(
    'INSERT INTO users (id, business_id, device_id, name, pin_hash, role, active, deleted_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, id, 'x', role, active ? 1 : 0, deleted ? '2024-01-02 00:00:00' : null, '2024-01-01 00:00:00'],
  );
}

const roleRow = async (key: string) =>
  (await selectRows<{ permissions: string; name: string; deleted_at: string | null }>('SELECT permissions, name, deleted_at FROM roles WHERE key = ?', [key]))[0];

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

beforeEach(async () => {
  await clearAccessTables();
  await insertUser('boss', 'admin');
  signInAs(ADMIN);
  useRoleStore.setState({ roles: [], loading: false, loaded: false });
});

describe('seeding and the registry', () => {
  it('seeds the four built-in roles once and never overwrites an edited one', async () => {
    expect(await seedSystemRoles()).toBe(true);
    expect(await seedSystemRoles()).toBe(false);
    const roles = await getRoles();
    expect(roles.map((r) => [r.key, r.name, r.sort_order, r.is_system, r.full_access, r.permissions.length])).toEqual([
      ['cashier', 'Cashier', 10, true, false, 16],
      ['salesman', 'Salesman', 20, true, false, 17],
      ['manager', 'Manager', 30, true, false, 46],
      ['admin', 'Admin', 40, true, true, 53],
    ]);
    await execute("UPDATE roles SET permissions = '[\"make_sale\"]', deleted_at = '2024-01-01 00:00:00' WHERE key = 'cashier'");
    expect(await seedSystemRoles()).toBe(false);
    expect((await roleRow('cashier'))?.permissions).toBe('["make_sale"]');
  });

  it('installs the loaded rows: an edited cashier loses what it lost, admin keeps all with an empty list', async () => {
    expect(isPermissionRegistryLoaded()).toBe(false);
    await seedSystemRoles();
    await execute("UPDATE roles SET permissions = '[\"make_sale\"]' WHERE key = 'cashier'");
    await execute("UPDATE roles SET permissions = '[]' WHERE key = 'admin'");
    await loadRoleRegistry();
    expect(roleHasPermission('cashier', 'make_sale')).toBe(true);
    expect(roleHasPermission('cashier', 'void_order')).toBe(false);
    expect(ALL_PERMISSION_KEYS.every((k) => roleHasPermission('admin', k))).toBe(true);
  });

  it('loads the registry even when seeding fails', async () => {
    await seedSystemRoles();
    await execute('CREATE TRIGGER no_role_inserts BEFORE INSERT ON roles BEGIN SELECT RAISE(ABORT, \'read-only\'); END');
    try {
      await execute("DELETE FROM roles WHERE key = 'salesman'");
      const roles = await loadRoleRegistry();
      expect(roles.map((r) => r.key)).toEqual(['cashier', 'manager', 'admin']);
      // No row for salesman: a built-in key keeps its defaults.
      expect(roleHasPermission('salesman', 'record_payment')).toBe(true);
    } finally {
      await execute('DROP TRIGGER no_role_inserts');
    }
  });
});

describe('createRole', () => {
  it.each([
    [['Ware House', 'ware-house'], ['ware-house', 'ware-house-2']],
    [['!!!', '***'], ['role', 'role-2']],
    [['Kéyé Ünit'], ['keye-unit']],
  ])('names %j get the keys %j', async (names, keys) => {
    const made = [];
    for (const name of names) made.push(await createRole({ name, permissions: [] }));
    expect(made.map((r) => r.key)).toEqual(keys);
  });

  it('keeps a deleted role’s key taken', async () => {
    const first = await createRole({ name: 'Packer', permissions: [] });
    await deleteRole(first.id);
    expect((await createRole({ name: 'Packer', permissions: [] })).key).toBe('packer-2');
  });

  it('stores a display-formatted name, an ordered list, sorts after the others and reloads the registry', async () => {
    await loadRoleRegistry();
    const role = await createRole({
      name: 'stock keeper',
      description: '  ',
      permissions: ['view_inventory', 'make_sale', 'nonsense', 'make_sale'],
    });
    expect(role).toMatchObject({
      key: 'stock-keeper',
      name: 'Stock Keeper',
      description: null,
      permissions: ['make_sale', 'view_inventory'],
      sort_order: 50,
      is_system: false,
      full_access: false,
    });
    expect(userHasPermission({ id: 'k', role: 'stock-keeper' }, 'view_inventory')).toBe(true);
    const audit = await selectRows<{ payload: string }>("SELECT payload FROM audit_logs WHERE action = 'create_role'");
    expect(JSON.parse(audit[0]?.payload ?? '')).toEqual({ key: 'stock-keeper', name: 'Stock Keeper' });
  });

  it('refuses a blank name', async () => {
    await expect(createRole({ name: '  ', permissions: [] })).rejects.toThrow('NAME_REQUIRED');
  });

  it('refuses permissions the creator does not hold, and anonymous grants', async () => {
    signInAs({ id: 'mgr', role: 'manager' });
    await expect(createRole({ name: 'Auditor', permissions: ['view_reports', 'view_audit_logs'] })).rejects.toThrow(
      'PERMISSION_BEYOND_OWN',
    );
    expect((await createRole({ name: 'Reporter', permissions: ['view_reports'] })).key).toBe('reporter');
    signInAs(null);
    await expect(createRole({ name: 'Ghost', permissions: ['make_sale'] })).rejects.toThrow('SIGN_IN_REQUIRED');
    expect((await selectRows("SELECT key FROM roles WHERE key IN ('auditor', 'ghost')")).length).toBe(0);
  });
});

describe('updateRole', () => {
  it('stores the default list of a full-access role whatever is passed', async () => {
    await seedSystemRoles();
    await execute("INSERT INTO roles (id, business_id, device_id, key, name, full_access) VALUES ('r-own', ?, ?, 'owner', 'Owner', 1)", [
      TEST_BUSINESS_ID,
      TEST_DEVICE_ID,
    ]);
    const admin = (await getRoles()).find((r) => r.key === 'admin');
    await updateRole(admin?.id ?? '', { permissions: ['make_sale'], name: 'Owner boss' });
    expect(JSON.parse((await roleRow('admin'))?.permissions ?? '')).toEqual([...ALL_PERMISSION_KEYS]);
    expect((await roleRow('admin'))?.name).toBe('Owner Boss');
    await updateRole('r-own', { permissions: ['make_sale'] });
    expect((await roleRow('owner'))?.permissions).toBe('[]');
    expect(userHasPermission({ id: 'o', role: 'owner' }, 'purge_deleted')).toBe(true);
  });

  it('lets a user take away what they lack but not add it', async () => {
    await seedSystemRoles();
    await execute("UPDATE roles SET permissions = '[\"make_sale\",\"view_audit_logs\"]' WHERE key = 'cashier'");
    await loadRoleRegistry();
    const cashier = (await getRoles()).find((r) => r.key === 'cashier');
    signInAs({ id: 'mgr', role: 'manager' });
    // Keeping a key they lack, already on the role, is not giving it.
    await updateRole(cashier?.id ?? '', { permissions: ['make_sale', 'view_audit_logs', 'view_orders'] });
    await expect(updateRole(cashier?.id ?? '', { permissions: ['make_sale', 'purge_deleted'] })).rejects.toThrow(
      'PERMISSION_BEYOND_OWN',
    );
    await updateRole(cashier?.id ?? '', { permissions: [] });
    expect((await roleRow('cashier'))?.permissions).toBe('[]');
  });

  it('ignores an unknown id', async () => {
    await updateRole('nope', { name: 'X' });
    expect(await selectRows("SELECT 1 FROM audit_logs WHERE action = 'update_role'")).toEqual([]);
  });
});

describe('deleteRole', () => {
  it('refuses built-in roles and roles still held by active users', async () => {
    await seedSystemRoles();
    const manager = (await getRoles()).find((r) => r.key === 'manager');
    await expect(deleteRole(manager?.id ?? '')).rejects.toThrow('ROLE_SYSTEM');
    const packer = await createRole({ name: 'Packer', permissions: [] });
    for (const id of ['p1', 'p2', 'p3']) await insertUser(id, 'packer');
    await insertUser('p4', 'packer', { active: false });
    await insertUser('p5', 'packer', { deleted: true });
    expect(await countUsersWithRole('packer')).toBe(3);
    await expect(deleteRole(packer.id)).rejects.toThrow(/^ROLE_IN_USE:3$/);
  });

  it('deletes softly a role held only by deactivated or deleted users', async () => {
    const packer = await createRole({ name: 'Packer', permissions: [] });
    await insertUser('p4', 'packer', { active: false });
    await insertUser('p5', 'packer', { deleted: true });
    await deleteRole(packer.id);
    expect(await getRoleById(packer.id)).toBeNull();
    expect((await roleRow('packer'))?.deleted_at).toBeTruthy();
    expect((await getRoles()).map((r) => r.key)).not.toContain('packer');
  });
});

describe('useRoleStore', () => {
  it('fetches the roles and pokes the signed-in user after every change', async () => {
    let refreshed = 0;
    setSignedInUserSource({ current: () => ADMIN, subscribe: () => () => undefined, refresh: () => { refreshed++; } });
    await useRoleStore.getState().fetchRoles();
    expect(useRoleStore.getState()).toMatchObject({ loaded: true, loading: false });
    expect(useRoleStore.getState().getRoleByKey('manager')?.name).toBe('Manager');
    const added = await useRoleStore.getState().addRole({ name: 'Driver', permissions: [] });
    expect(useRoleStore.getState().getRole(added.id)?.key).toBe('driver');
    await useRoleStore.getState().editRole(added.id, { name: 'Van Driver' });
    expect(useRoleStore.getState().getRole(added.id)?.name).toBe('Van Driver');
    await useRoleStore.getState().removeRole(added.id);
    expect(useRoleStore.getState().getRole(added.id)).toBeNull();
    expect(refreshed).toBe(4);
  });

  it('keeps the list and clears loading when fetching fails', async () => {
    await useRoleStore.getState().fetchRoles();
    const before = useRoleStore.getState().roles;
    await execute('ALTER TABLE roles RENAME TO roles_away');
    try {
      await useRoleStore.getState().fetchRoles();
    } finally {
      await execute('ALTER TABLE roles_away RENAME TO roles');
    }
    expect(useRoleStore.getState().roles).toBe(before);
    expect(useRoleStore.getState().loading).toBe(false);
  });
});
