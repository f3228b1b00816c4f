/**
 * The business's live master data as the import matches against it: one
 * read of eight tables, kept in maps by match token and by id. The run
 * keeps it current in memory as it writes, so no row queries the
 * database to find a match. Where two stored rows share a key, the one
 * read last wins.
 */
import { sql } from 'drizzle-orm';
import type { Db } from '../../data/database';
import { searchKey } from '../../catalogue/textKeys';
import { num, rowsOf, textOrNull } from '../../catalogue/context';

export interface IndexProduct {
  id: string;
  name: string;
  search_name: string;
  description: string | null;
  brand_id: string | null;
  category_id: string | null;
}

export interface IndexVariant {
  id: string;
  product_id: string;
  sku: string | null;
  search_sku: string;
  barcode: string | null;
  search_barcode: string;
  unit: string | null;
  alt_units: string | null;
  price_cents: number | null;
  wholesale_price_cents: number | null;
  cost_price_cents: number | null;
  tax_rate_bps: number | null;
  is_serialized: boolean;
}

export interface IndexParty {
  id: string;
  name: string;
  search_name: string;
  phone: string | null;
  email: string | null;
  address: string | null;
  region_id: string | null;
  notes: string | null;
  category?: string | null;
  credit_limit_cents?: number | null;
  tax_number?: string | null;
  sales_tax_number?: string | null;
}

export interface ImportIndex {
  brands: Map<string, string>;
  brandNames: Map<string, string>;
  categories: Map<string, string>;
  categoryNames: Map<string, string>;
  regions: Map<string, string>;
  regionNames: Map<string, string>;
  expenseCategories: Map<string, string>;
  products: Map<string, string>;
  productsById: Map<string, IndexProduct>;
  variantsByProductSku: Map<string, IndexVariant>;
  variantsByBarcode: Map<string, IndexVariant>;
  variantsById: Map<string, IndexVariant>;
  customers: Map<string, IndexParty>;
  customersById: Map<string, IndexParty>;
  suppliers: Map<string, IndexParty>;
  suppliersById: Map<string, IndexParty>;
}

export const variantKey = (productId: string, skuToken: string) => `${productId}::${skuToken}`;

type Row = Record<string, unknown>;
const text = (v: unknown) => textOrNull(v);
const intOrNull = (v: unknown) => (v === null || v === undefined ? null : num(v));
const keyOf = (stored: unknown, name: unknown) => (text(stored) ?? '') || searchKey(name);
const nameOf = (v: unknown) => text(v) ?? '';

export function addVariantToIndex(index: ImportIndex, v: IndexVariant): void {
  index.variantsById.set(v.id, v);
  index.variantsByProductSku.set(variantKey(v.product_id, v.search_sku), v);
  if (v.search_barcode) index.variantsByBarcode.set(v.search_barcode, v);
}

export function addPartyToIndex(index: ImportIndex, kind: 'customer' | 'supplier', p: IndexParty): void {
  (kind === 'customer' ? index.customers : index.suppliers).set(p.search_name, p);
  (kind === 'customer' ? index.customersById : index.suppliersById).set(p.id, p);
}

function partyOf(r: Row, customer: boolean): IndexParty {
  const p: IndexParty = {
    id: String(r.id),
    name: nameOf(r.name),
    search_name: keyOf(r.search_name, r.name),
    phone: text(r.phone),
    email: text(r.email),
    address: text(r.address),
    region_id: text(r.region_id),
    notes: text(r.notes),
  };
  if (customer) {
    p.category = text(r.category);
    p.credit_limit_cents = intOrNull(r.credit_limit_cents);
    p.tax_number = text(r.tax_number);
    p.sales_tax_number = text(r.sales_tax_number);
  }
  return p;
}

/** Reads the index of one business in `conn` (the run passes no transaction: each chunk has its own). */
export async function loadImportIndex(conn: Db, businessId: string): Promise<ImportIndex> {
  // Table and column names are this module's constants; only the business id is a value.
  const live = (table: string, columns: string) =>
    rowsOf<Row>(conn, sql`SELECT ${sql.raw(columns)} FROM ${sql.raw(table)} WHERE deleted_at IS NULL AND business_id = ${businessId}`, columns.split(', '));
  const [brands, categories, regions, expenses, products, customers, suppliers] = await Promise.all([
    live('brands', 'id, name, search_name'),
    live('product_categories', 'id, name, search_name'),
    live('regions', 'id, name'),
    live('expense_categories', 'id, name'),
    live('products', 'id, name, search_name, description, brand_id, category_id'),
    live('customers', 'id, name, search_name, phone, email, address, region_id, notes, category, credit_limit_cents, tax_number, sales_tax_number'),
    live('suppliers', 'id, name, search_name, phone, email, address, region_id, notes'),
  ]);
  const variants = await live(
    'variants',
    'id, product_id, sku, search_sku, barcode, search_barcode, unit, alt_units, price_cents, wholesale_price_cents, cost_price_cents, tax_rate_bps, is_serialized',
  );
  const index: ImportIndex = {
    brands: new Map(),
    brandNames: new Map(),
    categories: new Map(),
    categoryNames: new Map(),
    regions: new Map(),
    regionNames: new Map(),
    expenseCategories: new Map(),
    products: new Map(),
    productsById: new Map(),
    variantsByProductSku: new Map(),
    variantsByBarcode: new Map(),
    variantsById: new Map(),
    customers: new Map(),
    customersById: new Map(),
    suppliers: new Map(),
    suppliersById: new Map(),
  };
  for (const r of brands) {
    index.brands.set(keyOf(r.search_name, r.name), String(r.id));
    index.brandNames.set(String(r.id), nameOf(r.name));
  }
  for (const r of categories) {
    index.categories.set(keyOf(r.search_name, r.name), String(r.id));
    index.categoryNames.set(String(r.id), nameOf(r.name));
  }
  for (const r of regions) {
    index.regions.set(searchKey(r.name), String(r.id));
    index.regionNames.set(String(r.id), nameOf(r.name));
  }
  for (const r of expenses) index.expenseCategories.set(searchKey(r.name), String(r.id));
  for (const r of products) {
    const p: IndexProduct = {
      id: String(r.id),
      name: nameOf(r.name),
      search_name: keyOf(r.search_name, r.name),
      description: text(r.description),
      brand_id: text(r.brand_id),
      category_id: text(r.category_id),
    };
    index.products.set(p.search_name, p.id);
    index.productsById.set(p.id, p);
  }
  for (const r of variants) {
    addVariantToIndex(index, {
      id: String(r.id),
      product_id: String(r.product_id),
      sku: text(r.sku),
      search_sku: text(r.search_sku) ?? '',
      barcode: text(r.barcode),
      search_barcode: text(r.search_barcode) ?? '',
      unit: text(r.unit),
      alt_units: text(r.alt_units),
      price_cents: intOrNull(r.price_cents),
      wholesale_price_cents: intOrNull(r.wholesale_price_cents),
      cost_price_cents: intOrNull(r.cost_price_cents),
      tax_rate_bps: intOrNull(r.tax_rate_bps),
      is_serialized: r.is_serialized === 1 || r.is_serialized === true,
    });
  }
  for (const r of customers) addPartyToIndex(index, 'customer', partyOf(r, true));
  for (const r of suppliers) addPartyToIndex(index, 'supplier', partyOf(r, false));
  return index;
}

/** Normalised serial numbers of every live unit of the business. */
export async function loadKnownSerials(conn: Db, businessId: string): Promise<Set<string>> {
  const rows = await conn.all<unknown[]>(sql`SELECT search_serial FROM serial_units WHERE deleted_at IS NULL AND business_id = ${businessId}`);
  return new Set(rows.map((r) => nameOf(r[0])).filter(Boolean));
}
