/**
 * The staff register and PIN sign-in. Some staff sign in (a role and a
 * five-digit PIN); others are records only, kept for salaries and sales.
 *
 * Who may hand out what: setting a user's role or PIN is checked against
 * the signed-in user, who must hold every permission of that role, and
 * nobody changes their own role. Without these checks a manager could
 * create an admin with a PIN of their choosing and sign in as it. The same
 * rule holds for switching a user off and for deleting one: a manager does
 * not lock the owner out.
 */
import { and, desc, eq, isNull, sql } from 'drizzle-orm';
import { onTableChange } from '../data/changes';
import { db, dbBootedInClientMode, getRawDbConnection } from '../data/database';
import { getDeviceId } from '../data/identity';
import { remoteDriver } from '../data/remote';
import { schema } from '../data/schema';
import { auditDiff, logAuditAction } from './audit';
import { nowDbTime } from './clock';
import { getSignedInUser, type AccessUser } from './currentUser';
import { ACCESS_ERRORS, accessError, assertNotCounter } from './errors';
import { effectiveRolePermissions, userHoldsAll } from './permissions';
import { checkPinHash, clearPinLockout, getPinLockoutRemaining, hashPin, recordPinFailure } from './pin';
import { businessOrLocal } from './scope';

export type UserRow = typeof schema.users.$inferSelect;

const PIN_FORMAT = /^\d{5}$/;

const TEXT_FIELDS = ['email', 'phone', 'job_title', 'joined_on', 'notes'] as const;
type TextField = (typeof TEXT_FIELDS)[number];

export interface CreateUserInput {
  name: string;
  role: string;
  /** Five digits; required when the user may sign in. */
  pin?: string | null;
  can_login?: boolean;
  email?: string | null;
  phone?: string | null;
  job_title?: string | null;
  joined_on?: string | null;
  notes?: string | null;
  salary_cents?: number | null;
  salary_period_days?: number | null;
}

export interface UserPatch {
  name?: string;
  role?: string;
  active?: boolean;
  email?: string | null;
  phone?: string | null;
  job_title?: string | null;
  joined_on?: string | null;
  notes?: string | null;
  salary_cents?: number | null;
  salary_period_days?: number | null;
  can_login?: boolean;
  /** A new PIN; empty keeps the current one. */
  pin?: string | null;
}

const u = schema.users;

function trimmedOrNull(value: string | null | undefined): string | null {
  const text = (value ?? '').trim();
  return text ? text : null;
}

function salaryCents(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0;
}

function salaryPeriodDays(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(1, Math.round(value)) : 30;
}

function checkPinFormat(pin: string): void {
  if (!PIN_FORMAT.test(pin)) throw accessError(ACCESS_ERRORS.pinInvalid);
}

/** The signed-in user, or a refusal: these changes are checked against someone. */
function actingUser(): AccessUser {
  const actor = getSignedInUser();
  if (!actor) throw accessError(ACCESS_ERRORS.signInRequired);
  return actor;
}

function holdsRole(actor: AccessUser, roleKey: string): boolean {
  return userHoldsAll(actor, effectiveRolePermissions(roleKey));
}

// ---- reading

/** The sign-in list: active users who may sign in and have a PIN, newest first. */
export async function getUsers(): Promise<UserRow[]> {
  return db
    .select()
    .from(u)
    .where(
      // A counter's server answers every PIN hash as NULL: there the sign-in flag alone decides.
      and(eq(u.business_id, await businessOrLocal()), eq(u.active, true), eq(u.can_login, true), sql`${u.pin_hash} IS NOT ''`, isNull(u.deleted_at)),
    )
    .orderBy(desc(u.created_at));
}

// The sign-in list read while the start-up's last steps run, for the PIN pad's first look: the pad then
// draws as soon as the start-up answers instead of asking once more. It serves once, and only while no
// write to the users table has been seen since it was asked for.
interface ReadAhead {
  read: Promise<UserRow[]>;
  /** What the read answered, once it has. */
  list?: UserRow[];
}
let ahead: ReadAhead | undefined;
let stopWatchingAhead: (() => void) | undefined;

function dropUsersAhead(): void {
  ahead = undefined;
  stopWatchingAhead?.();
  stopWatchingAhead = undefined;
}

/**
 * Starts reading the sign-in list ahead of the PIN pad; answers when the read is done. A failed read is
 * left for the pad's own read.
 */
export function readSignInUsersAhead(): Promise<void> {
  dropUsersAhead();
  const started: ReadAhead = { read: getUsers() };
  ahead = started;
  stopWatchingAhead = onTableChange('users', dropUsersAhead);
  return started.read.then(
    (list) => {
      started.list = list;
    },
    () => undefined,
  );
}

/**
 * The list read ahead when it has already arrived and is still good, without taking it: the PIN pad draws
 * its first frame from it, and its `takeSignInUsers` then answers the same list.
 */
export function signInUsersAlreadyRead(): UserRow[] | undefined {
  return ahead?.list;
}

/** The sign-in list: the one read ahead when it is still good, else a fresh read. */
export async function takeSignInUsers(): Promise<UserRow[]> {
  const taken = ahead;
  dropUsersAhead();
  if (taken) {
    try {
      return await taken.read;
    } catch {
      // read again below
    }
  }
  return getUsers();
}

/** Everyone not deleted, staff-only and inactive included, newest first. */
export async function getAllUsers(): Promise<UserRow[]> {
  return db
    .select()
    .from(u)
    .where(and(eq(u.business_id, await businessOrLocal()), isNull(u.deleted_at)))
    .orderBy(desc(u.created_at));
}

export async function getUserById(id: string): Promise<UserRow | null> {
  const rows = await db
    .select()
    .from(u)
    .where(and(eq(u.id, id), eq(u.business_id, await businessOrLocal()), isNull(u.deleted_at)))
    .limit(1);
  return rows[0] ?? null;
}

export async function hasLoginUsers(): Promise<boolean> {
  return (await getUsers()).length > 0;
}

// ---- writing

export async function createUser(input: CreateUserInput): Promise<UserRow> {
  assertNotCounter();
  const canLogin = input.can_login !== false;
  if (!input.name.trim()) throw accessError(ACCESS_ERRORS.nameRequired);
  const pin = input.pin ?? '';
  if (canLogin) {
    if (!pin) throw accessError(ACCESS_ERRORS.pinRequired);
    checkPinFormat(pin);
  }
  const actor = getSignedInUser();
  if (actor) {
    if (canLogin && !holdsRole(actor, input.role)) throw accessError(ACCESS_ERRORS.permissionBeyondOwn);
  } else if ((await getAllUsers()).length > 0) {
    // With nobody signed in only the business's very first user may be made. A business
    // whose users are all switched off or barred from signing in is not up for grabs.
    throw accessError(ACCESS_ERRORS.signInRequired);
  }
  const id = crypto.randomUUID();
  const texts = Object.fromEntries(TEXT_FIELDS.map((f) => [f, trimmedOrNull(input[f])])) as Record<TextField, string | null>;
  await db.insert(u).values({
    id,
    business_id: await businessOrLocal(),
    device_id: await getDeviceId(),
    name: input.name,
    role: input.role,
    pin_hash: canLogin ? await hashPin(pin) : '',
    active: true,
    can_login: canLogin,
    ...texts,
    salary_cents: salaryCents(input.salary_cents),
    salary_period_days: salaryPeriodDays(input.salary_period_days),
    created_at: nowDbTime(),
  });
  const row = await getUserById(id);
  if (!row) throw new Error(`user ${id} was written but cannot be read back`);
  await logAuditAction('create_user', 'user', { entityId: id, payload: { name: row.name, role: row.role, can_login: row.can_login } });
  return row;
}

export async function updateUser(id: string, patch: UserPatch): Promise<void> {
  assertNotCounter();
  const columns: Partial<typeof u.$inferInsert> = {};
  if (patch.name !== undefined) {
    if (!patch.name.trim()) throw accessError(ACCESS_ERRORS.nameRequired);
    columns.name = patch.name;
  }
  if (patch.role !== undefined) columns.role = patch.role;
  if (patch.active !== undefined) columns.active = patch.active;
  for (const field of TEXT_FIELDS) if (patch[field] !== undefined) columns[field] = trimmedOrNull(patch[field]);
  if (patch.salary_cents !== undefined) columns.salary_cents = salaryCents(patch.salary_cents);
  if (patch.salary_period_days !== undefined) columns.salary_period_days = salaryPeriodDays(patch.salary_period_days);
  if (patch.can_login !== undefined) columns.can_login = patch.can_login;
  const newPin = patch.pin ?? '';
  if (newPin) checkPinFormat(newPin);
  if (Object.keys(columns).length === 0 && !newPin) return;

  const before = await getUserById(id);
  if (!before) return;
  const roleChanges = patch.role !== undefined && patch.role !== before.role;
  // Switching someone off is held to the same rule as their role and PIN.
  if (patch.active !== undefined && patch.active !== before.active && !holdsRole(actingUser(), before.role)) {
    throw accessError(ACCESS_ERRORS.permissionBeyondOwn);
  }
  if (roleChanges || newPin) {
    const actor = actingUser();
    if (roleChanges && actor.id === id) throw accessError(ACCESS_ERRORS.ownRole);
    // Both ends: nobody hands out a role above their own, nor moves someone who stands above them.
    if (roleChanges && !(holdsRole(actor, patch.role ?? '') && holdsRole(actor, before.role))) {
      throw accessError(ACCESS_ERRORS.permissionBeyondOwn);
    }
    if (newPin && !holdsRole(actor, patch.role ?? before.role)) throw accessError(ACCESS_ERRORS.pinResetForbidden);
  }
  const signsIn = patch.can_login ?? before.can_login;
  if (!signsIn) columns.pin_hash = '';
  else if (newPin) columns.pin_hash = await hashPin(newPin);
  // Turning sign-in back on needs a new PIN: the old hash was erased with it.
  else if (patch.can_login === true && !before.pin_hash) throw accessError(ACCESS_ERRORS.pinRequired);

  await db
    .update(u)
    .set({ ...columns, updated_at: nowDbTime() })
    .where(and(eq(u.id, id), eq(u.business_id, before.business_id)));
  const pinSet = Boolean(newPin) && signsIn;
  if (pinSet) await clearPinLockout(id);

  const { pin_hash: _hash, ...written } = columns;
  const changes = auditDiff(before, written);
  if (pinSet) changes.after.pin = 'changed';
  await logAuditAction('update_user', 'user', { entityId: id, payload: changes });
}

/** Only someone who holds every permission of the user's role may delete them. */
export async function deleteUser(id: string): Promise<void> {
  assertNotCounter();
  const before = await getUserById(id);
  if (!before) return;
  if (!holdsRole(actingUser(), before.role)) throw accessError(ACCESS_ERRORS.permissionBeyondOwn);
  const now = nowDbTime();
  await db
    .update(u)
    .set({ active: false, deleted_at: now, updated_at: now })
    .where(and(eq(u.id, id), eq(u.business_id, before.business_id)));
  await logAuditAction('delete_user', 'user', { entityId: id, payload: { deleted: { name: before.name, role: before.role } } });
}

// ---- sign-in

async function upgradePinHash(userId: string, pin: string): Promise<void> {
  // On a counter the database is the server's: the server upgrades at its own sign-ins.
  if (dbBootedInClientMode) return;
  try {
    const raw = await getRawDbConnection();
    await raw.execute('UPDATE users SET pin_hash = ? WHERE id = ?', [await hashPin(pin), userId]);
  } catch (err) {
    console.warn('[user] PIN hash upgrade skipped:', err);
  }
}

/**
 * A counter never sees a PIN hash: its server checks the PIN and counts a
 * wrong one in its own lockout, the one its sign-in screen reads.
 */
async function verifyPinOnServer(user: UserRow | null, pin: string): Promise<UserRow | null> {
  if (!user?.active || !user.can_login) return null;
  const { ok } = await remoteDriver().signIn(user.id, pin);
  if (!ok) return null;
  await logAuditAction('login', 'user', { entityId: user.id, userId: user.id });
  return user;
}

/**
 * The user row when the PIN is right, else null. A locked user, an unknown
 * one and one who may not sign in get null without a counted attempt.
 */
export async function verifyPin(userId: string, pin: string): Promise<UserRow | null> {
  const user = await getUserById(userId);
  if (dbBootedInClientMode) return verifyPinOnServer(user, pin);
  if (!user?.active || !user.can_login || !user.pin_hash) return null;
  if ((await getPinLockoutRemaining(userId)) > 0) return null;
  const { ok, needsRehash } = await checkPinHash(pin, user.pin_hash);
  if (!ok) {
    await recordPinFailure(userId);
    return null;
  }
  await clearPinLockout(userId);
  if (needsRehash) await upgradePinHash(userId, pin);
  await logAuditAction('login', 'user', { entityId: userId, userId });
  return user;
}
