/**
 * The permission catalogue, the built-in roles and the permission test.
 *
 * Keys are compiled in; roles are rows that list keys. The test reads an
 * in-memory registry built from the role rows, and falls back to the
 * built-in defaults until the registry has been loaded once.
 */
import type { AccessUser } from './currentUser';

export interface PermissionDef {
  key: string;
  label: string;
  description: string;
}

export interface PermissionGroup {
  key: string;
  label: string;
  /** The business capability that must be on for the group to show. */
  capability?: string;
  permissions: readonly PermissionDef[];
}

const camel = (key: string) => key.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
const capitalised = (key: string) => key.charAt(0).toUpperCase() + key.slice(1);

function group(key: string, capability: string | undefined, keys: readonly string[]): PermissionGroup {
  return Object.freeze({
    key,
    label: `permissions.group${capitalised(key)}`,
    ...(capability ? { capability } : {}),
    permissions: Object.freeze(
      keys.map((k) => Object.freeze({ key: k, label: `permissions.${camel(k)}`, description: `permissions.${camel(k)}Desc` })),
    ),
  });
}

export const PERMISSION_GROUPS: readonly PermissionGroup[] = Object.freeze([
  group('pos', 'pos', ['make_sale', 'view_orders', 'apply_discount', 'void_order', 'return_order', 'return_without_receipt']),
  group('shifts', 'pos', ['open_shift', 'close_shift', 'view_shifts', 'recent_shifts']),
  group('products', undefined, ['view_products', 'manage_products', 'print_barcodes']),
  group('promotions', undefined, ['view_promotions', 'manage_promotions', 'override_promotion']),
  group('inventory', undefined, ['view_inventory', 'manage_inventory', 'restock', 'adjust_stock']),
  group('sales', 'sales_invoices', ['view_sales', 'manage_sales']),
  group('customers', undefined, ['view_customers', 'manage_customers']),
  group('purchases', undefined, ['view_purchases', 'manage_purchases']),
  group('exchanges', 'exchanges', ['view_exchanges', 'manage_exchanges']),
  group('suppliers', undefined, ['view_suppliers', 'manage_suppliers']),
  group('payments', undefined, ['record_payment']),
  group('expenses', undefined, ['view_expenses', 'manage_expenses']),
  group('accounts', 'accounts', ['view_accounts', 'manage_accounts', 'post_voucher']),
  group('manufacturing', 'manufacturing', ['view_recipes', 'manage_recipes', 'produce']),
  group('reports', undefined, ['view_reports', 'export_data', 'import_data', 'view_dashboard']),
  group('people', undefined, ['view_users', 'manage_users', 'manage_roles']),
  group('system', undefined, [
    'view_notifications', 'view_settings', 'manage_settings', 'view_audit_logs', 'restore_deleted', 'purge_deleted',
    'manage_branches',
  ]),
]);

/** Every key in catalogue order. */
export const ALL_PERMISSION_KEYS: readonly string[] = Object.freeze(
  PERMISSION_GROUPS.flatMap((g) => g.permissions.map((p) => p.key)),
);

const KNOWN: ReadonlySet<string> = new Set(ALL_PERMISSION_KEYS);
const CATALOGUE_POSITION: ReadonlyMap<string, number> = new Map(ALL_PERMISSION_KEYS.map((k, i) => [k, i]));

export function isKnownPermission(key: unknown): key is string {
  return typeof key === 'string' && KNOWN.has(key);
}

/** Known keys only, each once, in catalogue order. */
export function normalisePermissions(keys: Iterable<unknown>): string[] {
  const set = new Set<string>();
  for (const key of keys) if (isKnownPermission(key)) set.add(key);
  return [...set].sort((a, b) => (CATALOGUE_POSITION.get(a) ?? 0) - (CATALOGUE_POSITION.get(b) ?? 0));
}

/**
 * A stored permission list: not JSON, or JSON that is not an array, is an
 * empty list; members outside the catalogue are dropped.
 */
export function parsePermissionList(text: string | null | undefined): string[] {
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(isKnownPermission);
  } catch {
    return [];
  }
}

/** The groups whose capability is on (or that need none), in catalogue order. */
export function visiblePermissionGroups(isEnabled: (capability: string) => boolean): PermissionGroup[] {
  return PERMISSION_GROUPS.filter((g) => !g.capability || isEnabled(g.capability));
}

export interface SystemRoleDef {
  key: string;
  name: string;
  description: string;
  sortOrder: number;
  fullAccess: boolean;
}

export const ADMIN_ROLE_KEY = 'admin';

/** In seeding order. */
export const SYSTEM_ROLE_DEFS: readonly SystemRoleDef[] = Object.freeze([
  { key: 'cashier', name: 'Cashier', description: 'POS sales and own till.', sortOrder: 10, fullAccess: false },
  { key: 'salesman', name: 'Salesman', description: 'Sales, invoices and customers.', sortOrder: 20, fullAccess: false },
  { key: 'manager', name: 'Manager', description: 'Operations, inventory and reports.', sortOrder: 30, fullAccess: false },
  { key: ADMIN_ROLE_KEY, name: 'Admin', description: 'Full, unrestricted access.', sortOrder: 40, fullAccess: true },
]);

const MANAGER_EXCLUDED = new Set([
  'post_voucher', 'manage_roles', 'manage_settings', 'view_audit_logs', 'restore_deleted', 'purge_deleted', 'manage_branches',
]);

/** What a built-in role row receives when it is first created. */
export const DEFAULT_ROLE_PERMISSIONS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  cashier: Object.freeze(normalisePermissions([
    'make_sale', 'view_orders', 'apply_discount', 'void_order', 'return_order', 'open_shift', 'close_shift', 'view_shifts',
    'view_products', 'view_promotions', 'view_inventory', 'view_sales', 'manage_sales', 'view_dashboard',
    'view_notifications', 'view_settings',
  ])),
  salesman: Object.freeze(normalisePermissions([
    'make_sale', 'view_orders', 'apply_discount', 'open_shift', 'close_shift', 'view_shifts', 'view_products',
    'view_promotions', 'view_inventory', 'view_sales', 'manage_sales', 'view_customers', 'manage_customers',
    'record_payment', 'view_dashboard', 'view_notifications', 'view_settings',
  ])),
  manager: Object.freeze(ALL_PERMISSION_KEYS.filter((k) => !MANAGER_EXCLUDED.has(k))),
  admin: ALL_PERMISSION_KEYS,
});

/** A fresh copy of the built-in list of a role key; empty for any other key. */
export function defaultPermissionsForRole(roleKey: string): string[] {
  if (!Object.hasOwn(DEFAULT_ROLE_PERMISSIONS, roleKey)) return [];
  return [...(DEFAULT_ROLE_PERMISSIONS[roleKey] ?? [])];
}

// ---- the registry

export interface RegistryEntry {
  permissions: ReadonlySet<string>;
  fullAccess: boolean;
}

let registry: ReadonlyMap<string, RegistryEntry> | null = null;
let registryVersion = 0;
const registryListeners = new Set<() => void>();

/** Replaces the whole registry; readers see either the old or the new map. */
export function installPermissionRegistry(roles: readonly { key: string; permissions: readonly string[]; full_access: boolean }[]): void {
  const next = new Map<string, RegistryEntry>();
  for (const role of roles) {
    next.set(role.key, { permissions: new Set(normalisePermissions(role.permissions)), fullAccess: role.full_access });
  }
  registry = next;
  registryVersion++;
  for (const listener of registryListeners) listener();
}

/** Back to "not loaded": every test uses the built-in defaults (a new page, and tests). */
export function resetPermissionRegistry(): void {
  registry = null;
  registryVersion++;
  for (const listener of registryListeners) listener();
}

export function isPermissionRegistryLoaded(): boolean {
  return registry !== null;
}

/** Changes every time the registry is replaced; for views that cache a test. */
export function permissionRegistryVersion(): number {
  return registryVersion;
}

export function subscribePermissionRegistry(listener: () => void): () => void {
  registryListeners.add(listener);
  return () => registryListeners.delete(listener);
}

export function roleHasPermission(roleKey: string | null | undefined, key: string): boolean {
  if (!roleKey) return false;
  if (roleKey === ADMIN_ROLE_KEY) return true;
  const entry = registry?.get(roleKey);
  if (entry) return entry.fullAccess || entry.permissions.has(key);
  return Object.hasOwn(DEFAULT_ROLE_PERMISSIONS, roleKey) && (DEFAULT_ROLE_PERMISSIONS[roleKey] ?? []).includes(key);
}

/** False without a user; the `permissions` column of a user row plays no part. */
export function userHasPermission(user: AccessUser | null | undefined, key: string): boolean {
  if (!user) return false;
  return roleHasPermission(user.role, key);
}

/** Every key the role grants right now. */
export function effectiveRolePermissions(roleKey: string): string[] {
  return ALL_PERMISSION_KEYS.filter((k) => roleHasPermission(roleKey, k));
}

/** Whether the user holds every key of the list. */
export function userHoldsAll(user: AccessUser | null | undefined, keys: Iterable<string>): boolean {
  if (!user) return false;
  for (const key of keys) if (!userHasPermission(user, key)) return false;
  return true;
}
