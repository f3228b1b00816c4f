/**
 * The read side of purchasing: the purchase and return lists of a local-day
 * range with their figures, one purchase with its lines, a number's
 * purchase, neighbours for browsing, and a purchase's detailed returns.
 * Every query is scoped to the current business, leaves out deleted
 * (cancelled) purchases and writes nothing; missing data gives an empty list
 * or null, and database failures reach the caller. Side data (lines,
 * supplier names, attachment counts, returns) comes from one grouped query
 * per kind for ids in chunks of 900.
 */
import { and, asc, desc, eq, gt, gte, inArray, isNull, lt, or, sql, type SQL } from 'drizzle-orm';
import { fromFixedQty } from '../catalogue/quantity';
import { db, type Db } from '../data/database';
import { media_files, products, purchase_items, purchases, serial_units, suppliers, variants } from '../data/schema';
import { chunks } from '../lib/chunks';
import { localDayEndUtc, localDayStartUtc } from '../lib/dates';
import { businessOrLocal } from '../ledger/scope';
import type { PurchaseItemRow, PurchaseRow } from './shared';
import { checkedOnly } from '../data/idLists';

const CHUNK = 900;
const p = purchases;

export interface PurchaseDayRange {
  /** Local dates "YYYY-MM-DD", each optional. */
  from?: string | null;
  to?: string | null;
}

/** A line with its quantity and factor as decimals. */
export type PurchaseLine = Omit<PurchaseItemRow, 'qty' | 'unit_factor'> & { qty: number; unit_factor: number };

export interface PurchaseListRow extends PurchaseRow {
  items: PurchaseLine[];
  supplier_name: string | null;
  attachment_count: number;
  returns_total_cents: number;
}

export interface PurchaseReturnListRow extends PurchaseListRow {
  ref_purchase_no: string | null;
}

const live = (businessId: string) => and(eq(p.business_id, businessId), isNull(p.deleted_at));

function rangeWhere(range: PurchaseDayRange): SQL | undefined {
  return and(range.from ? gte(p.created_at, localDayStartUtc(range.from)) : undefined, range.to ? lt(p.created_at, localDayEndUtc(range.to)) : undefined);
}

const decimalLine = (row: PurchaseItemRow): PurchaseLine => ({ ...row, qty: fromFixedQty(row.qty), unit_factor: fromFixedQty(row.unit_factor) });

async function withSideData(rows: readonly PurchaseRow[], conn: Db): Promise<PurchaseListRow[]> {
  if (!rows.length) return [];
  const ids = rows.map((r) => r.id);
  const supplierIds = [...new Set(rows.map((r) => r.supplier_id).filter((s): s is string => !!s))];
  const [lines, names, media, returns] = await Promise.all([
    Promise.all(chunks(ids, CHUNK).map((part) => conn.select().from(purchase_items).where(inArray(purchase_items.purchase_id, part)).orderBy(asc(purchase_items.created_at), asc(sql`rowid`)))),
    Promise.all(chunks(supplierIds, CHUNK).map((part) => conn.select({ id: suppliers.id, name: suppliers.name }).from(suppliers).where(inArray(suppliers.id, part)))),
    Promise.all(
      chunks(ids, CHUNK).map((part) =>
        conn
          .select({ id: media_files.entity_id, n: sql<number>`COUNT(*)`.mapWith(Number) })
          .from(media_files)
          .where(and(eq(media_files.entity_type, 'purchases'), inArray(media_files.entity_id, part), isNull(media_files.deleted_at)))
          .groupBy(media_files.entity_id),
      ),
    ),
    Promise.all(
      chunks(ids, CHUNK).map((part) =>
        conn
          .select({ id: p.ref_purchase_id, total: sql<number>`COALESCE(SUM(${p.total_cents}), 0)`.mapWith(Number) })
          .from(p)
          .where(and(inArray(p.ref_purchase_id, part), eq(p.type, 'credit_note'), isNull(p.deleted_at)))
          .groupBy(p.ref_purchase_id),
      ),
    ),
  ]);
  const byPurchase = new Map<string, PurchaseLine[]>();
  for (const l of lines.flat()) byPurchase.set(l.purchase_id, [...(byPurchase.get(l.purchase_id) ?? []), decimalLine(l)]);
  const name = new Map(names.flat().map((r) => [r.id, r.name]));
  const count = new Map(media.flat().map((r) => [r.id ?? '', r.n]));
  const back = new Map(returns.flat().map((r) => [r.id ?? '', r.total]));
  return rows.map((r) => ({
    ...r,
    items: byPurchase.get(r.id) ?? [],
    supplier_name: r.supplier_id ? (name.get(r.supplier_id) ?? null) : null,
    attachment_count: count.get(r.id) ?? 0,
    returns_total_cents: back.get(r.id) ?? 0,
  }));
}

/** The live purchases (not returns) created in the range, newest first. */
export async function getPurchases(options: PurchaseDayRange & { limit?: number; offset?: number } = {}, conn: Db = db): Promise<PurchaseListRow[]> {
  const businessId = await businessOrLocal();
  const rows = await conn
    .select()
    .from(p)
    .where(and(live(businessId), eq(p.type, 'invoice'), rangeWhere(options)))
    .orderBy(desc(p.created_at), desc(p.id))
    .limit(options.limit ?? 500)
    .offset(options.offset ?? 0);
  return withSideData(rows, conn);
}

export interface PurchaseRangeStats {
  count: number;
  total_cents: number;
  /** The totals of live returns of those purchases. */
  returns_total_cents: number;
}

export async function getPurchaseRangeStats(range: PurchaseDayRange = {}, conn: Db = db): Promise<PurchaseRangeStats> {
  const businessId = await businessOrLocal();
  const inRange = and(live(businessId), eq(p.type, 'invoice'), rangeWhere(range));
  const [totals, returns] = await Promise.all([
    conn.select({ count: sql<number>`COUNT(*)`.mapWith(Number), total: sql<number>`COALESCE(SUM(${p.total_cents}), 0)`.mapWith(Number) }).from(p).where(inRange),
    conn
      .select({ total: sql<number>`COALESCE(SUM(${p.total_cents}), 0)`.mapWith(Number) })
      .from(p)
      .where(and(live(businessId), eq(p.type, 'credit_note'), inArray(p.ref_purchase_id, conn.select({ id: p.id }).from(p).where(inRange)))),
  ]);
  return { count: totals[0]?.count ?? 0, total_cents: totals[0]?.total ?? 0, returns_total_cents: returns[0]?.total ?? 0 };
}

/** One live purchase or return with its side data; null when there is none. */
export async function getPurchaseById(id: string, conn: Db = db): Promise<PurchaseReturnListRow | null> {
  const rows = await conn.select().from(p).where(and(eq(p.id, id), live(await businessOrLocal()))).limit(1);
  const [row] = await withSideData(rows, conn);
  if (!row) return null;
  let refNo: string | null = null;
  if (row.ref_purchase_id) {
    const ref = await conn.select({ no: p.invoice_no }).from(p).where(eq(p.id, row.ref_purchase_id)).limit(1);
    refNo = ref[0]?.no ?? null;
  }
  return { ...row, ref_purchase_no: refNo };
}

/** The live purchases and returns among `ids`, with their side data, in the order of `ids` (missing ones left out). */
export async function getPurchasesByIds(ids: readonly string[], conn: Db = db): Promise<PurchaseListRow[]> {
  const unique = [...new Set(ids)];
  if (!unique.length) return [];
  const businessId = await businessOrLocal();
  const rows = (await Promise.all(chunks(unique, CHUNK).map((part) => conn.select().from(p).where(and(inArray(p.id, part), checkedOnly(p.business_id, businessId), isNull(p.deleted_at)))))).flat();
  const order = new Map(unique.map((id, i) => [id, i]));
  rows.sort((a, b) => (order.get(a.id) ?? 0) - (order.get(b.id) ?? 0));
  return withSideData(rows, conn);
}

/** The id of the live purchase with exactly that number; the newest when several share it. */
export async function getPurchaseIdByNo(no: string): Promise<string | null> {
  const text = typeof no === 'string' ? no.trim() : '';
  if (!text) return null;
  const rows = await db
    .select({ id: p.id })
    .from(p)
    .where(and(live(await businessOrLocal()), eq(p.invoice_no, text)))
    .orderBy(desc(p.created_at), desc(p.id))
    .limit(1);
  return rows[0]?.id ?? null;
}

export interface PurchaseRef {
  id: string;
  invoice_no: string | null;
}

/**
 * Neighbours for browsing, newest first: up to `before` newer purchases,
 * the current one, up to `after` older ones; the newest before + after + 1
 * when the current one is not found.
 */
export async function listPurchaseRefs(currentId: string | null, before = 500, after = 500): Promise<PurchaseRef[]> {
  const businessId = await businessOrLocal();
  const base = and(live(businessId), eq(p.type, 'invoice'));
  const cols = { id: p.id, invoice_no: p.invoice_no, created_at: p.created_at };
  const current = currentId ? (await db.select(cols).from(p).where(and(base, eq(p.id, currentId))).limit(1))[0] : undefined;
  if (!current) {
    const rows = await db.select(cols).from(p).where(base).orderBy(desc(p.created_at), desc(p.id)).limit(before + after + 1);
    return rows.map(({ id, invoice_no }) => ({ id, invoice_no }));
  }
  const newer = or(gt(p.created_at, current.created_at), and(eq(p.created_at, current.created_at), gt(p.id, current.id)));
  const older = or(lt(p.created_at, current.created_at), and(eq(p.created_at, current.created_at), lt(p.id, current.id)));
  const [up, down] = await Promise.all([
    db.select(cols).from(p).where(and(base, newer)).orderBy(asc(p.created_at), asc(p.id)).limit(before),
    db.select(cols).from(p).where(and(base, older)).orderBy(desc(p.created_at), desc(p.id)).limit(after),
  ]);
  return [...up.reverse(), current, ...down].map(({ id, invoice_no }) => ({ id, invoice_no }));
}

/** The live returns, newest first, each with the number of its purchase. */
export async function getPurchaseReturns(limit = 50, offset = 0, conn: Db = db): Promise<PurchaseReturnListRow[]> {
  const rows = await conn
    .select()
    .from(p)
    .where(and(live(await businessOrLocal()), eq(p.type, 'credit_note')))
    .orderBy(desc(p.created_at), desc(p.id))
    .limit(limit)
    .offset(offset);
  const listed = await withSideData(rows, conn);
  const refIds = [...new Set(rows.map((r) => r.ref_purchase_id).filter((r): r is string => !!r))];
  const refs = (await Promise.all(chunks(refIds, CHUNK).map((part) => conn.select({ id: p.id, no: p.invoice_no }).from(p).where(inArray(p.id, part))))).flat();
  const no = new Map(refs.map((r) => [r.id, r.no]));
  return listed.map((r) => ({ ...r, ref_purchase_no: r.ref_purchase_id ? (no.get(r.ref_purchase_id) ?? null) : null }));
}

export interface DetailedReturnLine {
  id: string;
  variant_id: string;
  batch_no: string;
  product_name: string;
  sku: string | null;
  serial_no: string | null;
  qty: number;
  cost_cents: number;
  total_cents: number;
}

export interface DetailedPurchaseReturn {
  id: string;
  invoice_no: string | null;
  total_cents: number;
  created_at: string;
  reason: string | null;
  items: DetailedReturnLine[];
}

/** A purchase's live returns, newest first, with their lines named. */
export async function getPurchaseReturnsDetailed(purchaseId: string, conn: Db = db): Promise<DetailedPurchaseReturn[]> {
  const returns = await conn
    .select()
    .from(p)
    .where(and(live(await businessOrLocal()), eq(p.type, 'credit_note'), eq(p.ref_purchase_id, purchaseId)))
    .orderBy(desc(p.created_at), desc(p.id));
  if (!returns.length) return [];
  const lines = await conn
    .select({
      id: purchase_items.id,
      purchase_id: purchase_items.purchase_id,
      variant_id: purchase_items.variant_id,
      batch_no: purchase_items.batch_no,
      qty: purchase_items.qty,
      cost_cents: purchase_items.cost_cents,
      total_cents: purchase_items.total_cents,
      product_name: products.name,
      sku: variants.sku,
      serial_no: serial_units.serial_no,
    })
    .from(purchase_items)
    .leftJoin(variants, eq(variants.id, purchase_items.variant_id))
    .leftJoin(products, eq(products.id, variants.product_id))
    .leftJoin(serial_units, eq(serial_units.id, purchase_items.batch_no))
    .where(inArray(purchase_items.purchase_id, returns.map((r) => r.id)))
    .orderBy(asc(purchase_items.created_at), asc(sql`${purchase_items}.rowid`));
  return returns.map((r) => ({
    id: r.id,
    invoice_no: r.invoice_no,
    total_cents: r.total_cents,
    created_at: r.created_at,
    reason: r.note,
    items: lines
      .filter((l) => l.purchase_id === r.id)
      .map((l) => ({
        id: l.id,
        variant_id: l.variant_id,
        batch_no: l.batch_no,
        product_name: l.product_name ?? 'Unknown',
        sku: l.sku,
        serial_no: l.serial_no ?? null,
        qty: fromFixedQty(l.qty),
        cost_cents: l.cost_cents,
        total_cents: l.total_cents,
      })),
  }));
}
