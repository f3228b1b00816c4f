/**
 * Returns of counter sales: goods taken back against a receipt (or without
 * one) as a return document of their own that pays the money back in cash
 * or credits the customer; the void of a return undoes exactly what it did.
 *
 * Every check that decides what may be returned (the receipt's status, the
 * quantities still returnable) runs inside the return's transaction, so two
 * returns of one receipt can never together take back more than was sold.
 */
import { and, desc, eq, inArray, isNull, notInArray, sql } from 'drizzle-orm';
import { logAudit } from '../../access/audit';
import { chunks } from '../../lib/chunks';
import { existingUserId, newId, num, refuseUnstorableMoney, str, writeScope } from '../../catalogue/context';
import { fromFixedQty, toFixedQty, QTY_SCALE } from '../../catalogue/quantity';
import { markSerialUnitsReturned, markSerialUnitsUnreturned } from '../../catalogue/serials';
import { filled } from '../../catalogue/textKeys';
import { altUnitSku, parseAltUnits } from '../../catalogue/units';
import { db, dbTransaction, type Db } from '../../data/database';
import { getActiveLocationId } from '../../data/identity';
import { nextDocumentNumber, nextTransactionNumbers } from '../../data/numbers';
import { customer_transactions, order_items, orders, payments, products, stock_movements, stocks, variants } from '../../data/schema';
import { defaultAccountForMethod } from '../../ledger/defaults';
import { postCustomerRows, type CustomerRowInput } from '../../ledger/partyLedger';
import { ledgerNow } from '../../ledger/clock';
import { keyDiscountCents, returnSettler } from '../../lib/returnMoney';
import { roundHalfUp } from '../../lib/rounding';
import { buyerFromOrder, buyerToOrderColumns, type BuyerRecord } from '../../catalogue/buyer';
import {
  CANCELLED_STATUSES,
  findOrder,
  isCancelledStatus,
  itemRowsOf,
  lineKey,
  loadReceiptState,
  movementTotals,
  pairBase,
  pairKey,
  owedOf,
  returnableFixed,
  returnBaseQuantities,
  trackedVariants,
  type ItemRow,
  type KeyState,
  type ReceiptState,
} from './returnLines';
import { checkedOnly } from '../../data/idLists';

export type Settlement = 'cash' | 'credit';

export interface ReturnItem {
  variant_id: string;
  batch_no?: string | null;
  unit?: string | null;
  /** Decimal, in the unit sold. */
  qty: number;
  price_cents: number;
  discount_cents?: number;
  tax_cents?: number;
  /** Stored form (10,000 = the base unit). */
  unit_factor?: number | null;
  cost_cents?: number | null;
}

export interface ReturnRequest {
  refOrderId?: string | null;
  items: ReturnItem[];
  settlement: Settlement;
  reason?: string | null;
  customer_id?: string | null;
  buyer?: BuyerRecord | null;
  account_id?: string | null;
  shift_id?: string | null;
  user_id?: string | null;
}

export interface ReturnResult {
  returnId: string;
  returnNo: string;
  totalCents: number;
}

export interface ReturnableLine {
  variant_id: string;
  batch_no: string;
  unit: string | null;
  unit_factor: number;
  product_name: string;
  sku: string;
  original_qty: number;
  returned_qty: number;
  returnable_qty: number;
  price_cents: number;
  discount_cents: number;
  tax_cents: number;
  cost_cents: number;
}

export interface ReturnSummaryLine {
  variant_id: string;
  batch_no: string;
  unit: string | null;
  product_name: string;
  sku: string;
  qty: number;
  total_cents: number;
}

export interface ReturnSummary {
  id: string;
  order_no: string;
  created_at: string;
  total_cents: number;
  reason: string | null;
  settlement: Settlement;
  cancelled: boolean;
  lines: ReturnSummaryLine[];
}

/** Over this in stored units (0.0001) a returned quantity exceeds what is left. */
const QTY_TOLERANCE = 1;
const TOTALS_CHUNK = 900;

const codeError = (code: string) => new Error(code);

// ---- reads

interface VariantInfo {
  sku: string;
  alt_units: string | null;
  product_name: string;
}

async function variantInfo(conn: Db, businessId: string, ids: readonly string[]): Promise<Map<string, VariantInfo>> {
  const out = new Map<string, VariantInfo>();
  const unique = [...new Set(ids)];
  for (const part of chunks(unique)) {
    const rows = await conn
      .select({ id: variants.id, sku: variants.sku, alt_units: variants.alt_units, product_name: products.name })
      .from(variants)
      .leftJoin(products, eq(products.id, variants.product_id))
      .where(and(inArray(variants.id, part), checkedOnly(variants.business_id, businessId)));
    for (const r of rows) out.set(r.id, { sku: str(r.sku), alt_units: r.alt_units, product_name: r.product_name ?? 'Unknown' });
  }
  return out;
}

function skuOf(info: VariantInfo | undefined, unit: string | null): string {
  if (!info) return '';
  if (!unit) return info.sku;
  const alt = parseAltUnits(info.alt_units).find((u) => u.unit === unit);
  return altUnitSku(unit, info.sku, alt?.sku);
}


function returnableLines(state: ReceiptState, info: ReadonlyMap<string, VariantInfo>): ReturnableLine[] {
  return [...state.keys.values()].map((k) => {
    const v = info.get(k.variant_id);
    return {
      variant_id: k.variant_id,
      batch_no: k.batch_no,
      unit: k.unit,
      unit_factor: k.first.unit_factor,
      product_name: v?.product_name ?? 'Unknown',
      sku: skuOf(v, k.unit),
      original_qty: fromFixedQty(k.soldFixed),
      returned_qty: fromFixedQty(k.returnedFixed),
      returnable_qty: fromFixedQty(returnableFixed(k)),
      // The key's lines together: free promotion goods and the bill discount
      // lower what each unit gives back, so it never exceeds what was paid.
      price_cents: k.priceCents,
      discount_cents: keyDiscountCents(k),
      tax_cents: k.taxCents,
      cost_cents: k.first.cost_cents,
    };
  });
}

export async function getReturnableOrderItems(orderId: string): Promise<ReturnableLine[]> {
  const { businessId } = await writeScope();
  const order = await findOrder(db, businessId, orderId);
  if (!order) return [];
  const state = await loadReceiptState(db, businessId, order);
  const info = await variantInfo(db, businessId, [...state.keys.values()].map((k) => k.variant_id));
  return returnableLines(state, info);
}

/** The receipt's returns (any status, not deleted), newest first. */
export async function getReturnsForOrder(orderId: string): Promise<(typeof orders.$inferSelect)[]> {
  const { businessId } = await writeScope();
  return db
    .select()
    .from(orders)
    .where(and(eq(orders.business_id, businessId), eq(orders.type, 'return'), eq(orders.ref_order_id, orderId), isNull(orders.deleted_at)))
    .orderBy(desc(orders.created_at), sql`rowid DESC`);
}

export async function getOrderReturnDetail(orderId: string): Promise<ReturnSummary[]> {
  const { businessId } = await writeScope();
  const list = await getReturnsForOrder(orderId);
  const items = await itemRowsOf(db, businessId, list.map((r) => r.id));
  const info = await variantInfo(db, businessId, items.map((i) => i.variant_id));
  return list.map((r) => ({
    id: r.id,
    order_no: r.order_no,
    created_at: r.created_at,
    total_cents: r.total_cents,
    reason: r.note,
    settlement: r.paid_cents > 0 ? 'cash' : 'credit',
    cancelled: r.status === 'voided',
    lines: items
      .filter((i) => i.order_id === r.id)
      .map((i) => ({
        variant_id: i.variant_id,
        batch_no: i.batch_no,
        unit: i.unit,
        product_name: info.get(i.variant_id)?.product_name ?? 'Unknown',
        sku: skuOf(info.get(i.variant_id), i.unit),
        qty: fromFixedQty(i.qty),
        total_cents: i.total_cents,
      })),
  }));
}

/** Per receipt: the total and count of its returns that are neither cancelled nor deleted. */
export async function getReturnTotalsByOrder(orderIds: readonly string[]): Promise<Map<string, { total_cents: number; count: number }>> {
  const { businessId } = await writeScope();
  const out = new Map<string, { total_cents: number; count: number }>();
  for (const part of chunks([...new Set(orderIds)], TOTALS_CHUNK)) {
    const rows = await db
      .select({ ref: orders.ref_order_id, total: sql<number>`SUM(${orders.total_cents})`, count: sql<number>`COUNT(*)` })
      .from(orders)
      .where(
        and(
          checkedOnly(orders.business_id, businessId),
          eq(orders.type, 'return'),
          inArray(orders.ref_order_id, part),
          isNull(orders.deleted_at),
          notInArray(orders.status, [...CANCELLED_STATUSES]),
        ),
      )
      .groupBy(orders.ref_order_id);
    for (const r of rows) if (r.ref) out.set(r.ref, { total_cents: num(r.total), count: num(r.count) });
  }
  return out;
}

export async function countActiveReturns(orderId: string, conn: Db = db): Promise<number> {
  const { businessId } = await writeScope();
  const rows = await conn
    .select({ count: sql<number>`COUNT(*)` })
    .from(orders)
    .where(
      and(
        eq(orders.business_id, businessId),
        eq(orders.type, 'return'),
        eq(orders.ref_order_id, orderId),
        isNull(orders.deleted_at),
        notInArray(orders.status, [...CANCELLED_STATUSES]),
      ),
    );
  return num(rows[0]?.count);
}

// ---- the return

interface BuiltLine {
  variant_id: string;
  batch_no: string;
  unit: string | null;
  qty: number;
  unit_factor: number;
  price_cents: number;
  gross: number;
  discount_cents: number;
  tax_cents: number;
  total_cents: number;
  cost_cents: number;
}

/**
 * The lines as they will be stored. Against a receipt each key may take back
 * at most what is still returnable (summed over the request's items of that
 * key) and at most the price it was sold at; its unit factor is the sold
 * line's. Its money is at most what the key still has to pay back, and the
 * return that brings the last of a key back at its price pays exactly that,
 * so the returns of a whole receipt add up to the receipt's total.
 */
function buildLines(items: readonly ReturnItem[], state: ReceiptState | null): BuiltLine[] {
  const asked = new Map<string, number>();
  const settle = returnSettler(state?.activeReturnIds.length ?? 0);
  return items.map((item) => {
    const batch = filled(item.batch_no?.trim()) ?? 'MAIN';
    const unit = filled(item.unit?.trim()) ?? null;
    let fixed = toFixedQty(item.qty);
    let price = Math.max(0, roundHalfUp(item.price_cents));
    let factor = item.unit_factor && item.unit_factor > 0 ? item.unit_factor : QTY_SCALE;
    let cost = item.cost_cents ?? 0;
    let sold: KeyState | undefined;
    const key = lineKey(item.variant_id, batch, unit);
    if (state) {
      sold = state.keys.get(key);
      const left = (sold ? returnableFixed(sold) : 0) - (asked.get(key) ?? 0);
      if (fixed > left + QTY_TOLERANCE) throw codeError('EXCEEDS_RETURNABLE_QTY');
      fixed = Math.min(fixed, left);
      asked.set(key, (asked.get(key) ?? 0) + fixed);
      if (sold) {
        price = Math.min(price, sold.priceCents);
        factor = sold.first.unit_factor;
        if (item.cost_cents == null) cost = sold.first.cost_cents;
      }
    }
    const qty = fromFixedQty(fixed);
    const gross = roundHalfUp(price * qty);
    let discount = item.discount_cents ?? 0;
    let tax = item.tax_cents ?? 0;
    if (sold) {
      const settled = settle(key, owedOf(sold), sold.returnedFixed + (asked.get(key) ?? 0) >= sold.soldFixed, { priceCents: price, gross, discount, tax });
      discount = settled.discount;
      tax = settled.tax;
    }
    return {
      variant_id: item.variant_id,
      batch_no: batch,
      unit,
      qty: fixed,
      unit_factor: factor,
      price_cents: price,
      gross,
      discount_cents: discount,
      tax_cents: tax,
      total_cents: gross - discount + tax,
      cost_cents: cost,
    };
  });
}

export async function createOrderReturn(request: ReturnRequest): Promise<ReturnResult> {
  const items = request.items.filter((i) => i.qty > 0);
  if (!items.length) throw codeError('NO_ITEMS_TO_RETURN');
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const reason = filled(request.reason?.trim()) ?? null;
  const returnId = newId();

  const done = await dbTransaction(async (tx) => {
    let state: ReceiptState | null = null;
    if (request.refOrderId) {
      const receipt = await findOrder(tx, businessId, request.refOrderId);
      if (!receipt) throw codeError('ORDER_NOT_FOUND');
      if (receipt.type === 'return') throw codeError('CANNOT_RETURN_A_RETURN');
      if (isCancelledStatus(receipt.status)) throw codeError('ORDER_CANCELLED');
      state = await loadReceiptState(tx, businessId, receipt);
    }
    const receipt = state?.order ?? null;
    const customerId = request.customer_id ?? receipt?.customer_id ?? null;
    const buyer = request.buyer ?? (receipt ? buyerFromOrder(receipt) : null);
    if (request.settlement === 'credit' && !customerId) throw codeError('CUSTOMER_REQUIRED_FOR_CREDIT');

    const lines = buildLines(items, state).filter((l) => l.qty > 0);
    if (!lines.length) throw codeError('NO_ITEMS_TO_RETURN');
    const subtotal = lines.reduce((s, l) => s + l.gross, 0);
    const discounts = lines.reduce((s, l) => s + l.discount_cents, 0);
    const taxes = lines.reduce((s, l) => s + l.tax_cents, 0);
    const total = subtotal - discounts + taxes;
    // A return without its receipt takes the prices it is sent; either way it stores only what the money rule allows.
    refuseUnstorableMoney({
      prices: items.map((i) => i.price_cents),
      amounts: [...lines.flatMap((l) => [l.gross, l.discount_cents, l.tax_cents, l.total_cents]), subtotal, taxes, total],
    });
    const cash = request.settlement === 'cash';
    const now = ledgerNow();
    const returnNo = await nextDocumentNumber('pos_return', businessId, deviceId, tx);

    await tx.insert(orders).values({
      id: returnId,
      business_id: businessId,
      device_id: deviceId,
      order_no: returnNo,
      type: 'return',
      ref_order_id: receipt?.id ?? null,
      subtotal_cents: subtotal,
      discount_cents: 0,
      tax_cents: taxes,
      total_cents: total,
      paid_cents: cash ? total : 0,
      payment_type: cash ? 'cash' : 'mixed',
      customer_id: customerId,
      ...buyerToOrderColumns(buyer),
      status: 'paid',
      shift_id: request.shift_id ?? null,
      user_id: request.user_id ?? null,
      location_id: locationId,
      note: reason,
      created_at: now,
    });
    await tx.insert(order_items).values(
      lines.map((l) => ({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        order_id: returnId,
        variant_id: l.variant_id,
        batch_no: l.batch_no,
        qty: l.qty,
        unit: l.unit,
        unit_factor: l.unit_factor,
        price_cents: l.price_cents,
        discount_cents: l.discount_cents,
        tax_cents: l.tax_cents,
        total_cents: l.total_cents,
        cost_cents: l.cost_cents,
        created_at: now,
      })),
    );

    const tracked = await trackedVariants(tx, businessId, lines.map((l) => l.variant_id));
    const stocked = lines.filter((l) => tracked.has(l.variant_id));
    const bases = await returnBaseQuantities(tx, businessId, state, stocked);
    const user = await existingUserId(tx, request.user_id);
    for (const [i, line] of stocked.entries()) {
      const base = bases[i] ?? 0;
      if (base <= 0) continue;
      const where = and(eq(stocks.business_id, businessId), eq(stocks.variant_id, line.variant_id), eq(stocks.batch_no, line.batch_no), eq(stocks.location_id, locationId));
      const existing = await tx.select({ id: stocks.id }).from(stocks).where(where).limit(1);
      if (existing.length) {
        await tx.update(stocks).set({ qty: sql`MAX(0, ${stocks.qty} + ${base})`, last_updated: now, updated_at: now }).where(where);
      } else {
        await tx.insert(stocks).values({
          id: newId(),
          business_id: businessId,
          device_id: deviceId,
          variant_id: line.variant_id,
          location_id: locationId,
          batch_no: line.batch_no,
          qty: base,
          cost_cents: Math.max(0, line.cost_cents),
          last_updated: now,
          created_at: now,
        });
      }
      await tx.insert(stock_movements).values({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        variant_id: line.variant_id,
        batch_no: line.batch_no,
        location_id: locationId,
        type: 'refund',
        qty_delta: base,
        reason,
        user_id: user,
        ref_id: returnId,
        ref_type: 'pos_return',
        created_at: now,
      });
    }

    if (cash) {
      const [txnNo] = await nextTransactionNumbers('pos_payment', 1, tx);
      await tx.insert(payments).values({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        order_id: returnId,
        method: 'cash',
        amount_cents: total,
        reference: receipt?.order_no ?? null,
        account_id: request.account_id ?? (await defaultAccountForMethod('cash', tx)),
        txn_no: txnNo ?? null,
        created_at: now,
      });
    } else if (customerId && total > 0) {
      const note = reason ? `POS return – ${returnNo}: ${reason}` : `POS return – ${returnNo}`;
      await postCustomerRows(
        customerId,
        [{ type: 'credit_note', amount_cents: total, order_id: returnId, reference: returnNo, note, user_id: request.user_id ?? null, no_account: true }],
        { conn: tx, now },
      );
    }

    if (receipt) {
      // Inside the return, so a unit is never left "sold" after its return committed.
      try {
        await markSerialUnitsReturned(
          lines.map((l) => l.batch_no),
          { soldOrderId: receipt.id, tx },
        );
      } catch (err) {
        console.warn('[return] serial unit return skipped:', err);
      }
    }
    return { returnNo, total, lineCount: lines.length, refOrderNo: receipt?.order_no ?? null };
  });

  await logAudit({
    user_id: request.user_id ?? null,
    action: 'create_order_return',
    entity: 'order',
    entity_id: done.returnNo,
    payload: JSON.stringify({
      ref_order_no: done.refOrderNo,
      total_cents: done.total,
      settlement: request.settlement,
      items: done.lineCount,
      no_receipt: !request.refOrderId,
      reason,
    }),
  });
  return { returnId, returnNo: done.returnNo, totalCents: done.total };
}

// ---- the void of a return

/** Undoes a return; a return that is already cancelled is left as it is. */
export async function voidOrderReturn(returnOrder: typeof orders.$inferSelect, reason: string | null, userId: string | null): Promise<boolean> {
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const voided = await dbTransaction(async (tx) => {
    const current = await findOrder(tx, businessId, returnOrder.id);
    if (!current || isCancelledStatus(current.status)) return false;
    const now = ledgerNow();
    await tx.update(orders).set({ status: 'voided', void_reason: reason, voided_by: userId, updated_at: now }).where(eq(orders.id, current.id));
    await tx
      .update(payments)
      .set({ deleted_at: now })
      .where(and(eq(payments.order_id, current.id), eq(payments.business_id, businessId), isNull(payments.deleted_at)));

    const items = await itemRowsOf(tx, businessId, [current.id]);
    const tracked = await trackedVariants(tx, businessId, items.map((i) => i.variant_id));
    const putBack = await movementTotals(tx, businessId, [current.id], 'pos_return', 'refund');
    const user = await existingUserId(tx, userId);
    for (const [p, rows] of groupByPair(items.filter((i) => tracked.has(i.variant_id)))) {
      const first = rows[0];
      const x = pairBase(rows, putBack.get(p));
      if (!first || x <= 0) continue;
      await tx
        .update(stocks)
        .set({ qty: sql`MAX(0, ${stocks.qty} - ${x})`, last_updated: now, updated_at: now })
        .where(and(eq(stocks.business_id, businessId), eq(stocks.variant_id, first.variant_id), eq(stocks.batch_no, first.batch_no), eq(stocks.location_id, locationId)));
      await tx.insert(stock_movements).values({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        variant_id: first.variant_id,
        batch_no: first.batch_no,
        location_id: locationId,
        type: 'sale',
        qty_delta: -x,
        reason,
        user_id: user,
        ref_id: current.id,
        ref_type: 'pos_return_void',
        created_at: now,
      });
    }

    const notes = await tx
      .select({ customer_id: customer_transactions.customer_id, amount_cents: customer_transactions.amount_cents })
      .from(customer_transactions)
      .where(
        and(
          eq(customer_transactions.business_id, businessId),
          eq(customer_transactions.order_id, current.id),
          eq(customer_transactions.type, 'credit_note'),
          isNull(customer_transactions.deleted_at),
        ),
      )
      .orderBy(sql`rowid`);
    await postPerCustomer(
      notes,
      (amount) => ({
        type: 'debit_adjustment',
        amount_cents: amount,
        order_id: current.id,
        reference: current.order_no,
        note: `Reversal (cancelled return) – ${current.order_no}`,
        user_id: userId,
        no_account: true,
      }),
      tx,
      now,
    );

    try {
      await markSerialUnitsUnreturned(
        items.map((i) => i.batch_no),
        { soldOrderId: current.ref_order_id, tx },
      );
    } catch (err) {
      console.warn('[return void] serial unit restore skipped:', err);
    }
    return true;
  });
  if (voided) {
    await logAudit({
      user_id: userId,
      action: 'void_order_return',
      entity: 'order',
      entity_id: returnOrder.order_no,
      payload: JSON.stringify({ reason, ref_order_id: returnOrder.ref_order_id }),
    });
  }
  return voided;
}

export function groupByPair(items: readonly ItemRow[]): Map<string, ItemRow[]> {
  const out = new Map<string, ItemRow[]>();
  for (const i of items) {
    const p = pairKey(i.variant_id, i.batch_no);
    out.set(p, [...(out.get(p) ?? []), i]);
  }
  return out;
}

/** One ledger operation per customer, rows in the order given. */
export async function postPerCustomer(
  rows: readonly { customer_id: string; amount_cents: number }[],
  make: (amount: number) => CustomerRowInput,
  tx: Db,
  now: string,
): Promise<void> {
  const byCustomer = new Map<string, CustomerRowInput[]>();
  for (const r of rows) {
    if (!(r.amount_cents > 0)) continue;
    byCustomer.set(r.customer_id, [...(byCustomer.get(r.customer_id) ?? []), make(r.amount_cents)]);
  }
  for (const [customerId, list] of byCustomer) await postCustomerRows(customerId, list, { conn: tx, now });
}
