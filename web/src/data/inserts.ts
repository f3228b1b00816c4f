/**
 * One row's insert as an item of a transaction's batch, for work that
 * writes many rows of one table: the query builder makes the statement of
 * the first row of each shape (which columns are given), and later rows of
 * that shape reuse its text with their own values, mapped column by column
 * as the builder maps them. Building each row's statement anew cost a
 * large import more than the database did. A row the reuse cannot be sure
 * of (an SQL value, a default made by SQL) is built by the query builder
 * as before.
 */
import { getTableColumns, is, Param, SQL, type Column } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import type { SQLiteTable } from 'drizzle-orm/sqlite-core';
import type { Db } from './database';

interface TablePlan {
  columns: readonly (readonly [string, Column])[];
  /**
   * The statement of each shape, keyed by how each column's value enters it
   * (v: bound, n: the literal null, s: the column's own SQL default); null
   * for a shape the builder makes otherwise.
   */
  shapes: Map<string, string | null>;
}

/** Generated columns take no value; the builder leaves them out too. */
const insertSkips = (column: Column): boolean => (column as unknown as { shouldDisableInsert(): boolean }).shouldDisableInsert();

const plans = new WeakMap<SQLiteTable, TablePlan>();

function planOf(table: SQLiteTable): TablePlan {
  let plan = plans.get(table);
  if (!plan) {
    const columns = Object.entries(getTableColumns(table) as Record<string, Column>).filter(([, c]) => !insertSkips(c));
    plan = { columns, shapes: new Map() };
    plans.set(table, plan);
  }
  return plan;
}

const NOT_REUSABLE = Symbol('not reusable');

/** The value bound for a column, as the builder binds it; NOT_REUSABLE when it would be SQL text instead. */
function bound(column: Column, value: unknown): unknown {
  if (is(value, SQL) || is(value, Param)) return NOT_REUSABLE;
  if (value === null) return null;
  const mapped: unknown = column.mapToDriverValue(value);
  return is(mapped, SQL) ? NOT_REUSABLE : mapped;
}

/** The row's slots and values; undefined when the row must be built by the builder. */
function slotsAndValues(plan: TablePlan, row: Record<string, unknown>): { key: string; given: Record<string, unknown>; params: unknown[] } | undefined {
  const given: Record<string, unknown> = {};
  const params: unknown[] = [];
  let key = '';
  for (const [field, column] of plan.columns) {
    let value = row[field];
    if (value === undefined) {
      if (column.default !== null && column.default !== undefined) {
        if (is(column.default, SQL)) {
          key += 's';
          continue;
        }
        value = column.default;
      } else if (column.defaultFn !== undefined) {
        value = column.defaultFn();
      } else if (column.onUpdateFn !== undefined) {
        value = column.onUpdateFn();
      } else {
        key += 'n';
        continue;
      }
    }
    const param = bound(column, value);
    if (param === NOT_REUSABLE) return undefined;
    given[field] = value;
    params.push(param);
    key += 'v';
  }
  return { key, given, params };
}

function reused(sql: string, params: unknown[]): BatchItem<'sqlite'> {
  const query = { sql, params, method: 'run' as const };
  const prepared = { getQuery: () => query, mapResult: (result: unknown) => result };
  return { _prepare: () => prepared } as unknown as BatchItem<'sqlite'>;
}

/**
 * The insert of one row of `table` as a batch item of `tx`: the same
 * statement and values the query builder makes for it.
 */
export function insertItem<T extends SQLiteTable>(tx: Db, table: T, row: T['$inferInsert']): BatchItem<'sqlite'> {
  const plan = planOf(table);
  const own = slotsAndValues(plan, row);
  if (own) {
    const shape = plan.shapes.get(own.key);
    if (shape) return reused(shape, own.params);
    if (shape === undefined) {
      // The first row of its shape, its defaults made once: the builder's statement, kept when it binds what we bind.
      const built = tx.insert(table).values(own.given as T['$inferInsert']).toSQL();
      const same = built.params.length === own.params.length && built.params.every((p, i) => Object.is(p, own.params[i]));
      plan.shapes.set(own.key, same ? built.sql : null);
      if (same) return reused(built.sql, own.params);
    }
  }
  return tx.insert(table).values(row);
}
