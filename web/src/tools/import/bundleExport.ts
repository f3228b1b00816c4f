/**
 * Writing a catalogue bundle: the live master data of this business, as
 * chosen by the export switches, in the shape `bundle.ts` reads back. It
 * reads only. Stock, balances, documents, ledgers and users are never read.
 */
import { sql } from 'drizzle-orm';
import { num, rowsOf, textOrNull, flag, writeScope } from '../../catalogue/context';
import { parseTags } from '../../catalogue/tags';
import { slugify } from '../../catalogue/textKeys';
import { db, type Db } from '../../data/database';
import { SCHEMA_VERSION } from '../../data/migrations';
import { substitute } from '../../i18n';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { exportFile, type ExportOutcome } from '../../print';
import { CATALOG_BUNDLE_EXTENSION, CATALOG_BUNDLE_FORMAT, CATALOG_BUNDLE_VERSION, countBundle, type BundleCounts, type CatalogBundle } from './bundle';

export interface BundleIncludes {
  catalog: boolean;
  customers: boolean;
  suppliers: boolean;
  expenseCategories: boolean;
  costPrices: boolean;
}

export const DEFAULT_BUNDLE_INCLUDES: Readonly<BundleIncludes> = { catalog: true, customers: false, suppliers: false, expenseCategories: false, costPrices: false };

/** Cost prices alone carry nothing: they ride on the catalogue's variants. */
export const exportsAnything = (includes: BundleIncludes): boolean => includes.catalog || includes.customers || includes.suppliers || includes.expenseCategories;

export interface BundleOptions {
  conn?: Db;
  now?: Clock;
}

type Row = Record<string, unknown>;
const text = (v: unknown) => textOrNull(v);
/** The name, unless it is missing or blank. */
const nameOr = (name: string | null, fallback: string): string => (name?.trim() ? name : fallback);
const intOrNull = (v: unknown) => (v === null || v === undefined ? null : num(v));

export async function buildCatalogBundle(includes: BundleIncludes, options: BundleOptions = {}): Promise<CatalogBundle> {
  const conn = options.conn ?? db;
  const { businessId, deviceId } = await writeScope();
  // Table and column names are this module's constants; only the business id is a value.
  const live = (table: string, columns: string) =>
    rowsOf<Row>(conn, sql`SELECT ${sql.raw(columns)} FROM ${sql.raw(table)} WHERE deleted_at IS NULL AND business_id = ${businessId} ORDER BY rowid`, columns.split(', '));
  const [business] = await rowsOf<Row>(conn, sql`SELECT name FROM businesses WHERE id = ${businessId} LIMIT 1`, ['name']);
  const data: Record<string, unknown[]> = { brands: [], categories: [], products: [], variants: [], customers: [], suppliers: [], expenseCategories: [] };
  const bundle: CatalogBundle = {
    format: CATALOG_BUNDLE_FORMAT,
    version: CATALOG_BUNDLE_VERSION,
    exportedAt: getCurrentDateTime(options.now),
    source: { businessId, businessName: nameOr(text(business?.name), 'Unknown business'), deviceId, schemaVersion: SCHEMA_VERSION },
    includes: { ...includes },
    data,
  };

  if (includes.catalog) {
    const [brands, categories, products] = await Promise.all([
      live('brands', 'id, name, description, website'),
      live('product_categories', 'id, name, icon'),
      live('products', 'id, name, description, category_id, brand_id'),
    ]);
    const variants = await live(
      'variants',
      'id, product_id, sku, barcode, unit, base_unit, alt_units, price_cents, wholesale_price_cents, cost_price_cents, tax_rate_bps, track_batches, track_expiry, is_fractional, tags',
    );
    const liveProducts = new Set(products.map((p) => String(p.id)));
    // A variant of a deleted product has nothing to hang on; it stays out like its product.
    const exported = variants.filter((v) => liveProducts.has(String(v.product_id)));
    const used = new Set(exported.map((v) => String(v.product_id)));
    data.brands = brands.map((b) => ({ id: String(b.id), name: text(b.name), description: text(b.description), website: text(b.website) }));
    data.categories = categories.map((c) => ({ id: String(c.id), name: text(c.name), icon: text(c.icon) }));
    data.products = products
      .filter((p) => used.has(String(p.id)))
      .map((p) => ({ id: String(p.id), name: text(p.name), description: text(p.description), categoryId: text(p.category_id), brandId: text(p.brand_id) }));
    data.variants = exported.map((v) => {
      const out: Row = {
        id: String(v.id),
        productId: String(v.product_id),
        sku: text(v.sku),
        barcode: text(v.barcode),
        unit: text(v.unit),
        baseUnit: text(v.base_unit),
        altUnits: text(v.alt_units),
        priceCents: intOrNull(v.price_cents),
        wholesalePriceCents: intOrNull(v.wholesale_price_cents),
      };
      if (includes.costPrices) out.costPriceCents = intOrNull(v.cost_price_cents);
      out.taxRateBps = intOrNull(v.tax_rate_bps);
      out.trackBatches = flag(v.track_batches);
      out.trackExpiry = flag(v.track_expiry);
      out.isFractional = flag(v.is_fractional);
      const tags = parseTags(v.tags);
      if (tags.length > 0) out.tags = tags;
      return out;
    });
  }

  if (includes.customers || includes.suppliers) {
    const regions = new Map((await live('regions', 'id, name')).map((r) => [String(r.id), text(r.name)]));
    const region = (id: unknown) => (text(id) === null ? null : (regions.get(String(id)) ?? null));
    const contact = (p: Row) => ({
      id: String(p.id),
      name: text(p.name),
      phone: text(p.phone),
      email: text(p.email),
      address: text(p.address),
      region: region(p.region_id),
      notes: text(p.notes),
    });
    if (includes.customers) {
      const customers = await live('customers', 'id, name, phone, email, address, region_id, notes, category, customer_group, credit_limit_cents, tax_number, sales_tax_number');
      data.customers = customers.map((c) => ({
        ...contact(c),
        category: text(c.category),
        customerGroup: text(c.customer_group),
        creditLimitCents: intOrNull(c.credit_limit_cents),
        taxNumber: text(c.tax_number),
        salesTaxNumber: text(c.sales_tax_number),
      }));
    }
    if (includes.suppliers) data.suppliers = (await live('suppliers', 'id, name, phone, email, address, region_id, notes')).map(contact);
  }

  if (includes.expenseCategories) data.expenseCategories = (await live('expense_categories', 'id, name')).map((e) => text(e.name)).filter((n) => n !== null);
  return bundle;
}

/** "catalog-<business slug>-<UTC date>.qlmx". */
export function catalogBundleFileName(bundle: CatalogBundle): string {
  const slug = slugify(bundle.source?.businessName) || 'business';
  return `catalog-${slug}-${(bundle.exportedAt ?? '').slice(0, 10)}.${CATALOG_BUNDLE_EXTENSION}`;
}

export class ExportCancelledError extends Error {
  constructor() {
    super('The export was cancelled.');
    this.name = 'ExportCancelledError';
  }
}

export interface BundleExportOptions extends BundleOptions {
  save?: (content: string, filename: string, mimeType: string) => Promise<ExportOutcome>;
}

/** Builds and saves the bundle; a cancelled save dialog raises `ExportCancelledError`, so nothing reads as exported. */
export async function exportCatalogBundle(includes: BundleIncludes, options: BundleExportOptions = {}): Promise<BundleCounts> {
  const bundle = await buildCatalogBundle(includes, options);
  const save = options.save ?? ((content, filename, mimeType) => exportFile(content, filename, mimeType));
  const outcome = await save(JSON.stringify(bundle, null, 1), catalogBundleFileName(bundle), 'application/json');
  if (outcome === 'cancelled') throw new ExportCancelledError();
  return countBundle(bundle);
}

/** "Exported 120 SKUs across 80 products, 3 customers." in the language of `t`; the parties only when some went. */
export function exportedLine(t: (key: string) => string, counts: BundleCounts): string {
  let parties = '';
  if (counts.customers > 0) parties += substitute(t('settings.dataTools.exportedCustomers'), { n: counts.customers });
  if (counts.suppliers > 0) parties += substitute(t('settings.dataTools.exportedSuppliers'), { n: counts.suppliers });
  return substitute(t('settings.dataTools.exported'), { variants: counts.variants, products: counts.products, parties });
}
