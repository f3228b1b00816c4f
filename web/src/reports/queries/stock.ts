/**
 * Stock tracking: a snapshot of every tracked item's quantity, batches,
 * expiry health and serial units on hand, grouped by category (also the
 * dashboard's stock card). Quantities are summed over every location.
 * The range's `to` is the expiry horizon: a batch expiring by then is
 * "expiring". Read-only.
 */
import { sql } from 'drizzle-orm';
import { currentBusinessId, flag, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { fromFixedQty, roundHalfUp } from '../../catalogue/quantity';
import { SELLABLE_STATUSES } from '../../catalogue/serials';
import { db } from '../../data/database';
import { getCurrentDate, getCurrentDateTime, parseLocalDate, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { DEFAULT_BATCH, inList, normalizeReportRange, type ReportArgs, type ReportDateRange } from '../query';
import { blankToNull } from './documents';

export type BatchHealth = 'expired' | 'expiring' | 'fresh' | 'none';
export type StockStatus = 'in_stock' | 'low' | 'out';

export interface StockBatch {
  batch_no: string;
  qty: number;
  min_qty: number;
  cost_cents: number;
  value_cents: number;
  expiry_date: string | null;
  mfg_date: string | null;
  days_to_expiry: number | null;
  health: BatchHealth;
}

export interface SerialOnHand {
  unit_code: string;
  serial_no: string;
  status: string;
  condition: string | null;
  cost_cents: number;
  warranty_until: string | null;
}

export interface StockVariant {
  variant_id: string;
  product_id: string;
  category_id: string | null;
  category_name: string;
  category_icon: string | null;
  product_name: string;
  sku: string | null;
  barcode: string | null;
  base_unit: string | null;
  price_cents: number;
  track_quantity: boolean;
  track_batches: boolean;
  track_expiry: boolean;
  is_serialized: boolean;
  total_qty: number;
  min_qty: number;
  total_value_cents: number;
  status: StockStatus;
  batches: StockBatch[];
  serial_units: SerialOnHand[];
  expired_batch_count: number;
  expiring_batch_count: number;
}

export interface StockCategory {
  category_id: string | null;
  category_name: string;
  category_icon: string | null;
  variants: StockVariant[];
  total_variants: number;
  total_value_cents: number;
  in_stock_count: number;
  low_stock_count: number;
  out_of_stock_count: number;
  expiring_count: number;
  expired_count: number;
}

export interface StockTracking {
  range: ReportDateRange;
  categories: StockCategory[];
  total_variants: number;
  total_qty: number;
  total_value_cents: number;
  in_stock_count: number;
  low_stock_count: number;
  out_of_stock_count: number;
  expiring_batches: number;
  expired_batches: number;
  total_batches: number;
  generated_at: string;
}

/** The name of the group of items without a (live) category. */
export const UNCATEGORIZED = 'Uncategorized';

const HEALTH_ORDER: Readonly<Record<BatchHealth, number>> = { expired: 0, expiring: 1, fresh: 2, none: 3 };

/** Days from today to an expiry date, and the batch's health against the horizon. */
export function batchHealth(expiry: string | null, today: string, horizon: string): { days: number | null; health: BatchHealth } {
  if (!expiry) return { days: null, health: 'none' };
  const days = Math.round((parseLocalDate(expiry.slice(0, 10)).getTime() - parseLocalDate(today).getTime()) / 86_400_000);
  if (days < 0) return { days, health: 'expired' };
  return { days, health: expiry <= horizon ? 'expiring' : 'fresh' };
}

function compareBatches(a: StockBatch, b: StockBatch): number {
  const byHealth = HEALTH_ORDER[a.health] - HEALTH_ORDER[b.health];
  if (byHealth !== 0) return byHealth;
  if (a.expiry_date && b.expiry_date && a.expiry_date !== b.expiry_date) return a.expiry_date < b.expiry_date ? -1 : 1;
  return a.batch_no.localeCompare(b.batch_no);
}

interface StockRow {
  variant_id: string;
  batch_no: string;
  qty: number;
  min_qty: number;
  cost_cents: number;
  expiry_date: string | null;
  mfg_date: string | null;
}

const VARIANT_COLUMNS = ['id', 'product_id', 'sku', 'barcode', 'base_unit', 'price_cents', 'track_quantity', 'track_batches', 'track_expiry', 'is_serialized'] as const;

/** Every tracked item's stock, batches and serial units on hand, grouped by category. */
export async function getStockTracking(args: Partial<ReportArgs> = {}, now?: Clock): Promise<StockTracking> {
  const { dateRange: range, brandId, categoryIds, statusFilter } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const today = getCurrentDate(now);
  const out: StockTracking = {
    range,
    categories: [],
    total_variants: 0,
    total_qty: 0,
    total_value_cents: 0,
    in_stock_count: 0,
    low_stock_count: 0,
    out_of_stock_count: 0,
    expiring_batches: 0,
    expired_batches: 0,
    total_batches: 0,
    generated_at: getCurrentDateTime(now),
  };
  const variantRows = await rowsOf<Record<(typeof VARIANT_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT id, product_id, sku, barcode, base_unit, price_cents, track_quantity, track_batches, track_expiry, is_serialized FROM variants
        WHERE business_id = ${businessId} AND deleted_at IS NULL AND active = 1 AND (track_quantity = 1 OR is_serialized = 1)`,
    VARIANT_COLUMNS,
  );
  if (variantRows.length === 0) return out;

  const [productRows, stockRows] = await Promise.all([
    rowsOf<{ id: unknown; name: unknown; brand_id: unknown; category_id: unknown }>(
      db,
      sql`SELECT id, name, brand_id, category_id FROM products WHERE business_id = ${businessId} AND deleted_at IS NULL AND active = 1`,
      ['id', 'name', 'brand_id', 'category_id'],
    ),
    rowsOf<Record<keyof StockRow, unknown>>(
      db,
      sql`SELECT variant_id, batch_no, qty, min_qty, cost_cents, expiry_date, mfg_date FROM stocks WHERE business_id = ${businessId} AND deleted_at IS NULL`,
      ['variant_id', 'batch_no', 'qty', 'min_qty', 'cost_cents', 'expiry_date', 'mfg_date'],
    ),
  ]);
  const products = new Map(productRows.map((p) => [str(p.id), { name: applyTextDisplayFormat(str(p.name)), brand_id: str(p.brand_id), category_id: blankToNull(p.category_id) }]));
  const categoryIdsUsed = [...new Set([...products.values()].flatMap((p) => (p.category_id ? [p.category_id] : [])))];
  const categoryRows = categoryIdsUsed.length
    ? await rowsOf<{ id: unknown; name: unknown; icon: unknown }>(
        db,
        sql`SELECT id, name, icon FROM product_categories WHERE business_id = ${businessId} AND deleted_at IS NULL`,
        ['id', 'name', 'icon'],
      )
    : [];
  const categories = new Map(categoryRows.map((c) => [str(c.id), { name: applyTextDisplayFormat(str(c.name)), icon: blankToNull(c.icon) }]));
  const stocksOf = new Map<string, StockRow[]>();
  for (const s of stockRows) {
    const list = stocksOf.get(str(s.variant_id)) ?? [];
    list.push({
      variant_id: str(s.variant_id),
      batch_no: str(s.batch_no),
      qty: num(s.qty),
      min_qty: num(s.min_qty),
      cost_cents: num(s.cost_cents),
      expiry_date: blankToNull(s.expiry_date),
      mfg_date: blankToNull(s.mfg_date),
    });
    stocksOf.set(str(s.variant_id), list);
  }
  const wanted = categoryIds?.length ? new Set(categoryIds) : null;
  const kept = variantRows
    .map((v) => ({ v, product: products.get(str(v.product_id)) }))
    .filter(({ product }) => product !== undefined && (!brandId || product.brand_id === brandId) && (!wanted || (product.category_id !== null && wanted.has(product.category_id))))
    .filter(({ v }) => stocksOf.has(str(v.id)))
    .sort((a, b) => (a.product?.name ?? '').localeCompare(b.product?.name ?? ''));

  const serialised = kept.filter(({ v }) => flag(v.is_serialized)).map(({ v }) => str(v.id));
  const unitRows = serialised.length
    ? await rowsOf<Record<'id' | 'variant_id' | 'serial_no' | 'status' | 'condition' | 'cost_cents' | 'warranty_until', unknown>>(
        db,
        sql`SELECT id, variant_id, serial_no, status, condition, cost_cents, warranty_until FROM serial_units
            WHERE business_id = ${businessId} AND deleted_at IS NULL AND status IN (${inList(SELLABLE_STATUSES)})
            ORDER BY COALESCE(serial_no, id)`,
        ['id', 'variant_id', 'serial_no', 'status', 'condition', 'cost_cents', 'warranty_until'],
      )
    : [];
  const unitsOf = new Map<string, SerialOnHand[]>();
  for (const u of unitRows) {
    const list = unitsOf.get(str(u.variant_id)) ?? [];
    list.push({ unit_code: str(u.id), serial_no: str(u.serial_no), status: str(u.status), condition: blankToNull(u.condition), cost_cents: num(u.cost_cents), warranty_until: blankToNull(u.warranty_until) });
    unitsOf.set(str(u.variant_id), list);
  }

  const entries: StockVariant[] = [];
  for (const { v, product } of kept) {
    if (!product) continue;
    const id = str(v.id);
    const rows = stocksOf.get(id) ?? [];
    const isSerialized = flag(v.is_serialized);
    const batchesTracked = flag(v.track_batches) && !isSerialized;
    let batches: StockBatch[];
    if (batchesTracked) {
      batches = rows.map((s) => {
        const qty = fromFixedQty(s.qty);
        const { days, health } = batchHealth(s.expiry_date, today, range.to);
        return {
          batch_no: s.batch_no,
          qty,
          min_qty: fromFixedQty(s.min_qty),
          cost_cents: s.cost_cents,
          value_cents: roundHalfUp(qty * s.cost_cents),
          expiry_date: s.expiry_date,
          mfg_date: s.mfg_date,
          days_to_expiry: days,
          health,
        };
      });
    } else {
      const units = rows.reduce((sum, s) => sum + s.qty, 0);
      const qty = fromFixedQty(units);
      const value = rows.reduce((sum, s) => sum + roundHalfUp(fromFixedQty(s.qty) * s.cost_cents), 0);
      const mfg = rows.map((s) => s.mfg_date).filter((d): d is string => d !== null).sort().pop() ?? null;
      batches = [
        {
          batch_no: '',
          qty,
          min_qty: fromFixedQty(rows.find((s) => s.batch_no === DEFAULT_BATCH)?.min_qty ?? 0),
          cost_cents: qty > 0 ? roundHalfUp(value / qty) : 0,
          value_cents: value,
          expiry_date: null,
          mfg_date: mfg,
          days_to_expiry: null,
          health: 'none',
        },
      ];
    }
    batches.sort(compareBatches);
    const totalQty = Math.round(batches.reduce((s, b) => s + b.qty, 0) * 10_000) / 10_000;
    const minQty = Math.max(0, ...batches.map((b) => b.min_qty));
    const status: StockStatus = totalQty <= 0 ? 'out' : minQty > 0 && totalQty <= minQty ? 'low' : 'in_stock';
    const category = product.category_id ? categories.get(product.category_id) : undefined;
    entries.push({
      variant_id: id,
      product_id: str(v.product_id),
      category_id: category ? product.category_id : null,
      category_name: category?.name ?? UNCATEGORIZED,
      category_icon: category?.icon ?? null,
      product_name: product.name,
      sku: textOrNull(v.sku),
      barcode: blankToNull(v.barcode),
      base_unit: blankToNull(v.base_unit),
      price_cents: num(v.price_cents),
      track_quantity: flag(v.track_quantity),
      track_batches: flag(v.track_batches),
      track_expiry: flag(v.track_expiry),
      is_serialized: isSerialized,
      total_qty: totalQty,
      min_qty: minQty,
      total_value_cents: batches.reduce((s, b) => s + b.value_cents, 0),
      status,
      batches,
      serial_units: isSerialized ? (unitsOf.get(id) ?? []) : [],
      expired_batch_count: batches.filter((b) => b.health === 'expired').length,
      expiring_batch_count: batches.filter((b) => b.health === 'expiring').length,
    });
  }

  const filtered = entries.filter((e) => {
    if (!statusFilter) return true;
    if (statusFilter === 'expiring') return e.expiring_batch_count > 0;
    if (statusFilter === 'expired') return e.expired_batch_count > 0;
    return e.status === statusFilter;
  });

  const groups = new Map<string, StockCategory>();
  for (const e of filtered) {
    const key = e.category_id ?? '';
    const g = groups.get(key) ?? {
      category_id: e.category_id,
      category_name: e.category_name,
      category_icon: e.category_icon,
      variants: [],
      total_variants: 0,
      total_value_cents: 0,
      in_stock_count: 0,
      low_stock_count: 0,
      out_of_stock_count: 0,
      expiring_count: 0,
      expired_count: 0,
    };
    g.variants.push(e);
    g.total_variants += 1;
    g.total_value_cents += e.total_value_cents;
    if (e.status === 'in_stock') g.in_stock_count += 1;
    else if (e.status === 'low') g.low_stock_count += 1;
    else g.out_of_stock_count += 1;
    g.expiring_count += e.expiring_batch_count;
    g.expired_count += e.expired_batch_count;
    groups.set(key, g);

    out.total_variants += 1;
    out.total_qty += e.total_qty;
    out.total_value_cents += e.total_value_cents;
    out.expiring_batches += e.expiring_batch_count;
    out.expired_batches += e.expired_batch_count;
    out.total_batches += e.batches.length;
  }
  out.in_stock_count = filtered.filter((e) => e.status === 'in_stock').length;
  out.low_stock_count = filtered.filter((e) => e.status === 'low').length;
  out.out_of_stock_count = filtered.filter((e) => e.status === 'out').length;
  out.total_qty = Math.round(out.total_qty * 10_000) / 10_000;
  out.categories = [...groups.values()].sort((a, b) => a.category_name.localeCompare(b.category_name));
  return out;
}
