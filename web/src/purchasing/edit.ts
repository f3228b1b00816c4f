/**
 * `updatePurchase` corrects a purchase in place. A draft is a plain
 * replacement of its row and lines. A received purchase is corrected by
 * compensating rows: stock movements for quantity differences per stock key
 * (variant, batch), supplier adjustments for money differences, serial
 * units matched by serial number, the bilty rewritten. Everything the edit
 * depends on (status, returns, sold units, stock held) is read inside its
 * transaction.
 *
 * Two rules keep stock true when a line's batch changes (typed anew, or
 * re-derived from a new bill number): the new batch takes only what the old
 * one still holds, since units already sold from it are gone; and an
 * automatic batch takes the edited cost outright only while no other live
 * purchase filled it (bill numbers may repeat), else its cost re-averages.
 */
import { and, eq, inArray, isNull, ne } from 'drizzle-orm';
import { logAuditAction } from '../access/audit';
import { newId, writeScope } from '../catalogue/context';
import { createSerialUnits, normalizeSerial, removeSerialUnitsIntake, type SerialCondition } from '../catalogue/serials';
import { intakeCost } from '../catalogue/stockIntake';
import { dbTransaction, type Db } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { purchase_items, purchases, serial_units, stocks } from '../data/schema';
import { defaultAccountForMethod } from '../ledger/defaults';
import {
  accountForPurchasePayments,
  legAccount,
  mirrorReversalLegs,
  partyNotes,
  postSupplierRows,
  purchaseAdvanceNoteUpdate,
  purchaseTrackedCash,
  splitReversalByAccount,
  type SupplierRowInput,
} from '../ledger/partyLedger';
import { roundHalfUp } from '../lib/rounding';
import { filled } from '../catalogue/textKeys';
import { trimmedOrNull } from '../ledger/scope';
import type { PurchaseResult } from './create';
import { switchTracking } from '../catalogue/tracking';
import { preparePurchaseMedia } from './create';
import { PURCHASE_ERRORS, PURCHASE_TEXT_KEYS, purchaseError, purchaseTextError } from './errors';
import { advanceAllowanceFor, liveReturnIds, readPaymentAccount, syncFreightExpense, type PaymentAccount } from './postings';
import { buildLineRows, checkPurchaseInput, clampAdvance, isAutoPurchaseBatchNo, storableBillTotal, type PurchaseEditInput, type PurchaseLineRow } from './rules';
import {
  discardPreparedMedia,
  insertLineRows,
  insertMediaRows,
  insertStockMovement,
  lowerStock,
  purchaseNow,
  readLines,
  readPurchase,
  readStockRow,
  readUnits,
  stockKey,
  sumByKey,
  userOrNull,
  type PurchaseItemRow,
  type PurchaseRow,
  type PurchaseSerialUnit,
  type StockChangeScope,
} from './shared';

export interface EditPurchaseRequest {
  originalPurchaseId: string;
  data: PurchaseEditInput;
  userId?: string | null;
}

/** One planned stock change of a key; quantities scaled. */
export interface KeyChange {
  variant_id: string;
  batch_no: string;
  delta: number;
  oldQty: number;
  newQty: number;
  /** Cost of one base unit on the stored lines / the new lines of this key. */
  oldCost: number;
  line: Pick<PurchaseLineRow, 'cost_cents' | 'expiry_date' | 'expiry_status'> | null;
}

/** The differences per stock key between stored and new lines, for variants without serial units. */
export function planKeyChanges(stored: readonly PurchaseItemRow[], rows: readonly PurchaseLineRow[], serialVariants: ReadonlySet<string>): KeyChange[] {
  const out = new Map<string, KeyChange>();
  const entry = (variant_id: string, batch_no: string) => {
    const key = stockKey(variant_id, batch_no);
    const e = out.get(key) ?? { variant_id, batch_no, delta: 0, oldQty: 0, newQty: 0, oldCost: 0, line: null };
    out.set(key, e);
    return e;
  };
  for (const s of stored) {
    if (serialVariants.has(s.variant_id)) continue;
    const e = entry(s.variant_id, s.batch_no);
    e.oldQty += s.qty;
    e.oldCost = s.cost_cents;
  }
  for (const r of rows) {
    if (serialVariants.has(r.variant_id)) continue;
    const e = entry(r.variant_id, r.batch_no);
    e.newQty += r.qty;
    e.line = { cost_cents: r.cost_cents, expiry_date: r.expiry_date, expiry_status: r.expiry_status };
  }
  for (const e of out.values()) e.delta = e.newQty - e.oldQty;
  return [...out.values()];
}

/**
 * The cost of a batch this purchase shares with other purchases, after its
 * own part changed: this purchase's units still in the batch (at most what
 * it holds) are re-priced from the old cost to the new one, and a raise comes
 * in at the new cost. `heldQty` is what the batch holds before the raise.
 */
export function reaveragedCost(heldQty: number, heldCost: number, change: Pick<KeyChange, 'oldQty' | 'newQty' | 'oldCost'>, newCost: number, raised: number): number {
  const after = heldQty + raised;
  if (after <= 0) return newCost;
  const own = Math.min(heldQty, change.oldQty, change.newQty);
  const value = heldQty * heldCost + own * (newCost - change.oldCost) + raised * newCost;
  return Math.max(0, roundHalfUp(value / after));
}

interface UnitMatch {
  unit: PurchaseSerialUnit;
  row: PurchaseLineRow;
  cost: number;
  condition: SerialCondition;
  compliance: string | null;
}

/** Matches each new serial entry to an unmatched stored unit of the same item by normalised serial. */
function matchUnits(units: readonly PurchaseSerialUnit[], rows: readonly PurchaseLineRow[]) {
  const free = [...units];
  const kept: UnitMatch[] = [];
  const created: { row: PurchaseLineRow; entries: PurchaseLineRow['serials'] }[] = [];
  for (const row of rows) {
    const fresh: PurchaseLineRow['serials'] = [];
    for (const entry of row.serials) {
      const n = normalizeSerial(entry.serial_no);
      const at = n ? free.findIndex((u) => u.variant_id === row.variant_id && normalizeSerial(u.serial_no) === n) : -1;
      const unit = at >= 0 ? free.splice(at, 1)[0] : undefined;
      if (unit) {
        kept.push({
          unit,
          row,
          cost: roundHalfUp(entry.cost_cents ?? row.cost_cents),
          condition: entry.condition ?? unit.condition,
          compliance: entry.compliance_status ?? unit.compliance_status,
        });
      } else fresh.push(entry);
    }
    if (fresh.length) created.push({ row, entries: fresh });
  }
  return { kept, created, removed: free };
}

/** True when a live received purchase other than `purchaseId` has a line of this stock key. */
async function filledByOther(tx: Db, purchaseId: string, variantId: string, batchNo: string): Promise<boolean> {
  const rows = await tx
    .select({ id: purchase_items.id })
    .from(purchase_items)
    .innerJoin(purchases, eq(purchases.id, purchase_items.purchase_id))
    .where(
      and(
        eq(purchase_items.variant_id, variantId),
        eq(purchase_items.batch_no, batchNo),
        ne(purchase_items.purchase_id, purchaseId),
        eq(purchases.type, 'invoice'),
        eq(purchases.status, 'received'),
        isNull(purchases.deleted_at),
      ),
    )
    .limit(1);
  return rows.length > 0;
}

/** Applies the per-key stock differences: lowerings first, so raises of a moved batch know what really left. */
async function applyKeyChanges(tx: Db, purchaseId: string, changes: readonly KeyChange[], numbers: readonly string[], s: StockChangeScope): Promise<void> {
  const shortfall = new Map<string, number>();
  for (const c of changes) {
    if (c.delta >= 0) continue;
    const taken = await lowerStock(tx, c.variant_id, c.batch_no, -c.delta, s);
    shortfall.set(c.variant_id, (shortfall.get(c.variant_id) ?? 0) + (-c.delta - taken));
  }
  for (const c of changes) {
    const auto = !!c.line && numbers.some((n) => isAutoPurchaseBatchNo(c.batch_no, n));
    if (c.delta <= 0 && !auto) continue;
    let raise = Math.max(0, c.delta);
    const missing = shortfall.get(c.variant_id) ?? 0;
    if (raise > 0 && missing > 0) {
      const cut = Math.min(raise, missing);
      raise -= cut;
      shortfall.set(c.variant_id, missing - cut);
    }
    const line = c.line;
    const row = await readStockRow(tx, c.variant_id, c.batch_no);
    if (!row) {
      if (raise <= 0 || !line) continue;
      await tx.insert(stocks).values({
        id: newId(),
        business_id: s.businessId,
        device_id: s.deviceId,
        variant_id: c.variant_id,
        location_id: getActiveLocationId(),
        batch_no: c.batch_no,
        qty: raise,
        cost_cents: line.cost_cents,
        expiry_date: line.expiry_date,
        expiry_status: line.expiry_status,
        min_qty: 0,
        last_updated: s.now,
        created_at: s.now,
      });
      await insertStockMovement(tx, c.variant_id, c.batch_no, raise, 'restock', s);
      continue;
    }
    const set: Partial<typeof stocks.$inferInsert> = { qty: row.qty + raise, last_updated: s.now, updated_at: s.now };
    if (line) {
      const owned = auto && !(await filledByOther(tx, purchaseId, c.variant_id, c.batch_no));
      if (owned) {
        set.cost_cents = line.cost_cents;
        set.expiry_date = line.expiry_date;
        set.expiry_status = line.expiry_status;
      } else {
        if (auto) set.cost_cents = reaveragedCost(row.qty, row.cost_cents, c, line.cost_cents, raise);
        else if (raise > 0) set.cost_cents = intakeCost(row.qty, row.cost_cents, raise, line.cost_cents);
        if (line.expiry_date) set.expiry_date = line.expiry_date;
        if (line.expiry_status) set.expiry_status = line.expiry_status;
      }
    }
    await tx.update(stocks).set(set).where(eq(stocks.id, row.id));
    if (raise > 0) await insertStockMovement(tx, c.variant_id, c.batch_no, raise, 'restock', s);
  }
}

/** The supplier rows of an edit of a received purchase. */
async function postEditRows(
  tx: Db,
  p: PurchaseRow,
  next: { supplierId: string; number: string; total: number; paid: number; advance: number; payment: PaymentAccount | null },
  user: string | null,
  now: string,
): Promise<void> {
  const [newest, tracked] = await Promise.all([accountForPurchasePayments(p.id, tx), purchaseTrackedCash(p.id, tx)]);
  // Money paid more on this edit leaves from the account chosen now, else the one the bill was paid from.
  const fallback = next.payment?.account_id ?? newest ?? (await defaultAccountForMethod('cash', tx));
  const common = { purchase_id: p.id, user_id: user };
  const prevNo = p.invoice_no ?? '';
  if (p.supplier_id !== next.supplierId) {
    const legs = splitReversalByAccount(p.paid_cents, tracked);
    if (p.supplier_id) {
      const rows: SupplierRowInput[] = [];
      if (p.total_cents > 0) rows.push({ ...common, type: 'credit_adjustment', amount_cents: p.total_cents, reference: prevNo, note: partyNotes.purchaseMoved(prevNo), no_account: true });
      for (const leg of legs) {
        rows.push({ ...common, type: 'debit_adjustment', amount_cents: leg.amount_cents, reference: prevNo, note: partyNotes.paymentReversalPurchaseMoved(prevNo), ...legAccount(leg) });
      }
      if (rows.length) await postSupplierRows(p.supplier_id, rows, { conn: tx, now });
    }
    const rows: SupplierRowInput[] = [];
    if (next.total > 0) rows.push({ ...common, type: 'invoice', amount_cents: next.total, reference: next.number, note: partyNotes.advance(next.advance, next.total, next.number) });
    for (const leg of mirrorReversalLegs(next.paid, legs, fallback)) {
      rows.push({ ...common, type: 'payment', method: 'cash', amount_cents: leg.amount_cents, reference: next.number, note: partyNotes.payment(next.paid, next.total, next.number), ...legAccount(leg) });
    }
    if (rows.length) await postSupplierRows(next.supplierId, rows, { conn: tx, now });
    return;
  }
  const rows: SupplierRowInput[] = [];
  const totalDiff = next.total - p.total_cents;
  if (totalDiff !== 0) {
    rows.push({ ...common, type: totalDiff > 0 ? 'debit_adjustment' : 'credit_adjustment', amount_cents: Math.abs(totalDiff), reference: next.number, note: partyNotes.purchaseEdited(next.number), no_account: true });
  }
  const paidDiff = next.paid - p.paid_cents;
  if (paidDiff > 0) {
    rows.push({ ...common, type: 'payment', method: next.payment ? next.payment.method : 'cash', amount_cents: paidDiff, reference: next.number, note: partyNotes.paymentOnEdit(next.number, 'purchase'), ...(fallback ? { account_id: fallback } : { no_account: true }) });
  } else if (paidDiff < 0) {
    for (const leg of splitReversalByAccount(-paidDiff, tracked)) {
      rows.push({ ...common, type: 'debit_adjustment', amount_cents: leg.amount_cents, reference: next.number, note: partyNotes.paymentReducedOnEdit(next.number, 'purchase'), ...legAccount(leg) });
    }
  }
  if (rows.length) await postSupplierRows(next.supplierId, rows, { conn: tx, now });
  if (next.advance > 0 || p.advance_cents > 0) await purchaseAdvanceNoteUpdate(p.id, partyNotes.advance(next.advance, next.total, next.number), tx, now);
}

export async function updatePurchase(request: EditPurchaseRequest): Promise<PurchaseResult> {
  const { originalPurchaseId: purchaseId, data } = request;
  // The stored status decides the rules; a draft's serial check follows once it is read.
  const checked = checkPurchaseInput({ ...data, status: 'received' }, { supplierAlwaysRequired: true });
  // Refused before any attachment is prepared, so a refused edit leaves nothing behind.
  const total = storableBillTotal(checked);
  const supplierId = checked.supplierId ?? '';
  const { businessId, deviceId } = await writeScope();
  const media = await preparePurchaseMedia(data.files, purchaseId, request.userId ?? null);
  try {
    const done = await dbTransaction(async (tx) => {
      const now = purchaseNow();
      const scope = { businessId, deviceId, now };
      const p = await readPurchase(tx, purchaseId, businessId);
      if (!p || (p.deleted_at && p.status !== 'cancelled')) throw purchaseTextError(PURCHASE_TEXT_KEYS.notFound);
      if (p.status === 'cancelled') throw purchaseTextError(PURCHASE_TEXT_KEYS.cancelled);
      if (p.type === 'credit_note') throw purchaseTextError(PURCHASE_TEXT_KEYS.returnNoEdit);
      if ((data.record_type ?? 'full') !== p.record_type) throw purchaseError(PURCHASE_ERRORS.editRecordType);
      if (p.status === 'draft' && checked.hasSerials) throw purchaseError(PURCHASE_ERRORS.draftNoSerials);
      const number = filled(checked.purchaseNo) ?? filled(p.invoice_no) ?? purchaseId;
      const rows = buildLineRows(checked.lines, number, newId);
      const user = await userOrNull(tx, request.userId);
      const received = p.status === 'received';
      const full = p.record_type === 'full';

      const [stored, units, returnIds] = await Promise.all([readLines(tx, purchaseId), received ? readUnits(tx, purchaseId) : [], received ? liveReturnIds(tx, purchaseId) : []]);
      const match = matchUnits(units, rows);
      const gone = match.removed.filter((u) => u.status !== 'in_stock');
      if (gone.length) throw purchaseTextError(PURCHASE_TEXT_KEYS.removeSerialsSold, { n: gone.length });
      const serialVariants = new Set([...units.map((u) => u.variant_id), ...rows.filter((r) => r.serials.length).map((r) => r.variant_id)]);
      const changes = planKeyChanges(stored, rows, serialVariants);
      const supplierChanged = p.supplier_id !== supplierId;
      if (returnIds.length) {
        if (supplierChanged) throw purchaseError(PURCHASE_ERRORS.editSupplierHasReturns);
        const returned = sumByKey(await tx.select().from(purchase_items).where(inArray(purchase_items.purchase_id, returnIds)));
        for (const c of changes) {
          const back = returned.get(stockKey(c.variant_id, c.batch_no)) ?? 0;
          if (c.oldQty > 0 && back > 0 && c.newQty < back - 1) throw purchaseError(PURCHASE_ERRORS.editBelowReturnedQty);
        }
      }

      if (full && received) await switchTracking(tx, rows, (_row, i) => rows[i]?.typedBatch === true, scope);
      const allowance = received && checked.advanceAsked > 0 ? await advanceAllowanceFor(supplierId, purchaseId, tx) : 0;
      const advance = received ? clampAdvance(checked.advanceAsked, total, checked.paid, allowance) : checked.advanceAsked;
      // A draft keeps the account chosen now; a received purchase the account of its newest payment, set below.
      const draftAccount = !received && checked.paid > 0 ? ((await readPaymentAccount(tx, data.account_id))?.account_id ?? null) : null;
      await tx
        .update(purchases)
        .set({
          supplier_id: supplierId,
          invoice_no: number,
          purchase_date: filled(data.purchase_date) ?? null,
          total_cents: total,
          discount_cents: checked.discount,
          tax_cents: checked.tax,
          freight_cents: checked.freight,
          paid_cents: checked.paid,
          advance_cents: advance,
          ...(received ? {} : { account_id: draftAccount }),
          user_id: user,
          note: trimmedOrNull(data.note),
          updated_at: now,
          ...(received ? { edited_at: now, edit_count: p.edit_count + 1 } : {}),
        })
        .where(eq(purchases.id, purchaseId));
      await tx.delete(purchase_items).where(eq(purchase_items.purchase_id, purchaseId));
      if (full) await insertLineRows(tx, purchaseId, rows, scope);

      if (received) {
        await syncFreightExpense(tx, { purchaseId, purchaseNo: number, freightCents: checked.freight, paidDate: filled(data.purchase_date) ?? null, userId: user, businessId, deviceId, now });
        const payment = checked.paid > p.paid_cents ? await readPaymentAccount(tx, data.account_id) : null;
        await postEditRows(tx, p, { supplierId, number, total, paid: checked.paid, advance, payment }, user, now);
        const paidFrom = checked.paid > 0 ? await accountForPurchasePayments(purchaseId, tx) : null;
        if (paidFrom !== p.account_id) await tx.update(purchases).set({ account_id: paidFrom }).where(eq(purchases.id, purchaseId));
        const s: StockChangeScope = { ...scope, userId: user, refId: purchaseId, refType: 'purchase_edit', reason: 'Purchase edited' };
        await applyKeyChanges(tx, purchaseId, changes, [number, p.invoice_no ?? ''].filter(Boolean), s);
        await removeSerialUnitsIntake(
          match.removed.map((u) => ({ id: u.id, variant_id: u.variant_id })),
          { tx, refId: purchaseId, refType: 'purchase_edit', reason: 'Purchase edited', userId: user },
        );
        for (const c of match.created) {
          await createSerialUnits(
            c.row.variant_id,
            c.entries.map((e) => ({ serial_no: e.serial_no, condition: e.condition ?? 'new', compliance_status: e.compliance_status ?? null, cost_cents: e.cost_cents ?? c.row.cost_cents })),
            { tx, purchaseId, purchaseItemId: c.row.id, ref: { id: purchaseId, type: 'purchase_edit' }, userId: user },
          );
        }
        for (const k of match.kept) {
          const patch: Partial<typeof serial_units.$inferInsert> = { purchase_item_id: k.row.id, condition: k.condition, compliance_status: k.compliance, updated_at: now };
          const costChanged = k.unit.status === 'in_stock' && k.cost !== k.unit.cost_cents;
          if (costChanged) patch.cost_cents = k.cost;
          await tx.update(serial_units).set(patch).where(eq(serial_units.id, k.unit.id));
          if (costChanged) {
            await tx.update(stocks).set({ cost_cents: k.cost, updated_at: now }).where(and(eq(stocks.variant_id, k.unit.variant_id), eq(stocks.batch_no, k.unit.id)));
          }
        }
      }
      await insertMediaRows(tx, media);
      return { p, number, supplierChanged, advance };
    });
    await logAuditAction('update_purchase', 'purchase', {
      userId: request.userId ?? null,
      entityId: purchaseId,
      payload: {
        invoice_no: done.number,
        original_invoice_no: done.p.invoice_no,
        edit_count: done.p.status === 'received' ? done.p.edit_count + 1 : done.p.edit_count,
        supplier_changed: done.supplierChanged,
        before: { total_cents: done.p.total_cents, paid_cents: done.p.paid_cents, advance_cents: done.p.advance_cents },
        after: { total_cents: total, paid_cents: checked.paid, advance_cents: done.advance },
      },
    });
    return { purchaseId, purchaseNo: done.number };
  } catch (err) {
    await discardPreparedMedia(media);
    throw err;
  }
}
