/**
 * What both performance reports read: each channel's kept documents of a
 * period under the report's filters (customer, region, the staff member and
 * the credit rule), the products, brands and categories of variants, names
 * by id, and the small helpers their sums share.
 */
import { sql, type SQL } from 'drizzle-orm';
import { rowsOf, str, textOrNull } from '../../catalogue/context';
import { db } from '../../data/database';
import { applyTextDisplayFormat } from '../../settings/store';
import { inList, NO_REGION, selectInChunks, type ReportDateRange, type ReportSource } from '../query';
import { counterSaleWhere, invoiceSaleWhere } from './documents';

/** Entries in the region, product and customer top lists. */
export const MIX_TOP = 10;

export type Kind = 'pos' | 'invoice';

/** `kind` as a literal of the statement. */
export const kindSql = (kind: Kind): SQL => sql.raw(`'${kind}'`);

export const byRevenue = <T extends { revenue_cents: number }>(a: T, b: T) => b.revenue_cents - a.revenue_cents;
export const isZero = (qty: number, revenue: number) => revenue === 0 && Math.abs(qty) <= 0.000001;

/** The restriction of a region filter, as SQL on a document's customer column; none without a region. */
export function regionCustomerCondition(businessId: string, column: SQL, regionId?: string): SQL | undefined {
  if (!regionId) return undefined;
  const region = regionId === NO_REGION ? sql`c.region_id IS NULL` : sql`c.region_id = ${regionId}`;
  return sql`${column} IN (SELECT c.id FROM customers c WHERE c.business_id = ${businessId} AND c.deleted_at IS NULL AND ${region})`;
}

export interface DocFilter {
  source: ReportSource;
  customerId?: string;
  regionId?: string;
  /** Counter sales of this user; invoices by the credit rule. */
  userId?: string;
  credit?: 'salesman' | 'creator';
}

export const and = (parts: readonly (SQL | undefined)[]): SQL => sql.join(parts.filter((p): p is SQL => p !== undefined), sql` AND `);

/** The conditions on alias `d` of each channel's kept documents of the range; null for a channel not read. */
export function docConditions(businessId: string, range: ReportDateRange, filter: DocFilter): { pos: SQL | null; invoice: SQL | null } {
  const common = (): (SQL | undefined)[] => [
    filter.customerId ? sql`d.customer_id = ${filter.customerId}` : undefined,
    regionCustomerCondition(businessId, sql.raw('d.customer_id'), filter.regionId),
  ];
  const pos = filter.source === 'invoices' ? null : and([counterSaleWhere('d', businessId, range), ...common(), filter.userId ? sql`d.user_id = ${filter.userId}` : undefined]);
  let invoiceUser: SQL | undefined;
  if (filter.userId) {
    invoiceUser =
      filter.credit === 'creator'
        ? sql`d.user_id = ${filter.userId}`
        : sql`(d.salesman_id = ${filter.userId} OR (d.salesman_id IS NULL AND d.user_id = ${filter.userId}))`;
  }
  const invoice = filter.source === 'pos' ? null : and([invoiceSaleWhere('d', businessId, range), ...common(), invoiceUser]);
  return { pos, invoice };
}

interface VariantInfo {
  product_id: string;
  product_name: string;
  sku: string | null;
  brand_id: string;
  category_id: string;
}

/** Products, brands and categories of variants, by variant id (names of deleted products kept). */
export async function variantInfo(variantIds: readonly string[]): Promise<Map<string, VariantInfo>> {
  const rows = await selectInChunks([...new Set(variantIds)], (piece) =>
    rowsOf<Record<'id' | keyof VariantInfo, unknown>>(
      db,
      sql`SELECT v.id, p.id AS product_id, p.name AS product_name, v.sku, p.brand_id, p.category_id
          FROM variants v JOIN products p ON p.id = v.product_id WHERE v.id IN (${inList(piece)})`,
      ['id', 'product_id', 'product_name', 'sku', 'brand_id', 'category_id'],
    ),
  );
  return new Map(
    rows.map((r) => [
      str(r.id),
      { product_id: str(r.product_id), product_name: applyTextDisplayFormat(str(r.product_name)), sku: textOrNull(r.sku), brand_id: str(r.brand_id), category_id: str(r.category_id) },
    ]),
  );
}

/** Names of rows of a table by id; `liveOnly` skips deleted rows. */
export async function namesById(table: 'brands' | 'product_categories' | 'customers' | 'regions', ids: readonly string[], liveOnly: boolean): Promise<Map<string, string>> {
  const live = liveOnly ? sql` AND deleted_at IS NULL` : sql``;
  const rows = await selectInChunks([...new Set(ids.filter(Boolean))], (piece) =>
    rowsOf<{ id: unknown; name: unknown }>(db, sql`SELECT id, name FROM ${sql.raw(table)} WHERE id IN (${inList(piece)})${live}`, ['id', 'name']),
  );
  return new Map(rows.map((r) => [str(r.id), applyTextDisplayFormat(str(r.name))]));
}
