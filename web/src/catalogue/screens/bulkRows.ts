/**
 * Many items of one product at once: the rows, their checks inside the list,
 * what each row creates, and the draft that keeps unsaved rows.
 */
import type { MessageKey } from '../../messages';
import { readKey, removeKey, writeKey } from '../../workspace/storage';
import { tidySku } from '../labels';
import type { ProductInput } from '../products';
import { barcodeKey, skuKey } from '../textKeys';
import { numberOf, rowKey, taxColumns, type SaveContext, type VariantForm } from './variantForm';
import { toCents } from '../../lib/money';

export interface BulkVariantRow {
  key: string;
  sku: string;
  barcode: string;
  price: string;
  qty: string;
  error: MessageKey | null;
}

export const emptyBulkRow = (): BulkVariantRow => ({ key: rowKey(), sku: '', barcode: '', price: '', qty: '', error: null });

export const isEmptyBulkRow = (r: Pick<BulkVariantRow, 'sku' | 'barcode' | 'price' | 'qty'>): boolean =>
  !r.sku.trim() && !r.barcode.trim() && !r.price.trim() && !r.qty.trim();

/** The rows whose tidied SKU, or whose barcode, repeats an earlier filled row. */
export function listDuplicates(rows: readonly BulkVariantRow[]): Map<string, MessageKey> {
  const out = new Map<string, MessageKey>();
  const skus = new Map<string, number>();
  const codes = new Map<string, number>();
  for (const r of rows) {
    if (isEmptyBulkRow(r)) continue;
    const s = skuKey(tidySku(r.sku));
    if (s) skus.set(s, (skus.get(s) ?? 0) + 1);
    const b = barcodeKey(r.barcode);
    if (b) codes.set(b, (codes.get(b) ?? 0) + 1);
  }
  for (const r of rows) {
    if (isEmptyBulkRow(r)) continue;
    const s = skuKey(tidySku(r.sku));
    const b = barcodeKey(r.barcode);
    if (s && (skus.get(s) ?? 0) > 1) out.set(r.key, 'products.variant.bulk.duplicateSkuInList');
    else if (b && (codes.get(b) ?? 0) > 1) out.set(r.key, 'products.variant.bulk.duplicateBarcodeInList');
  }
  return out;
}

/** The first problem of each filled row before anything is asked of the database. */
export function checkBulkRows(rows: readonly BulkVariantRow[], defaultPrice: string): Map<string, MessageKey> {
  const out = listDuplicates(rows);
  for (const r of rows) {
    if (isEmptyBulkRow(r) || out.has(r.key)) continue;
    if (!r.sku.trim()) out.set(r.key, 'products.variant.skuRequired');
    else if (numberOf(r.price) === null && numberOf(defaultPrice) === null) out.set(r.key, 'products.variant.bulk.priceMissing');
  }
  return out;
}

/** What one filled row creates: the shared values, its own codes, price and opening quantity. */
export function bulkRowInput(r: BulkVariantRow, shared: VariantForm, ctx: SaveContext): ProductInput {
  const price = numberOf(r.price) ?? numberOf(shared.price) ?? 0;
  const qty = shared.track_quantity ? Math.trunc(numberOf(r.qty) ?? 0) : 0;
  const cost = numberOf(shared.stock_cost);
  const costPrice = numberOf(shared.cost_price);
  return {
    name: shared.product_name.trim(),
    category_id: ctx.categoryId,
    brand_id: ctx.brandId,
    sku: tidySku(r.sku),
    barcode: r.barcode.trim() || null,
    unit: shared.unit.trim() || null,
    price_cents: toCents(price),
    wholesale_price_cents: toCents(numberOf(shared.wholesale_price) ?? 0),
    cost_price_cents: shared.track_quantity || costPrice === null ? null : toCents(costPrice),
    ...taxColumns(ctx.tax, shared, null),
    is_sellable: shared.is_sellable,
    track_quantity: shared.track_quantity,
    track_batches: false,
    track_expiry: false,
    is_serialized: false,
    initial_qty: qty,
    min_qty: numberOf(shared.min_qty) ?? 0,
    initial_cost_cents: cost === null ? null : toCents(cost),
    base_unit: shared.base_unit,
    is_fractional: shared.is_fractional,
    alt_units: null,
  };
}

// ---- the draft

export const BULK_DRAFT_KEY = 'bulk-variant-draft';

type SharedKey = 'price' | 'wholesale_price' | 'cost_price' | 'gst_value' | 'gst_on' | 'is_sellable' | 'track_quantity' | 'min_qty' | 'stock_cost' | 'base_unit' | 'is_fractional' | 'unit';
const SHARED_KEYS: readonly SharedKey[] = ['price', 'wholesale_price', 'cost_price', 'gst_value', 'gst_on', 'is_sellable', 'track_quantity', 'min_qty', 'stock_cost', 'base_unit', 'is_fractional', 'unit'];

export interface BulkDraft {
  version: 1;
  businessId: string;
  savedAt: string;
  productId: string | null;
  productName: string;
  categoryId: string | null;
  categoryName: string;
  brandId: string | null;
  brandName: string;
  shared: Pick<VariantForm, SharedKey>;
  rows: { sku: string; barcode: string; price: string; qty: string }[];
}

export function sharedOf(form: VariantForm): Pick<VariantForm, SharedKey> {
  const out = {} as Record<SharedKey, unknown>;
  for (const k of SHARED_KEYS) out[k] = form[k];
  return out as Pick<VariantForm, SharedKey>;
}

/** The stored draft of this business with at least one filled row, else null. */
export function readBulkDraft(businessId: string): BulkDraft | null {
  try {
    const raw = readKey(BULK_DRAFT_KEY);
    if (!raw) return null;
    const d = JSON.parse(raw) as Partial<BulkDraft>;
    if (d.version !== 1 || d.businessId !== businessId || !Array.isArray(d.rows)) return null;
    const text = (v: unknown) => (typeof v === 'string' ? v : '');
    const rows = (d.rows as unknown[])
      .filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null)
      .map((r) => ({ sku: text(r.sku), barcode: text(r.barcode), price: text(r.price), qty: text(r.qty) }))
      .filter((r) => !isEmptyBulkRow(r));
    return rows.length ? ({ ...d, rows } as BulkDraft) : null;
  } catch {
    return null;
  }
}

/** Keeps the filled rows and the shared header; no filled row removes the draft. */
export function writeBulkDraft(draft: Omit<BulkDraft, 'version' | 'savedAt' | 'rows'> & { rows: readonly BulkVariantRow[] }, now: Date = new Date()): void {
  const rows = draft.rows.filter((r) => !isEmptyBulkRow(r)).map((r) => ({ sku: r.sku, barcode: r.barcode, price: r.price, qty: r.qty }));
  if (!rows.length) {
    removeKey(BULK_DRAFT_KEY);
    return;
  }
  writeKey(BULK_DRAFT_KEY, JSON.stringify({ ...draft, version: 1, savedAt: now.toISOString(), rows }));
}

export const clearBulkDraft = (): void => {
  removeKey(BULK_DRAFT_KEY);
};
