/**
 * What each item last cost from a supplier, for the purchase editor's
 * "up/down on last time" hint. The newest received purchase that has an
 * item decides its cost; inside that purchase the price bought in the
 * largest quantity wins (on equal quantities the higher price).
 */
import { and, desc, eq, gt, gte, inArray, isNull, ne } from 'drizzle-orm';
import { db } from '../data/database';
import { purchase_items, purchases } from '../data/schema';
import { addDaysToYmd, localDayStartUtc } from '../lib/dates';
import { ledgerToday } from '../ledger/clock';
import { businessOrLocal } from '../ledger/scope';

/** Quantities and factors are stored × 10,000. */
const SCALE = 10_000;
/** Ids per query, under the database's parameter limit. */
const CHUNK = 900;

export interface LastCostLine {
  variant_id: string;
  /** The unit bought in, "" for the base unit. */
  unit: string;
  /** The unit's factor as a decimal (1 for the base unit). */
  unit_factor: number;
  /** Cost of one unit, in cents. */
  price_cents: number;
  total_cents: number;
  /** Quantity in that unit, rounded to four decimals. */
  qty: number;
  doc_id: string;
  doc_no: string | null;
  doc_at: string | null;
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

const round4 = (n: number) => Math.round(n * SCALE) / SCALE;

/**
 * Picks one line per item key (variant, unit, factor) from purchases given
 * newest first: the first purchase that holds the key settles it; its
 * lines of that key are grouped by unit price, and the group with the
 * largest quantity wins, a tie going to the higher price.
 */
export function pickLastCosts(purchasesNewestFirst: readonly LastCostPurchase[], items: readonly LastCostItem[]): LastCostLine[] {
  const byPurchase = new Map<string, LastCostItem[]>();
  for (const item of items) {
    const list = byPurchase.get(item.purchase_id) ?? [];
    list.push(item);
    byPurchase.set(item.purchase_id, list);
  }
  const settled = new Set<string>();
  const out: LastCostLine[] = [];
  for (const purchase of purchasesNewestFirst) {
    const groups = new Map<string, Map<number, LastCostLine>>();
    for (const item of byPurchase.get(purchase.id) ?? []) {
      const unit = item.unit ?? '';
      const factor = unit ? item.unit_factor / SCALE : 1;
      if (!(factor > 0) || item.total_cents <= 0) continue;
      const qty = item.qty / SCALE / factor;
      if (!(qty > 0)) continue;
      const price = Math.round(item.total_cents / qty);
      if (price <= 0) continue;
      const key = `${item.variant_id}\u0000${unit}\u0000${factor}`;
      if (settled.has(key)) continue;
      const prices = groups.get(key) ?? new Map<number, LastCostLine>();
      const group = prices.get(price);
      if (group) {
        group.qty = round4(group.qty + qty);
        group.total_cents += item.total_cents;
      } else {
        prices.set(price, {
          variant_id: item.variant_id,
          unit,
          unit_factor: factor,
          price_cents: price,
          total_cents: item.total_cents,
          qty: round4(qty),
          doc_id: purchase.id,
          doc_no: purchase.invoice_no,
          doc_at: purchase.created_at,
        });
      }
      groups.set(key, prices);
    }
    for (const [key, prices] of groups) {
      let best: LastCostLine | undefined;
      for (const group of prices.values()) {
        if (!best || group.qty > best.qty || (group.qty === best.qty && group.price_cents > best.price_cents)) best = group;
      }
      if (!best) continue;
      settled.add(key);
      out.push(best);
    }
  }
  return out;
}

/** The first day of a window of `days` days ending today: 1 (also for 0 or no number) is today only. */
export function lastCostWindowStart(days: unknown, today: string = ledgerToday()): string {
  const whole = typeof days === 'number' && Number.isFinite(days) ? Math.floor(days) : 1;
  return localDayStartUtc(addDaysToYmd(today, -(Math.max(1, whole) - 1)));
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
