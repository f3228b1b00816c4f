/**
 * Products and their variants (items), the combined catalogue row every
 * screen works with, and the services that write them. A product holds
 * the name, category and brand; a variant is one thing sold, with its own
 * SKU, barcodes, prices, units, tracking switches and stock.
 */
import { and, desc, eq, inArray, isNull, ne, or, sql, type SQL } from 'drizzle-orm';
import { db, dbSelectRaw, type Db } from '../data/database';
import { products, stocks, variants } from '../data/schema';
import { fromCents } from '../lib/money';
import { extraBarcodeColumns, extraBarcodeLikePattern, parseExtraBarcodes, type ExtraBarcode } from './barcodes';
import { chunks } from '../lib/chunks';
import { currentBusinessId, flag, inTransaction, newId, num, serviceError, serviceErrorOr, str, textOrNull, writeScope } from './context';
import { fromFixedQty, toFixedQty } from './quantity';
import { createSerialUnits, type SerialEntry } from './serials';
import { auditAction, auditDiff, nowDbTime } from './seams';
import { DEFAULT_BATCH_NO, insertMovement } from './stock';
import { EMPTY_STOCK_SUMMARY, stockSummaryParams, stockSummarySql, summaryFromRow } from './stockSummaries';
import { catalogueToday } from './stockLevels';
import { serializeTags } from './tags';
import { barcodeKey, filled, searchKey, skuKey, slugify } from './textKeys';

/** One variant with its product, brand, category and stock summary. */
export interface CatalogVariant {
  id: string;
  business_id: string;
  device_id: string;
  name: string;
  product_name: string;
  description: string | null;
  category_id: string | null;
  brand_id: string | null;
  active: boolean;
  created_at: string;
  deleted_at: string | null;
  variant_id: string;
  sku: string | null;
  barcode: string | null;
  barcodes: string | null;
  tags: string | null;
  unit: string | null;
  image: string | null;
  price_cents: number;
  wholesale_price_cents: number;
  cost_price_cents: number | null;
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
  is_sellable: boolean;
  search_name: string | null;
  search_sku: string | null;
  search_barcode: string | null;
  search_barcodes: string | null;
  track_quantity: boolean;
  track_batches: boolean;
  track_expiry: boolean;
  is_serialized: boolean;
  base_unit: string;
  is_fractional: boolean;
  alt_units: string | null;
  variant_active: boolean;
  category_name: string | null;
  category_icon: string | null;
  brand_name: string | null;
  price: number;
  wholesale_price: number;
  is_manufactured: boolean;
  /** Decimal on-hand quantity. */
  qty: number;
  /** Decimal low-stock threshold. */
  min_qty: number;
  stock_cost_cents: number;
  batch_count: number;
  has_expired_batch: boolean;
  nearest_expiry: string | null;
  /** The class of live batches without a date, short before long. */
  nearest_expiry_class: 'short' | 'long' | null;
  last_updated: string | null;
}

/** The catalogue row's columns: the key each answers under and the SQL that gives it. */
const CATALOG_COLUMNS: readonly (readonly [key: string, expr: string])[] = [
  ['id', 'p.id'], ['business_id', 'p.business_id'], ['device_id', 'p.device_id'], ['name', 'p.name'],
  ['description', 'p.description'], ['category_id', 'p.category_id'], ['brand_id', 'p.brand_id'], ['active', 'p.active'],
  ['created_at', 'p.created_at'], ['deleted_at', 'p.deleted_at'],
  ['variant_id', 'v.id'], ['sku', 'v.sku'], ['barcode', 'v.barcode'], ['barcodes', 'v.barcodes'], ['tags', 'v.tags'],
  ['unit', 'v.unit'], ['image', 'v.image'], ['price_cents', 'v.price_cents'], ['wholesale_price_cents', 'v.wholesale_price_cents'],
  ['cost_price_cents', 'v.cost_price_cents'], ['tax_rate_bps', 'v.tax_rate_bps'], ['tax_amount_cents', 'v.tax_amount_cents'],
  ['is_sellable', 'v.is_sellable'], ['search_name', 'v.search_name'], ['search_sku', 'v.search_sku'],
  ['search_barcode', 'v.search_barcode'], ['search_barcodes', 'v.search_barcodes'], ['track_quantity', 'v.track_quantity'],
  ['track_batches', 'v.track_batches'], ['track_expiry', 'v.track_expiry'], ['is_serialized', 'v.is_serialized'],
  ['base_unit', 'v.base_unit'], ['is_fractional', 'v.is_fractional'], ['alt_units', 'v.alt_units'], ['variant_active', 'v.active'],
  ['category_name', 'c.name'], ['category_icon', 'c.icon'], ['brand_name', 'b.name'], ['is_manufactured', '(m.variant_id IS NOT NULL)'],
  ['s_qty', 's.qty'], ['s_min_qty', 's.min_qty'], ['s_stock_cost_cents', 's.stock_cost_cents'], ['s_batch_count', 's.batch_count'],
  ['s_has_expired_batch', 's.has_expired_batch'], ['s_nearest_expiry', 's.nearest_expiry'],
  ['s_nearest_expiry_class', 's.nearest_expiry_class'], ['s_last_updated', 's.last_updated'],
];

// Each row travels as one JSON array: the bridge's cost grows with the
// number of values it answers, and a catalogue has tens of thousands of rows.
const CATALOG_SELECT = `SELECT json_array(${CATALOG_COLUMNS.map(([, expr]) => expr).join(', ')}) AS r
FROM variants v
JOIN products p ON p.id = v.product_id
LEFT JOIN product_categories c ON c.id = p.category_id
LEFT JOIN brands b ON b.id = p.brand_id
LEFT JOIN (SELECT DISTINCT variant_id FROM productions) m ON m.variant_id = v.id
LEFT JOIN (%SUMMARY%) s ON s.variant_id = v.id`;

const COLUMN_INDEX = new Map(CATALOG_COLUMNS.map(([key], i) => [key, i]));

/** A row array read by column key, without building an object per row. */
function rowReader(values: readonly unknown[]): (key: string) => unknown {
  return (key) => values[COLUMN_INDEX.get(key) ?? -1];
}

function rowToCatalogVariant(get: (key: string) => unknown): CatalogVariant {
  const stock = get('s_qty') === null || get('s_qty') === undefined
    ? EMPTY_STOCK_SUMMARY
    : summaryFromRow({
        qty: get('s_qty'),
        min_qty: get('s_min_qty'),
        stock_cost_cents: get('s_stock_cost_cents'),
        batch_count: get('s_batch_count'),
        has_expired_batch: get('s_has_expired_batch'),
        nearest_expiry: get('s_nearest_expiry'),
        nearest_expiry_class: get('s_nearest_expiry_class'),
        last_updated: get('s_last_updated'),
      });
  const priceCents = num(get('price_cents'));
  const wholesaleCents = num(get('wholesale_price_cents'));
  const trackBatches = flag(get('track_batches'));
  const optionalNumber = (v: unknown) => (v === null || v === undefined ? null : num(v));
  return {
    id: str(get('id')),
    business_id: str(get('business_id')),
    device_id: str(get('device_id')),
    name: str(get('name')),
    product_name: str(get('name')),
    description: textOrNull(get('description')),
    category_id: textOrNull(get('category_id')),
    brand_id: textOrNull(get('brand_id')),
    active: flag(get('active')),
    created_at: str(get('created_at')),
    deleted_at: textOrNull(get('deleted_at')),
    variant_id: str(get('variant_id')),
    sku: textOrNull(get('sku')),
    barcode: textOrNull(get('barcode')),
    barcodes: textOrNull(get('barcodes')),
    tags: textOrNull(get('tags')),
    unit: textOrNull(get('unit')),
    image: textOrNull(get('image')),
    price_cents: priceCents,
    wholesale_price_cents: wholesaleCents,
    cost_price_cents: optionalNumber(get('cost_price_cents')),
    tax_rate_bps: optionalNumber(get('tax_rate_bps')),
    tax_amount_cents: optionalNumber(get('tax_amount_cents')),
    is_sellable: flag(get('is_sellable')),
    search_name: textOrNull(get('search_name')),
    search_sku: textOrNull(get('search_sku')),
    search_barcode: textOrNull(get('search_barcode')),
    search_barcodes: textOrNull(get('search_barcodes')),
    track_quantity: flag(get('track_quantity')),
    track_batches: trackBatches,
    track_expiry: flag(get('track_expiry')),
    is_serialized: flag(get('is_serialized')),
    base_unit: filled(textOrNull(get('base_unit'))) ?? 'pcs',
    is_fractional: flag(get('is_fractional')),
    alt_units: textOrNull(get('alt_units')),
    variant_active: flag(get('variant_active')),
    category_name: textOrNull(get('category_name')),
    category_icon: textOrNull(get('category_icon')),
    brand_name: textOrNull(get('brand_name')),
    price: fromCents(priceCents),
    wholesale_price: fromCents(wholesaleCents),
    is_manufactured: flag(get('is_manufactured')),
    qty: fromFixedQty(stock.qty),
    min_qty: fromFixedQty(stock.min_qty),
    stock_cost_cents: stock.stock_cost_cents,
    batch_count: trackBatches ? stock.batch_count : 0,
    has_expired_batch: stock.has_expired_batch,
    nearest_expiry: stock.nearest_expiry,
    nearest_expiry_class: stock.nearest_expiry_class,
    last_updated: stock.last_updated,
  };
}

/** Which rows a narrowed read brings: those of these items, or every item of these products. */
type CatalogIds = { variants: readonly string[] } | { products: readonly string[] };

async function selectCatalog(businessId: string, includeInactive: boolean, narrowed?: CatalogIds): Promise<CatalogVariant[]> {
  const today = catalogueToday();
  const ofProducts = narrowed !== undefined && 'products' in narrowed;
  const ids = narrowed === undefined ? [] : 'products' in narrowed ? narrowed.products : narrowed.variants;
  const marks = ids.map(() => '?').join(', ');
  const filter = [
    // Narrowed by ids, the business is only checked: its index would walk every item ("+" keeps SQLite off it).
    ids.length ? '+v.business_id = ?' : 'v.business_id = ?',
    'v.deleted_at IS NULL',
    'p.deleted_at IS NULL',
    ...(includeInactive ? [] : ['v.active = 1']),
    ...(ids.length ? [`${ofProducts ? 'v.product_id' : 'v.id'} IN (${marks})`] : []),
  ].join(' AND ');
  const query = `${CATALOG_SELECT.replace('%SUMMARY%', stockSummarySql(ids.length, ofProducts))} WHERE ${filter}
    ORDER BY p.created_at DESC, p.rowid DESC, v.created_at ASC, v.rowid ASC`;
  const params = [...stockSummaryParams(businessId, today, ids), businessId, ...ids];
  const rows = await dbSelectRaw<{ r: string }>(query, params, ['r']);
  return rows.map((row) => rowToCatalogVariant(rowReader(JSON.parse(row.r) as unknown[])));
}

/** The catalogue rows of the current business, newest product first. */
export async function getCatalogVariants(includeInactive = false, variantIds?: readonly string[]): Promise<CatalogVariant[]> {
  const businessId = await currentBusinessId();
  if (variantIds === undefined) return selectCatalog(businessId, includeInactive);
  if (!variantIds.length) return [];
  const out: CatalogVariant[] = [];
  for (const part of chunks(variantIds)) out.push(...(await selectCatalog(businessId, includeInactive, { variants: part })));
  return out;
}

export function getCatalogVariantsByIds(variantIds: readonly string[]): Promise<CatalogVariant[]> {
  return variantIds.length ? getCatalogVariants(true, variantIds) : Promise.resolve([]);
}

/** Every catalogue row, inactive ones too, of the products, in the catalogue's order within each chunk of products. */
export async function getCatalogVariantsOfProducts(productIds: readonly string[]): Promise<CatalogVariant[]> {
  if (!productIds.length) return [];
  const businessId = await currentBusinessId();
  const out: CatalogVariant[] = [];
  for (const part of chunks(productIds)) out.push(...(await selectCatalog(businessId, true, { products: part })));
  return out;
}

export async function getCatalogVariant(variantId: string): Promise<CatalogVariant | null> {
  const rows = await getCatalogVariants(true, [variantId]);
  return rows[0] ?? null;
}

export async function searchProductsByName(query: string, limit = 10): Promise<{ id: string; name: string }[]> {
  const businessId = await currentBusinessId();
  const key = searchKey(query);
  const typed = query.trim();
  const matches: SQL[] = [];
  if (key) matches.push(sql`${products.search_name} LIKE ${`%${key}%`}`);
  if (typed) matches.push(sql`${products.name} LIKE ${`%${typed}%`}`);
  if (!matches.length) return [];
  return db
    .select({ id: products.id, name: products.name })
    .from(products)
    .where(and(eq(products.business_id, businessId), isNull(products.deleted_at), or(...matches)))
    .orderBy(desc(products.created_at))
    .limit(Math.max(0, Math.trunc(limit)));
}

export async function isSkuTakenInProduct(sku: string | null | undefined, productId: string | null | undefined, excludeVariantId?: string | null, conn: Db = db): Promise<boolean> {
  const key = skuKey(sku);
  if (!key || !productId) return false;
  const rows = await conn
    .select({ id: variants.id })
    .from(variants)
    .where(
      and(
        eq(variants.product_id, productId),
        isNull(variants.deleted_at),
        eq(variants.search_sku, key),
        excludeVariantId ? ne(variants.id, excludeVariantId) : undefined,
      ),
    )
    .limit(1);
  return rows.length > 0;
}

/** Whether a live variant of the business carries the barcode as its main or an extra barcode. */
export async function isBarcodeTaken(barcode: string | null | undefined, excludeVariantId?: string | null, conn: Db = db): Promise<boolean> {
  const key = barcodeKey(barcode);
  if (!key) return false;
  const businessId = await currentBusinessId();
  const rows = await conn
    .select({ id: variants.id })
    .from(variants)
    .where(
      and(
        eq(variants.business_id, businessId),
        isNull(variants.deleted_at),
        or(eq(variants.search_barcode, key), sql`${variants.search_barcodes} LIKE ${extraBarcodeLikePattern(key)}`),
        excludeVariantId ? ne(variants.id, excludeVariantId) : undefined,
      ),
    )
    .limit(1);
  return rows.length > 0;
}

export async function findTakenSkus(skus: readonly string[], productId: string | null | undefined): Promise<Set<string>> {
  const out = new Set<string>();
  const keys = [...new Set(skus.map(skuKey).filter(Boolean))];
  if (!productId || !keys.length) return out;
  for (const part of chunks(keys)) {
    const rows = await db
      .select({ k: variants.search_sku })
      .from(variants)
      .where(and(eq(variants.product_id, productId), isNull(variants.deleted_at), inArray(variants.search_sku, part)));
    for (const r of rows) if (r.k) out.add(r.k);
  }
  return out;
}

export async function findTakenBarcodes(barcodes: readonly string[]): Promise<Set<string>> {
  const out = new Set<string>();
  const keys = new Set(barcodes.map(barcodeKey).filter(Boolean));
  if (!keys.size) return out;
  const businessId = await currentBusinessId();
  const rows = await db
    .select({ main: variants.search_barcode, extra: variants.search_barcodes })
    .from(variants)
    .where(and(eq(variants.business_id, businessId), isNull(variants.deleted_at), or(sql`${variants.search_barcode} <> ''`, sql`${variants.search_barcodes} IS NOT NULL`)));
  for (const r of rows) {
    if (r.main && keys.has(r.main)) out.add(r.main);
    for (const k of (r.extra ?? '').split('|')) if (k && keys.has(k)) out.add(k);
  }
  return out;
}

// ---- writes

export interface OpeningBatch {
  batch_no: string;
  qty?: number | null;
  expiry_date?: string | null;
  expiry_status?: 'short' | 'long' | null;
  cost_cents?: number | null;
}

export interface ProductInput {
  name: string;
  description?: string | null;
  category_id?: string | null;
  brand_id?: string | null;
  price_cents?: number | null;
  wholesale_price_cents?: number | null;
  cost_price_cents?: number | null;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
  sku?: string | null;
  barcode?: string | null;
  barcodes?: readonly (ExtraBarcode | string)[] | string | null;
  unit?: string | null;
  image?: string | null;
  tags?: readonly string[] | string | null;
  is_sellable?: boolean | null;
  track_quantity?: boolean | null;
  track_batches?: boolean | null;
  track_expiry?: boolean | null;
  is_serialized?: boolean | null;
  base_unit?: string | null;
  is_fractional?: boolean | null;
  alt_units?: string | null;
  /** Decimal. */
  initial_qty?: number | null;
  /** Decimal. */
  min_qty?: number | null;
  initial_cost_cents?: number | null;
  batches?: readonly OpeningBatch[] | null;
  batch_no?: string | null;
  expiry_date?: string | null;
  /** Units of a serialized item, taken in with the item itself. */
  serials?: readonly SerialEntry[] | null;
}

export interface CreatedProduct {
  productId: string;
  variantId: string;
}

const extraList = (value: ProductInput['barcodes']): ExtraBarcode[] => parseExtraBarcodes(typeof value === 'string' ? value : [...(value ?? [])]);
const tagList = (value: ProductInput['tags']) => (typeof value === 'string' ? value.split('|') : (value ?? []));

function variantSearchName(productName: string, sku: string | null | undefined): string {
  return searchKey(`${productName} ${sku ?? ''}`);
}

function checkMoney(value: number | null | undefined): void {
  if (value === null || value === undefined) return;
  if (!Number.isFinite(value)) throw serviceError('products.dialog.priceRequired');
  if (value < 0) throw serviceError('products.variant.priceNegative');
}

function checkDecimal(value: number | null | undefined): void {
  if (value === null || value === undefined) return;
  if (!Number.isFinite(value)) throw serviceError('stocks.adjust.mustBeWhole');
  if (value < 0) throw serviceError('products.variant.cannotBeNegative');
}

/** Refuses a main or extra barcode that another live item of the business already rings up. */
async function assertBarcodesFree(tx: Db, codes: readonly string[], excludeVariantId?: string): Promise<void> {
  const keys = new Set(codes.map(barcodeKey).filter(Boolean));
  for (const key of keys) {
    if (await isBarcodeTaken(key, excludeVariantId, tx)) throw serviceError('products.extraBarcodes.takenElsewhere');
  }
}

/**
 * Creates a product with its first variant, or adds a variant to the
 * product of the same name (or the one given). A SKU that product already
 * has answers the existing ids and writes nothing.
 */
export async function createProduct(input: ProductInput, productId?: string | null, conn?: Db): Promise<CreatedProduct> {
  const name = input.name.trim();
  if (!productId && !name) throw serviceError('products.dialog.nameRequired');
  for (const money of [input.price_cents, input.wholesale_price_cents, input.cost_price_cents, input.tax_amount_cents, input.initial_cost_cents]) checkMoney(money);
  checkDecimal(input.initial_qty);
  checkDecimal(input.min_qty);
  const { businessId, deviceId } = await writeScope();
  const nameKey = searchKey(name);
  const sku = input.sku?.trim() ? input.sku.trim() : null;
  const sKey = skuKey(sku);
  const extras = extraList(input.barcodes);
  const result = await inTransaction(conn, async (tx): Promise<CreatedProduct & { created: boolean }> => {
    let pid = productId ?? null;
    let productName = name;
    let existing = false;
    if (pid) {
      const found = await tx.select({ name: products.name }).from(products).where(eq(products.id, pid)).limit(1);
      if (!found[0]) throw serviceError('serviceErrors.productNotFound');
      productName = found[0].name;
      existing = true;
    } else if (nameKey) {
      const found = await tx
        .select({ id: products.id, name: products.name })
        .from(products)
        .where(and(eq(products.business_id, businessId), isNull(products.deleted_at), eq(products.search_name, nameKey)))
        .orderBy(desc(products.created_at))
        .limit(1);
      if (found[0]) {
        pid = found[0].id;
        productName = found[0].name;
        existing = true;
      }
    }
    if (existing && pid && sKey) {
      const same = await tx
        .select({ id: variants.id })
        .from(variants)
        .where(and(eq(variants.product_id, pid), isNull(variants.deleted_at), eq(variants.search_sku, sKey)))
        .limit(1);
      if (same[0]) return { productId: pid, variantId: same[0].id, created: false };
    }
    await assertBarcodesFree(tx, [input.barcode ?? '', ...extras.map((e) => e.code)]);
    const now = nowDbTime();
    if (!existing || !pid) {
      pid = newId();
      await tx.insert(products).values({
        id: pid,
        business_id: businessId,
        device_id: deviceId,
        name,
        slug: slugify(name),
        search_name: nameKey,
        description: input.description ?? null,
        category_id: input.category_id ?? null,
        brand_id: input.brand_id ?? null,
        active: true,
        created_at: now,
      });
    } else {
      const set: Partial<typeof products.$inferInsert> = {};
      if (input.category_id) set.category_id = input.category_id;
      if (input.brand_id) set.brand_id = input.brand_id;
      if (Object.keys(set).length) await tx.update(products).set({ ...set, updated_at: now }).where(eq(products.id, pid));
    }
    const variantId = newId();
    const trackQuantity = input.track_quantity !== false;
    const trackBatches = input.track_batches === true;
    const trackExpiry = input.track_expiry === true;
    const serialized = input.is_serialized === true;
    await tx.insert(variants).values({
      id: variantId,
      business_id: businessId,
      device_id: deviceId,
      product_id: pid,
      price_cents: input.price_cents ?? 0,
      wholesale_price_cents: input.wholesale_price_cents ?? 0,
      cost_price_cents: input.cost_price_cents ?? null,
      tax_rate_bps: input.tax_rate_bps ?? null,
      tax_amount_cents: input.tax_amount_cents ?? null,
      sku,
      barcode: input.barcode?.trim() ? input.barcode.trim() : null,
      unit: input.unit ?? null,
      search_name: variantSearchName(productName, sku),
      search_sku: sKey,
      search_barcode: barcodeKey(input.barcode),
      ...extraBarcodeColumns(extras),
      tags: serializeTags(tagList(input.tags)),
      is_sellable: input.is_sellable !== false,
      track_quantity: trackQuantity,
      track_batches: trackBatches,
      track_expiry: trackExpiry,
      is_serialized: serialized,
      base_unit: input.base_unit?.trim() ? input.base_unit.trim() : 'pcs',
      is_fractional: input.is_fractional === true,
      alt_units: input.alt_units ?? null,
      image: input.image ?? null,
      active: true,
      created_at: now,
    });
    if (trackQuantity) {
      // A serialized item's stock is its units; a batch item's is its batches.
      const mainQty = trackBatches || serialized ? 0 : toFixedQty(input.initial_qty ?? 0);
      await tx.insert(stocks).values({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        variant_id: variantId,
        batch_no: DEFAULT_BATCH_NO,
        qty: mainQty,
        min_qty: toFixedQty(input.min_qty ?? 0),
        cost_cents: !trackBatches && input.initial_cost_cents ? input.initial_cost_cents : 0,
        last_updated: now,
        created_at: now,
      });
      // Only a quantity that reached the stock row is logged, so the log matches the stock.
      if (mainQty > 0) {
        await insertMovement(tx, businessId, deviceId, {
          variantId, batchNo: DEFAULT_BATCH_NO, delta: mainQty, type: 'restock', reason: 'Opening stock via product form',
          userId: null, refType: 'product_form',
        });
      }
    }
    const batches = input.batches?.length
      ? input.batches
      : input.batch_no?.trim()
        ? [{ batch_no: input.batch_no, qty: input.initial_qty ?? 0, expiry_date: input.expiry_date ?? null }]
        : [];
    if (trackBatches && !serialized) {
      for (const batch of batches) {
        const batchNo = batch.batch_no.trim();
        if (!batchNo) continue;
        checkDecimal(batch.qty);
        checkMoney(batch.cost_cents);
        const qty = toFixedQty(batch.qty ?? 0);
        await tx.insert(stocks).values({
          id: newId(),
          business_id: businessId,
          device_id: deviceId,
          variant_id: variantId,
          batch_no: batchNo,
          expiry_date: trackExpiry ? (filled(batch.expiry_date) ?? null) : null,
          expiry_status: trackExpiry && !batch.expiry_date ? (batch.expiry_status ?? null) : null,
          // A batch typed without its own cost carries the item's cost, as a serial unit does.
          cost_cents: batch.cost_cents ?? input.cost_price_cents ?? 0,
          qty,
          min_qty: 0,
          last_updated: now,
          created_at: now,
        });
        await insertMovement(tx, businessId, deviceId, {
          variantId, batchNo, delta: qty, type: 'restock', reason: `Opening stock – batch ${batchNo}`, userId: null, refType: 'product_form',
        });
      }
    }
    if (serialized && input.serials?.length) {
      await createSerialUnits(variantId, input.serials, { tx, ref: { id: null, type: 'serial_intake' } });
    }
    return { productId: pid, variantId, created: true };
  });
  if (result.created) await auditAfter(conn, 'create_product', 'product', { entityId: result.productId, payload: { name: name || null, sku } });
  return { productId: result.productId, variantId: result.variantId };
}

/** Audits after the change; inside a caller's transaction the write waits for it instead of holding the queue. */
function auditAfter(conn: Db | undefined, action: string, entity: string, details: Parameters<typeof auditAction>[2]): Promise<void> {
  const audit = auditAction(action, entity, details);
  return conn && conn !== db ? Promise.resolve() : audit;
}

export interface VariantPatch {
  product_id?: string;
  category_id?: string | null;
  brand_id?: string | null;
  price_cents?: number;
  wholesale_price_cents?: number;
  cost_price_cents?: number | null;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
  sku?: string | null;
  barcode?: string | null;
  barcodes?: readonly (ExtraBarcode | string)[] | string | null;
  tags?: readonly string[] | string | null;
  unit?: string | null;
  image?: string | null;
  track_quantity?: boolean;
  track_batches?: boolean;
  track_expiry?: boolean;
  is_serialized?: boolean;
  is_sellable?: boolean;
  base_unit?: string;
  is_fractional?: boolean;
  alt_units?: string | null;
  initial_qty?: number | null;
  min_qty?: number | null;
  initial_cost_cents?: number | null;
}

const has = (patch: VariantPatch, key: keyof VariantPatch) => Object.hasOwn(patch, key) && patch[key] !== undefined;

const AUDIT_LEFT_OUT = ['initial_qty', 'min_qty', 'category_id', 'track_quantity', 'track_batches', 'track_expiry', 'is_sellable', 'image'];

/** A partial update of a variant: only the keys present change. */
export async function updateVariant(variantId: string, patch: VariantPatch, conn?: Db): Promise<void> {
  for (const key of ['price_cents', 'wholesale_price_cents', 'cost_price_cents', 'tax_amount_cents', 'initial_cost_cents'] as const) checkMoney(patch[key]);
  checkDecimal(patch.initial_qty);
  checkDecimal(patch.min_qty);
  const before = await getCatalogVariant(variantId);
  const { businessId, deviceId } = await writeScope();
  await inTransaction(conn, async (tx) => {
    const current = await tx
      .select({ product_id: variants.product_id, sku: variants.sku, track_quantity: variants.track_quantity, track_batches: variants.track_batches, is_serialized: variants.is_serialized })
      .from(variants)
      .where(and(eq(variants.id, variantId), isNull(variants.deleted_at)))
      .limit(1);
    const row = current[0];
    if (!row) throw serviceError('serviceErrors.productNotFound');
    const now = nowDbTime();
    const set: Partial<typeof variants.$inferInsert> = {};
    const productId = has(patch, 'product_id') ? (patch.product_id ?? row.product_id) : row.product_id;
    const newSku = Object.hasOwn(patch, 'sku') ? (patch.sku?.trim() ? patch.sku.trim() : null) : row.sku;
    if (has(patch, 'product_id') || Object.hasOwn(patch, 'sku')) {
      const owner = await tx.select({ name: products.name }).from(products).where(eq(products.id, productId)).limit(1);
      if (!owner[0]) throw serviceError('serviceErrors.productNotFound');
      if (has(patch, 'product_id')) set.product_id = productId;
      set.search_name = variantSearchName(owner[0].name, newSku);
    }
    if (Object.hasOwn(patch, 'sku')) {
      set.sku = newSku;
      set.search_sku = skuKey(newSku);
    }
    for (const key of ['price_cents', 'wholesale_price_cents', 'cost_price_cents', 'tax_rate_bps', 'tax_amount_cents', 'unit', 'image', 'alt_units'] as const) {
      if (Object.hasOwn(patch, key)) Object.assign(set, { [key]: patch[key] ?? null });
    }
    for (const key of ['track_quantity', 'track_batches', 'track_expiry', 'is_serialized', 'is_sellable', 'is_fractional'] as const) {
      if (has(patch, key)) set[key] = patch[key] === true;
    }
    if (has(patch, 'base_unit')) set.base_unit = filled(patch.base_unit?.trim()) ?? 'pcs';
    if (Object.hasOwn(patch, 'barcode')) {
      set.barcode = patch.barcode?.trim() ? patch.barcode.trim() : null;
      set.search_barcode = barcodeKey(patch.barcode);
    }
    let extras: ExtraBarcode[] = [];
    if (Object.hasOwn(patch, 'barcodes')) {
      extras = extraList(patch.barcodes);
      Object.assign(set, extraBarcodeColumns(extras));
    }
    if (Object.hasOwn(patch, 'tags')) set.tags = serializeTags(tagList(patch.tags));
    await assertBarcodesFree(tx, [Object.hasOwn(patch, 'barcode') ? (patch.barcode ?? '') : '', ...extras.map((e) => e.code)], variantId);
    if (patch.is_serialized === true && !row.is_serialized) {
      // Serial tracking counts units one by one; stock held in a pool or in
      // batches would have no units behind it.
      const held = await tx
        .select({ n: sql<number>`COUNT(*)` })
        .from(stocks)
        .where(and(eq(stocks.variant_id, variantId), sql`${stocks.qty} > 0`));
      if (num(held[0]?.n) > 0) {
        throw serviceErrorOr(
          'serviceErrors.serializeHasStock',
          'This item has stock. Bring its stock to 0 before tracking it by serial / IMEI number.',
        );
      }
    }
    if (Object.hasOwn(patch, 'category_id') || Object.hasOwn(patch, 'brand_id')) {
      const productSet: Partial<typeof products.$inferInsert> = {};
      if (Object.hasOwn(patch, 'category_id')) productSet.category_id = patch.category_id ?? null;
      if (Object.hasOwn(patch, 'brand_id')) productSet.brand_id = patch.brand_id ?? null;
      await tx.update(products).set({ ...productSet, updated_at: now }).where(eq(products.id, productId));
    }
    if (Object.keys(set).length) await tx.update(variants).set({ ...set, updated_at: now }).where(eq(variants.id, variantId));
    const tracking = has(patch, 'track_quantity') ? patch.track_quantity === true : row.track_quantity;
    const touchesPool = has(patch, 'initial_qty') || has(patch, 'min_qty') || Object.hasOwn(patch, 'initial_cost_cents');
    if (tracking && touchesPool) {
      const batchTracked = has(patch, 'track_batches') ? patch.track_batches === true : row.track_batches;
      const serialized = has(patch, 'is_serialized') ? patch.is_serialized === true : row.is_serialized;
      const main = await tx
        .select({ id: stocks.id })
        .from(stocks)
        .where(and(eq(stocks.variant_id, variantId), eq(stocks.batch_no, DEFAULT_BATCH_NO)))
        .limit(1);
      const stockSet: Partial<typeof stocks.$inferInsert> = { last_updated: now };
      // Editing the pool here writes no movement; a serialized item's pool stays untouched.
      if (has(patch, 'initial_qty') && patch.track_batches !== true && !serialized) stockSet.qty = toFixedQty(patch.initial_qty ?? 0);
      if (has(patch, 'min_qty')) stockSet.min_qty = toFixedQty(patch.min_qty ?? 0);
      if (Object.hasOwn(patch, 'initial_cost_cents') && !batchTracked) stockSet.cost_cents = patch.initial_cost_cents ?? 0;
      if (main[0]) await tx.update(stocks).set({ ...stockSet, updated_at: now }).where(eq(stocks.id, main[0].id));
      else {
        await tx.insert(stocks).values({
          id: newId(),
          business_id: businessId,
          device_id: deviceId,
          variant_id: variantId,
          batch_no: DEFAULT_BATCH_NO,
          qty: batchTracked || serialized ? 0 : (stockSet.qty ?? 0),
          min_qty: stockSet.min_qty ?? 0,
          cost_cents: batchTracked ? 0 : (stockSet.cost_cents ?? 0),
          last_updated: now,
          created_at: now,
        });
      }
    }
  });
  const { initial_qty: _q, min_qty: _m, initial_cost_cents: _c, ...auditable } = patch;
  await auditAfter(conn, 'update_variant', 'variant', {
    entityId: variantId,
    payload: auditDiff(before as unknown as Record<string, unknown> | null, auditable, AUDIT_LEFT_OUT),
  });
}

export async function deleteVariant(variantId: string): Promise<void> {
  const before = await getCatalogVariant(variantId);
  const now = nowDbTime();
  await db.update(variants).set({ deleted_at: now, active: false, updated_at: now }).where(eq(variants.id, variantId));
  await auditAction('delete_variant', 'variant', {
    entityId: variantId,
    payload: { deleted: { name: before?.product_name ?? null, sku: before?.sku ?? null } },
  });
}

export interface BareProductInput {
  name: string;
  description?: string | null;
  category_id?: string | null;
  brand_id?: string | null;
}

/** A product without a variant, no duplicate check. */
export async function createBareProduct(input: BareProductInput): Promise<string> {
  const name = input.name.trim();
  if (!name) throw serviceError('products.dialog.nameRequired');
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await db.insert(products).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    name,
    slug: slugify(name),
    search_name: searchKey(name),
    description: input.description ?? null,
    category_id: input.category_id ?? null,
    brand_id: input.brand_id ?? null,
    active: true,
    created_at: nowDbTime(),
  });
  await auditAction('create_product', 'product', { entityId: id, payload: { name } });
  return id;
}

export interface ProductPatch {
  name?: string;
  description?: string | null;
  category_id?: string | null;
  brand_id?: string | null;
}

/** Updates a product; a rename rewrites the search key of its live variants. */
export async function updateProduct(productId: string, patch: ProductPatch): Promise<void> {
  const set: Partial<typeof products.$inferInsert> = {};
  if (patch.name !== undefined) {
    const name = patch.name.trim();
    if (!name) throw serviceError('products.dialog.nameRequired');
    Object.assign(set, { name, slug: slugify(name), search_name: searchKey(name) });
  }
  if (Object.hasOwn(patch, 'description')) set.description = patch.description ?? null;
  if (Object.hasOwn(patch, 'category_id')) set.category_id = patch.category_id ?? null;
  if (Object.hasOwn(patch, 'brand_id')) set.brand_id = patch.brand_id ?? null;
  if (!Object.keys(set).length) return;
  const previous = await db.select().from(products).where(eq(products.id, productId)).limit(1);
  await inTransaction(undefined, async (tx) => {
    const now = nowDbTime();
    await tx.update(products).set({ ...set, updated_at: now }).where(eq(products.id, productId));
    if (set.name !== undefined) {
      const live = await tx
        .select({ id: variants.id, sku: variants.sku })
        .from(variants)
        .where(and(eq(variants.product_id, productId), isNull(variants.deleted_at)));
      for (const v of live) {
        await tx.update(variants).set({ search_name: variantSearchName(set.name, v.sku), updated_at: now }).where(eq(variants.id, v.id));
      }
    }
  });
  await auditAction('update_product', 'product', {
    entityId: productId,
    payload: auditDiff(previous[0], patch as Record<string, unknown>),
  });
}
