import { sql, type SQL } from 'drizzle-orm';
import type { SQLiteColumn } from 'drizzle-orm/sqlite-core';

/**
 * `column = value` as a check on rows found by another condition, never as
 * the way the database finds them (the unary plus keeps the column off every
 * index). For reads and writes that name their rows by a list of keys (their
 * ids, their order's ids) within one business: the planner has no counts of
 * how many rows one business holds, so it takes `business_id = ?` for
 * narrower than a list of more than ten or so ids, and walks every row of the
 * business instead, every product of the shop for a cart of twenty lines.
 */
export function checkedOnly(column: SQLiteColumn, value: string): SQL {
  return sql`+${column} = ${value}`;
}
