/**
 * Serial units: items tracked one physical unit at a time. In the stock
 * model each unit is a batch of quantity one whose batch number is the
 * unit's id, so intake, removal and write-off write the unit, its stock
 * row and its movement together.
 */
import { and, desc, eq, inArray, isNull, or, sql, type SQL } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import { db, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { products, serial_units, stocks, variants } from '../data/schema';
import { translate } from '../i18n';
import { chunks } from '../lib/chunks';
import { asciiDigits } from '../lib/digits';
import { currentBusinessId, existingUserId, inTransaction, newId, num, serviceError, writeScope } from './context';
import { filled } from './textKeys';
import { QTY_SCALE } from './quantity';
import { nowDbTime } from './seams';
import { DEFAULT_BATCH_NO } from './movements';
import { insertMovement } from './stock';
import { checkedOnly } from '../data/idLists';

export const SERIAL_STATUSES = ['in_stock', 'sold', 'returned', 'rma', 'written_off'] as const;
export type SerialStatus = (typeof SERIAL_STATUSES)[number];
export const SELLABLE_STATUSES: readonly SerialStatus[] = ['in_stock', 'returned'];
export const SERIAL_CONDITIONS = ['new', 'used', 'refurb'] as const;
export type SerialCondition = (typeof SERIAL_CONDITIONS)[number];

export const SERIAL_LIST_LIMIT = 200;
export const SERIAL_DIALOG_LIMIT = 300;
export const SERIAL_PAGE_LIMIT = 2000;
export const COMPLIANCE_PRESETS = ['PTA Approved', 'PTA Not Approved', 'PTA Blocked', 'TDRA Approved', 'CITC Approved'] as const;

const UNIT_ID_ATTEMPTS = 20;

export type SerialUnit = typeof serial_units.$inferSelect;

export function normalizeSerial(text: unknown): string {
  return typeof text === 'string' ? text.replace(/[^A-Za-z0-9]/g, '').toLowerCase() : '';
}

/** An IMEI's length. */
export const IMEI_DIGITS = 15;

/**
 * A serial that may be stored: any code with a letter, or a code of digits
 * only up to an IMEI's 15. More digits than that are codes run together (two
 * scans merged), never one unit's number. Digits of any keyboard count.
 */
export function isOneSerial(text: unknown): boolean {
  const n = normalizeSerial(typeof text === 'string' ? asciiDigits(text) : text);
  return !/^\d+$/.test(n) || n.length <= IMEI_DIGITS;
}

/** The unit-id prefix: the SKU, else the product name, in capitals and digits, at most 16; else "UNIT". */
export function serialIdPrefix(sku: string | null | undefined, productName: string | null | undefined): string {
  const reduce = (text: string | null | undefined) =>
    (text ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 16);
  return reduce(sku) || reduce(productName) || 'UNIT';
}

function randomBase36(length: number): string {
  const values = crypto.getRandomValues(new Uint32Array(1));
  return ((values[0] ?? 0) % 36 ** length).toString(36).toUpperCase().padStart(length, '0');
}

export function makeSerialUnitId(prefix: string): string {
  return `${prefix}-${randomBase36(5)}`;
}

/** `date` ("YYYY-MM-DD") plus some months, the day clamped to the month's end. */
export function addMonthsClamped(date: string, months: number): string {
  const [y, m, d] = date.slice(0, 10).split('-').map(Number);
  if (!y || !m || !d || y <= 0 || m <= 0 || d <= 0 || !Number.isFinite(months)) return date.slice(0, 10);
  const index = y * 12 + (m - 1) + Math.trunc(months);
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(Math.min(d, last)).padStart(2, '0')}`;
}

export interface SerialEntry {
  serial_no: string | null | undefined;
  condition?: SerialCondition | null;
  /** The unit's own cost; the item's cost price when absent, else the cost kept on its default stock row. */
  cost_cents?: number | null;
  compliance_status?: string | null;
  note?: string | null;
  warranty_months?: number | null;
}

export interface SerialIntakeOptions {
  locationId?: string;
  tx?: Db;
  /** Normalised serials already held, used instead of reading the table; new serials join it. */
  knownSerials?: Set<string>;
  purchaseId?: string | null;
  purchaseItemId?: string | null;
  ref?: { id: string | null; type: string };
  userId?: string | null;
}

/** Intake: validates every entry, then writes each unit, its stock row and its movement; answers the ids. */
export async function createSerialUnits(variantId: string, entries: readonly SerialEntry[], options: SerialIntakeOptions = {}): Promise<string[]> {
  if (!entries.length) return [];
  const normalised = entries.map((e, i) => {
    const n = normalizeSerial(e.serial_no);
    if (!n) throw new Error(`${translate('serial.errors.unit')} ${i + 1} ${translate('serial.errors.missingIdentifier')}`);
    if (!isOneSerial(e.serial_no)) throw new Error(`${translate('serial.errors.imeiTooLong')} (${e.serial_no?.trim() ?? ''})`);
    return n;
  });
  const seen = new Set<string>();
  normalised.forEach((n, i) => {
    if (seen.has(n)) throw new Error(`${translate('serial.errors.duplicateInBatch')}: ${entries[i]?.serial_no ?? ''}`);
    seen.add(n);
  });
  const { businessId, deviceId } = await writeScope();
  return inTransaction(options.tx, async (tx) => {
    const known = options.knownSerials ?? (await heldSerials(tx, businessId, normalised));
    for (const n of normalised) if (known.has(n)) throw new Error(`${translate('serial.errors.alreadyInInventory')}: ${n}`);
    const info = await tx
      .select({ sku: variants.sku, name: products.name, cost: variants.cost_price_cents })
      .from(variants)
      .leftJoin(products, eq(products.id, variants.product_id))
      .where(eq(variants.id, variantId))
      .limit(1);
    if (!info[0]) throw serviceError('serviceErrors.productNotFound');
    const prefix = serialIdPrefix(info[0].sku, info[0].name);
    const itemCost = info[0].cost ?? (await defaultRowCost(tx, variantId));
    const ids = await drawUnitIds(tx, prefix, entries.length);
    const location = options.locationId ?? getActiveLocationId();
    const refId = options.ref?.id ?? options.purchaseId ?? null;
    const refType = options.ref?.type ?? (options.purchaseId ? 'purchase' : 'serial_intake');
    const user = await existingUserId(tx, options.userId);
    for (const [i, entry] of entries.entries()) {
      const id = ids[i] ?? '';
      const now = nowDbTime();
      // A unit given without its own cost carries the item's cost, so its sale is costed.
      const cost = Math.max(0, Math.round(entry.cost_cents ?? itemCost));
      await tx.insert(serial_units).values({
        id,
        business_id: businessId,
        device_id: deviceId,
        variant_id: variantId,
        serial_no: entry.serial_no?.trim() ?? null,
        search_serial: normalised[i] ?? '',
        condition: entry.condition ?? 'new',
        status: 'in_stock',
        location_id: location,
        cost_cents: cost,
        purchase_id: options.purchaseId ?? null,
        purchase_item_id: options.purchaseItemId ?? null,
        compliance_status: entry.compliance_status ?? null,
        note: entry.note ?? null,
        warranty_months: entry.warranty_months ?? null,
        created_at: now,
      });
      await tx.insert(stocks).values({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        variant_id: variantId,
        location_id: location,
        batch_no: id,
        qty: QTY_SCALE,
        cost_cents: cost,
        min_qty: 0,
        last_updated: now,
        created_at: now,
      });
      await insertMovement(tx, businessId, deviceId, {
        variantId, batchNo: id, delta: QTY_SCALE, type: 'restock', reason: null, userId: user, refId, refType, locationId: location,
      });
      known.add(normalised[i] ?? '');
    }
    return ids;
  });
}

/**
 * The cost a tracked item keeps on its default stock row (the cost typed on
 * the item's form, where a tracked item has no cost price); 0 without one.
 */
async function defaultRowCost(tx: Db, variantId: string): Promise<number> {
  const rows = await tx
    .select({ cost: stocks.cost_cents })
    .from(stocks)
    .where(and(eq(stocks.variant_id, variantId), eq(stocks.batch_no, DEFAULT_BATCH_NO), isNull(stocks.deleted_at)))
    .limit(1);
  return rows[0]?.cost ?? 0;
}

async function heldSerials(tx: Db, businessId: string, normalised: readonly string[]): Promise<Set<string>> {
  const held = new Set<string>();
  for (const part of chunks(normalised)) {
    const rows = await tx
      .select({ search_serial: serial_units.search_serial })
      .from(serial_units)
      .where(and(checkedOnly(serial_units.business_id, businessId), isNull(serial_units.deleted_at), inArray(serial_units.search_serial, part)));
    for (const r of rows) if (r.search_serial) held.add(r.search_serial);
  }
  return held;
}

async function drawUnitId(tx: Db, prefix: string, drawn: readonly string[]): Promise<string> {
  for (let attempt = 0; attempt < UNIT_ID_ATTEMPTS; attempt += 1) {
    const id = makeSerialUnitId(prefix);
    if (drawn.includes(id)) continue;
    const stored = await tx.select({ id: serial_units.id }).from(serial_units).where(eq(serial_units.id, id)).limit(1);
    if (!stored.length) return id;
  }
  throw new Error(`could not draw a free serial unit id for ${prefix}`);
}

/** Fresh unit ids, each checked against the ids already stored (deleted units included) and drawn again on a clash. */
async function drawUnitIds(tx: Db, prefix: string, count: number): Promise<string[]> {
  const ids: string[] = [];
  for (let i = 0; i < count; i += 1) {
    ids.push(await drawUnitId(tx, prefix, ids));
  }
  return ids;
}

export interface SerialListQuery {
  variantId?: string;
  status?: SerialStatus;
  statuses?: readonly SerialStatus[];
  search?: string;
  limit?: number;
}

export async function listSerialUnits(query: SerialListQuery = {}): Promise<SerialUnit[]> {
  const businessId = await currentBusinessId();
  const where: SQL[] = [eq(serial_units.business_id, businessId), isNull(serial_units.deleted_at)];
  if (query.variantId) where.push(eq(serial_units.variant_id, query.variantId));
  if (query.status) where.push(eq(serial_units.status, query.status));
  if (query.statuses?.length) where.push(inArray(serial_units.status, [...query.statuses]));
  const search = normalizeSerial(query.search);
  if (search) {
    const pattern = `%${search}%`;
    const match = or(sql`${serial_units.search_serial} LIKE ${pattern}`, sql`${serial_units.id} LIKE ${pattern}`);
    if (match) where.push(match);
  }
  return db
    .select()
    .from(serial_units)
    .where(and(...where))
    .orderBy(desc(serial_units.created_at), desc(sql`rowid`))
    .limit(Math.max(0, Math.trunc(query.limit ?? SERIAL_LIST_LIMIT)));
}

export async function countSerialUnitsByStatus(variantId?: string): Promise<{ byStatus: Partial<Record<SerialStatus, number>>; total: number }> {
  const businessId = await currentBusinessId();
  const where = [eq(serial_units.business_id, businessId), isNull(serial_units.deleted_at)];
  if (variantId) where.push(eq(serial_units.variant_id, variantId));
  const rows = await db
    .select({ status: serial_units.status, n: sql<number>`COUNT(*)` })
    .from(serial_units)
    .where(and(...where))
    .groupBy(serial_units.status);
  const byStatus: Partial<Record<SerialStatus, number>> = {};
  let total = 0;
  for (const r of rows) {
    byStatus[r.status] = num(r.n);
    total += num(r.n);
  }
  return { byStatus, total };
}

export async function getSerialUnitBySerial(serial: string, options: { sellableOnly?: boolean } = {}): Promise<SerialUnit | null> {
  const n = normalizeSerial(serial);
  if (!n) return null;
  const businessId = await currentBusinessId();
  const where = [eq(serial_units.business_id, businessId), isNull(serial_units.deleted_at), eq(serial_units.search_serial, n)];
  if (options.sellableOnly) where.push(inArray(serial_units.status, [...SELLABLE_STATUSES]));
  const rows = await db.select().from(serial_units).where(and(...where)).limit(1);
  return rows[0] ?? null;
}

export async function getSerialUnitsByIds(ids: readonly string[]): Promise<SerialUnit[]> {
  const unique = [...new Set(ids)];
  const out: SerialUnit[] = [];
  for (const part of chunks(unique)) {
    out.push(...(await db.select().from(serial_units).where(and(inArray(serial_units.id, part), isNull(serial_units.deleted_at)))));
  }
  return out;
}

export async function getSerialNosByUnitIds(ids: readonly string[]): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  for (const part of chunks([...new Set(ids)])) {
    const rows = await db.select({ id: serial_units.id, serial_no: serial_units.serial_no }).from(serial_units).where(inArray(serial_units.id, part));
    for (const r of rows) if (r.serial_no) out.set(r.id, r.serial_no);
  }
  return out;
}

export async function getSerialUnitsForSale(sale: { orderId?: string | null; invoiceId?: string | null }): Promise<SerialUnit[]> {
  const link = sale.orderId
    ? eq(serial_units.sold_order_id, sale.orderId)
    : sale.invoiceId
      ? eq(serial_units.sold_invoice_id, sale.invoiceId)
      : undefined;
  if (!link) return [];
  return db.select().from(serial_units).where(and(link, isNull(serial_units.deleted_at)));
}

export async function getSerialUnitsForPurchase(purchaseId: string | null | undefined): Promise<SerialUnit[]> {
  if (!purchaseId) return [];
  return db.select().from(serial_units).where(and(eq(serial_units.purchase_id, purchaseId), isNull(serial_units.deleted_at)));
}

type UnitPatch = Partial<typeof serial_units.$inferInsert>;

/** The updates of a patch of units, not yet run: a transaction sends them with its other last writes. */
function unitUpdates(ids: readonly string[], patch: UnitPatch, extra: SQL | undefined, businessId: string, tx: Db): BatchItem<'sqlite'>[] {
  return chunks([...new Set(ids)]).map((part) =>
    tx
      .update(serial_units)
      .set({ ...patch, updated_at: nowDbTime() })
      .where(and(inArray(serial_units.id, part), checkedOnly(serial_units.business_id, businessId), extra)),
  );
}

async function updateUnits(ids: readonly string[], patch: UnitPatch, extra: SQL | undefined, conn: Db | undefined): Promise<void> {
  if (!ids.length) return;
  const businessId = await currentBusinessId();
  await inTransaction(conn, async (tx) => {
    const [first, ...rest] = unitUpdates(ids, patch, extra, businessId, tx);
    if (first) await tx.batch([first, ...rest]);
  });
}

export interface SaleLinks {
  orderId?: string | null;
  invoiceId?: string | null;
  customerId?: string | null;
  soldAt?: string | null;
  warrantyMonths?: number | null;
}

function salePatch(sale: SaleLinks): UnitPatch {
  const soldAt = sale.soldAt ?? nowDbTime();
  const months = sale.warrantyMonths ?? null;
  return {
    status: 'sold',
    sold_order_id: sale.orderId ?? null,
    sold_invoice_id: sale.invoiceId ?? null,
    sold_customer_id: sale.customerId ?? null,
    sold_at: soldAt,
    warranty_months: months,
    warranty_until: months ? addMonthsClamped(soldAt.slice(0, 10), months) : null,
  };
}

export async function markSerialUnitsSold(ids: readonly string[], sale: SaleLinks = {}, tx?: Db): Promise<void> {
  await updateUnits(ids, salePatch(sale), undefined, tx);
}

const CLEARED_SALE: UnitPatch = {
  status: 'in_stock',
  sold_order_id: null,
  sold_invoice_id: null,
  sold_customer_id: null,
  sold_at: null,
  warranty_until: null,
  warranty_months: null,
};

/**
 * The writes of the unit changes a document makes, for its transaction's
 * last batch (the ids read in that transaction): the same changes as
 * `markSerialUnitsSold`, `markSerialUnitsReturned`, `restoreSerialUnits`
 * and `restoreSerialUnitsForInvoice`.
 */
export const serialUnitWrites = {
  sold: (ids: readonly string[], sale: SaleLinks, businessId: string, tx: Db) => unitUpdates(ids, salePatch(sale), undefined, businessId, tx),
  returnedFromInvoice: (ids: readonly string[], invoiceId: string, businessId: string, tx: Db) =>
    unitUpdates(ids, { status: 'returned' }, eq(serial_units.sold_invoice_id, invoiceId), businessId, tx),
  restored: (ids: readonly string[], businessId: string, tx: Db) => unitUpdates(ids, CLEARED_SALE, undefined, businessId, tx),
  /** Units still sold or returned on the invoice back in stock; its order link is kept. */
  restoredFromInvoice: (ids: readonly string[], invoiceId: string, businessId: string, tx: Db) => {
    const { sold_order_id: _kept, ...patch } = CLEARED_SALE;
    return unitUpdates(ids, patch, and(eq(serial_units.sold_invoice_id, invoiceId), inArray(serial_units.status, ['sold', 'returned'])), businessId, tx);
  },
  soldTo: (ids: readonly string[], customerId: string, businessId: string, tx: Db) =>
    unitUpdates(ids, { sold_customer_id: customerId }, eq(serial_units.status, 'sold'), businessId, tx),
};

export async function markSerialUnitsReturned(
  ids: readonly string[],
  options: { soldInvoiceId?: string | null; soldOrderId?: string | null; tx?: Db } = {},
): Promise<void> {
  const only = options.soldInvoiceId
    ? eq(serial_units.sold_invoice_id, options.soldInvoiceId)
    : options.soldOrderId
      ? eq(serial_units.sold_order_id, options.soldOrderId)
      : undefined;
  await updateUnits(ids, { status: 'returned' }, only, options.tx);
}

export async function markSerialUnitsUnreturned(ids: readonly string[], options: { soldOrderId?: string | null; tx?: Db } = {}): Promise<void> {
  const only = options.soldOrderId
    ? and(eq(serial_units.status, 'returned'), eq(serial_units.sold_order_id, options.soldOrderId))
    : eq(serial_units.status, 'returned');
  await updateUnits(ids, { status: 'sold' }, only, options.tx);
}

async function unitIdsWhere(conn: Db, where: SQL | undefined): Promise<string[]> {
  const rows = await conn.select({ id: serial_units.id }).from(serial_units).where(where);
  return rows.map((r) => r.id);
}

export async function markSerialUnitsReturnedForOrder(orderId: string, tx?: Db): Promise<void> {
  await inTransaction(tx, async (t) => {
    const ids = await unitIdsWhere(t, and(eq(serial_units.sold_order_id, orderId), eq(serial_units.status, 'sold')));
    await updateUnits(ids, { status: 'returned' }, eq(serial_units.status, 'sold'), t);
  });
}


export async function restoreSerialUnits(ids: readonly string[], tx?: Db): Promise<void> {
  await updateUnits(ids, CLEARED_SALE, undefined, tx);
}

export async function restoreSerialUnitsForOrder(orderId: string, tx?: Db): Promise<void> {
  await inTransaction(tx, async (t) => {
    const ids = await unitIdsWhere(t, eq(serial_units.sold_order_id, orderId));
    const { sold_invoice_id: _kept, ...patch } = CLEARED_SALE;
    await updateUnits(ids, patch, undefined, t);
  });
}

export async function restoreSerialUnitsForInvoice(invoiceId: string, tx?: Db): Promise<void> {
  await inTransaction(tx, async (t) => {
    const ids = await unitIdsWhere(
      t,
      and(eq(serial_units.sold_invoice_id, invoiceId), inArray(serial_units.status, ['sold', 'returned'])),
    );
    const { sold_order_id: _kept, ...patch } = CLEARED_SALE;
    await updateUnits(ids, patch, undefined, t);
  });
}

/** Soft-deletes units that leave by a document (purchase cancelled, edited, returned…), lowering their stock. */
export async function removeSerialUnitsIntake(
  units: readonly { id: string; variant_id: string }[],
  options: { tx: Db; refId?: string | null; refType?: string | null; reason?: string | null; userId?: string | null },
): Promise<void> {
  if (!units.length) return;
  const { businessId, deviceId } = await writeScope();
  await inTransaction(options.tx, async (tx) => {
    const user = await existingUserId(tx, options.userId);
    for (const unit of units) {
      const now = nowDbTime();
      await tx.update(serial_units).set({ deleted_at: now, updated_at: now }).where(eq(serial_units.id, unit.id));
      await tx
        .update(stocks)
        .set({ qty: sql`MAX(0, ${stocks.qty} - ${QTY_SCALE})`, last_updated: now, updated_at: now })
        .where(and(eq(stocks.variant_id, unit.variant_id), eq(stocks.batch_no, unit.id)));
      await insertMovement(tx, businessId, deviceId, {
        variantId: unit.variant_id,
        batchNo: unit.id,
        delta: -QTY_SCALE,
        type: 'adjust',
        reason: options.reason ?? null,
        userId: user,
        refId: options.refId ?? null,
        refType: options.refType ?? null,
      });
    }
  });
}

/** Writes a patch of unit fields; warranty months recompute the end date from the stored sale date. */
export async function updateSerialUnit(id: string, patch: UnitPatch): Promise<void> {
  const { id: _id, business_id: _b, device_id: _d, ...fields } = patch;
  const set: UnitPatch = { ...fields, updated_at: nowDbTime() };
  if (typeof fields.serial_no === 'string') {
    if (!isOneSerial(fields.serial_no)) throw new Error(`${translate('serial.errors.imeiTooLong')} (${fields.serial_no.trim()})`);
    set.serial_no = fields.serial_no.trim();
    set.search_serial = normalizeSerial(fields.serial_no);
  }
  await inTransaction(undefined, async (tx) => {
    if (Object.hasOwn(patch, 'warranty_months')) {
      const rows = await tx.select({ sold_at: serial_units.sold_at }).from(serial_units).where(eq(serial_units.id, id)).limit(1);
      const soldAt = rows[0]?.sold_at;
      const months = patch.warranty_months;
      set.warranty_until = soldAt && months ? addMonthsClamped(soldAt.slice(0, 10), months) : null;
    }
    await tx.update(serial_units).set(set).where(eq(serial_units.id, id));
  });
}

/** An in-stock unit becomes written off: its stock row to 0 and a "loss" movement, together. */
export async function writeOffSerialUnit(id: string, note?: string | null): Promise<void> {
  const { businessId, deviceId } = await writeScope();
  await inTransaction(undefined, async (tx) => {
    const rows = await tx
      .select({ status: serial_units.status, variant_id: serial_units.variant_id, note: serial_units.note, deleted_at: serial_units.deleted_at })
      .from(serial_units)
      .where(and(eq(serial_units.id, id), eq(serial_units.business_id, businessId)))
      .limit(1);
    const unit = rows[0];
    if (!unit || unit.deleted_at) throw serviceError('serial.errors.notFound');
    if (unit.status !== 'in_stock') throw serviceError('serial.errors.writeOffNotInStock');
    const now = nowDbTime();
    const kept = note?.trim() ? note.trim() : unit.note;
    await tx.update(serial_units).set({ status: 'written_off', note: kept, updated_at: now }).where(eq(serial_units.id, id));
    const stock = await tx
      .select({ qty: stocks.qty })
      .from(stocks)
      .where(and(eq(stocks.variant_id, unit.variant_id), eq(stocks.batch_no, id)));
    const held = stock.reduce((sum, s) => sum + s.qty, 0);
    await tx.update(stocks).set({ qty: 0, last_updated: now, updated_at: now }).where(and(eq(stocks.variant_id, unit.variant_id), eq(stocks.batch_no, id)));
    // The movement records what left the row, so the log still sums to the stock.
    await insertMovement(tx, businessId, deviceId, {
      variantId: unit.variant_id,
      batchNo: id,
      delta: -(held || QTY_SCALE),
      type: 'loss',
      reason: filled(note?.trim()) ?? 'write-off',
      userId: null,
      refId: id,
      refType: 'serial_write_off',
    });
  });
}
