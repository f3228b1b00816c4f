/**
 * The read side of counter orders: lists of receipts, one receipt with its
 * items and payments, the neighbours of a receipt and the takings of a
 * period by tender.
 */
import { and, asc, desc, eq, gt, gte, inArray, isNull, lt, or, sql, type SQL } from 'drizzle-orm';
import { chunks } from '../../lib/chunks';
import { currentBusinessId, num } from '../../catalogue/context';
import { fromFixedQty } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { order_items, orders, payments } from '../../data/schema';
import { getCurrentDate, getCurrentDateTime, localDayEndUtc, localDayStartUtc, type Clock } from '../../lib/dates';
import { getReturnTotalsByOrder } from '../returns/returns';

export type OrderRow = typeof orders.$inferSelect;
export type PaymentRow = typeof payments.$inferSelect;
export type OrderItemRow = Omit<typeof order_items.$inferSelect, 'qty' | 'unit_factor'> & { qty: number; unit_factor: number };

/** The bound-parameter limit of one statement. */
export const ID_CHUNK = 900;

/** A sale, not a return: a refund is never revenue. */
export const isSale = or(isNull(orders.type), eq(orders.type, 'sale'));

/** The current business's live orders. */
export async function orderScope(): Promise<SQL | undefined> {
  const businessId = await currentBusinessId();
  return and(eq(orders.business_id, businessId), isNull(orders.deleted_at));
}

/**
 * A period from the local start of its first day up to, but not including,
 * the local start of the day after its last: a bill stamped at midnight
 * belongs to the day it opens, never to both.
 */
export function periodRange(from: string, to: string): { start: string; end: string } {
  return { start: localDayStartUtc(from), end: localDayEndUtc(to) };
}

const inPeriod = (from: string, to: string): SQL | undefined => {
  const { start, end } = periodRange(from, to);
  return and(gte(orders.created_at, start), lt(orders.created_at, end));
};

const newestFirst = [desc(orders.created_at), desc(orders.id)];

export async function getOrders(limit = 50, offset = 0): Promise<OrderRow[]> {
  return db
    .select()
    .from(orders)
    .where(and(await orderScope(), isSale))
    .orderBy(...newestFirst)
    .limit(limit)
    .offset(offset);
}

export async function getOrdersByDate(ymd: string): Promise<OrderRow[]> {
  return db
    .select()
    .from(orders)
    .where(and(await orderScope(), isSale, inPeriod(ymd, ymd)))
    .orderBy(...newestFirst);
}

export async function getOrder(id: string): Promise<OrderRow | null> {
  const [row] = await db.select().from(orders).where(and(await orderScope(), eq(orders.id, id))).limit(1);
  return row ?? null;
}

export async function getOrderByNo(orderNo: string): Promise<OrderRow | null> {
  const [row] = await db.select().from(orders).where(and(await orderScope(), eq(orders.order_no, orderNo))).limit(1);
  return row ?? null;
}

export async function getLatestOrderId(): Promise<string | null> {
  const [row] = await db.select({ id: orders.id }).from(orders).where(await orderScope()).orderBy(...newestFirst).limit(1);
  return row?.id ?? null;
}

export async function getOrderItems(orderId: string): Promise<OrderItemRow[]> {
  const rows = await db.select().from(order_items).where(eq(order_items.order_id, orderId)).orderBy(sql`rowid`);
  return rows.map((r) => ({ ...r, qty: fromFixedQty(r.qty), unit_factor: fromFixedQty(r.unit_factor) }));
}

export async function getOrderItemCounts(orderIds: readonly string[]): Promise<Map<string, number>> {
  const out = new Map<string, number>();
  for (const part of chunks([...new Set(orderIds)], ID_CHUNK)) {
    const rows = await db
      .select({ id: order_items.order_id, n: sql<number>`COUNT(*)` })
      .from(order_items)
      .where(inArray(order_items.order_id, part))
      .groupBy(order_items.order_id);
    for (const r of rows) out.set(r.id, num(r.n));
  }
  return out;
}

export interface OrderRef {
  id: string;
  order_no: string;
}

/** Paid sales around a receipt, newest first: up to `newer` after it, the receipt, up to `older` before it. */
export async function listOrderRefs(id: string, newer = 500, older = 500): Promise<OrderRef[]> {
  const candidates = and(await orderScope(), isSale, eq(orders.status, 'paid'));
  const pick = { id: orders.id, order_no: orders.order_no };
  const [self] = await db.select({ ...pick, created_at: orders.created_at }).from(orders).where(and(eq(orders.business_id, await currentBusinessId()), eq(orders.id, id))).limit(1);
  if (!self) {
    return db.select(pick).from(orders).where(candidates).orderBy(...newestFirst).limit(newer + older + 1);
  }
  const after = or(gt(orders.created_at, self.created_at), and(eq(orders.created_at, self.created_at), gt(orders.id, self.id)));
  const before = or(lt(orders.created_at, self.created_at), and(eq(orders.created_at, self.created_at), lt(orders.id, self.id)));
  const newerRows = await db.select(pick).from(orders).where(and(candidates, after)).orderBy(asc(orders.created_at), asc(orders.id)).limit(newer);
  const olderRows = await db.select(pick).from(orders).where(and(candidates, before)).orderBy(...newestFirst).limit(older);
  return [...newerRows.reverse(), { id: self.id, order_no: self.order_no }, ...olderRows];
}

export async function getTodayOrderCount(now?: Clock): Promise<number> {
  const today = getCurrentDate(now);
  const [row] = await db
    .select({ n: sql<number>`COUNT(*)` })
    .from(orders)
    .where(and(await orderScope(), isSale, eq(orders.status, 'paid'), inPeriod(today, today)));
  return num(row?.n);
}

/** Today's takings in currency units: sales less returns. */
export async function getTodayTotal(now?: Clock): Promise<number> {
  const today = getCurrentDate(now);
  const [row] = await db
    .select({ total: sql<number>`COALESCE(SUM(CASE WHEN ${orders.type} = 'return' THEN -${orders.total_cents} ELSE ${orders.total_cents} END), 0)` })
    .from(orders)
    .where(and(await orderScope(), eq(orders.status, 'paid'), inPeriod(today, today)));
  return num(row?.total) / 100;
}

export async function getPaymentsByOrder(orderId: string): Promise<PaymentRow[]> {
  return db.select().from(payments).where(eq(payments.order_id, orderId)).orderBy(desc(payments.created_at), sql`rowid DESC`);
}

export async function getOrderIdByPaymentTxnNo(txnNo: string): Promise<string | null> {
  const wanted = txnNo.trim().toUpperCase();
  if (!wanted) return null;
  const [row] = await db
    .select({ id: payments.order_id })
    .from(payments)
    .where(and(eq(payments.business_id, await currentBusinessId()), eq(payments.txn_no, wanted)))
    .limit(1);
  return row?.id ?? null;
}

export interface TenderTotals {
  cash: number;
  card: number;
  e_wallet: number;
}

export interface ReceiptsPeriod {
  date: string;
  orders: OrderRow[];
  total_orders: number;
  total_sales_cents: number;
  cash_total_cents: number;
  card_total_cents: number;
  e_wallet_total_cents: number;
  returns_count: number;
  returns_total_cents: number;
  returns_by_order: Map<string, { total_cents: number; count: number }>;
  generated_at: string;
}

/** Payments (not deleted) summed per order and method. */
export async function tenderTotalsByOrder(orderIds: readonly string[]): Promise<Map<string, TenderTotals>> {
  const out = new Map<string, TenderTotals>();
  for (const part of chunks([...new Set(orderIds)], ID_CHUNK)) {
    const rows = await db
      .select({ id: payments.order_id, method: payments.method, amount: sql<number>`SUM(${payments.amount_cents})` })
      .from(payments)
      .where(and(inArray(payments.order_id, part), isNull(payments.deleted_at)))
      .groupBy(payments.order_id, payments.method);
    for (const r of rows) {
      const t = out.get(r.id) ?? { cash: 0, card: 0, e_wallet: 0 };
      if (r.method === 'cash') t.cash += num(r.amount);
      else if (r.method === 'card') t.card += num(r.amount);
      else t.e_wallet += num(r.amount);
      out.set(r.id, t);
    }
  }
  return out;
}

export async function loadReceiptsPeriod(from: string, to: string, now?: Clock): Promise<ReceiptsPeriod> {
  const list = await db
    .select()
    .from(orders)
    .where(and(await orderScope(), eq(orders.status, 'paid'), inPeriod(from, to)))
    .orderBy(...newestFirst);
  const tenders = await tenderTotalsByOrder(list.map((o) => o.id));
  const result: ReceiptsPeriod = {
    date: from,
    orders: list,
    total_orders: 0,
    total_sales_cents: 0,
    cash_total_cents: 0,
    card_total_cents: 0,
    e_wallet_total_cents: 0,
    returns_count: 0,
    returns_total_cents: 0,
    returns_by_order: new Map(),
    generated_at: getCurrentDateTime(now),
  };
  for (const o of list) {
    const sign = o.type === 'return' ? -1 : 1;
    if (sign < 0) {
      result.returns_count += 1;
      result.returns_total_cents += o.total_cents;
    } else result.total_orders += 1;
    result.total_sales_cents += sign * o.total_cents;
    const t = tenders.get(o.id);
    if (t) {
      result.cash_total_cents += sign * t.cash;
      result.card_total_cents += sign * t.card;
      result.e_wallet_total_cents += sign * t.e_wallet;
    }
  }
  result.returns_by_order = await getReturnTotalsByOrder(list.filter((o) => o.type !== 'return').map((o) => o.id));
  return result;
}

/** A sold receipt against which returns stand: `returned` when they took it all, else `returned_against` (partly). */
export type OrderKind = 'return' | 'voided' | 'returned' | 'returned_against' | 'sale';

export type SaleReturnState = 'returned' | 'partlyReturned' | null;

/**
 * The one rule for how much of a sale its active returns took back: all of
 * it once they gave back what it came to (free goods bring no money back,
 * so a sale returned with its free line is returned), part of it while
 * they gave back less, none without a return.
 */
export function saleReturnState(totalCents: number, returnedCents: number, returnCount: number): SaleReturnState {
  if (returnCount <= 0) return null;
  return returnedCents > 0 && returnedCents >= totalCents ? 'returned' : 'partlyReturned';
}

export function orderKind(order: Pick<OrderRow, 'type' | 'status' | 'id' | 'total_cents'>, returnsByOrder: ReadonlyMap<string, { count: number; total_cents: number }>): OrderKind {
  if (order.type === 'return') return 'return';
  if (order.status === 'voided') return 'voided';
  const back = returnsByOrder.get(order.id);
  const state = saleReturnState(order.total_cents, back?.total_cents ?? 0, back?.count ?? 0);
  if (state) return state === 'returned' ? 'returned' : 'returned_against';
  return 'sale';
}
