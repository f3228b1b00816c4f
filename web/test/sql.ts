/**
 * Raw SQL against the test's real database, for service tests that set up rows
 * or check what a service wrote. Goes through the same connection the services
 * use, so it sees their committed writes.
 */
import { installPermissionRegistry } from '../src/access';
import { getRawDbConnection } from '../src/data/database';

/** Rows of a raw read, keyed by column name. */
export async function selectRows<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
  const raw = await getRawDbConnection();
  return raw.select(query, values) as Promise<T[]>;
}

/** Runs a raw write; its result is not needed. */
export async function execute(query: string, values: unknown[] = []): Promise<void> {
  const raw = await getRawDbConnection();
  await raw.execute(query, values);
}

/**
 * A custom role, both in the permission registry and in the database: the
 * app layout reloads the registry from the database when it mounts, so a role
 * only installed in memory vanishes as soon as that reload lands.
 */
export async function seedTestRole(role: { id: string; businessId: string; deviceId: string; key: string; name: string; permissions: readonly string[] }): Promise<void> {
  await execute(
    'INSERT INTO roles (id, business_id, device_id, key, name, permissions, is_system, full_access, sort_order, active, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 90, 1, ?)',
    [role.id, role.businessId, role.deviceId, role.key, role.name, JSON.stringify(role.permissions), '2024-01-01 00:00:00'],
  );
  installPermissionRegistry([{ key: role.key, permissions: role.permissions, full_access: false }]);
}
