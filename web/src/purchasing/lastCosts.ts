/**
 * What each item last cost from a supplier, for the purchase editor's
 * "up/down on last time" hint. The newest received purchase that has an
 * item decides its cost; inside that purchase the price bought in the
 * largest quantity wins (on equal quantities the higher price): the rule
 * of `lib/lastPrices.ts`, which a customer's last prices share.
 */
import { and, desc, eq, gt, gte, inArray, isNull, ne } from 'drizzle-orm';
import { db } from '../data/database';
import { purchase_items, purchases } from '../data/schema';
import { pickLastPrices, lastPriceWindowStart, type LastPriceLine, type PriceCandidate } from '../lib/lastPrices';
import { roundHalfUp } from '../lib/rounding';
import { ledgerToday } from '../ledger/clock';
import { businessOrLocal } from '../ledger/scope';

/** Quantities and factors are stored × 10,000. */
const SCALE = 10_000;
/** Ids per query, under the database's parameter limit. */
const CHUNK = 900;

/** A last-price line whose unit is "" for the base unit and whose price is the cost of one unit. */
export interface LastCostLine extends LastPriceLine {
  unit: string;
}

export interface LastCostPurchase {
  id: string;
  invoice_no: string | null;
  created_at: string | null;
}

export interface LastCostItem {
  purchase_id: string;
  variant_id: string;
  unit: string | null;
  unit_factor: number;
  qty: number;
  total_cents: number;
}

/**
 * Picks one line per item key (variant, unit, factor) from purchases given
 * newest first, by the shared last-price rule; a line's price is its total
 * over its quantity.
 */
export function pickLastCosts(purchasesNewestFirst: readonly LastCostPurchase[], items: readonly LastCostItem[]): LastCostLine[] {
  const candidates: PriceCandidate[] = items.map((item) => {
    const unit = item.unit ?? '';
    const factor = unit ? item.unit_factor / SCALE : 1;
    const qty = item.qty / SCALE / factor;
    return {
      doc_id: item.purchase_id,
      variant_id: item.variant_id,
      unit,
      unit_factor: factor,
      qty,
      price_cents: qty > 0 && Number.isFinite(qty) ? roundHalfUp(item.total_cents / qty) : 0,
      total_cents: item.total_cents,
      base_cents: item.total_cents,
    };
  });
  const documents = purchasesNewestFirst.map((p) => ({ id: p.id, no: p.invoice_no, at: p.created_at }));
  return pickLastPrices(documents, candidates).map((line) => ({ ...line, unit: line.unit ?? '' }));
}

/** The first day of a window of `days` days ending today: 1 (also for 0 or no number) is today only. */
export function lastCostWindowStart(days: unknown, today: string = ledgerToday()): string {
  return lastPriceWindowStart(days, today);
}

/**
 * The last cost of each item bought from the supplier in received, full
 * purchases of the last `days` days, leaving one purchase out (the one
 * being edited).
 */
export async function getSupplierLastCosts(supplierId: string, days: number, excludePurchaseId?: string | null): Promise<LastCostLine[]> {
  const businessId = await businessOrLocal();
  const candidates = await db
    .select({ id: purchases.id, invoice_no: purchases.invoice_no, created_at: purchases.created_at })
    .from(purchases)
    .where(
      and(
        eq(purchases.business_id, businessId),
        eq(purchases.supplier_id, supplierId),
        eq(purchases.type, 'invoice'),
        eq(purchases.status, 'received'),
        eq(purchases.record_type, 'full'),
        isNull(purchases.deleted_at),
        gte(purchases.created_at, lastCostWindowStart(days)),
        excludePurchaseId ? ne(purchases.id, excludePurchaseId) : undefined,
      ),
    )
    .orderBy(desc(purchases.created_at), desc(purchases.id));
  if (!candidates.length) return [];
  const items: LastCostItem[] = [];
  for (let i = 0; i < candidates.length; i += CHUNK) {
    const ids = candidates.slice(i, i + CHUNK).map((p) => p.id);
    const rows = await db
      .select({
        purchase_id: purchase_items.purchase_id,
        variant_id: purchase_items.variant_id,
        unit: purchase_items.unit,
        unit_factor: purchase_items.unit_factor,
        qty: purchase_items.qty,
        total_cents: purchase_items.total_cents,
      })
      .from(purchase_items)
      .where(and(inArray(purchase_items.purchase_id, ids), gt(purchase_items.total_cents, 0), isNull(purchase_items.deleted_at)));
    items.push(...rows);
  }
  return pickLastCosts(candidates, items);
}
