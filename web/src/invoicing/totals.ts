/**
 * An invoice's item rows and totals from its resolved lines, and the extra
 * (advance) tax on its taxed lines. Money is rounded only per line (the
 * gross, then each tax part) and once for the extra tax; header sums are
 * exact sums of rounded parts.
 */
import { getTaxationConfig, type BusinessFeatures } from '../access/businessSettings';
import { refuseUnstorableMoney } from '../catalogue/context';
import { fromFixedQty } from '../catalogue/quantity';
import { db, type Db } from '../data/database';
import { customers, sales_invoice_items } from '../data/schema';
import { roundHalfUp } from '../lib/rounding';
import { effectiveFilerStatus } from '../parties/categories';
import { and, eq } from 'drizzle-orm';
import { newId, trimmedOrNull } from '../ledger/scope';
import type { ResolvedLine } from './allocation';

export type InvoiceItemRow = typeof sales_invoice_items.$inferInsert & { id: string; qty: number; unit_factor: number; total_cents: number };

export interface ItemRowsResult {
  itemRows: InvoiceItemRow[];
  /** Gross less line discounts. */
  subtotal: number;
  totalTax: number;
  /** Line totals of the taxed lines: the base of the extra tax. */
  gstLinesTotal: number;
}

/** The line's own tax: its rate on the gross before the discount plus its fixed tax per unit; else its ready amount. */
export function lineTax(line: Pick<ResolvedLine, 'tax_rate_bps' | 'tax_amount_cents' | 'tax_cents' | 'qty'>, gross: number): number {
  if (line.tax_rate_bps == null && line.tax_amount_cents == null) return line.tax_cents;
  const rate = line.tax_rate_bps != null ? roundHalfUp((gross * line.tax_rate_bps) / 10_000) : 0;
  const fixed = line.tax_amount_cents != null ? roundHalfUp(line.tax_amount_cents * fromFixedQty(line.qty)) : 0;
  return rate + fixed;
}

export function buildInvoiceItemRows(
  lines: readonly ResolvedLine[],
  where: { businessId: string; deviceId: string; invoiceId: string; now: string },
): ItemRowsResult {
  const result: ItemRowsResult = { itemRows: [], subtotal: 0, totalTax: 0, gstLinesTotal: 0 };
  for (const line of lines) {
    const gross = roundHalfUp(line.price_cents * fromFixedQty(line.qty));
    const tax = lineTax(line, gross);
    const total = gross - line.discount_cents + tax;
    result.subtotal += gross - line.discount_cents;
    result.totalTax += tax;
    if (line.tax_rate_bps != null || line.tax_amount_cents != null || tax > 0) result.gstLinesTotal += total;
    result.itemRows.push({
      id: newId(),
      business_id: where.businessId,
      device_id: where.deviceId,
      invoice_id: where.invoiceId,
      variant_id: line.variant_id,
      batch_no: line.batch_no,
      qty: line.qty,
      unit: line.unit,
      unit_factor: line.unit_factor,
      price_cents: line.price_cents,
      discount_cents: line.discount_cents,
      promo_discount_cents: line.promo_discount_cents,
      tax_cents: tax,
      total_cents: total,
      cost_cents: line.cost_cents,
      promotion_id: line.promotion_id,
      note: null,
      created_at: where.now,
    });
  }
  return result;
}

export interface ExtraTax {
  extra_tax_cents: number;
  extra_tax_rate_bps: number | null;
  extra_tax_label: string | null;
}

export const NO_EXTRA_TAX: ExtraTax = { extra_tax_cents: 0, extra_tax_rate_bps: null, extra_tax_label: null };

export type TaxationConfig = BusinessFeatures['taxation'];

export interface TaxedCustomer {
  filer_status?: string | null;
  tax_number?: string | null;
  sales_tax_number?: string | null;
}

/** The extra tax on a taxable base for a customer: filers and non-filers each at their rate, when the business charges it. */
export function extraTaxFor(config: Partial<TaxationConfig>, customer: TaxedCustomer, base: number): ExtraTax {
  if (base <= 0 || !config.enabled || config.extraTaxEnabled === false) return NO_EXTRA_TAX;
  const rate = (effectiveFilerStatus(customer) === 'filer' ? config.filerRateBps : config.nonFilerRateBps) ?? 0;
  const extra = rate > 0 ? roundHalfUp((base * rate) / 10_000) : 0;
  if (extra === 0) return NO_EXTRA_TAX;
  return { extra_tax_cents: extra, extra_tax_rate_bps: rate, extra_tax_label: trimmedOrNull(config.extraTaxLabel) ?? 'Advance Tax' };
}

/** The extra tax of a customer's invoice on its taxed lines' total; none for an unknown customer. */
export async function computeExtraTax(customerId: string, base: number, conn: Db = db): Promise<ExtraTax> {
  if (base <= 0) return NO_EXTRA_TAX;
  const [config, rows] = await Promise.all([
    getTaxationConfig(),
    conn
      .select({ filer_status: customers.filer_status, tax_number: customers.tax_number, sales_tax_number: customers.sales_tax_number })
      .from(customers)
      .where(and(eq(customers.id, customerId)))
      .limit(1),
  ]);
  const customer = rows[0];
  return customer ? extraTaxFor(config, customer, base) : NO_EXTRA_TAX;
}

/** The header's totals: line discounts are already off the subtotal; the invoice discount does not lower the extra-tax base. */
export function invoiceTotals(items: ItemRowsResult, invoiceDiscount: number, extra: ExtraTax): { subtotal_cents: number; tax_cents: number; total_cents: number } {
  return {
    subtotal_cents: items.subtotal,
    tax_cents: items.totalTax,
    total_cents: items.subtotal - invoiceDiscount + items.totalTax + extra.extra_tax_cents,
  };
}

/**
 * The header's totals as a new or edited invoice stores them: lines each
 * within the money rule may still add up past the largest amount, and that
 * is refused with its reason before anything is written.
 */
export function storableInvoiceTotals(items: ItemRowsResult, invoiceDiscount: number, extra: ExtraTax): ReturnType<typeof invoiceTotals> {
  const totals = invoiceTotals(items, invoiceDiscount, extra);
  refuseUnstorableMoney({ amounts: [totals.subtotal_cents, totals.tax_cents, extra.extra_tax_cents, totals.total_cents] });
  return totals;
}
