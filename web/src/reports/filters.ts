/**
 * The small lists the report pages fill their pickers with: regions,
 * customers, suppliers, brands and their products, categories, users and
 * a variant search. Each is scoped to the business and skips deleted rows;
 * names pass through the device's text display format. Search terms are
 * bound as LIKE parameters, never spliced into SQL.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, rowsOf, str, textOrNull } from '../catalogue/context';
import { barcodeKey, searchKey } from '../catalogue/textKeys';
import { db } from '../data/database';
import { applyTextDisplayFormat } from '../settings/store';
import { likeContains, regionFilterConditions } from './query';

export interface PickItem {
  id: string;
  name: string;
}

async function pickList(table: string, extra: SQL = sql``, order: SQL = sql.raw('name ASC'), display = false): Promise<PickItem[]> {
  const businessId = await currentBusinessId();
  const rows = await rowsOf<{ id: unknown; name: unknown }>(
    db,
    sql`SELECT id, name FROM ${sql.raw(table)} WHERE business_id = ${businessId} AND deleted_at IS NULL${extra} ORDER BY ${order}`,
    ['id', 'name'],
  );
  return rows.map((r) => ({ id: str(r.id), name: display ? applyTextDisplayFormat(str(r.name)) : str(r.name) }));
}

export const getReportRegions = (): Promise<PickItem[]> => pickList('regions');
export const getReportSuppliers = (): Promise<PickItem[]> => pickList('suppliers');
export const getReportCategories = (): Promise<PickItem[]> => pickList('product_categories');
export const getReportUsers = (): Promise<PickItem[]> => pickList('users', sql``, sql.raw('name ASC'), true);
export const getReportBrands = (): Promise<PickItem[]> => pickList('brands', sql` AND active = 1`, sql.raw('sort_order ASC, name ASC'));

export function getReportCustomers(regionIds?: readonly string[]): Promise<PickItem[]> {
  const condition = regionFilterConditions(regionIds);
  return pickList('customers', condition ? sql` AND ${condition}` : sql``);
}

export function getReportBrandProducts(brandId: string): Promise<PickItem[]> {
  return pickList('products', sql` AND brand_id = ${brandId}`);
}

export interface RegionCustomer {
  id: string;
  name: string;
  phone: string | null;
  region_id: string | null;
  region_name: string | null;
}

export async function getCustomersByRegion(regionId?: string | null): Promise<RegionCustomer[]> {
  const businessId = await currentBusinessId();
  const only = regionId ? sql` AND c.region_id = ${regionId}` : sql``;
  const rows = await rowsOf<Record<keyof RegionCustomer, unknown>>(
    db,
    sql`SELECT c.id, c.name, c.phone, c.region_id, r.name AS region_name FROM customers c LEFT JOIN regions r ON r.id = c.region_id
        WHERE c.business_id = ${businessId} AND c.deleted_at IS NULL${only} ORDER BY c.name ASC`,
    ['id', 'name', 'phone', 'region_id', 'region_name'],
  );
  return rows.map((r) => ({
    id: str(r.id),
    name: applyTextDisplayFormat(str(r.name)),
    phone: textOrNull(r.phone) ? str(r.phone) : null,
    region_id: textOrNull(r.region_id),
    region_name: textOrNull(r.region_name) ? applyTextDisplayFormat(str(r.region_name)) : null,
  }));
}

export interface VariantHit {
  id: string;
  name: string;
  sku: string | null;
}

/** Active variants by name, SKU or barcode, optionally of one brand and category; at most `limit` (50). */
export async function searchReportVariants(
  term: string,
  { brandId, categoryId, limit = 50 }: { brandId?: string | null; categoryId?: string | null; limit?: number } = {},
): Promise<VariantHit[]> {
  const businessId = await currentBusinessId();
  const parts: SQL[] = [sql`v.business_id = ${businessId}`, sql`v.deleted_at IS NULL`, sql`v.active = 1`];
  if (brandId) parts.push(sql`p.brand_id = ${brandId}`);
  if (categoryId) parts.push(sql`p.category_id = ${categoryId}`);
  const normal = searchKey(term);
  if (normal) {
    const compact = barcodeKey(normal.normalize('NFD'));
    const name = sql`v.search_name LIKE ${likeContains(normal)} ESCAPE '\\'`;
    const skuColumn = sql`REPLACE(REPLACE(REPLACE(LOWER(COALESCE(v.search_sku, v.sku, '')), '-', ''), '_', ''), ' ', '')`;
    const alternatives = [name];
    if (compact) {
      alternatives.push(sql`${skuColumn} LIKE ${likeContains(compact)} ESCAPE '\\'`);
      alternatives.push(sql`v.search_barcode LIKE ${likeContains(compact)} ESCAPE '\\'`);
    }
    parts.push(sql`(${sql.join(alternatives, sql` OR `)})`);
  }
  const rows = await rowsOf<{ id: unknown; name: unknown; sku: unknown }>(
    db,
    sql`SELECT v.id, p.name, v.sku FROM variants v JOIN products p ON p.id = v.product_id
        WHERE ${sql.join(parts, sql` AND `)} ORDER BY p.name ASC, v.sku ASC LIMIT ${Math.max(1, Math.trunc(limit))}`,
    ['id', 'name', 'sku'],
  );
  return rows.map((r) => ({ id: str(r.id), name: applyTextDisplayFormat(str(r.name)), sku: textOrNull(r.sku) ? str(r.sku) : null }));
}
