/**
 * The roles service: the business's role rows, the built-in four seeded
 * when missing, and the permission registry rebuilt from them after every
 * change.
 *
 * A user may hand a role only permissions they hold themselves: otherwise
 * anyone allowed to edit roles could edit their way to every permission.
 */
import { and, asc, count, eq, isNull, max } from 'drizzle-orm';
import { db, dbBootedInClientMode } from '../data/database';
import { getDeviceId } from '../data/identity';
import { schema } from '../data/schema';
import { applyTextDisplayFormat } from '../settings/store';
import { logAuditAction } from './audit';
import { nowDbTime } from './clock';
import { getSignedInUser } from './currentUser';
import { ACCESS_ERRORS, accessError, assertNotCounter } from './errors';
import {
  defaultPermissionsForRole,
  installPermissionRegistry,
  normalisePermissions,
  parsePermissionList,
  SYSTEM_ROLE_DEFS,
  userHoldsAll,
  ALL_PERMISSION_KEYS,
} from './permissions';
import { businessOrLocal } from './scope';

export type RoleRow = typeof schema.roles.$inferSelect;

/** A role row with its permission list parsed into known keys. */
export type Role = Omit<RoleRow, 'permissions'> & { permissions: string[] };

export interface RoleInput {
  name: string;
  description?: string | null;
  permissions: readonly string[];
}

export interface RolePatch {
  name?: string;
  description?: string | null;
  permissions?: readonly string[];
}

const r = schema.roles;

function toRole(row: RoleRow): Role {
  return { ...row, permissions: parsePermissionList(row.permissions) };
}

export async function getRoles(): Promise<Role[]> {
  const rows = await db
    .select()
    .from(r)
    .where(and(eq(r.business_id, await businessOrLocal()), eq(r.active, true), isNull(r.deleted_at)))
    .orderBy(asc(r.sort_order), asc(r.name));
  return rows.map(toRole);
}

/** Not deleted; active or not. */
export async function getRoleById(id: string): Promise<Role | null> {
  const rows = await db
    .select()
    .from(r)
    .where(and(eq(r.id, id), eq(r.business_id, await businessOrLocal()), isNull(r.deleted_at)))
    .limit(1);
  const row = rows[0];
  return row ? toRole(row) : null;
}

export async function countUsersWithRole(roleKey: string): Promise<number> {
  const u = schema.users;
  const rows = await db
    .select({ n: count() })
    .from(u)
    .where(and(eq(u.business_id, await businessOrLocal()), eq(u.role, roleKey), eq(u.active, true), isNull(u.deleted_at)));
  return rows[0]?.n ?? 0;
}

/** Every role key of the business, deleted and inactive rows included. */
async function allRoleKeys(businessId: string): Promise<Set<string>> {
  const rows = await db.select({ key: r.key }).from(r).where(eq(r.business_id, businessId));
  return new Set(rows.map((row) => row.key));
}

/**
 * Inserts the built-in roles the business lacks; true when any was added.
 * An existing row, edited or not, is never overwritten.
 */
export async function seedSystemRoles(): Promise<boolean> {
  // A counter uses its server's roles; the server seeds them.
  if (dbBootedInClientMode) return false;
  const businessId = await businessOrLocal();
  const existing = await allRoleKeys(businessId);
  const missing = SYSTEM_ROLE_DEFS.filter((def) => !existing.has(def.key));
  if (missing.length === 0) return false;
  const deviceId = await getDeviceId();
  const now = nowDbTime();
  await db
    .insert(r)
    .values(
      missing.map((def) => ({
        id: crypto.randomUUID(),
        business_id: businessId,
        device_id: deviceId,
        key: def.key,
        name: def.name,
        description: def.description,
        permissions: JSON.stringify(defaultPermissionsForRole(def.key)),
        is_system: true,
        full_access: def.fullAccess,
        sort_order: def.sortOrder,
        active: true,
        created_at: now,
      })),
    )
    .onConflictDoNothing({ target: [r.business_id, r.key] });
  return true;
}

let loadedRoles: Role[] = [];

/** The roles the registry was last built from. */
export function getLoadedRoles(): Role[] {
  return loadedRoles;
}

/** Seeds what is missing, then rebuilds the registry from the active roles; answers them. */
export async function loadRoleRegistry(): Promise<Role[]> {
  try {
    await seedSystemRoles();
  } catch (err) {
    console.warn('[roles] seedSystemRoles failed (using defaults):', err);
  }
  const roles = await getRoles();
  installPermissionRegistry(roles);
  loadedRoles = roles;
  return roles;
}

/**
 * The start of a page on its own database: a failure leaves the built-in
 * defaults in force rather than stopping the boot.
 */
export async function bootRoleRegistry(): Promise<void> {
  try {
    await loadRoleRegistry();
  } catch (err) {
    console.warn('[roles] registry load skipped:', err);
  }
}

/** After a committed change: a failed reload must not report the change as failed. */
async function reloadAfterChange(): Promise<void> {
  try {
    await loadRoleRegistry();
  } catch (err) {
    console.warn('[roles] registry reload failed after a change:', err);
  }
}

/** A role key from a name: "Ware House" -> "ware-house"; nothing usable -> "role". */
export function slugifyRoleName(name: string): string {
  const slug = name
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .replace(/-{2,}/g, '-');
  return slug || 'role';
}

/** The slug, else the slug with -2 … -999, else the slug with six random characters. */
export function uniqueRoleKey(slug: string, taken: ReadonlySet<string>): string {
  if (!taken.has(slug)) return slug;
  for (let n = 2; n <= 999; n++) {
    const candidate = `${slug}-${n}`;
    if (!taken.has(candidate)) return candidate;
  }
  return `${slug}-${crypto.randomUUID().slice(0, 6)}`;
}

function formattedName(name: string): string {
  const formatted = applyTextDisplayFormat(name.trim());
  if (!formatted) throw accessError(ACCESS_ERRORS.nameRequired);
  return formatted;
}

function formattedDescription(description: string | null | undefined): string | null {
  const text = (description ?? '').trim();
  return text ? applyTextDisplayFormat(text) : null;
}

/** Refuses a change that would give a role a permission the signed-in user lacks. */
function assertMayGrant(added: readonly string[]): void {
  if (added.length === 0) return;
  const actor = getSignedInUser();
  if (!actor) throw accessError(ACCESS_ERRORS.signInRequired);
  if (!userHoldsAll(actor, added)) throw accessError(ACCESS_ERRORS.permissionBeyondOwn);
}

export async function createRole(input: RoleInput): Promise<Role> {
  assertNotCounter();
  const name = formattedName(input.name);
  const permissions = normalisePermissions(input.permissions);
  assertMayGrant(permissions);
  const businessId = await businessOrLocal();
  const key = uniqueRoleKey(slugifyRoleName(name), await allRoleKeys(businessId));
  const top = await db
    .select({ top: max(r.sort_order) })
    .from(r)
    .where(and(eq(r.business_id, businessId), eq(r.active, true), isNull(r.deleted_at)));
  const id = crypto.randomUUID();
  await db.insert(r).values({
    id,
    business_id: businessId,
    device_id: await getDeviceId(),
    key,
    name,
    description: formattedDescription(input.description),
    permissions: JSON.stringify(permissions),
    is_system: false,
    full_access: false,
    sort_order: (top[0]?.top ?? 0) + 10,
    active: true,
    created_at: nowDbTime(),
  });
  await logAuditAction('create_role', 'role', { entityId: id, payload: { key, name } });
  await reloadAfterChange();
  const role = await getRoleById(id);
  if (!role) throw new Error(`role ${id} was written but cannot be read back`);
  return role;
}

/** What a role grants, full access counting as every key. */
function grantedBy(role: Pick<Role, 'full_access' | 'permissions'>): Set<string> {
  return new Set(role.full_access ? ALL_PERMISSION_KEYS : role.permissions);
}

export async function updateRole(id: string, patch: RolePatch): Promise<void> {
  assertNotCounter();
  const role = await getRoleById(id);
  if (!role) return;
  const columns: Partial<typeof r.$inferInsert> = { updated_at: nowDbTime() };
  if (patch.name !== undefined) columns.name = formattedName(patch.name);
  if (patch.description !== undefined) columns.description = formattedDescription(patch.description);
  if (patch.permissions !== undefined) {
    // A full-access role grants everything whatever its list says; its list stays its key's default.
    const list = role.full_access ? defaultPermissionsForRole(role.key) : normalisePermissions(patch.permissions);
    const before = grantedBy(role);
    const after = grantedBy({ full_access: role.full_access, permissions: list });
    assertMayGrant([...after].filter((k) => !before.has(k)));
    columns.permissions = JSON.stringify(list);
  }
  await db.update(r).set(columns).where(and(eq(r.id, id), eq(r.business_id, role.business_id)));
  await logAuditAction('update_role', 'role', { entityId: id, payload: { key: role.key } });
  await reloadAfterChange();
}

export async function deleteRole(id: string): Promise<void> {
  assertNotCounter();
  const role = await getRoleById(id);
  if (!role) return;
  if (role.is_system) throw accessError(ACCESS_ERRORS.roleSystem);
  const holders = await countUsersWithRole(role.key);
  if (holders > 0) throw accessError(`${ACCESS_ERRORS.roleInUsePrefix}${holders}`);
  const now = nowDbTime();
  await db
    .update(r)
    .set({ active: false, deleted_at: now, updated_at: now })
    .where(and(eq(r.id, id), eq(r.business_id, role.business_id)));
  await logAuditAction('delete_role', 'role', { entityId: id, payload: { key: role.key, name: role.name } });
  await reloadAfterChange();
}

