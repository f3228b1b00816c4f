/**
 * What is left to return of an invoice: its lines summed per line key
 * (variant, batch, unit) less what its credit notes took back. A credit
 * line is counted against the exact key when the invoice has it, else the
 * one key of the same variant and batch, else (the invoice was re-allocated
 * to other batches since) spread over the invoice's keys of the same
 * variant and unit, each up to what it sold, the rest on the last; its
 * money and tax go with its quantity.
 *
 * A key's money is its share of what the invoice's lines took (the
 * invoice discount spread over the keys), priced at the key's own price or
 * the average of its lines (free goods at 0), as `lib/returnMoney` rules
 * for every return. The invoice's extra tax lies outside its lines: a
 * credit note carries its part of it in its header (`extra_tax_cents`,
 * within its total).
 *
 * Returns and edits read these inside their writing transaction, so two
 * returns of one line at once cannot both pass.
 */
import { and, eq, inArray, isNull, sql } from 'drizzle-orm';
import { fromFixedQty } from '../catalogue/quantity';
import { altUnitSku, parseAltUnits } from '../catalogue/units';
import { db, type Db } from '../data/database';
import { products, sales_invoice_items, sales_invoices, variants } from '../data/schema';
import { businessOrLocal } from '../ledger/scope';
import { keyDiscountCents, keyMoney, type ExtraTaxOwed, type KeyMoney, type KeyOwed } from '../lib/returnMoney';
import { roundHalfUp } from '../lib/rounding';
import { checkedOnly } from '../data/idLists';

export interface ReturnableItem {
  variant_id: string;
  batch_no: string;
  product_name: string;
  sku: string | null;
  unit: string | null;
  original_qty: number;
  returned_qty: number;
  returnable_qty: number;
  price_cents: number;
  discount_cents: number;
  tax_cents: number;
  /** What the key still owes back: the amount of a return of all that is left. */
  refundable_cents: number;
  unit_factor: number;
}

export interface StoredLine {
  variant_id: string;
  batch_no: string | null;
  unit: string | null;
  qty: number;
  unit_factor: number;
  price_cents: number;
  discount_cents: number;
  tax_cents: number;
  total_cents: number;
}

export const lineKey = (l: { variant_id: string; batch_no: string | null; unit: string | null }) => `${l.variant_id}|${l.batch_no ?? ''}|${l.unit ?? ''}`;
const batchKey = (l: { variant_id: string; batch_no: string | null }) => `${l.variant_id}|${l.batch_no ?? ''}`;

export interface ReturnedByKey {
  key: string;
  first: StoredLine;
  /** Every sold line of the key, in stored order. */
  lines: StoredLine[];
  /** Stored quantities. */
  sold: number;
  returned: number;
  /** What the credit notes gave back on the key, and the tax in it. */
  returnedCents: number;
  returnedTaxCents: number;
}

/** Adds a credit line's part to a key: `part` of its stored quantity, and the same share of its money and tax. */
function takeBack(entry: ReturnedByKey, line: StoredLine, part: number, moneyLeft: { money: number; tax: number }, last: boolean): void {
  const money = last ? moneyLeft.money : roundHalfUp((line.total_cents * part) / (line.qty || 1));
  const tax = last ? moneyLeft.tax : roundHalfUp((line.tax_cents * part) / (line.qty || 1));
  entry.returned += part;
  entry.returnedCents += money;
  entry.returnedTaxCents += tax;
  moneyLeft.money -= money;
  moneyLeft.tax -= tax;
}

/** Sold and returned quantities per invoice line key, in the order the keys first occur. */
export function returnedByKey(invoiceLines: readonly StoredLine[], creditLines: readonly StoredLine[]): ReturnedByKey[] {
  const keys = new Map<string, ReturnedByKey>();
  for (const line of invoiceLines) {
    const key = lineKey(line);
    const entry = keys.get(key) ?? { key, first: line, lines: [], sold: 0, returned: 0, returnedCents: 0, returnedTaxCents: 0 };
    entry.sold += line.qty;
    entry.lines.push(line);
    keys.set(key, entry);
  }
  const unitsOfBatch = new Map<string, Set<string>>();
  for (const entry of keys.values()) {
    const set = unitsOfBatch.get(batchKey(entry.first)) ?? new Set<string>();
    set.add(entry.key);
    unitsOfBatch.set(batchKey(entry.first), set);
  }
  const stray: StoredLine[] = [];
  for (const line of creditLines) {
    const exact = keys.get(lineKey(line));
    const single = unitsOfBatch.get(batchKey(line));
    const target = exact ?? (single?.size === 1 ? keys.get([...single][0] ?? '') : undefined);
    if (target) takeBack(target, line, line.qty, { money: line.total_cents, tax: line.tax_cents }, true);
    else stray.push(line);
  }
  for (const line of stray) {
    const same = [...keys.values()].filter((e) => e.first.variant_id === line.variant_id && (e.first.unit ?? '') === (line.unit ?? ''));
    const last = same.at(-1);
    const moneyLeft = { money: line.total_cents, tax: line.tax_cents };
    let left = line.qty;
    for (const entry of same) {
      if (left <= 0) break;
      const taken = entry === last ? left : Math.min(Math.max(0, entry.sold - entry.returned), left);
      if (taken <= 0) continue;
      left -= taken;
      takeBack(entry, line, taken, moneyLeft, left <= 0);
    }
  }
  return [...keys.values()];
}

/** A key's money beside what came back of it. */
export type KeyReturnState = ReturnedByKey & KeyMoney;

/** The keys of an invoice with their money: `invoice` is its header. */
export function returnStateByKey(
  invoice: { total_cents: number; extra_tax_cents: number },
  invoiceLines: readonly StoredLine[],
  creditLines: readonly StoredLine[],
): KeyReturnState[] {
  const entries = returnedByKey(invoiceLines, creditLines);
  const money = keyMoney(
    entries.map((e) => e.lines.map((l) => ({ ...l, qty: fromFixedQty(l.qty) }))),
    invoice.total_cents - invoice.extra_tax_cents,
  );
  return entries.map((e, i) => ({ ...e, ...(money[i] ?? { qty: 0, priceCents: 0, taxCents: 0, paidCents: 0 }) }));
}

/** What a key may still give back, and the tax it still carries. */
export const owedOf = (k: KeyReturnState): KeyOwed => ({
  priceCents: k.priceCents,
  moneyCents: Math.max(0, k.paidCents - k.returnedCents),
  taxCents: Math.max(0, k.taxCents - k.returnedTaxCents),
});

const LINE_COLUMNS = {
  variant_id: sales_invoice_items.variant_id,
  batch_no: sales_invoice_items.batch_no,
  unit: sales_invoice_items.unit,
  qty: sales_invoice_items.qty,
  unit_factor: sales_invoice_items.unit_factor,
  price_cents: sales_invoice_items.price_cents,
  discount_cents: sales_invoice_items.discount_cents,
  tax_cents: sales_invoice_items.tax_cents,
  total_cents: sales_invoice_items.total_cents,
};

/** The lines of an invoice, in their stored order. */
export function invoiceLinesQuery(conn: Db, invoiceId: string) {
  return conn.select(LINE_COLUMNS).from(sales_invoice_items).where(eq(sales_invoice_items.invoice_id, invoiceId)).orderBy(sql`rowid`);
}

/** The lines of the invoice's live credit notes. */
export function creditLinesQuery(conn: Db, invoiceId: string) {
  const notes = conn
    .select({ id: sales_invoices.id })
    .from(sales_invoices)
    .where(and(eq(sales_invoices.ref_invoice_id, invoiceId), eq(sales_invoices.type, 'credit_note'), isNull(sales_invoices.deleted_at)));
  return conn.select({ ...LINE_COLUMNS, invoice_id: sales_invoice_items.invoice_id }).from(sales_invoice_items).where(inArray(sales_invoice_items.invoice_id, notes)).orderBy(sql`rowid`);
}

/** The invoice's extra tax as its returns share it, with its label and rate for the screens; none when it has none. */
export interface ReturnExtraTax extends ExtraTaxOwed {
  label: string | null;
  rateBps: number | null;
}

/** The extra tax of a live invoice of the business, and what its live credit notes left of it. */
export async function getReturnExtraTax(invoiceId: string, conn: Db = db): Promise<ReturnExtraTax | null> {
  const businessId = await businessOrLocal();
  const [invoices, notes] = await Promise.all([
    conn
      .select({ total_cents: sales_invoices.total_cents, extra_tax_cents: sales_invoices.extra_tax_cents, label: sales_invoices.extra_tax_label, rate: sales_invoices.extra_tax_rate_bps })
      .from(sales_invoices)
      .where(and(eq(sales_invoices.id, invoiceId), eq(sales_invoices.business_id, businessId), isNull(sales_invoices.deleted_at)))
      .limit(1),
    conn
      .select({ extra: sql<number>`COALESCE(SUM(${sales_invoices.extra_tax_cents}), 0)` })
      .from(sales_invoices)
      .where(and(eq(sales_invoices.ref_invoice_id, invoiceId), eq(sales_invoices.type, 'credit_note'), isNull(sales_invoices.deleted_at))),
  ]);
  const invoice = invoices[0];
  if (!invoice || invoice.extra_tax_cents <= 0) return null;
  return {
    totalCents: invoice.extra_tax_cents,
    leftCents: Math.max(0, invoice.extra_tax_cents - (notes[0]?.extra ?? 0)),
    linesCents: invoice.total_cents - invoice.extra_tax_cents,
    label: invoice.label,
    rateBps: invoice.rate,
  };
}

/** What each line of the invoice sold, what came back and what may still come back, with names for the return dialog. */
export async function getReturnableItems(invoiceId: string, conn: Db = db): Promise<ReturnableItem[]> {
  const businessId = await businessOrLocal();
  const [invoices, lines, credits] = await Promise.all([
    conn
      .select({ total_cents: sales_invoices.total_cents, extra_tax_cents: sales_invoices.extra_tax_cents })
      .from(sales_invoices)
      .where(and(eq(sales_invoices.id, invoiceId), eq(sales_invoices.business_id, businessId), isNull(sales_invoices.deleted_at)))
      .limit(1),
    invoiceLinesQuery(conn, invoiceId),
    creditLinesQuery(conn, invoiceId),
  ]);
  const invoice = invoices[0];
  if (!invoice || !lines.length) return [];
  const entries = returnStateByKey(invoice, lines, credits);
  const ids = [...new Set(lines.map((l) => l.variant_id))];
  const names = await conn
    .select({ id: variants.id, sku: variants.sku, alt_units: variants.alt_units, product_name: products.name })
    .from(variants)
    .leftJoin(products, eq(products.id, variants.product_id))
    .where(and(inArray(variants.id, ids), checkedOnly(variants.business_id, businessId)));
  const byId = new Map(names.map((n) => [n.id, n]));
  return entries.map((e) => {
    const v = byId.get(e.first.variant_id);
    return {
      variant_id: e.first.variant_id,
      batch_no: e.first.batch_no ?? '',
      product_name: v?.product_name ?? 'Unknown',
      sku: unitSku(v?.sku ?? null, v?.alt_units ?? null, e.first.unit),
      unit: e.first.unit,
      original_qty: fromFixedQty(e.sold),
      returned_qty: fromFixedQty(e.returned),
      returnable_qty: fromFixedQty(Math.max(0, e.sold - e.returned)),
      // The key's lines together: free goods and the invoice discount lower what a unit gives back.
      price_cents: e.priceCents,
      discount_cents: keyDiscountCents(e),
      tax_cents: e.taxCents,
      refundable_cents: owedOf(e).moneyCents,
      unit_factor: e.first.unit_factor,
    };
  });
}

/** For an alternate unit its own SKU, else the variant's SKU, a dash and the unit; the variant's SKU otherwise. */
export function unitSku(sku: string | null, altUnits: string | null, unit: string | null): string | null {
  if (!unit) return sku;
  return altUnitSku(unit, sku, parseAltUnits(altUnits).find((u) => u.unit === unit)?.sku);
}
