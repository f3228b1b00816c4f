/**
 * `createInvoice` records one confirmed sales invoice to a customer: the
 * header, its lines allocated to batches, the customer's "invoice" and
 * "payment" rows, the stock taken and its movements, the serial units sold,
 * and the audit entry, in one transaction. As for a counter sale, the caller
 * fixes the invoice id before the first attempt: a retry with that id
 * answers the stored invoice instead of writing a second one. The number,
 * the stock, the units, the customer, its balance and advance are all read
 * inside the transaction; its last writes and the read-back of the number go
 * with the commit in one call.
 */
import { eq, inArray, and } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { getSerializedInventoryConfig, getTaxationConfig } from '../access/businessSettings';
import { getSignedInUser } from '../access/currentUser';
import { SELLABLE_STATUSES } from '../catalogue/serials';
import { serialUnitWrites } from '../catalogue/serials';
import { stockWrites, type StockMovementPlan } from '../catalogue/stockWrites';
import { dbTransactionEndingWith, type Db } from '../data/database';
import { foundStored, type WriteOnceAnswer } from '../data/writeOnce';
import { getActiveLocationId } from '../data/identity';
import { nextDocumentNumber, nextTransactionNumbers } from '../data/numbers';
import { sales_invoice_items, sales_invoices, serial_units } from '../data/schema';
import { getDefaultAccountIds } from '../ledger/defaults';
import { accountKindForMethod } from '../ledger/direction';
import { getPartyBalance, ledgerSlotStart, partyNotes, partyRowInserts, type CustomerRowInput } from '../ledger/partyLedger';
import { newId, writeScope } from '../ledger/scope';
import { addSecondsUTC } from '../lib/dates';
import { loadAllocationContext, resolveInvoiceLines, toBaseQty, type AllocationVariant, type InvoiceLineInput } from './allocation';
import { INVOICE_ERRORS, invoiceError } from './errors';
import {
  appliedAdvance,
  checkInvoiceInput,
  checkTender,
  invoiceClock,
  openAdvance,
  readBackNumber,
  readCustomer,
  withFreshNumber,
  type Tender,
  type Write,
} from './shared';
import { buildInvoiceItemRows, extraTaxFor, storableInvoiceTotals, type InvoiceItemRow, type TaxationConfig } from './totals';
import { checkedOnly } from '../data/idLists';

export interface InvoiceInput {
  /** Fixed by the caller before the first try, so a retry never stores the invoice twice. */
  id?: string;
  customer_id: string;
  items?: InvoiceLineInput[];
  /** Invoice-level discount: manual plus the bill-level promotion's. */
  discount_cents?: number;
  /** Money received now. */
  paid_cents?: number;
  /** Advance the user asks to apply. */
  advance_cents?: number;
  payment_method?: Tender;
  payment_account_id?: string | null;
  due_date?: string | null;
  payment_terms?: string | null;
  note?: string | null;
  salesman_id?: string | null;
  promotion_id?: string | null;
  promo_discount_cents?: number;
  batchFulfillmentMode?: 'fefo' | 'fifo' | 'lifo' | 'manual';
  /** Who writes it; the signed-in user when absent. */
  user_id?: string | null;
}

export interface InvoiceResult {
  invoiceId: string;
  invoiceNo: string;
}

/** The warranty months units are sold with: the business default, none for 0. */
export function warrantyMonthsOf(config: { defaultWarrantyMonths?: number }): number | null {
  const months = config.defaultWarrantyMonths ?? 0;
  return months > 0 ? months : null;
}

/** The units of the rows of serialized items: their ids are the rows' batches. */
export function serialIdsOf(rows: readonly Pick<InvoiceItemRow, 'variant_id' | 'batch_no'>[], variants: ReadonlyMap<string, AllocationVariant>): string[] {
  return rows.filter((r) => variants.get(r.variant_id)?.is_serialized).map((r) => r.batch_no ?? '');
}

export interface SerialUnitState {
  id: string;
  variant_id: string;
  status: string;
  sold_invoice_id: string | null;
  deleted_at: string | null;
}

/**
 * Fails with "SERIAL_UNIT_UNAVAILABLE" unless every unit exists, belongs to
 * its line's item, is named once, and is for sale (or, on an edit, is
 * already sold on this very invoice).
 */
export function checkSerialUnits(
  rows: readonly Pick<InvoiceItemRow, 'variant_id' | 'batch_no'>[],
  variants: ReadonlyMap<string, AllocationVariant>,
  units: readonly SerialUnitState[],
  ownInvoiceId?: string,
): void {
  const byId = new Map(units.map((u) => [u.id, u]));
  const seen = new Set<string>();
  const sellable = new Set<string>(SELLABLE_STATUSES);
  for (const row of rows) {
    if (!variants.get(row.variant_id)?.is_serialized) continue;
    const id = row.batch_no ?? '';
    const unit = byId.get(id);
    const own = ownInvoiceId !== undefined && unit?.status === 'sold' && unit.sold_invoice_id === ownInvoiceId;
    if (!unit || unit.deleted_at || unit.variant_id !== row.variant_id || seen.has(id) || !(sellable.has(unit.status) || own)) {
      throw invoiceError(INVOICE_ERRORS.serialUnitUnavailable);
    }
    seen.add(id);
  }
}

export function serialUnitsQuery(tx: Db, ids: readonly string[], businessId: string) {
  return tx
    .select({ id: serial_units.id, variant_id: serial_units.variant_id, status: serial_units.status, sold_invoice_id: serial_units.sold_invoice_id, deleted_at: serial_units.deleted_at })
    .from(serial_units)
    .where(and(inArray(serial_units.id, [...ids]), checkedOnly(serial_units.business_id, businessId)));
}

/** The sale movements of item rows whose items track quantity. */
export function saleMovements(rows: readonly InvoiceItemRow[], variants: ReadonlyMap<string, AllocationVariant>): StockMovementPlan[] {
  return rows
    .filter((r) => variants.get(r.variant_id)?.track_quantity)
    .map((r) => ({ variant_id: r.variant_id, batch_no: r.batch_no ?? '', delta: -toBaseQty(r), type: 'sale' as const }));
}

/**
 * One stock deduction for a document (an exchange's given goods, say), run
 * at once in `tx`: the row of (variant, batch, active location) loses up to
 * what it holds, and the movement records the whole quantity.
 */
export async function deductStock(
  tx: Db,
  variantId: string,
  batchNo: string,
  baseQty: number,
  where: { businessId: string; deviceId: string; refId: string; userId: string | null; now: string; refType?: 'sales_invoice' | 'exchange' },
): Promise<void> {
  const scope = { ...where, locationId: getActiveLocationId(), refType: where.refType ?? 'sales_invoice' };
  const [first, ...rest] = stockWrites([{ variant_id: variantId, batch_no: batchNo, delta: -baseQty, type: 'sale' }], scope, tx);
  if (first) await tx.batch([first, ...rest]);
}

export async function createInvoice(input: InvoiceInput): Promise<WriteOnceAnswer<InvoiceResult>> {
  const { customerId, lines, discount, paid, advanceAsked, promoDiscount, mode } = checkInvoiceInput(input);
  const method = checkTender(input.payment_method);
  const invoiceId = input.id ?? newId();
  const userId = input.user_id !== undefined ? input.user_id : (getSignedInUser()?.id ?? null);
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const variantIds = [...new Set(lines.map((l) => l.variant_id))];
  // Any chosen batch may name a serial unit; which do is known once the variants are read.
  const chosen = [...new Set(lines.map((l) => (l.batch_no ?? '').trim()).filter(Boolean))];
  const [taxation, serialConfig]: [TaxationConfig, { defaultWarrantyMonths?: number } | null] = await Promise.all([
    getTaxationConfig(),
    chosen.length ? getSerializedInventoryConfig() : null,
  ]);

  return withFreshNumber(async () => {
    const { now, today } = invoiceClock();
    const retried: { result?: WriteOnceAnswer<InvoiceResult> } = {};
    const answers = await dbTransactionEndingWith(async (tx) => {
        const [existing, context, customer, balance, open, invoiceNo, units, defaults, slot, numbers] = await Promise.all([
          input.id ? tx.select({ invoice_no: sales_invoices.invoice_no }).from(sales_invoices).where(eq(sales_invoices.id, invoiceId)).limit(1) : [],
          loadAllocationContext(variantIds, businessId, tx),
          readCustomer(tx, customerId, businessId),
          getPartyBalance('customer', customerId, tx),
          advanceAsked > 0 ? openAdvance(customerId, businessId, tx) : 0,
          nextDocumentNumber('invoice', businessId, deviceId, tx),
          chosen.length ? serialUnitsQuery(tx, chosen, businessId) : [],
          getDefaultAccountIds(tx),
          ledgerSlotStart('customer', customerId, tx, now),
          nextTransactionNumbers('customer_txn', 2, tx),
        ]);
        const stored = existing[0];
        if (stored) {
          retried.result = foundStored({ invoiceId, invoiceNo: stored.invoice_no });
          return [];
        }
        if (variantIds.some((id) => !context.variantMap.has(id))) throw invoiceError(INVOICE_ERRORS.itemNotFound);
        if (!customer) throw invoiceError(INVOICE_ERRORS.customerNotFound);

        const resolved = resolveInvoiceLines(lines, context.variantMap, context.stockByVariant, mode, today);
        const items = buildInvoiceItemRows(resolved, { businessId, deviceId, invoiceId, now });
        const serialIds = serialIdsOf(items.itemRows, context.variantMap);
        checkSerialUnits(items.itemRows, context.variantMap, units);
        const extra = extraTaxFor(taxation, customer, items.gstLinesTotal);
        const totals = storableInvoiceTotals(items, discount, extra);
        const total = totals.total_cents;
        const unpaid = total - paid;
        if (customer.credit_limit_cents !== null && unpaid > 0 && balance + unpaid > customer.credit_limit_cents) {
          throw invoiceError(INVOICE_ERRORS.creditLimitExceeded);
        }
        const advance = appliedAdvance(advanceAsked, total, paid, open);

        const writes: Write[] = [
          tx.insert(sales_invoices).values({
            id: invoiceId,
            business_id: businessId,
            device_id: deviceId,
            customer_id: customerId,
            invoice_no: invoiceNo,
            type: 'invoice',
            status: 'confirmed',
            ...totals,
            discount_cents: discount,
            ...extra,
            paid_cents: paid,
            advance_cents: advance,
            due_date: input.due_date ?? null,
            payment_terms: input.payment_terms ?? null,
            location_id: locationId,
            user_id: userId,
            salesman_id: input.salesman_id ?? null,
            promotion_id: input.promotion_id ?? null,
            promo_discount_cents: promoDiscount,
            note: input.note ?? null,
            created_at: now,
          }),
        ];
        if (items.itemRows.length) writes.push(tx.insert(sales_invoice_items).values(items.itemRows));
        // After the header: the units name it as their sale.
        if (serialIds.length) {
          writes.push(...serialUnitWrites.sold(serialIds, { invoiceId, customerId, soldAt: now, warrantyMonths: warrantyMonthsOf(serialConfig ?? {}) }, businessId, tx));
        }

        // The invoice row at the customer's slot, the payment one second later.
        const rows: CustomerRowInput[] = [];
        const slots: string[] = [];
        const accounts: (string | null)[] = [];
        if (total > 0) {
          rows.push({ type: 'invoice', amount_cents: total, invoice_id: invoiceId, reference: invoiceNo, note: partyNotes.advance(advance, total, invoiceNo), user_id: userId });
          slots.push(slot);
          accounts.push(null);
        }
        if (paid > 0) {
          const kind = accountKindForMethod(method);
          rows.push({ type: 'payment', amount_cents: paid, method, invoice_id: invoiceId, reference: invoiceNo, note: partyNotes.payment(paid, total, invoiceNo), user_id: userId });
          slots.push(addSecondsUTC(slot, 1));
          accounts.push(input.payment_account_id ?? (kind ? (defaults[kind] ?? null) : null));
        }
        writes.push(...partyRowInserts('customer', customerId, rows, { businessId, deviceId, slots, numbers, accounts }, tx).inserts);
        writes.push(...stockWrites(saleMovements(items.itemRows, context.variantMap), { businessId, deviceId, locationId, refId: invoiceId, refType: 'sales_invoice', userId, now }, tx));
        writes.push(
          auditInsert(
            { user_id: userId, action: 'create_invoice', entity: 'sales_invoice', entity_id: invoiceId, payload: JSON.stringify({ invoice_no: invoiceNo, total_cents: total, customer_id: customerId }) },
            { businessId, deviceId },
            tx,
          ),
        );
        return [...writes, tx.select({ invoice_no: sales_invoices.invoice_no }).from(sales_invoices).where(eq(sales_invoices.id, invoiceId)).limit(1)];
      });
    return retried.result ?? { invoiceId, invoiceNo: readBackNumber(answers, `invoice ${invoiceId}`) };
  });
}
