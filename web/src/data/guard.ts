/**
 * Refuses an insert into a business table that carries no business id: such
 * a row is invisible to every screen and, once synced, to every device.
 */
import { insertColumns } from './statements';

export const BUSINESS_SCOPED_TABLES: ReadonlySet<string> = new Set([
  'locations', 'users', 'roles', 'regions', 'suppliers', 'customers',
  'brands', 'product_categories', 'products', 'variants', 'stocks', 'serial_units', 'price_lists',
  'price_list_items', 'stock_transfers', 'stock_transfer_items', 'stock_movements', 'promotions', 'recipes',
  'recipe_items', 'productions',
  'shifts', 'orders', 'order_items', 'payments',
  'purchases', 'purchase_items', 'supplier_transactions', 'sales_invoices', 'sales_invoice_items',
  'customer_transactions', 'exchanges', 'exchange_items',
  'expense_categories', 'expenses', 'ledger_accounts', 'journal_entries', 'journal_lines',
  'audit_logs', 'media_files', 'event_log', 'saved_reports',
]);

const INSERT_TARGET = /^\s*(?:INSERT|REPLACE)\s+(?:OR\s+\w+\s+)?INTO\s+["'`]?(\w+)/i;

function asJson(value: unknown): string {
  return value === undefined ? 'undefined' : JSON.stringify(value);
}

export function assertBusinessScopedInsert(sql: string, params: readonly unknown[]): void {
  if (!/^\s*(?:INSERT|REPLACE)\b/i.test(sql)) return;
  const target = INSERT_TARGET.exec(sql);
  const table = target?.[1]?.toLowerCase();
  if (!table || !BUSINESS_SCOPED_TABLES.has(table)) return;
  const columns = insertColumns(sql);
  if (!columns) return;
  const position = columns.indexOf('business_id');
  if (position < 0) {
    throw new Error(
      `[db] INSERT into '${table}' is missing the business_id column. All writes to business-scoped tables must include business_id.`,
    );
  }
  const value = params[position];
  if (value === undefined || value === null || value === '') {
    throw new Error(
      `[db] INSERT into '${table}' has an empty business_id (params[${position}] = ${asJson(value)}). Check getBusinessId() — in LAN client mode it must return the server's id.`,
    );
  }
}
