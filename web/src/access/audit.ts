/**
 * The audit log: who did what on this device. Entries are scoped to the
 * business but are not synchronised. Writing or pruning an entry never
 * disturbs the operation that asked for it.
 */
import { and, desc, eq, gte, inArray, isNull, lt, type SQL } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { schema } from '../data/schema';
import { localDayEndUtc, localDayStartUtc, toDbTime } from '../lib/dates';
import { nowDbTime, nowMs } from './clock';
import { getSignedInUser } from './currentUser';
import { businessOrLocal } from './scope';
import { checkedOnly } from '../data/idLists';

export interface AuditInput {
  user_id?: string | null;
  action: string;
  entity: string;
  entity_id?: string | null;
  /** JSON text. */
  payload?: string | null;
  ip?: string | null;
}

/**
 * Writes one entry; always resolves. A service inside a transaction passes
 * its handle, so the entry commits or rolls back with the work it records.
 */
export async function logAudit(entry: AuditInput, conn: Db = db): Promise<void> {
  try {
    const [businessId, deviceId] = await Promise.all([businessOrLocal(), getDeviceId()]);
    await auditInsert(entry, { businessId, deviceId }, conn);
  } catch (err) {
    console.error('[audit] Failed to log:', err);
  }
}

/**
 * The insert of one entry, not yet run: a transaction sends it with its
 * own last writes, and it then fails or commits with them.
 */
export function auditInsert(entry: AuditInput, scope: { businessId: string; deviceId: string }, conn: Db) {
  return conn.insert(schema.audit_logs).values({
    id: crypto.randomUUID(),
    business_id: scope.businessId,
    device_id: scope.deviceId,
    user_id: entry.user_id ?? null,
    action: entry.action,
    entity: entry.entity,
    entity_id: entry.entity_id ?? null,
    payload: entry.payload ?? null,
    ip: entry.ip ?? null,
    created_at: nowDbTime(),
  });
}

export interface AuditActionDetails {
  /** The actor; when absent, the signed-in user (null when nobody is). */
  userId?: string | null;
  entityId?: string | null;
  payload?: unknown;
}

export function logAuditAction(action: string, entity: string, details: AuditActionDetails = {}, conn: Db = db): Promise<void> {
  const userId = details.userId !== undefined ? details.userId : (getSignedInUser()?.id ?? null);
  let payload: string | null = null;
  if (details.payload !== undefined) {
    try {
      payload = JSON.stringify(details.payload);
    } catch (err) {
      // An unserialisable payload loses only itself, never the entry.
      console.error('[audit] Failed to log:', err);
    }
  }
  return logAudit({ user_id: userId, action, entity, entity_id: details.entityId ?? null, payload }, conn);
}

export interface AuditChanges {
  before: Record<string, unknown>;
  after: Record<string, unknown>;
}

function looselyEqual(a: unknown, b: unknown): boolean {
  if (a !== null && b !== null && typeof a === 'object' && typeof b === 'object') return JSON.stringify(a) === JSON.stringify(b);
  // Loose on purpose: a form's "100" is the stored 100, and null is undefined.
  return a == b;
}

/** The members of `after` whose values differ from `before`. */
export function auditDiff(
  before: Readonly<Record<string, unknown>> | null | undefined,
  after: Readonly<Record<string, unknown>>,
  excludedKeys: readonly string[] = [],
): AuditChanges {
  const changes: AuditChanges = { before: {}, after: {} };
  for (const [key, value] of Object.entries(after)) {
    if (value === undefined || excludedKeys.includes(key)) continue;
    const old = before?.[key] ?? null;
    if (!looselyEqual(old, value)) {
      changes.before[key] = old;
      changes.after[key] = value;
    }
  }
  return changes;
}

export type AuditEntry = typeof schema.audit_logs.$inferSelect & { user_name: string | null };

export interface AuditFilters {
  userId?: string | null;
  entity?: string | null;
  /** Local calendar dates, YYYY-MM-DD, both included. */
  from?: string | null;
  to?: string | null;
}

export async function getAuditLogs(limit = 100, offset = 0, filters: AuditFilters = {}): Promise<AuditEntry[]> {
  const a = schema.audit_logs;
  const conditions: SQL[] = [eq(a.business_id, await businessOrLocal()), isNull(a.deleted_at)];
  if (filters.userId) conditions.push(eq(a.user_id, filters.userId));
  if (filters.entity) conditions.push(eq(a.entity, filters.entity));
  const from = filters.from ? localDayStartUtc(filters.from) : '';
  const to = filters.to ? localDayEndUtc(filters.to) : '';
  if (from) conditions.push(gte(a.created_at, from));
  if (to) conditions.push(lt(a.created_at, to));
  const rows = await db
    .select({
      id: a.id,
      business_id: a.business_id,
      device_id: a.device_id,
      user_id: a.user_id,
      action: a.action,
      entity: a.entity,
      entity_id: a.entity_id,
      payload: a.payload,
      ip: a.ip,
      created_at: a.created_at,
      updated_at: a.updated_at,
      deleted_at: a.deleted_at,
      user_name: schema.users.name,
    })
    .from(a)
    .leftJoin(schema.users, eq(schema.users.id, a.user_id))
    .where(and(...conditions))
    .orderBy(desc(a.created_at))
    .limit(limit)
    .offset(offset);
  return rows.map((r) => ({ ...r, user_name: r.user_name ?? null }));
}

export interface AuditRetention {
  retentionDays: number;
  maxRows: number;
}

const wholeOrZero = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0);

/**
 * Drops entries older than the retention, then everything strictly older
 * than the first entry beyond `maxRows` (newest first). Entries sharing
 * that entry's time survive, and so does that entry itself: the log keeps
 * `maxRows` + 1 entries, a few more on a tie. 0 switches a rule off.
 */
export async function pruneAuditLogs({ retentionDays, maxRows }: AuditRetention): Promise<void> {
  try {
    const businessId = await getBusinessId();
    if (!businessId) return;
    const a = schema.audit_logs;
    const days = wholeOrZero(retentionDays);
    if (days > 0) {
      const cutoff = toDbTime(new Date(nowMs() - days * 86_400_000));
      await db.delete(a).where(and(eq(a.business_id, businessId), lt(a.created_at, cutoff)));
    }
    const limit = wholeOrZero(maxRows);
    if (limit > 0) {
      const beyond = await db
        .select({ created_at: a.created_at })
        .from(a)
        .where(eq(a.business_id, businessId))
        .orderBy(desc(a.created_at))
        .limit(1)
        .offset(limit);
      const anchor = beyond[0]?.created_at;
      if (anchor) await db.delete(a).where(and(eq(a.business_id, businessId), lt(a.created_at, anchor)));
    }
  } catch (err) {
    console.warn('[audit] prune failed:', err);
  }
}

// ---- names for display

type Kind =
  | 'customers'
  | 'suppliers'
  | 'products'
  | 'variants'
  | 'product_categories'
  | 'brands'
  | 'expense_categories'
  | 'recipes'
  | 'roles'
  | 'users';

const ENTITY_KINDS: Readonly<Record<string, Kind>> = {
  customer: 'customers',
  customer_transaction: 'customers',
  supplier: 'suppliers',
  supplier_transaction: 'suppliers',
  product: 'products',
  variant: 'variants',
  stock: 'variants',
  category: 'product_categories',
  brand: 'brands',
  expense_category: 'expense_categories',
  recipe: 'recipes',
  role: 'roles',
  user: 'users',
};

const PAYLOAD_KINDS: readonly (readonly [string, Kind])[] = [
  ['customer_id', 'customers'],
  ['supplier_id', 'suppliers'],
  ['variant_id', 'variants'],
  ['product_id', 'products'],
  ['category_id', 'expense_categories'],
];

type NamedTable = (typeof schema)['customers' | 'suppliers' | 'products' | 'product_categories' | 'brands' | 'expense_categories' | 'roles' | 'users'];

const NAMED_TABLES: Readonly<Record<Exclude<Kind, 'variants' | 'recipes'>, NamedTable>> = {
  customers: schema.customers,
  suppliers: schema.suppliers,
  products: schema.products,
  product_categories: schema.product_categories,
  brands: schema.brands,
  expense_categories: schema.expense_categories,
  roles: schema.roles,
  users: schema.users,
};

async function namesOf(table: NamedTable | typeof schema.recipes, ids: readonly string[], businessId: string): Promise<{ id: string; name: string | null }[]> {
  if (ids.length === 0) return [];
  return db
    .select({ id: table.id, name: table.name })
    .from(table)
    .where(and(checkedOnly(table.business_id, businessId), inArray(table.id, [...ids])));
}

/** Record id -> display name for the entries' entities and the ids their payloads name. */
export async function resolveAuditNames(
  entries: readonly Pick<AuditEntry, 'entity' | 'entity_id' | 'payload'>[],
): Promise<Map<string, string>> {
  const names = new Map<string, string>();
  try {
    const ids = new Map<Kind, Set<string>>();
    const add = (kind: Kind, id: unknown) => {
      if (typeof id !== 'string' || !id) return;
      let set = ids.get(kind);
      if (!set) {
        set = new Set();
        ids.set(kind, set);
      }
      set.add(id);
    };
    for (const entry of entries) {
      const kind = ENTITY_KINDS[entry.entity];
      if (kind) add(kind, entry.entity_id);
      if (!entry.payload) continue;
      let payload: unknown;
      try {
        payload = JSON.parse(entry.payload);
      } catch {
        continue;
      }
      if (payload === null || typeof payload !== 'object') continue;
      for (const [field, k] of PAYLOAD_KINDS) add(k, (payload as Record<string, unknown>)[field]);
    }
    const businessId = await businessOrLocal();
    const variantIds = [...(ids.get('variants') ?? [])];
    const v = schema.variants;
    const variants = variantIds.length
      ? await db
          .select({ id: v.id, product_id: v.product_id, sku: v.sku })
          .from(v)
          .where(and(checkedOnly(v.business_id, businessId), inArray(v.id, variantIds)))
      : [];
    for (const variant of variants) add('products', variant.product_id);

    const kinds = Object.keys(NAMED_TABLES) as (keyof typeof NAMED_TABLES)[];
    const results = await Promise.all([
      ...kinds.map((kind) => namesOf(NAMED_TABLES[kind], [...(ids.get(kind) ?? [])], businessId)),
      namesOf(schema.recipes, [...(ids.get('recipes') ?? [])], businessId),
    ]);
    for (const rows of results) for (const row of rows) if (row.name) names.set(row.id, row.name);
    for (const variant of variants) {
      const product = names.get(variant.product_id) ?? '';
      const label = product && variant.sku ? `${product} · ${variant.sku}` : product || (variant.sku ?? '');
      if (label) names.set(variant.id, label);
    }
  } catch (err) {
    console.warn('[audit] name resolve failed:', err);
  }
  return names;
}
