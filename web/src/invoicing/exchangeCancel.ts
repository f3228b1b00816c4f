/**
 * `cancelExchange` undoes a recorded exchange in one transaction: the
 * exchange becomes "cancelled", every party-ledger row it posted is
 * mirrored (same amount, account and method), the given goods come back
 * into stock at the exchange's location, the taken goods leave it again,
 * taken serial units are removed and given ones go back on sale.
 *
 * It refuses, changing nothing, when that is no longer possible: a given
 * unit that is no longer "sold", a taken unit that is no longer "in_stock"
 * ("EXCHANGE_CANCEL_SERIAL_MOVED"), or taken goods of which less is left
 * at the location than came in ("EXCHANGE_CANCEL_STOCK_SHORT"). The status
 * and everything it checks are read inside the transaction, so two cancels
 * of one exchange cannot both pass. The audit entry goes with the commit.
 */
import { and, asc, desc, eq, inArray, isNull, sql } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { getSignedInUser } from '../access/currentUser';
import { existingUserId } from '../catalogue/context';
import { removeSerialUnitsIntake, serialUnitWrites } from '../catalogue/serials';
import { dbTransactionEndingWith } from '../data/database';
import { customer_transactions, exchange_items, exchanges, serial_units, stock_movements, stocks, supplier_transactions, variants } from '../data/schema';
import { partyNotes } from '../ledger/partyLedger';
import { newId, trimmedOrNull, writeScope } from '../ledger/scope';
import { postExchangeRows } from './exchangeCreate';
import { EXCHANGE_ERRORS, invoiceError } from './errors';
import { exchangeMirrorType } from './exchangeRules';
import { invoiceClock, type Write } from './shared';
import { checkedOnly } from '../data/idLists';

export interface CancelExchangeRequest {
  exchangeId: string;
  reason?: string | null;
  /** Who cancels; the signed-in user when absent. */
  userId?: string | null;
}

type ItemRow = typeof exchange_items.$inferSelect;
type StockRow = Pick<typeof stocks.$inferSelect, 'id' | 'batch_no' | 'qty' | 'created_at'>;

/**
 * How much each of the variant's rows gives up for `qty`, in taking order:
 * the row's own batch first, then the newest. Null when together they hold
 * less. The rows' working quantities are lowered, so a second line of the
 * same variant sees what the first took.
 */
export function planTakeBack(rows: StockRow[], ownBatch: string, qty: number): { row: StockRow; take: number }[] | null {
  const ordered = rows
    .filter((r) => r.qty > 0)
    .sort((a, b) => (a.batch_no === ownBatch ? -1 : b.batch_no === ownBatch ? 1 : a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
  if (ordered.reduce((s, r) => s + r.qty, 0) < qty) return null;
  const plan: { row: StockRow; take: number }[] = [];
  let left = qty;
  for (const row of ordered) {
    if (left <= 0) break;
    const take = Math.min(left, row.qty);
    row.qty -= take;
    left -= take;
    plan.push({ row, take });
  }
  return plan;
}

export async function cancelExchange(request: CancelExchangeRequest): Promise<void> {
  const exchangeId = request.exchangeId;
  const reason = trimmedOrNull(request.reason);
  const askedUser = request.userId !== undefined ? request.userId : (getSignedInUser()?.id ?? null);
  const { businessId, deviceId } = await writeScope();
  const { now } = invoiceClock();

  await dbTransactionEndingWith(async (tx) => {
    const [headers, items, userId] = await Promise.all([
      tx
        .select()
        .from(exchanges)
        .where(and(eq(exchanges.id, exchangeId), eq(exchanges.business_id, businessId)))
        .limit(1),
      tx.select().from(exchange_items).where(eq(exchange_items.exchange_id, exchangeId)).orderBy(asc(exchange_items.created_at), sql`rowid`),
      existingUserId(tx, askedUser),
    ]);
    const x = headers[0];
    if (!x || x.deleted_at) throw invoiceError(EXCHANGE_ERRORS.notFound);
    if (x.status === 'cancelled') throw invoiceError(EXCHANGE_ERRORS.alreadyCancelled);
    const partyType = x.party_type;
    const partyId = (partyType === 'customer' ? x.customer_id : x.supplier_id) ?? '';
    const variantIds = [...new Set(items.map((i) => i.variant_id))];
    const batchValues = [...new Set(items.map((i) => i.batch_no))];
    const ledgerTable = partyType === 'customer' ? customer_transactions : supplier_transactions;
    const [ledgerRows, flags, units, held] = await Promise.all([
      partyId
        ? tx
            .select({ type: ledgerTable.type, amount_cents: ledgerTable.amount_cents, account_id: ledgerTable.account_id, method: ledgerTable.method })
            .from(ledgerTable)
            .where(and(eq(ledgerTable.exchange_id, exchangeId), eq(ledgerTable.business_id, businessId), isNull(ledgerTable.deleted_at)))
            .orderBy(asc(ledgerTable.created_at), sql`rowid`)
        : [],
      variantIds.length
        ? tx.select({ id: variants.id, track_quantity: variants.track_quantity, is_serialized: variants.is_serialized }).from(variants).where(inArray(variants.id, variantIds))
        : [],
      batchValues.length
        ? tx
            .select({ id: serial_units.id, variant_id: serial_units.variant_id, status: serial_units.status, deleted_at: serial_units.deleted_at })
            .from(serial_units)
            .where(and(inArray(serial_units.id, batchValues), checkedOnly(serial_units.business_id, businessId)))
        : [],
      variantIds.length
        ? tx
            .select({ id: stocks.id, variant_id: stocks.variant_id, batch_no: stocks.batch_no, qty: stocks.qty, created_at: stocks.created_at })
            .from(stocks)
            .where(and(inArray(stocks.variant_id, variantIds), eq(stocks.location_id, x.location_id)))
            .orderBy(desc(stocks.created_at))
        : [],
    ]);
    const flag = new Map(flags.map((f) => [f.id, f]));
    const unitOf = (item: ItemRow) => units.find((u) => u.id === item.batch_no && u.variant_id === item.variant_id);
    const isSerialRow = (item: ItemRow) => Boolean(unitOf(item)) || flag.get(item.variant_id)?.is_serialized === true;

    // The serial guard: given units still sold, taken units still in stock.
    const givenUnits: string[] = [];
    const takenUnits: { id: string; variant_id: string }[] = [];
    for (const item of items) {
      if (!isSerialRow(item)) continue;
      const u = unitOf(item);
      const want = item.direction === 'out' ? 'sold' : 'in_stock';
      if (!u || u.deleted_at || u.status !== want) throw invoiceError(EXCHANGE_ERRORS.cancelSerialMoved);
      if (item.direction === 'out') givenUnits.push(u.id);
      else takenUnits.push({ id: u.id, variant_id: u.variant_id });
    }

    // Taken goods leave again; the whole plan is made before anything is written.
    const byVariant = new Map<string, StockRow[]>();
    for (const s of held) byVariant.set(s.variant_id, [...(byVariant.get(s.variant_id) ?? []), { ...s }]);
    const takes: { variant_id: string; row: StockRow; take: number }[] = [];
    for (const item of items) {
      if (item.direction !== 'in' || isSerialRow(item) || !flag.get(item.variant_id)?.track_quantity) continue;
      const plan = planTakeBack(byVariant.get(item.variant_id) ?? [], item.batch_no, item.qty);
      if (!plan) throw invoiceError(EXCHANGE_ERRORS.cancelStockShort);
      for (const p of plan) takes.push({ variant_id: item.variant_id, ...p });
    }

    const writes: Write[] = [
      tx.update(exchanges).set({ status: 'cancelled', cancelled_at: now, cancel_reason: reason, updated_at: now }).where(eq(exchanges.id, exchangeId)),
    ];
    const mirrored = ledgerRows.map((r) => ({
      type: exchangeMirrorType(r.type),
      amount_cents: r.amount_cents,
      account_id: r.account_id,
      method: r.method,
      note: partyNotes.exchangeCancelled(x.exchange_no, reason),
    }));
    if (partyId) writes.push(...(await postExchangeRows(tx, { partyType, partyId, exchangeId, exchangeNo: x.exchange_no, rows: mirrored, userId, now })));

    const movement = (variantId: string, batchNo: string, delta: number) =>
      tx.insert(stock_movements).values({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        variant_id: variantId,
        batch_no: batchNo,
        location_id: x.location_id,
        type: 'adjust',
        qty_delta: delta,
        reason,
        user_id: userId,
        ref_id: exchangeId,
        ref_type: 'exchange_cancellation',
        created_at: now,
      });
    // Given goods come back to their batch, which is made again when it is gone.
    for (const item of items) {
      if (item.direction !== 'out' || !flag.get(item.variant_id)?.track_quantity) continue;
      writes.push(
        tx.run(sql`INSERT INTO stocks (id, business_id, device_id, variant_id, location_id, batch_no, qty, cost_cents, min_qty, last_updated, created_at)
          VALUES (${newId()}, ${businessId}, ${deviceId}, ${item.variant_id}, ${x.location_id}, ${item.batch_no}, ${item.qty}, ${item.cost_cents}, 0, ${now}, ${now})
          ON CONFLICT (variant_id, location_id, batch_no) DO UPDATE SET qty = MAX(0, stocks.qty + excluded.qty), last_updated = excluded.last_updated, updated_at = excluded.last_updated`),
        movement(item.variant_id, item.batch_no, item.qty),
      );
    }
    for (const t of takes) {
      writes.push(
        tx.update(stocks).set({ qty: sql`MAX(0, ${stocks.qty} - ${t.take})`, last_updated: now, updated_at: now }).where(eq(stocks.id, t.row.id)),
        movement(t.variant_id, t.row.batch_no, -t.take),
      );
    }
    if (givenUnits.length) writes.push(...serialUnitWrites.restored(givenUnits, businessId, tx));
    // Taken units are removed at once: their writes run one by one in this transaction.
    await removeSerialUnitsIntake(takenUnits, { tx, refId: exchangeId, refType: 'exchange_cancellation', reason, userId });
    writes.push(
      auditInsert(
        {
          user_id: userId,
          action: 'cancel_exchange',
          entity: 'exchange',
          entity_id: exchangeId,
          payload: JSON.stringify({
            exchange_no: x.exchange_no,
            party_type: partyType,
            party_id: partyId || null,
            give_total_cents: x.give_total_cents,
            get_total_cents: x.get_total_cents,
            settled_cents: x.settled_cents,
            reason,
          }),
        },
        { businessId, deviceId },
        tx,
      ),
    );
    return writes;
  });
}
