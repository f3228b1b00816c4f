/**
 * What a receipt sold and what its returns took back, per line key, read
 * through any handle (a return re-reads it inside its own transaction).
 *
 * Stock goes back in exact stored integers. An item row of an alternate
 * unit holds a rounded quantity (10 of a box of 12 is stored as 0.8333
 * box, which converts back to 9.9996), so the base quantity a sale took
 * from a batch comes from the sale's own stock movements; the conversion
 * of the item rows is used only when those are gone or do not match.
 */
import { and, eq, inArray, isNull, notInArray, sql } from 'drizzle-orm';
import { num, str } from '../../catalogue/context';
import { fixedQtyInBaseUnits, fromFixedQty, QTY_SCALE } from '../../catalogue/quantity';
import { keyMoney, type KeyMoney, type KeyOwed } from '../../lib/returnMoney';
import type { Db } from '../../data/database';
import { order_items, orders, stock_movements, variants } from '../../data/schema';
import { checkedOnly } from '../../data/idLists';

export const CANCELLED_STATUSES = ['voided', 'refunded', 'partial_refund'] as const;
export const isCancelledStatus = (status: unknown): boolean => (CANCELLED_STATUSES as readonly unknown[]).includes(status);

/** Variant, batch and unit joined by "|"; no unit as empty text. */
export const lineKey = (variantId: string, batchNo: string, unit: string | null | undefined): string => `${variantId}|${batchNo}|${unit ?? ''}`;
export const pairKey = (variantId: string, batchNo: string): string => `${variantId}\u0000${batchNo}`;

export interface ItemRow {
  order_id: string;
  variant_id: string;
  batch_no: string;
  qty: number;
  unit: string | null;
  unit_factor: number;
  price_cents: number;
  discount_cents: number;
  tax_cents: number;
  cost_cents: number;
  total_cents: number;
}

export async function itemRowsOf(conn: Db, businessId: string, orderIds: readonly string[]): Promise<ItemRow[]> {
  if (!orderIds.length) return [];
  const rows = await conn
    .select({
      order_id: order_items.order_id,
      variant_id: order_items.variant_id,
      batch_no: order_items.batch_no,
      qty: order_items.qty,
      unit: order_items.unit,
      unit_factor: order_items.unit_factor,
      price_cents: order_items.price_cents,
      discount_cents: order_items.discount_cents,
      tax_cents: order_items.tax_cents,
      cost_cents: order_items.cost_cents,
      total_cents: order_items.total_cents,
    })
    .from(order_items)
    .where(and(inArray(order_items.order_id, [...orderIds]), checkedOnly(order_items.business_id, businessId), isNull(order_items.deleted_at)))
    .orderBy(sql`rowid`);
  return rows.map((r) => ({
    ...r,
    batch_no: str(r.batch_no),
    qty: num(r.qty),
    unit_factor: num(r.unit_factor) || QTY_SCALE,
    price_cents: num(r.price_cents),
    discount_cents: num(r.discount_cents),
    tax_cents: num(r.tax_cents),
    cost_cents: num(r.cost_cents),
    total_cents: num(r.total_cents),
  }));
}

/** Per (variant, batch): the summed stored `qty_delta` of a document's movements, sign as stored. */
export async function movementTotals(
  conn: Db,
  businessId: string,
  refIds: readonly string[],
  refType: 'order' | 'pos_return',
  type: 'sale' | 'refund',
): Promise<Map<string, number>> {
  const out = new Map<string, number>();
  if (!refIds.length) return out;
  const rows = await conn
    .select({ variant_id: stock_movements.variant_id, batch_no: stock_movements.batch_no, total: sql<number>`SUM(${stock_movements.qty_delta})` })
    .from(stock_movements)
    .where(
      and(
        checkedOnly(stock_movements.business_id, businessId),
        inArray(stock_movements.ref_id, [...refIds]),
        eq(stock_movements.ref_type, refType),
        eq(stock_movements.type, type),
        isNull(stock_movements.deleted_at),
      ),
    )
    .groupBy(stock_movements.variant_id, stock_movements.batch_no);
  for (const r of rows) out.set(pairKey(r.variant_id, str(r.batch_no)), num(r.total));
  return out;
}

/** The base quantity of item rows by conversion, and how far rounding can have moved it. */
function convertedBase(items: readonly Pick<ItemRow, 'qty' | 'unit_factor'>[]): { base: number; slack: number } {
  let base = 0;
  let slack = 0;
  for (const i of items) {
    base += fixedQtyInBaseUnits(i.qty, i.unit_factor);
    slack += Math.ceil(i.unit_factor / (2 * QTY_SCALE)) + 1;
  }
  return { base, slack };
}

/**
 * The base quantity (stored) that item rows of one batch moved: what the
 * movements recorded when they are there and agree with the rows to within
 * rounding, else the rows' own conversion.
 */
export function pairBase(items: readonly Pick<ItemRow, 'qty' | 'unit_factor'>[], recorded: number | undefined): number {
  const { base, slack } = convertedBase(items);
  if (recorded !== undefined && Math.abs(recorded - base) <= slack) return recorded;
  return base;
}

/**
 * A key of the receipt: its money (the sold quantity as a decimal, the unit
 * price over all its lines, its tax and its share of the receipt's total)
 * and what active returns took back of it.
 */
export interface KeyState extends KeyMoney {
  key: string;
  variant_id: string;
  batch_no: string;
  unit: string | null;
  /** The first sold item of the key. */
  first: ItemRow;
  soldFixed: number;
  returnedFixed: number;
  /** What active returns already paid back on the key. */
  returnedCents: number;
  /** The tax active returns already gave back on the key. */
  returnedTaxCents: number;
}

export interface ReceiptState {
  order: typeof orders.$inferSelect;
  /** In the order the keys first appear on the receipt. */
  keys: Map<string, KeyState>;
  activeReturnIds: string[];
  soldItems: ItemRow[];
  returnedItems: ItemRow[];
}

export async function findOrder(conn: Db, businessId: string, id: string): Promise<typeof orders.$inferSelect | null> {
  const rows = await conn
    .select()
    .from(orders)
    .where(and(eq(orders.id, id), eq(orders.business_id, businessId), isNull(orders.deleted_at)))
    .limit(1);
  return rows[0] ?? null;
}

/** Ids of a receipt's returns that are neither cancelled nor deleted. */
export async function activeReturnIds(conn: Db, businessId: string, orderId: string): Promise<string[]> {
  const rows = await conn
    .select({ id: orders.id })
    .from(orders)
    .where(
      and(
        eq(orders.business_id, businessId),
        eq(orders.type, 'return'),
        eq(orders.ref_order_id, orderId),
        isNull(orders.deleted_at),
        notInArray(orders.status, [...CANCELLED_STATUSES]),
      ),
    )
    .orderBy(sql`rowid`);
  return rows.map((r) => r.id);
}

export async function loadReceiptState(conn: Db, businessId: string, order: typeof orders.$inferSelect): Promise<ReceiptState> {
  const returnIds = await activeReturnIds(conn, businessId, order.id);
  const [soldItems, returnedItems] = await Promise.all([itemRowsOf(conn, businessId, [order.id]), itemRowsOf(conn, businessId, returnIds)]);
  const linesOf = new Map<string, ItemRow[]>();
  for (const item of soldItems) {
    const key = lineKey(item.variant_id, item.batch_no, item.unit);
    linesOf.set(key, [...(linesOf.get(key) ?? []), item]);
  }
  const groups = [...linesOf.values()];
  const money = keyMoney(
    groups.map((lines) => lines.map((l) => ({ ...l, qty: fromFixedQty(l.qty) }))),
    num(order.total_cents),
  );
  const keys = new Map<string, KeyState>();
  groups.forEach((lines, i) => {
    const first = lines[0];
    const m = money[i];
    if (!first || !m) return;
    const key = lineKey(first.variant_id, first.batch_no, first.unit);
    const soldFixed = lines.reduce((s, l) => s + l.qty, 0);
    keys.set(key, { ...m, key, variant_id: first.variant_id, batch_no: first.batch_no, unit: first.unit, first, soldFixed, returnedFixed: 0, returnedCents: 0, returnedTaxCents: 0 });
  });
  for (const item of returnedItems) {
    const state = keys.get(lineKey(item.variant_id, item.batch_no, item.unit));
    if (state) {
      state.returnedFixed += item.qty;
      state.returnedCents += item.total_cents;
      state.returnedTaxCents += item.tax_cents;
    }
  }
  return { order, keys, activeReturnIds: returnIds, soldItems, returnedItems };
}

/** What a key may still pay back, and the tax it still carries. */
export const owedOf = (k: KeyState): KeyOwed => ({ priceCents: k.priceCents, moneyCents: Math.max(0, k.paidCents - k.returnedCents), taxCents: Math.max(0, k.taxCents - k.returnedTaxCents) });

export const returnableFixed = (k: KeyState): number => Math.max(0, k.soldFixed - k.returnedFixed);

export interface PairLine {
  variant_id: string;
  batch_no: string;
  unit: string | null;
  qty: number;
  unit_factor: number;
}

/**
 * The base quantity (stored) each tracked return line puts back. A line
 * converts its own quantity; when the return brings every line of a batch
 * back in full, the batch gets exactly what the sale took from it less
 * what earlier returns already put back. Nothing ever exceeds that.
 */
export async function returnBaseQuantities(conn: Db, businessId: string, state: ReceiptState | null, lines: readonly PairLine[]): Promise<number[]> {
  const out = lines.map((l) => fixedQtyInBaseUnits(l.qty, l.unit_factor));
  if (!state) return out;
  const [sold, putBack] = await Promise.all([
    movementTotals(conn, businessId, [state.order.id], 'order', 'sale'),
    movementTotals(conn, businessId, state.activeReturnIds, 'pos_return', 'refund'),
  ]);
  const byPair = new Map<string, number[]>();
  lines.forEach((l, i) => {
    const p = pairKey(l.variant_id, l.batch_no);
    byPair.set(p, [...(byPair.get(p) ?? []), i]);
  });
  for (const [p, indexes] of byPair) {
    const ofPair = (i: ItemRow) => pairKey(i.variant_id, i.batch_no) === p;
    const soldRows = state.soldItems.filter(ofPair);
    const taken = pairBase(soldRows, negated(sold.get(p)));
    const already = pairBase(state.returnedItems.filter(ofPair), putBack.get(p));
    const left = Math.max(0, taken - already);
    const asked = new Map<string, number>();
    for (const i of indexes) {
      const l = lines[i];
      if (l) asked.set(lineKey(l.variant_id, l.batch_no, l.unit), (asked.get(lineKey(l.variant_id, l.batch_no, l.unit)) ?? 0) + l.qty);
    }
    const pairKeys = [...state.keys.values()].filter((k) => pairKey(k.variant_id, k.batch_no) === p);
    const completes = pairKeys.length > 0 && pairKeys.every((k) => k.returnedFixed + (asked.get(k.key) ?? 0) >= k.soldFixed);
    let given = 0;
    indexes.forEach((i, n) => {
      const last = n === indexes.length - 1;
      const want = completes && last ? left - given : (out[i] ?? 0);
      const share = Math.max(0, Math.min(want, left - given));
      out[i] = share;
      given += share;
    });
  }
  return out;
}

function negated(v: number | undefined): number | undefined {
  return v === undefined ? undefined : -v;
}

/** Which of the variants track quantity. */
export async function trackedVariants(conn: Db, businessId: string, ids: readonly string[]): Promise<Set<string>> {
  const unique = [...new Set(ids)];
  if (!unique.length) return new Set();
  const rows = await conn
    .select({ id: variants.id, track: variants.track_quantity })
    .from(variants)
    .where(and(inArray(variants.id, unique), checkedOnly(variants.business_id, businessId)));
  return new Set(rows.filter((r) => r.track).map((r) => r.id));
}
