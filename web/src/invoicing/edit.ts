/**
 * `updateInvoice` edits a confirmed invoice in place: the header and lines
 * are rewritten under the same id and number, and the customer ledger, the
 * stock and the serial units receive only the differences, as adjustment
 * rows that leave the history readable. An edit that changes nothing but
 * its text writes no movement and no ledger row.
 *
 * Everything that decides the writes is read inside the writing
 * transaction: the invoice and its status, what was returned, the stock
 * rows (with what this invoice already holds added back, so a kept line
 * takes the same batch again), the serial units, the customer, its balance
 * and advance, and the money the invoice took in per account.
 */
import { and, eq, isNull, sql } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { getSerializedInventoryConfig, getTaxationConfig } from '../access/businessSettings';
import { serviceError } from '../catalogue/context';
import { serialUnitWrites } from '../catalogue/serials';
import { stockWrites, type StockMovementPlan } from '../catalogue/stockWrites';
import { dbTransactionEndingWith } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { ledger_accounts, sales_invoice_items, sales_invoices, serial_units } from '../data/schema';
import { getDefaultAccountIds } from '../ledger/defaults';
import { tenderForAccountKind } from '../ledger/direction';
import {
  accountForInvoicePayments,
  getPartyBalance,
  invoiceAdvanceNoteUpdate,
  invoiceTrackedCash,
  legAccount,
  mirrorReversalLegs,
  partyNotes,
  preparePartyPostings,
  splitReversalByAccount,
  type CustomerRowInput,
  type PartyPosting,
  type ReversalLeg,
} from '../ledger/partyLedger';
import { writeScope } from '../ledger/scope';
import { loadAllocationContext, resolveInvoiceLines, toBaseQty } from './allocation';
import { checkSerialUnits, serialIdsOf, serialUnitsQuery, warrantyMonthsOf, type InvoiceInput, type InvoiceResult } from './create';
import { INVOICE_ERRORS, INVOICE_TEXT_KEYS, invoiceError } from './errors';
import { creditLinesQuery, lineKey, returnedByKey } from './returnable';
import { appliedAdvance, checkInvoiceInput, invoiceClock, liveInvoiceQuery, openAdvance, readBackNumber, readCustomer, type Write } from './shared';
import { buildInvoiceItemRows, extraTaxFor, storableInvoiceTotals, type InvoiceItemRow } from './totals';

export interface EditRequest {
  originalInvoiceId: string;
  /** The invoice as it should now be; its payment method and account are ignored. */
  data: Omit<InvoiceInput, 'id' | 'payment_method' | 'payment_account_id' | 'user_id'>;
  userId?: string | null;
  /**
   * The invoice's version when the edit was opened (its edit count and
   * `updated_at`); a save over another version is refused with
   * `INVOICE_ERRORS.editStale`. Left out, nothing is checked.
   */
  expectedVersion?: InvoiceVersion;
}

export interface InvoiceVersion {
  edit_count: number;
  updated_at: string | null;
}

/** A saved edit, with the version it left: the base of the same editor's next save. */
export interface EditResult extends InvoiceResult {
  version: InvoiceVersion;
}

type StoredItem = typeof sales_invoice_items.$inferSelect;

/** Per (variant, batch): the new rows' base quantities less the old lines'. */
export function stockDeltas(newRows: readonly Pick<StoredItem, 'variant_id' | 'batch_no' | 'qty' | 'unit_factor'>[], oldRows: typeof newRows): Map<string, { variant_id: string; batch_no: string; delta: number }> {
  const out = new Map<string, { variant_id: string; batch_no: string; delta: number }>();
  const add = (row: (typeof newRows)[number], sign: 1 | -1) => {
    const key = `${row.variant_id}\u0000${row.batch_no}`;
    const entry = out.get(key) ?? { variant_id: row.variant_id, batch_no: row.batch_no, delta: 0 };
    entry.delta += sign * toBaseQty(row);
    out.set(key, entry);
  };
  for (const row of newRows) add(row, 1);
  for (const row of oldRows) add(row, -1);
  return out;
}

/** Fails with "EDIT_BELOW_RETURNED_QTY" when a variant and unit would keep less than what came back of it (one ten-thousandth allowed). */
export function checkReturnedKept(newRows: readonly Pick<InvoiceItemRow, 'variant_id' | 'unit' | 'qty'>[], returned: readonly { first: { variant_id: string; unit: string | null }; returned: number }[]): void {
  const key = (variant: string, unit: string | null | undefined) => `${variant}|${unit ?? ''}`;
  const back = new Map<string, number>();
  for (const r of returned) if (r.returned > 0) back.set(key(r.first.variant_id, r.first.unit), (back.get(key(r.first.variant_id, r.first.unit)) ?? 0) + r.returned);
  const kept = new Map<string, number>();
  for (const row of newRows) kept.set(key(row.variant_id, row.unit), (kept.get(key(row.variant_id, row.unit)) ?? 0) + row.qty);
  for (const [k, qty] of back) if ((kept.get(k) ?? 0) < qty - 1) throw invoiceError(INVOICE_ERRORS.editBelowReturnedQty);
}

export async function updateInvoice(request: EditRequest): Promise<EditResult> {
  const data = request.data;
  const invoiceId = request.originalInvoiceId;
  const { customerId, lines, discount, paid, advanceAsked, promoDiscount, mode } = checkInvoiceInput(data);
  const userId = request.userId ?? null;
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const variantIds = [...new Set(lines.map((l) => l.variant_id))];
  const chosen = [...new Set(lines.map((l) => (l.batch_no ?? '').trim()).filter(Boolean))];
  const [taxation, serialConfig] = await Promise.all([getTaxationConfig(), getSerializedInventoryConfig()]);
  const { now, today } = invoiceClock();

  const answers = await dbTransactionEndingWith(async (tx) => {
    const oldVariants = tx.select({ id: sales_invoice_items.variant_id }).from(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoiceId));
    const [invoices, oldRows, credits, context, customer, balance, openWhole, openWithout, soldHere, units, defaults, refAccount, accountKinds] = await Promise.all([
      liveInvoiceQuery(tx, invoiceId, businessId),
      tx.select().from(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoiceId)).orderBy(sql`rowid`),
      creditLinesQuery(tx, invoiceId),
      loadAllocationContext(variantIds, businessId, tx, oldVariants),
      readCustomer(tx, customerId, businessId),
      getPartyBalance('customer', customerId, tx),
      advanceAsked > 0 ? openAdvance(customerId, businessId, tx) : 0,
      advanceAsked > 0 ? openAdvance(customerId, businessId, tx, invoiceId) : 0,
      tx
        .select({ id: serial_units.id })
        .from(serial_units)
        .where(and(eq(serial_units.sold_invoice_id, invoiceId), eq(serial_units.status, 'sold'), isNull(serial_units.deleted_at))),
      chosen.length ? serialUnitsQuery(tx, chosen, businessId) : [],
      getDefaultAccountIds(tx),
      accountForInvoicePayments(invoiceId, tx),
      tx.select({ id: ledger_accounts.id, payment_kind: ledger_accounts.payment_kind }).from(ledger_accounts).where(eq(ledger_accounts.business_id, businessId)),
    ]);
    const invoice = invoices[0];
    if (!invoice) throw invoiceError(INVOICE_ERRORS.invoiceNotFound);
    if (invoice.type === 'credit_note') throw serviceError(INVOICE_TEXT_KEYS.creditNoteNoEdit);
    if (invoice.status === 'cancelled') throw invoiceError(INVOICE_ERRORS.invoiceCancelled);
    // Read inside the transaction: two saves of one opened version cannot both pass.
    // The edit count tells two saves of one second apart; the time, any other write since.
    const expected = request.expectedVersion;
    if (expected && (invoice.edit_count !== expected.edit_count || (invoice.updated_at ?? null) !== expected.updated_at)) throw invoiceError(INVOICE_ERRORS.editStale);
    const invoiceNo = invoice.invoice_no;
    const returned = returnedByKey(oldRows, credits);
    const moved = customerId !== invoice.customer_id;
    if (moved && returned.some((r) => r.returned > 0)) throw invoiceError(INVOICE_ERRORS.editCustomerHasReturns);
    if (variantIds.some((id) => !context.variantMap.has(id))) throw invoiceError(INVOICE_ERRORS.itemNotFound);
    if (!customer) throw invoiceError(INVOICE_ERRORS.customerNotFound);

    // What this invoice holds counts as available to it again.
    for (const old of oldRows) {
      const row = context.stockByVariant.get(old.variant_id)?.find((r) => r.batch_no === old.batch_no);
      if (row) row.qty += toBaseQty(old);
    }
    const resolved = resolveInvoiceLines(lines, context.variantMap, context.stockByVariant, mode, today);
    const items = buildInvoiceItemRows(resolved, { businessId, deviceId, invoiceId, now });
    // A kept line keeps the cost it was first sold at.
    const firstCost = new Map<string, number>();
    for (const old of oldRows) if (old.cost_cents > 0 && !firstCost.has(lineKey(old))) firstCost.set(lineKey(old), old.cost_cents);
    for (const row of items.itemRows) row.cost_cents = firstCost.get(lineKey({ variant_id: row.variant_id, batch_no: row.batch_no ?? '', unit: row.unit ?? null })) ?? row.cost_cents;
    checkReturnedKept(items.itemRows, returned);
    const serialIds = serialIdsOf(items.itemRows, context.variantMap);
    checkSerialUnits(items.itemRows, context.variantMap, units, invoiceId);

    const extra = extraTaxFor(taxation, customer, items.gstLinesTotal);
    const totals = storableInvoiceTotals(items, discount, extra);
    const total = totals.total_cents;
    const increase = total - paid - (moved ? 0 : invoice.total_cents - invoice.paid_cents);
    if (customer.credit_limit_cents !== null && increase > 0 && balance + increase > customer.credit_limit_cents) {
      throw invoiceError(INVOICE_ERRORS.creditLimitExceeded);
    }
    const open = moved ? openWhole : Math.max(invoice.advance_cents, openWithout);
    const advance = appliedAdvance(advanceAsked, total, paid, open);

    const writes: Write[] = [
      tx
        .update(sales_invoices)
        .set({
          customer_id: customerId,
          ...totals,
          discount_cents: discount,
          ...extra,
          paid_cents: paid,
          advance_cents: advance,
          due_date: data.due_date ?? null,
          payment_terms: data.payment_terms ?? null,
          salesman_id: data.salesman_id ?? null,
          promotion_id: data.promotion_id ?? null,
          promo_discount_cents: promoDiscount,
          note: data.note ?? null,
          edited_at: now,
          edit_count: invoice.edit_count + 1,
          updated_at: now,
        })
        .where(eq(sales_invoices.id, invoiceId)),
      tx.delete(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoiceId)),
    ];
    if (items.itemRows.length) writes.push(tx.insert(sales_invoice_items).values(items.itemRows));

    // Ledger: only the differences, each row at the next second of its customer.
    const [tracked] = await Promise.all([invoiceTrackedCash(invoiceId, invoiceNo, tx)]);
    const W = refAccount ?? defaults.cash ?? null;
    const kinds = new Map(accountKinds.map((a) => [a.id, a.payment_kind]));
    const tenderOf = (account: string | null) => (account ? tenderForAccountKind(kinds.get(account)) : null) ?? 'cash';
    const common = { invoice_id: invoiceId, reference: invoiceNo, user_id: userId };
    const postings: PartyPosting<CustomerRowInput>[] = [];
    if (moved) {
      const legs = splitReversalByAccount(invoice.paid_cents, tracked);
      const oldRowsOut: CustomerRowInput[] = [];
      if (invoice.total_cents > 0) oldRowsOut.push({ ...common, type: 'credit_adjustment', amount_cents: invoice.total_cents, note: partyNotes.invoiceMoved(invoiceNo), no_account: true });
      for (const leg of legs) oldRowsOut.push({ ...common, type: 'debit_adjustment', amount_cents: leg.amount_cents, note: partyNotes.paymentReversalInvoiceMoved(invoiceNo), ...legAccount(leg) });
      const newRowsOut: CustomerRowInput[] = [];
      if (total > 0) newRowsOut.push({ ...common, type: 'invoice', amount_cents: total, note: partyNotes.advance(advance, total, invoiceNo), no_account: true });
      for (const leg of mirrorReversalLegs(paid, legs, W)) {
        newRowsOut.push({ ...common, type: 'payment', amount_cents: leg.amount_cents, method: tenderOf(leg.account_id), note: partyNotes.payment(paid, total, invoiceNo), ...legAccount(leg) });
      }
      postings.push({ partyId: invoice.customer_id, rows: oldRowsOut }, { partyId: customerId, rows: newRowsOut });
    } else {
      const rows: CustomerRowInput[] = [];
      const change = total - invoice.total_cents;
      if (change !== 0) {
        rows.push({ ...common, type: change > 0 ? 'debit_adjustment' : 'credit_adjustment', amount_cents: Math.abs(change), note: partyNotes.invoiceEdited(invoiceNo), no_account: true });
      }
      const paidChange = paid - invoice.paid_cents;
      if (paidChange > 0) {
        const leg: ReversalLeg = { account_id: W, amount_cents: paidChange };
        rows.push({ ...common, type: 'payment', amount_cents: paidChange, method: tenderOf(W), note: partyNotes.paymentOnEdit(invoiceNo, 'invoice'), ...legAccount(leg) });
      } else if (paidChange < 0) {
        for (const leg of splitReversalByAccount(-paidChange, tracked)) {
          rows.push({ ...common, type: 'debit_adjustment', amount_cents: leg.amount_cents, note: partyNotes.paymentReducedOnEdit(invoiceNo, 'invoice'), ...legAccount(leg) });
        }
      }
      postings.push({ partyId: customerId, rows });
      if (advance > 0 || invoice.advance_cents > 0) writes.push(invoiceAdvanceNoteUpdate(invoiceId, partyNotes.advance(advance, total, invoiceNo), tx, now));
    }
    writes.push(...(await preparePartyPostings('customer', postings, tx, now)).inserts);

    const movements: StockMovementPlan[] = [];
    for (const d of stockDeltas(items.itemRows as StoredItem[], oldRows).values()) {
      if (d.delta === 0 || !context.variantMap.get(d.variant_id)?.track_quantity) continue;
      movements.push({ variant_id: d.variant_id, batch_no: d.batch_no, delta: -d.delta, type: d.delta > 0 ? 'sale' : 'refund', reason: 'Invoice edited' });
    }
    writes.push(...stockWrites(movements, { businessId, deviceId, locationId, refId: invoiceId, refType: 'sales_invoice', userId, now }, tx));

    const soldIds = soldHere.map((u) => u.id);
    const newIds = new Set(serialIds);
    const released = soldIds.filter((id) => !newIds.has(id));
    const added = serialIds.filter((id) => !soldIds.includes(id));
    const kept = soldIds.filter((id) => newIds.has(id));
    if (released.length) writes.push(...serialUnitWrites.restored(released, businessId, tx));
    if (added.length) writes.push(...serialUnitWrites.sold(added, { invoiceId, customerId, soldAt: now, warrantyMonths: warrantyMonthsOf(serialConfig) }, businessId, tx));
    if (moved && kept.length) writes.push(...serialUnitWrites.soldTo(kept, customerId, businessId, tx));

    writes.push(
      auditInsert(
        {
          user_id: userId,
          action: 'update_invoice',
          entity: 'sales_invoice',
          entity_id: invoiceId,
          payload: JSON.stringify({ invoice_no: invoiceNo, edit_count: invoice.edit_count + 1, total_before: invoice.total_cents, total_after: total, customer_changed: moved }),
        },
        { businessId, deviceId },
        tx,
      ),
    );
    // Read back after every write, so the version is the one stored, whatever else touched the row.
    return [...writes, tx.select({ invoice_no: sales_invoices.invoice_no, edit_count: sales_invoices.edit_count, updated_at: sales_invoices.updated_at }).from(sales_invoices).where(eq(sales_invoices.id, invoiceId)).limit(1)];
  });
  const stored = (answers.at(-1) as InvoiceVersion[] | undefined)?.[0];
  const invoiceNo = readBackNumber(answers, `invoice ${invoiceId}`);
  return { invoiceId, invoiceNo, version: { edit_count: stored?.edit_count ?? 0, updated_at: stored?.updated_at ?? null } };
}
