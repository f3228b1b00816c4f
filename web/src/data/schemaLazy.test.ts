/**
 * The typed tables are built on first use: importing the schema builds none,
 * and a table once used answers the query builder as the table itself (its
 * kind, name, columns and statements), built once.
 */
import { eq, getTableColumns, getTableName, is, Table } from 'drizzle-orm';
import { SQLiteSyncDialect, SQLiteTable, getTableConfig, sqliteTable, type SQLiteColumn } from 'drizzle-orm/sqlite-core';
import { drizzle } from 'drizzle-orm/sqlite-proxy';
import { describe, expect, it, vi } from 'vitest';

vi.mock('drizzle-orm/sqlite-core', async (original) => {
  const real = await original<typeof import('drizzle-orm/sqlite-core')>();
  return { ...real, sqliteTable: vi.fn(real.sqliteTable) };
});

const built = () => vi.mocked(sqliteTable).mock.calls.map((call) => call[0]);

describe('the typed tables', () => {
  it('are built only when first used, each once', async () => {
    const schema = await import('./schema');
    expect(built()).toEqual([]);
    expect(Object.keys(schema.schema)).toHaveLength(46);
    expect(built()).toEqual([]);

    expect(getTableName(schema.products)).toBe('products');
    expect(built()).toEqual(['products']);
    expect(schema.products.name.name).toBe('name');
    expect(Object.keys(getTableColumns(schema.products))).toContain('slug');
    expect(built()).toEqual(['products']);
    // A reference names the other table's column only when the constraint is asked for.
    expect(getTableConfig(schema.variants).foreignKeys.map((key) => getTableName(key.reference().foreignTable))).toContain('products');
    expect(built()).toEqual(['products', 'variants']);
  });

  it('answer the query builder as the tables themselves', async () => {
    const { customers, users, schema } = await import('./schema');
    expect(is(customers, SQLiteTable)).toBe(true);
    expect(is(customers, Table)).toBe(true);
    expect(customers).toBeInstanceOf(SQLiteTable);
    const columns = getTableColumns(customers);
    expect(Object.keys(columns)).toEqual(expect.arrayContaining(['id', 'business_id', 'name', 'deleted_at']));
    expect((columns.name as SQLiteColumn).table).toBeInstanceOf(SQLiteTable);
    expect('name' in customers).toBe(true);
    expect(Object.values(schema).every((table) => is(table, SQLiteTable))).toBe(true);

    const db = drizzle(() => Promise.resolve({ rows: [] }));
    const query = db.select({ id: customers.id, by: users.name }).from(customers).leftJoin(users, eq(users.id, customers.business_id)).where(eq(customers.name, 'Ahmed')).toSQL();
    expect(query.sql).toBe(
      'select "customers"."id", "users"."name" from "customers" left join "users" on "users"."id" = "customers"."business_id" where "customers"."name" = ?',
    );
    expect(query.params).toEqual(['Ahmed']);
    expect(new SQLiteSyncDialect().sqlToQuery(db.insert(customers).values({ id: 'c1', business_id: 'b', device_id: 'd', name: 'Ahmed' }).getSQL()).sql).toMatch(
      /^insert into "customers" \("id", "business_id", "device_id", .*"created_at".*\) values/,
    );
  });
});
