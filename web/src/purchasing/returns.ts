/**
 * Goods sent back to a supplier (debit notes) and the two reads that bound
 * changes to a purchase: what can still go back, and what has already left
 * the batches it filled. `createPurchaseReturn` reads the purchase and what
 * is returnable inside its transaction, so two returns made at once can
 * never send back more than came in.
 */
import { eq, inArray } from 'drizzle-orm';
import { logAuditAction } from '../access/audit';
import { newId, refuseUnstorableMoney, writeScope } from '../catalogue/context';
import { fromFixedQty, QTY_SCALE } from '../catalogue/quantity';
import { removeSerialUnitsIntake } from '../catalogue/serials';
import { db, dbTransaction, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { nextDocumentNumber } from '../data/numbers';
import { products, purchase_items, purchases, variants } from '../data/schema';
import { defaultAccountForMethod } from '../ledger/defaults';
import { accountForPurchasePayments, partyNotes, postSupplierRows, type SupplierRowInput } from '../ledger/partyLedger';
import { ledgerToday } from '../ledger/clock';
import { trimmedOrNull } from '../ledger/scope';
import { roundHalfUp } from '../lib/rounding';
import { PURCHASE_ERRORS, purchaseError } from './errors';
import { returnedCents } from './rules';
import { liveReturnIds } from './postings';
import { lowerStock, purchaseNow, readLines, readPurchase, readStockRow, readUnits, stockKey, sumByKey, userOrNull } from './shared';

export interface ReturnablePurchaseItem {
  variant_id: string;
  batch_no: string;
  product_name: string;
  sku: string | null;
  serial_no: string | null;
  serialized: boolean;
  /** Units, not scaled. */
  received_qty: number;
  returned_qty: number;
  returnable_qty: number;
  cost_cents: number;
  /**
   * The money of the purchase's lines this row came from, with their
   * quantity (units, not scaled): a part sent back is its share of that
   * money, so a whole box bought at 5,500 goes back at 5,500. Absent for a
   * serial unit, which goes back at its own cost.
   */
  line_total_cents?: number;
  line_qty?: number;
}


export interface PurchaseSoldQuantity {
  variant_id: string;
  received: number;
  sold: number;
  serialized: boolean;
}

async function variantNames(conn: Db, ids: readonly string[]): Promise<Map<string, { name: string; sku: string | null }>> {
  if (!ids.length) return new Map();
  const rows = await conn
    .select({ id: variants.id, sku: variants.sku, name: products.name })
    .from(variants)
    .leftJoin(products, eq(products.id, variants.product_id))
    .where(inArray(variants.id, [...ids]));
  return new Map(rows.map((r) => [r.id, { name: r.name ?? 'Unknown', sku: r.sku }]));
}

/** What of a purchase can still go back, read through `conn` (a running transaction, when given). */
export async function getReturnablePurchaseItems(purchaseId: string, conn: Db = db): Promise<ReturnablePurchaseItem[]> {
  const lines = await readLines(conn, purchaseId);
  if (!lines.length) return [];
  const [units, returnIds] = await Promise.all([readUnits(conn, purchaseId), liveReturnIds(conn, purchaseId)]);
  const returnLines = returnIds.length ? await conn.select().from(purchase_items).where(inArray(purchase_items.purchase_id, returnIds)) : [];
  const returned = sumByKey(returnLines);
  const names = await variantNames(conn, [...new Set([...lines.map((l) => l.variant_id), ...units.map((u) => u.variant_id)])]);
  const out: ReturnablePurchaseItem[] = [];
  const serialVariants = new Set(units.map((u) => u.variant_id));
  for (const u of units) {
    if (u.status !== 'in_stock') continue;
    const name = names.get(u.variant_id);
    const firstCost = lines.find((l) => l.variant_id === u.variant_id)?.cost_cents ?? 0;
    out.push({
      variant_id: u.variant_id,
      batch_no: u.id,
      product_name: name?.name ?? 'Unknown',
      sku: name?.sku ?? null,
      serial_no: u.serial_no,
      serialized: true,
      received_qty: 1,
      returned_qty: 0,
      returnable_qty: 1,
      cost_cents: u.cost_cents || firstCost,
    });
  }
  const keys = new Map<string, { variant_id: string; batch_no: string; qty: number; cost: number; total: number }>();
  for (const l of lines) {
    if (serialVariants.has(l.variant_id)) continue;
    const key = stockKey(l.variant_id, l.batch_no);
    const k = keys.get(key) ?? { variant_id: l.variant_id, batch_no: l.batch_no, qty: 0, cost: 0, total: 0 };
    k.qty += l.qty;
    k.total += l.total_cents;
    k.cost = l.cost_cents;
    keys.set(key, k);
  }
  for (const [key, k] of keys) {
    const row = await readStockRow(conn, k.variant_id, k.batch_no);
    const back = returned.get(key) ?? 0;
    const returnable = Math.max(0, Math.min(k.qty - back, row?.qty ?? 0));
    const name = names.get(k.variant_id);
    out.push({
      variant_id: k.variant_id,
      batch_no: k.batch_no,
      product_name: name?.name ?? 'Unknown',
      sku: name?.sku ?? null,
      serial_no: null,
      serialized: false,
      received_qty: fromFixedQty(k.qty),
      returned_qty: fromFixedQty(back),
      returnable_qty: fromFixedQty(returnable),
      cost_cents: k.cost,
      line_total_cents: k.total,
      line_qty: fromFixedQty(k.qty),
    });
  }
  return out;
}

/** Per variant of a received purchase, what has already left the batches (or units) it filled. */
export async function getPurchaseSoldQuantities(purchaseId: string, conn: Db = db): Promise<PurchaseSoldQuantity[]> {
  const businessId = await writeScope().then((s) => s.businessId);
  const p = await readPurchase(conn, purchaseId, businessId);
  if (p && p.status !== 'received') return [];
  const lines = await readLines(conn, purchaseId);
  if (!lines.length) return [];
  const units = await readUnits(conn, purchaseId);
  const per = new Map<string, PurchaseSoldQuantity>();
  const add = (variantId: string, received: number, sold: number, serialized: boolean) => {
    const v = per.get(variantId) ?? { variant_id: variantId, received: 0, sold: 0, serialized };
    v.received += received;
    v.sold += sold;
    v.serialized ||= serialized;
    per.set(variantId, v);
  };
  for (const u of units) add(u.variant_id, QTY_SCALE, u.status === 'in_stock' ? 0 : QTY_SCALE, true);
  const serialVariants = new Set(units.map((u) => u.variant_id));
  const sums = sumByKey(lines.filter((l) => !serialVariants.has(l.variant_id)));
  for (const [key, qty] of sums) {
    const [variantId = '', batchNo = ''] = key.split('\u0000');
    const row = await readStockRow(conn, variantId, batchNo);
    add(variantId, qty, Math.max(0, qty - (row?.qty ?? 0)), false);
  }
  return [...per.values()]
    .filter((v) => v.sold > 0)
    .map((v) => ({ ...v, received: fromFixedQty(v.received), sold: fromFixedQty(v.sold) }));
}

export interface PurchaseReturnLine {
  variant_id: string;
  batch_no: string;
  /** Base units; 0 lines are dropped. */
  qty: number;
  cost_cents: number;
}

export interface PurchaseReturnRequest {
  originalPurchaseId: string;
  items: PurchaseReturnLine[];
  /** "credit" keeps the money on the supplier's account; "refund" means the supplier hands cash back. */
  settlement: 'credit' | 'refund';
  reason?: string | null;
  user_id?: string | null;
}

export interface PurchaseReturnResult {
  returnId: string;
  returnNo: string;
}

/** Returns the stated lines; checks and numbers are read inside the transaction. */
export async function createPurchaseReturn(request: PurchaseReturnRequest): Promise<PurchaseReturnResult> {
  // Callers outside TypeScript may send anything: the checks hold at run time too.
  const settlement: unknown = request.settlement;
  if (settlement !== 'credit' && settlement !== 'refund') throw purchaseError(PURCHASE_ERRORS.invalidSettlement);
  if (!Array.isArray(request.items)) throw purchaseError(PURCHASE_ERRORS.noItems);
  for (const line of request.items as (PurchaseReturnLine | null)[]) {
    if (!line || typeof line.qty !== 'number' || !Number.isFinite(line.qty) || line.qty < 0) throw purchaseError(PURCHASE_ERRORS.invalidQuantity);
    if (typeof line.cost_cents !== 'number' || !Number.isFinite(line.cost_cents) || line.cost_cents < 0) throw purchaseError(PURCHASE_ERRORS.invalidAmount);
  }
  const reason = trimmedOrNull(request.reason);
  const { businessId, deviceId } = await writeScope();
  const returnId = newId();
  const done = await dbTransaction(async (tx) => {
    const now = purchaseNow();
    const p = await readPurchase(tx, request.originalPurchaseId, businessId);
    if (!p || (p.deleted_at && p.status !== 'cancelled')) throw purchaseError(PURCHASE_ERRORS.notFound);
    if (p.type === 'credit_note') throw purchaseError(PURCHASE_ERRORS.isReturn);
    if (p.status === 'cancelled') throw purchaseError(PURCHASE_ERRORS.cancelled);
    if (p.status !== 'received') throw purchaseError(PURCHASE_ERRORS.notReceived);
    if (!p.supplier_id) throw purchaseError(PURCHASE_ERRORS.noSupplier);
    const returnable = await getReturnablePurchaseItems(p.id, tx);
    const byKey = new Map(returnable.map((r) => [stockKey(r.variant_id, r.batch_no), r]));
    const wanted = request.items.filter((l) => l.qty > 0);
    const asked = new Map<string, number>();
    for (const line of wanted) {
      const key = stockKey(line.variant_id, line.batch_no);
      const row = byKey.get(key);
      asked.set(key, (asked.get(key) ?? 0) + line.qty);
      if (!row || (asked.get(key) ?? 0) > row.returnable_qty + 0.0001) throw purchaseError(PURCHASE_ERRORS.exceedsReturnable);
    }
    if (!wanted.length) throw purchaseError(PURCHASE_ERRORS.noItems);
    const [returnNo, user] = await Promise.all([nextDocumentNumber('purchase_return', businessId, deviceId, tx), userOrNull(tx, request.user_id)]);
    const lines = wanted.map((l) => {
      const qty = roundHalfUp(l.qty * QTY_SCALE);
      const total = returnedCents(byKey.get(stockKey(l.variant_id, l.batch_no)), l.qty, l.cost_cents);
      return { id: newId(), variant_id: l.variant_id, batch_no: l.batch_no, qty, cost_cents: roundHalfUp(l.cost_cents), total_cents: total };
    });
    const total = lines.reduce((sum, l) => sum + l.total_cents, 0);
    // A cost typed on the return is not bounded by the bill's, so what it comes to keeps the money rule here.
    refuseUnstorableMoney({ amounts: [...lines.flatMap((l) => [l.cost_cents, l.total_cents]), total] });
    await tx.insert(purchases).values({
      id: returnId,
      business_id: businessId,
      device_id: deviceId,
      supplier_id: p.supplier_id,
      invoice_no: returnNo,
      purchase_date: ledgerToday(),
      record_type: 'full',
      type: 'credit_note',
      ref_purchase_id: p.id,
      status: 'received',
      total_cents: total,
      location_id: getActiveLocationId(),
      user_id: user,
      received_at: now,
      note: reason,
      created_at: now,
    });
    await tx.insert(purchase_items).values(
      lines.map((l) => ({ ...l, business_id: businessId, device_id: deviceId, purchase_id: returnId, unit_factor: QTY_SCALE, created_at: now })),
    );
    const scope = { businessId, deviceId, now, userId: user, refId: returnId, refType: 'purchase_return' as const, reason };
    const serialUnits: { id: string; variant_id: string }[] = [];
    for (const l of lines) {
      if (byKey.get(stockKey(l.variant_id, l.batch_no))?.serialized) serialUnits.push({ id: l.batch_no, variant_id: l.variant_id });
      else await lowerStock(tx, l.variant_id, l.batch_no, l.qty, scope);
    }
    await removeSerialUnitsIntake(serialUnits, { tx, refId: returnId, refType: 'purchase_return', reason, userId: user });
    if (total > 0) {
      const rows: SupplierRowInput[] = [
        { type: 'credit_note', amount_cents: total, purchase_id: returnId, reference: returnNo, note: partyNotes.return(returnNo, reason), user_id: user },
      ];
      if (request.settlement === 'refund') {
        const account = (await accountForPurchasePayments(p.id, tx)) ?? (await defaultAccountForMethod('cash', tx));
        rows.push({
          type: 'debit_adjustment',
          amount_cents: total,
          purchase_id: returnId,
          reference: returnNo,
          note: partyNotes.cashRefund(returnNo),
          user_id: user,
          ...(account ? { account_id: account } : { no_account: true }),
        });
      }
      await postSupplierRows(p.supplier_id, rows, { conn: tx, now });
    }
    return { returnNo, total, items: lines.length, refId: p.id };
  });
  await logAuditAction('create_purchase_return', 'purchase', {
    userId: request.user_id ?? null,
    entityId: returnId,
    payload: { return_no: done.returnNo, ref_purchase_id: done.refId, total_cents: done.total, settlement: request.settlement, items_count: done.items },
  });
  return { returnId, returnNo: done.returnNo };
}

