/**
 * `createReturn`: goods brought back against a sales invoice become a credit
 * note (a document of type "credit_note" numbered "CR…", pointing at the
 * invoice). Its lines go back into stock, its total is credited to the
 * customer, and with a cash refund paid out at once from the account that
 * took the invoice's newest payment. The header carries its lines' tax
 * and its part of the invoice's extra tax: `tax_cents` is the lines' tax,
 * `extra_tax_cents` that part, and `total_cents` the subtotal plus both, so
 * the credit, the refund, the return dialog and the print all give back the
 * same amount, and the returns of a whole invoice its total.
 *
 * As for invoices, the caller may fix the credit note's id for retries, and
 * the invoice, what is still returnable, the number and the accounts are
 * read inside the writing transaction: two returns of one line at once
 * cannot both pass.
 */
import { and, eq, inArray } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { getSignedInUser } from '../access/currentUser';
import { QTY_SCALE, fixedQtyInBaseUnits, toFixedQty } from '../catalogue/quantity';
import { serialUnitWrites } from '../catalogue/serials';
import { serviceError } from '../catalogue/context';
import { stockWrites } from '../catalogue/stockWrites';
import { dbTransactionEndingWith } from '../data/database';
import { getActiveLocationId } from '../data/identity';
import { nextDocumentNumber, nextTransactionNumbers } from '../data/numbers';
import { sales_invoice_items, sales_invoices, variants } from '../data/schema';
import { getDefaultAccountIds } from '../ledger/defaults';
import { accountForInvoicePayments, ledgerSlotStart, partyNotes, partyRowInserts, type CustomerRowInput } from '../ledger/partyLedger';
import { newId, trimmedOrNull, writeScope } from '../ledger/scope';
import { addSecondsUTC } from '../lib/dates';
import { roundHalfUp } from '../lib/rounding';
import { INVOICE_ERRORS, INVOICE_TEXT_KEYS, invoiceError } from './errors';
import { extraTaxShare, returnSettler } from '../lib/returnMoney';
import { creditLinesQuery, getReturnExtraTax, invoiceLinesQuery, lineKey, owedOf, returnStateByKey } from './returnable';
import { centsOrZero, checkQuantity, invoiceClock, liveInvoiceQuery, readBackNumber, withFreshNumber, type Write } from './shared';
import { checkedOnly } from '../data/idLists';

export interface ReturnItemInput {
  variant_id: string;
  batch_no: string | null;
  unit?: string | null;
  /** In the invoice line's unit. */
  qty: number;
  price_cents: number;
  discount_cents?: number;
  tax_cents?: number;
}

export interface ReturnRequest {
  /** Fixed by the caller before the first try, so a retry never stores the credit note twice. */
  id?: string;
  originalInvoiceId: string;
  items: ReturnItemInput[];
  reason?: string | null;
  settlement: 'credit' | 'refund';
  user_id?: string | null;
}

export interface ReturnResult {
  returnId: string;
  returnNo: string;
}

/** A quantity may exceed what is left by this much (one ten-thousandth, stored as 1). */
const RETURN_TOLERANCE = 1;

interface ReturnLine {
  item: ReturnItemInput;
  qty: number;
  unit_factor: number;
  gross: number;
  discount: number;
  tax: number;
}

/** The credit note's lines and header sums: each line keeps its tax, and the header credits it back. */
export function returnTotals(lines: readonly Omit<ReturnLine, 'gross'>[]): { lines: ReturnLine[]; subtotal_cents: number; tax_cents: number; total_cents: number } {
  const out = lines.map((l) => ({ ...l, gross: roundHalfUp(l.item.price_cents * (l.qty / QTY_SCALE)) }));
  const subtotal = out.reduce((sum, l) => sum + l.gross - l.discount, 0);
  const tax = out.reduce((sum, l) => sum + l.tax, 0);
  return { lines: out, subtotal_cents: subtotal, tax_cents: tax, total_cents: subtotal + tax };
}

function checkReturn(request: ReturnRequest): void {
  const sent = request as { items?: unknown; settlement?: unknown };
  if (!Array.isArray(sent.items)) throw invoiceError(INVOICE_ERRORS.invalidQuantity);
  if (sent.settlement !== 'credit' && sent.settlement !== 'refund') throw invoiceError(INVOICE_ERRORS.invalidSettlement);
  for (const item of sent.items as (ReturnItemInput | null)[]) {
    if (!item || typeof item.variant_id !== 'string' || !item.variant_id) throw invoiceError(INVOICE_ERRORS.itemNotFound);
    checkQuantity(item.qty);
    if (centsOrZero(item.price_cents) !== item.price_cents) throw invoiceError(INVOICE_ERRORS.invalidAmount);
    centsOrZero(item.discount_cents);
    centsOrZero(item.tax_cents);
  }
}

export async function createReturn(request: ReturnRequest): Promise<ReturnResult> {
  checkReturn(request);
  const returnId = request.id ?? newId();
  const invoiceId = request.originalInvoiceId;
  const userId = request.user_id !== undefined ? request.user_id : (getSignedInUser()?.id ?? null);
  const reason = trimmedOrNull(request.reason);
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const variantIds = [...new Set(request.items.map((i) => i.variant_id))];

  return withFreshNumber(async () => {
    const { now } = invoiceClock();
    const retried: { result?: ReturnResult } = {};
    const answers = await dbTransactionEndingWith(async (tx) => {
        const [existing, invoices, lines, credits, tracked, returnNo, numbers, refundAccount, defaults, extraTax] = await Promise.all([
          request.id ? tx.select({ invoice_no: sales_invoices.invoice_no }).from(sales_invoices).where(eq(sales_invoices.id, returnId)).limit(1) : [],
          liveInvoiceQuery(tx, invoiceId, businessId),
          invoiceLinesQuery(tx, invoiceId),
          creditLinesQuery(tx, invoiceId),
          variantIds.length
            ? tx
                .select({ id: variants.id, track_quantity: variants.track_quantity })
                .from(variants)
                .where(and(inArray(variants.id, variantIds), checkedOnly(variants.business_id, businessId)))
            : [],
          nextDocumentNumber('return', businessId, deviceId, tx),
          nextTransactionNumbers('customer_txn', 2, tx),
          request.settlement === 'refund' ? accountForInvoicePayments(invoiceId, tx) : null,
          getDefaultAccountIds(tx),
          getReturnExtraTax(invoiceId, tx),
        ]);
        const stored = existing[0];
        if (stored) {
          retried.result = { returnId, returnNo: stored.invoice_no };
          return [];
        }
        const invoice = invoices[0];
        if (!invoice) throw invoiceError(INVOICE_ERRORS.invoiceNotFound);
        if (invoice.type === 'credit_note') throw serviceError(INVOICE_TEXT_KEYS.creditNoteNoReturn);
        if (invoice.status === 'cancelled') throw invoiceError(INVOICE_ERRORS.invoiceCancelled);
        const slot = await ledgerSlotStart('customer', invoice.customer_id, tx, now);

        // What is left per line key; several items of one key count together, and share what the key still owes.
        const entries = new Map(returnStateByKey(invoice, lines, credits).map((e) => [e.key, e]));
        const liveNotes = new Set(credits.map((l) => l.invoice_id)).size;
        const settle = returnSettler(liveNotes);
        const asked = new Map<string, number>();
        const planned = request.items.map((item) => {
          const key = lineKey({ variant_id: item.variant_id, batch_no: item.batch_no, unit: item.unit ?? null });
          const entry = entries.get(key);
          const qty = toFixedQty(item.qty);
          const total = (asked.get(key) ?? 0) + qty;
          asked.set(key, total);
          const left = entry ? Math.max(0, entry.sold - entry.returned) : 0;
          if (!entry || total > left + RETURN_TOLERANCE) throw invoiceError(INVOICE_ERRORS.exceedsReturnableQty);
          const price = Math.min(item.price_cents, entry.priceCents);
          const gross = roundHalfUp(price * (qty / QTY_SCALE));
          const settled = settle(key, owedOf(entry), entry.returned + total >= entry.sold, { priceCents: price, gross, discount: item.discount_cents ?? 0, tax: item.tax_cents ?? 0 });
          return { item: { ...item, price_cents: price }, qty, unit_factor: entry.first.unit_factor, discount: settled.discount, tax: settled.tax };
        });
        const lineTotals = returnTotals(planned);
        const linesLeft = [...entries.values()].reduce((s, e) => s + owedOf(e).moneyCents, 0);
        const extra = extraTaxShare(extraTax, linesLeft, lineTotals.total_cents);
        const totals = { ...lineTotals, total_cents: lineTotals.total_cents + extra };
        const tracks = new Set(tracked.filter((v) => v.track_quantity).map((v) => v.id));

        const writes: Write[] = [
          tx.insert(sales_invoices).values({
            id: returnId,
            business_id: businessId,
            device_id: deviceId,
            customer_id: invoice.customer_id,
            invoice_no: returnNo,
            type: 'credit_note',
            ref_invoice_id: invoiceId,
            status: 'confirmed',
            subtotal_cents: totals.subtotal_cents,
            discount_cents: 0,
            tax_cents: totals.tax_cents,
            extra_tax_cents: extra,
            extra_tax_rate_bps: extra > 0 ? (extraTax?.rateBps ?? null) : null,
            extra_tax_label: extra > 0 ? (extraTax?.label ?? null) : null,
            total_cents: totals.total_cents,
            paid_cents: 0,
            location_id: invoice.location_id,
            user_id: userId,
            note: reason,
            created_at: now,
          }),
        ];
        if (totals.lines.length) {
          writes.push(
            tx.insert(sales_invoice_items).values(
              totals.lines.map((l) => ({
                id: newId(),
                business_id: businessId,
                device_id: deviceId,
                invoice_id: returnId,
                variant_id: l.item.variant_id,
                batch_no: l.item.batch_no ?? '',
                qty: l.qty,
                unit: l.item.unit ?? null,
                unit_factor: l.unit_factor,
                price_cents: l.item.price_cents,
                discount_cents: l.discount,
                tax_cents: l.tax,
                total_cents: l.gross - l.discount + l.tax,
                note: null,
                created_at: now,
              })),
            ),
          );
        }
        writes.push(
          ...stockWrites(
            totals.lines
              .filter((l) => tracks.has(l.item.variant_id))
              .map((l) => ({ variant_id: l.item.variant_id, batch_no: l.item.batch_no ?? '', delta: fixedQtyInBaseUnits(l.qty, l.unit_factor), type: 'refund' as const, reason })),
            { businessId, deviceId, locationId, refId: returnId, refType: 'sales_return', userId, now },
            tx,
          ),
        );
        const rows: CustomerRowInput[] = [];
        const accounts: (string | null)[] = [];
        if (totals.total_cents > 0) {
          rows.push({ type: 'credit_note', amount_cents: totals.total_cents, invoice_id: invoiceId, reference: returnNo, note: partyNotes.return(returnNo, reason), user_id: userId });
          accounts.push(null);
          if (request.settlement === 'refund') {
            const account = refundAccount ?? defaults.cash ?? null;
            rows.push({ type: 'debit_adjustment', amount_cents: totals.total_cents, invoice_id: invoiceId, reference: returnNo, note: partyNotes.cashRefund(returnNo), user_id: userId, account_id: account, no_account: account === null });
            accounts.push(account);
          }
        }
        const slots = rows.map((_, i) => (i === 0 ? slot : addSecondsUTC(slot, i)));
        writes.push(...partyRowInserts('customer', invoice.customer_id, rows, { businessId, deviceId, slots, numbers, accounts }, tx).inserts);
        const unitIds = [...new Set(totals.lines.map((l) => l.item.batch_no ?? '').filter(Boolean))];
        if (unitIds.length) writes.push(...serialUnitWrites.returnedFromInvoice(unitIds, invoiceId, businessId, tx));
        writes.push(
          auditInsert(
            {
              user_id: userId,
              action: 'create_return',
              entity: 'sales_invoice',
              entity_id: returnId,
              payload: JSON.stringify({ return_no: returnNo, ref_invoice_id: invoiceId, total_cents: totals.total_cents, settlement: request.settlement }),
            },
            { businessId, deviceId },
            tx,
          ),
        );
        return [...writes, tx.select({ invoice_no: sales_invoices.invoice_no }).from(sales_invoices).where(eq(sales_invoices.id, returnId)).limit(1)];
      });
    return retried.result ?? { returnId, returnNo: readBackNumber(answers, `credit note ${returnId}`) };
  });
}
