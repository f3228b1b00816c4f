/**
 * What is left to return of an invoice: its lines summed per line key
 * (variant, batch, unit) less what its credit notes took back. A credit
 * line is counted against the exact key when the invoice has it, else the
 * one key of the same variant and batch, else (the invoice was re-allocated
 * to other batches since) spread over the invoice's keys of the same
 * variant and unit, each up to what it sold, the rest on the last.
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
}

export const lineKey = (l: { variant_id: string; batch_no: string | null; unit: string | null }) => `${l.variant_id}|${l.batch_no ?? ''}|${l.unit ?? ''}`;
const batchKey = (l: { variant_id: string; batch_no: string | null }) => `${l.variant_id}|${l.batch_no ?? ''}`;

export interface ReturnedByKey {
  key: string;
  first: StoredLine;
  /** Stored quantities. */
  sold: number;
  returned: number;
}

/** Sold and returned quantities per invoice line key, in the order the keys first occur. */
export function returnedByKey(invoiceLines: readonly StoredLine[], creditLines: readonly StoredLine[]): ReturnedByKey[] {
  const keys = new Map<string, ReturnedByKey>();
  for (const line of invoiceLines) {
    const key = lineKey(line);
    const entry = keys.get(key) ?? { key, first: line, sold: 0, returned: 0 };
    entry.sold += line.qty;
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
    if (target) target.returned += line.qty;
    else stray.push(line);
  }
  for (const line of stray) {
    const same = [...keys.values()].filter((e) => e.first.variant_id === line.variant_id && (e.first.unit ?? '') === (line.unit ?? ''));
    let left = line.qty;
    for (const entry of same) {
      if (left <= 0) break;
      const room = Math.max(0, entry.sold - entry.returned);
      const taken = Math.min(room, left);
      entry.returned += taken;
      left -= taken;
    }
    const last = same.at(-1);
    if (left > 0 && last) last.returned += left;
  }
  return [...keys.values()];
}

const LINE_COLUMNS = {
  variant_id: sales_invoice_items.variant_id,
  batch_no: sales_invoice_items.batch_no,
  unit: sales_invoice_items.unit,
  qty: sales_invoice_items.qty,
  unit_factor: sales_invoice_items.unit_factor,
  price_cents: sales_invoice_items.price_cents,
  discount_cents: sales_invoice_items.discount_cents,
  tax_cents: sales_invoice_items.tax_cents,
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
  return conn.select(LINE_COLUMNS).from(sales_invoice_items).where(inArray(sales_invoice_items.invoice_id, notes)).orderBy(sql`rowid`);
}

/** What each line of the invoice sold, what came back and what may still come back, with names for the return dialog. */
export async function getReturnableItems(invoiceId: string, conn: Db = db): Promise<ReturnableItem[]> {
  const [lines, credits] = await Promise.all([invoiceLinesQuery(conn, invoiceId), creditLinesQuery(conn, invoiceId)]);
  if (!lines.length) return [];
  const entries = returnedByKey(lines, credits);
  const businessId = await businessOrLocal();
  const ids = [...new Set(lines.map((l) => l.variant_id))];
  const names = await conn
    .select({ id: variants.id, sku: variants.sku, alt_units: variants.alt_units, product_name: products.name })
    .from(variants)
    .leftJoin(products, eq(products.id, variants.product_id))
    .where(and(inArray(variants.id, ids), eq(variants.business_id, businessId)));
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
      price_cents: e.first.price_cents,
      discount_cents: e.first.discount_cents,
      tax_cents: e.first.tax_cents,
      unit_factor: e.first.unit_factor,
    };
  });
}

/** For an alternate unit its own SKU, else the variant's SKU, a dash and the unit; the variant's SKU otherwise. */
export function unitSku(sku: string | null, altUnits: string | null, unit: string | null): string | null {
  if (!unit) return sku;
  return altUnitSku(unit, sku, parseAltUnits(altUnits).find((u) => u.unit === unit)?.sku);
}
