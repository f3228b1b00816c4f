/**
 * Cash shifts: a cashier's drawer from the cash counted in to the cash
 * counted out. Sales and returns carry the shift's id, so its figures are
 * read from its own orders and their payments, never from a time window.
 */
import { and, desc, eq, gte, isNull, lt, sql } from 'drizzle-orm';
import { logAudit } from '../../access/audit';
import { nowDbTime } from '../../access/clock';
import { chunks } from '../../lib/chunks';
import { currentBusinessId, newId, num, rowsOf, serviceError, writeScope } from '../../catalogue/context';
import { db, dbTransaction, type Db } from '../../data/database';
import { shifts, users } from '../../data/schema';
import { localDayEndUtc, localDayStartUtc } from '../../lib/dates';

export type Shift = typeof shifts.$inferSelect;

export interface ShiftSummary {
  totalSalesCents: number;
  cashSalesCents: number;
  cardSalesCents: number;
  eWalletSalesCents: number;
  refundCount: number;
  refundTotalCents: number;
  cashRefundsCents: number;
  expectedCashCents: number;
}

export interface ShiftHistoryRow {
  id: string;
  user_id: string;
  user_name: string;
  opened_at: string | null;
  closed_at: string | null;
  opening_cash_cents: number;
  closing_cash_cents: number | null;
  notes: string | null;
  total_sales_cents: number;
  order_count: number;
  cash_sales_cents: number;
}

/** Orders that no longer count: their sale was taken back whole. */
const CANCELLED = "('voided','refunded')";

/** An order's part in net sales: a return takes back, a cancelled order nothing. */
const NET_SALES = sql.raw(`CASE WHEN o.status IN ${CANCELLED} THEN 0 WHEN o.type = 'return' THEN -o.total_cents ELSE o.total_cents END`);

async function findShift(id: string, conn: Db): Promise<Shift | null> {
  const businessId = await currentBusinessId();
  const rows = await conn
    .select()
    .from(shifts)
    .where(and(eq(shifts.id, id), eq(shifts.business_id, businessId), isNull(shifts.deleted_at)))
    .limit(1);
  return rows[0] ?? null;
}

async function activeShiftOf(userId: string | null | undefined, conn: Db): Promise<Shift | null> {
  const businessId = await currentBusinessId();
  const rows = await conn
    .select()
    .from(shifts)
    .where(and(eq(shifts.business_id, businessId), eq(shifts.status, 'open'), isNull(shifts.deleted_at), userId ? eq(shifts.user_id, userId) : undefined))
    .orderBy(desc(shifts.opened_at))
    .limit(1);
  return rows[0] ?? null;
}

/** The newest open shift of the business, of that user when one is given. */
export function getActiveShift(userId?: string | null): Promise<Shift | null> {
  return activeShiftOf(userId, db);
}

export async function openShift(userId: string, openingCashCents: number, notes?: string | null): Promise<Shift> {
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  const now = nowDbTime();
  // The check and the insert share one transaction, so two quick presses on
  // this device cannot both open a shift.
  await dbTransaction(async (tx) => {
    if (await activeShiftOf(userId, tx)) throw serviceError('serviceErrors.shiftAlreadyOpen');
    await tx.insert(shifts).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      user_id: userId,
      status: 'open',
      opening_cash_cents: openingCashCents,
      notes: notes?.trim() ? notes : null,
      opened_at: now,
      created_at: now,
    });
  });
  const shift = await findShift(id, db);
  if (!shift) throw serviceError('serviceErrors.shiftNotFound');
  await logAudit({ user_id: userId, action: 'shift_open', entity: 'shift', entity_id: id, payload: JSON.stringify({ opening_cash_cents: openingCashCents }) });
  return shift;
}

/** Opening notes, then the closing notes under a separator line. */
export function joinShiftNotes(opening: string | null | undefined, closing: string | null | undefined): string | null {
  if (!closing?.trim()) return opening ?? null;
  return opening ? `${opening}\n---\n${closing}` : closing;
}

export async function closeShift(shiftId: string, closingCashCents: number, closingNotes?: string | null): Promise<Shift> {
  const now = nowDbTime();
  const cashier = await dbTransaction(async (tx) => {
    const shift = await findShift(shiftId, tx);
    if (!shift) throw serviceError('serviceErrors.shiftNotFound');
    if (shift.status === 'closed') throw serviceError('serviceErrors.shiftAlreadyClosed');
    await tx
      .update(shifts)
      .set({ status: 'closed', closing_cash_cents: closingCashCents, closed_at: now, updated_at: now, notes: joinShiftNotes(shift.notes, closingNotes) })
      .where(and(eq(shifts.id, shiftId), eq(shifts.status, 'open')));
    return shift.user_id;
  });
  const shift = await findShift(shiftId, db);
  if (!shift) throw serviceError('serviceErrors.shiftNotFound');
  // Recorded as the cashier's close, whoever counted the drawer.
  await logAudit({ user_id: cashier, action: 'shift_close', entity: 'shift', entity_id: shiftId, payload: JSON.stringify({ closing_cash_cents: closingCashCents }) });
  return shift;
}

interface OrderFigures {
  total: unknown;
  refund_count: unknown;
  refund_total: unknown;
}

interface TenderFigures {
  method: string;
  taken: unknown;
  given: unknown;
}

export async function getShiftSummary(shiftId: string): Promise<ShiftSummary> {
  const shift = await findShift(shiftId, db);
  if (!shift) throw serviceError('serviceErrors.shiftNotFound');
  const businessId = shift.business_id;
  const [orderRows, tenderRows] = await Promise.all([
    rowsOf<OrderFigures>(
      db,
      sql`SELECT COALESCE(SUM(${NET_SALES}), 0),
                 COALESCE(SUM(CASE WHEN o.type = 'return' AND o.status <> 'voided' THEN 1 ELSE 0 END), 0),
                 COALESCE(SUM(CASE WHEN o.type = 'return' AND o.status <> 'voided' THEN o.total_cents ELSE 0 END), 0)
            FROM orders o
           WHERE o.shift_id = ${shiftId} AND o.business_id = ${businessId} AND o.deleted_at IS NULL`,
      ['total', 'refund_count', 'refund_total'],
    ),
    rowsOf<TenderFigures>(
      db,
      sql`SELECT p.method,
                 COALESCE(SUM(CASE WHEN o.type = 'return' THEN 0 ELSE p.amount_cents END), 0),
                 COALESCE(SUM(CASE WHEN o.type = 'return' THEN p.amount_cents ELSE 0 END), 0)
            FROM payments p
            JOIN orders o ON o.id = p.order_id
           WHERE o.shift_id = ${shiftId} AND o.business_id = ${businessId} AND o.deleted_at IS NULL
             AND o.status NOT IN ${sql.raw(CANCELLED)}
             AND p.business_id = ${businessId} AND p.deleted_at IS NULL
           GROUP BY p.method`,
      ['method', 'taken', 'given'],
    ),
  ]);
  const tender = (method: string) => {
    const row = tenderRows.find((r) => r.method === method);
    return { taken: num(row?.taken), given: num(row?.given) };
  };
  const figures = orderRows[0];
  const cash = tender('cash');
  const card = tender('card');
  const wallet = tender('e-wallet');
  return {
    totalSalesCents: num(figures?.total),
    cashSalesCents: cash.taken,
    cardSalesCents: card.taken - card.given,
    eWalletSalesCents: wallet.taken - wallet.given,
    refundCount: num(figures?.refund_count),
    refundTotalCents: num(figures?.refund_total),
    cashRefundsCents: cash.given,
    expectedCashCents: shift.opening_cash_cents + cash.taken - cash.given,
  };
}

interface HistoryFigures {
  shift_id: string;
  total: unknown;
  order_count: unknown;
  cash: unknown;
}

/**
 * Closed shifts opened on the local days from `from` to `to`: from the
 * local start of `from` up to, not including, the start of the day after
 * `to`, so a shift opened at midnight belongs to one day only.
 */
export async function getShiftHistory(range: { from: string; to: string }): Promise<ShiftHistoryRow[]> {
  const start = localDayStartUtc(range.from);
  const end = localDayEndUtc(range.to);
  if (!start || !end) return [];
  const businessId = await currentBusinessId();
  const rows = await db
    .select({
      id: shifts.id,
      user_id: shifts.user_id,
      user_name: users.name,
      opened_at: shifts.opened_at,
      closed_at: shifts.closed_at,
      opening_cash_cents: shifts.opening_cash_cents,
      closing_cash_cents: shifts.closing_cash_cents,
      notes: shifts.notes,
    })
    .from(shifts)
    .leftJoin(users, eq(users.id, shifts.user_id))
    .where(and(eq(shifts.business_id, businessId), eq(shifts.status, 'closed'), isNull(shifts.deleted_at), gte(shifts.opened_at, start), lt(shifts.opened_at, end)))
    .orderBy(desc(shifts.opened_at));
  if (!rows.length) return [];
  const figures = new Map<string, HistoryFigures>();
  for (const ids of chunks(rows.map((r) => r.id))) {
    const found = await rowsOf<HistoryFigures>(
      db,
      sql`SELECT o.shift_id,
                 COALESCE(SUM(${NET_SALES}), 0),
                 COALESCE(SUM(CASE WHEN COALESCE(o.type, 'sale') = 'sale' AND o.status NOT IN ${sql.raw(CANCELLED)} THEN 1 ELSE 0 END), 0),
                 COALESCE((SELECT SUM(CASE WHEN o2.type = 'return' THEN -p.amount_cents ELSE p.amount_cents END)
                             FROM payments p JOIN orders o2 ON o2.id = p.order_id
                            WHERE o2.shift_id = o.shift_id AND o2.business_id = ${businessId} AND o2.deleted_at IS NULL
                              AND o2.status NOT IN ${sql.raw(CANCELLED)}
                              AND p.method = 'cash' AND p.business_id = ${businessId} AND p.deleted_at IS NULL), 0)
            FROM orders o
           WHERE o.business_id = ${businessId} AND o.deleted_at IS NULL AND o.shift_id IN (${sql.join(ids.map((id) => sql`${id}`), sql`, `)})
           GROUP BY o.shift_id`,
      ['shift_id', 'total', 'order_count', 'cash'],
    );
    for (const f of found) figures.set(f.shift_id, f);
  }
  return rows.map((r) => {
    const f = figures.get(r.id);
    return {
      ...r,
      user_name: r.user_name ?? 'Unknown',
      total_sales_cents: num(f?.total),
      order_count: num(f?.order_count),
      cash_sales_cents: num(f?.cash),
    };
  });
}

/** Counted against expected: below 0 short, above 0 over, 0 balanced. */
export function shiftDifference(row: Pick<ShiftHistoryRow, 'closing_cash_cents' | 'opening_cash_cents' | 'cash_sales_cents'>): number {
  return (row.closing_cash_cents ?? 0) - (row.opening_cash_cents + row.cash_sales_cents);
}

export type DrawerState = 'short' | 'over' | 'balanced';

export function drawerState(differenceCents: number): DrawerState {
  return differenceCents < 0 ? 'short' : differenceCents > 0 ? 'over' : 'balanced';
}
