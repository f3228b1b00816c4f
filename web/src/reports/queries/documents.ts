/**
 * Which documents the report families read, as SQL conditions on an
 * aliased table: the counter sales and the wholesale sales of a range, and
 * the same as subqueries of ids, so the return rules can take a year of
 * sales without shipping id lists. Every condition filters the business
 * and soft deletes; dates and ids go in as bound parameters.
 */
import { sql, type SQL } from 'drizzle-orm';
import { localRangeCondition, type ReportDateRange } from '../query';

/** A stored text, or null when it is missing or empty. */
export function blankToNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The columns of an order that name its walk-in buyer, as `buyerFromOrder` reads them. */
export const BUYER_COLUMNS = ['buyer_name', 'buyer_phone', 'buyer_cnic', 'buyer_address', 'buyer_region_id', 'buyer_extra'] as const;

/** The buyer columns of an aliased orders table, for a SELECT list. */
export const buyerColumnsSql = (alias: string): SQL => sql.raw(BUYER_COLUMNS.map((c) => `${alias}.${c}`).join(', '));

/** `alias.column` as SQL; aliases and columns are this module's own names, never input. */
export const col = (alias: string, column: string): SQL => sql.raw(`${alias}.${column}`);

/** Paid counter sales (not returns) of the range. */
export function counterSaleWhere(alias: string, businessId: string, range: ReportDateRange): SQL {
  return sql`${col(alias, 'business_id')} = ${businessId} AND ${col(alias, 'status')} = 'paid'
    AND (${col(alias, 'type')} IS NULL OR ${col(alias, 'type')} = 'sale') AND ${col(alias, 'deleted_at')} IS NULL
    AND ${localRangeCondition(col(alias, 'created_at'), range.from, range.to)}`;
}

/** Wholesale sales of the range: invoices of any status but "cancelled" (drafts count). */
export function invoiceSaleWhere(alias: string, businessId: string, range: ReportDateRange): SQL {
  return sql`${col(alias, 'business_id')} = ${businessId} AND ${col(alias, 'type')} = 'invoice'
    AND ${col(alias, 'status')} <> 'cancelled' AND ${col(alias, 'deleted_at')} IS NULL
    AND ${localRangeCondition(col(alias, 'created_at'), range.from, range.to)}`;
}

/** The ids of the range's counter sales, as a subquery; `extra` narrows them further (a customer list, say). */
export function counterSaleIds(businessId: string, range: ReportDateRange, extra: SQL = sql``): SQL {
  return sql`SELECT so.id FROM orders so WHERE ${counterSaleWhere('so', businessId, range)}${extra}`;
}

export function invoiceSaleIds(businessId: string, range: ReportDateRange, extra: SQL = sql``): SQL {
  return sql`SELECT si.id FROM sales_invoices si WHERE ${invoiceSaleWhere('si', businessId, range)}${extra}`;
}
