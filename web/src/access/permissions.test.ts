import { afterEach, describe, expect, it } from 'vitest';
import { lookupMessage } from '../i18n';
import {
  ALL_PERMISSION_KEYS,
  DEFAULT_ROLE_PERMISSIONS,
  PERMISSION_GROUPS,
  defaultPermissionsForRole,
  installPermissionRegistry,
  isKnownPermission,
  normalisePermissions,
  parsePermissionList,
  resetPermissionRegistry,
  roleHasPermission,
  userHasPermission,
  visiblePermissionGroups,
} from '.';

afterEach(() => {
  resetPermissionRegistry();
});

describe('permission catalogue', () => {
  it('holds 53 keys in 17 groups, none a quoted substring of another', () => {
    expect(PERMISSION_GROUPS).toHaveLength(17);
    expect(ALL_PERMISSION_KEYS).toHaveLength(53);
    expect(new Set(ALL_PERMISSION_KEYS).size).toBe(53);
    // Migrations grant new keys by replacing the quoted key inside stored lists.
    for (const a of ALL_PERMISSION_KEYS) {
      for (const b of ALL_PERMISSION_KEYS) if (a !== b) expect(`"${b}"`.includes(`"${a}"`)).toBe(false);
    }
  });

  it('names every group and permission with a key of the English catalogue', () => {
    const missing: string[] = [];
    for (const group of PERMISSION_GROUPS) {
      for (const key of [group.label, ...group.permissions.flatMap((p) => [p.label, p.description])]) {
        if (lookupMessage(key) === key) missing.push(key);
      }
    }
    expect(missing).toEqual([]);
    expect(PERMISSION_GROUPS.find((g) => g.key === 'pos')?.permissions[0]).toEqual({
      key: 'make_sale',
      label: 'permissions.makeSale',
      description: 'permissions.makeSaleDesc',
    });
  });

  it('hides the groups of switched-off capabilities', () => {
    const shown = visiblePermissionGroups((cap) => cap !== 'pos' && cap !== 'accounts').map((g) => g.key);
    expect(shown).not.toContain('pos');
    expect(shown).not.toContain('shifts');
    expect(shown).not.toContain('accounts');
    expect(shown).toContain('sales');
    expect(shown).toHaveLength(14);
  });

  it.each([
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
    ['["make_sale", 5, "no_such_key", "view_orders"]', ['make_sale', 'view_orders']],
  ])('reads the stored list %j', (text, keys) => {
    expect(parsePermissionList(text)).toEqual(keys);
  });

  it('puts lists in catalogue order without duplicates or unknown keys', () => {
    expect(normalisePermissions(['view_settings', 'make_sale', 'make_sale', 'bogus'])).toEqual(['make_sale', 'view_settings']);
    expect(isKnownPermission('make_sale')).toBe(true);
    expect(isKnownPermission('makeSale')).toBe(false);
  });
});

describe('built-in roles', () => {
  it('give their documented number of keys, admin all of them', () => {
    expect(DEFAULT_ROLE_PERMISSIONS.cashier).toHaveLength(16);
    expect(DEFAULT_ROLE_PERMISSIONS.salesman).toHaveLength(17);
    expect(DEFAULT_ROLE_PERMISSIONS.manager).toHaveLength(46);
    expect(defaultPermissionsForRole('admin')).toEqual([...ALL_PERMISSION_KEYS]);
    expect(defaultPermissionsForRole('warehouse')).toEqual([]);
    // A fresh copy each time.
    defaultPermissionsForRole('cashier').push('manage_roles');
    expect(DEFAULT_ROLE_PERMISSIONS.cashier).not.toContain('manage_roles');
  });

  // The matrix before any registry load: each row is what the role's default list says.
  it.each([
    ['make_sale', true, true, true],
    ['void_order', true, false, true],
    ['return_order', true, false, true],
    ['return_without_receipt', false, false, true],
    ['recent_shifts', false, false, true],
    ['manage_products', false, false, true],
    ['manage_sales', true, true, true],
    ['view_customers', false, true, true],
    ['record_payment', false, true, true],
    ['view_reports', false, false, true],
    ['view_dashboard', true, true, true],
    ['view_settings', true, true, true],
    ['post_voucher', false, false, false],
    ['manage_roles', false, false, false],
    ['manage_settings', false, false, false],
    ['view_audit_logs', false, false, false],
    ['restore_deleted', false, false, false],
    ['purge_deleted', false, false, false],
    ['manage_branches', false, false, false],
    ['manage_users', false, false, true],
  ])('%s: cashier %s, salesman %s, manager %s; admin always', (key, cashier, salesman, manager) => {
    expect(roleHasPermission('cashier', key)).toBe(cashier);
    expect(roleHasPermission('salesman', key)).toBe(salesman);
    expect(roleHasPermission('manager', key)).toBe(manager);
    expect(roleHasPermission('admin', key)).toBe(true);
  });
});

describe('permission test with the registry', () => {
  it('lets admin through even when its row lists nothing', () => {
    installPermissionRegistry([{ key: 'admin', permissions: [], full_access: false }]);
    expect(roleHasPermission('admin', 'purge_deleted')).toBe(true);
  });

  it('lets a full-access row through whatever its list says', () => {
    installPermissionRegistry([{ key: 'owner', permissions: ['make_sale'], full_access: true }]);
    expect(ALL_PERMISSION_KEYS.every((k) => roleHasPermission('owner', k))).toBe(true);
  });

  it('uses the row of a built-in role once loaded, and nothing for an unknown custom role', () => {
    expect(roleHasPermission('stock-keeper', 'view_inventory')).toBe(false);
    installPermissionRegistry([
      { key: 'cashier', permissions: ['make_sale'], full_access: false },
      { key: 'stock-keeper', permissions: ['view_inventory'], full_access: false },
    ]);
    expect(roleHasPermission('cashier', 'void_order')).toBe(false);
    expect(roleHasPermission('stock-keeper', 'view_inventory')).toBe(true);
    // A built-in key without a row of its own keeps its defaults.
    expect(roleHasPermission('salesman', 'record_payment')).toBe(true);
    expect(roleHasPermission('ghost', 'make_sale')).toBe(false);
  });

  it('answers false without a user and ignores nothing else of the user than the role', () => {
    expect(userHasPermission(null, 'make_sale')).toBe(false);
    expect(userHasPermission({ id: 'u1', role: 'cashier' }, 'make_sale')).toBe(true);
    expect(userHasPermission({ id: 'u1', role: '' }, 'make_sale')).toBe(false);
  });
});
