import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { extractEntityId } from './capture';
import { assertBusinessScopedInsert } from './guard';
import { bareParameterCount, changedTable, extractWriteTable, parseWriteTarget, WRITE_STATEMENT_PATTERN, writtenRows } from './statements';

describe('business-scope guard', () => {
  const missing = (table: string) =>
    `[db] INSERT into '${table}' is missing the business_id column. All writes to business-scoped tables must include business_id.`;
  const empty = (table: string, position: number, value: string) =>
    `[db] INSERT into '${table}' has an empty business_id (params[${position}] = ${value}). Check getBusinessId() — in LAN client mode it must return the server's id.`;

  it.each([
    ['insert or ignore into `products` (id, Business_Id, name) values (?, ?, ?)', ['p1', '', 'x'], empty('products', 1, '""')],
    ['INSERT INTO customers (id, name) VALUES (?, ?)', ['c1', 'Ali'], missing('customers')],
    ['INSERT INTO orders ("id", "business_id") VALUES (?, ?)', ['o1', null], empty('orders', 1, 'null')],
    ['REPLACE INTO orders (id, business_id) VALUES (?, ?)', ['o1'], empty('orders', 1, 'undefined')],
    ['  INSERT INTO "stocks" (business_id, id) VALUES (?, ?), (?, ?)', ['', 's1', 'b', 's2'], empty('stocks', 0, '""')],
  ])('refuses %s', (sql, params, message) => {
    expect(() => { assertBusinessScopedInsert(sql, params); }).toThrow(message);
  });

  it.each([
    ['INSERT INTO meta (device_id) VALUES (?)', ['d']],
    ['INSERT INTO devices (id) VALUES (?)', ['d']],
    ['INSERT INTO businesses (id, name) VALUES (?, ?)', ['b', 'Shop']],
    ['INSERT INTO products SELECT * FROM old_products', []],
    ["UPDATE products SET business_id = '' WHERE id = ?", ['p']],
    ['INSERT INTO products (id, business_id) VALUES (?, ?)', ['p', 'biz']],
    ['SELECT * FROM products', []],
  ])('lets %s pass', (sql, params) => {
    expect(() => { assertBusinessScopedInsert(sql, params); }).not.toThrow();
  });
});

describe('statement heads', () => {
  it.each([
    ['  drop table x', true],
    ['Create index i on t(a)', true],
    ['WITH t AS (SELECT 1) INSERT INTO x SELECT * FROM t', false],
    ['INSERTED', false],
    ['replace into stocks (id) values (?)', true],
    ['PRAGMA foreign_keys=OFF', false],
    ['VACUUM', false],
  ])('%s is a write: %s', (sql, writes) => {
    expect(WRITE_STATEMENT_PATTERN.test(sql)).toBe(writes);
  });

  it.each([
    ['REPLACE INTO stocks (id) VALUES (?)', { table: 'stocks', op: 'INSERT' }],
    ['insert or ignore into "Products"(id) values (?)', { table: 'products', op: 'INSERT' }],
    ['UPDATE `orders` SET x = 1', { table: 'orders', op: 'UPDATE' }],
    ['DELETE FROM customers WHERE id = ?', { table: 'customers', op: 'DELETE' }],
    ['SELECT 1', undefined],
    ['DELETE customers', undefined],
  ])('target of %s', (sql, target) => {
    expect(parseWriteTarget(sql)).toEqual(target);
  });

  it('bookkeeping tables tell no store, but count as changed in a transaction', () => {
    expect(extractWriteTable('INSERT INTO event_log (id) VALUES (?)')).toBeUndefined();
    expect(extractWriteTable('UPDATE meta SET x = 1')).toBeUndefined();
    expect(extractWriteTable('UPDATE products SET x = 1')).toBe('products');
    expect(changedTable('INSERT INTO meta (device_id) VALUES (?)')).toBe('meta');
  });
});

describe('entity id of a captured statement', () => {
  it.each([
    ['INSERT INTO products (business_id, id) VALUES (?, ?)', ['b', 'p-1'], 'INSERT', 'p-1'],
    ['INSERT INTO products (business_id, name) VALUES (?, ?)', ['b', 'n'], 'INSERT', ''],
    ['INSERT INTO products (id) VALUES (?)', [7], 'INSERT', ''],
    ['UPDATE products SET name = ? WHERE id = ?', ['n', 'p-2'], 'UPDATE', 'p-2'],
    ['UPDATE "products" SET "name" = ? WHERE "products"."id" = ?', ['n', 'p-3'], 'UPDATE', 'p-3'],
    ['DELETE FROM products WHERE business_id = ? AND id = ?', ['b', 'p-4'], 'DELETE', 'p-4'],
    ['UPDATE products SET name = ? WHERE sku = ?', ['n', 's'], 'UPDATE', ''],
  ] as const)('%s', (sql, params, op, id) => {
    expect(extractEntityId(sql, params, op)).toBe(id);
  });
});

describe('bare placeholders of a statement', () => {
  it.each([
    ['SELECT * FROM t WHERE a = ? AND b IN (?, ?)', 3],
    ["SELECT '?', \"a?\", `b?`, [c?] FROM t WHERE d = ?", 1],
    ['SELECT 1 -- a ? in a comment\nFROM t WHERE a = ?', 1],
    ['SELECT /* ? */ 1 FROM t WHERE a = ?', 1],
    ["SELECT x FROM t WHERE g GLOB 'REC-[0-9]*' AND t = '10:30'", 0],
    ['SELECT * FROM t WHERE a = ?1', undefined],
    ['SELECT * FROM t WHERE a = :name', undefined],
    ['SELECT * FROM t WHERE a = @name OR b = $1', undefined],
    ['SELECT 1; SELECT ?', undefined],
    ["SELECT 'unclosed", undefined],
    ['SELECT /* unclosed', undefined],
  ])('%s binds %s', (sql, count) => {
    expect(bareParameterCount(sql)).toBe(count);
  });
});

/** The cases the native server's reading of write statements is held to as well. */
interface WriteRuleVectors {
  parse_write_target: { sql: string; target: { table: string; op: string } | null }[];
}
const vectors = JSON.parse(
  readFileSync(new URL('../../../tests/fixtures/write_rules.json', import.meta.url), 'utf8'),
) as WriteRuleVectors;

describe('write targets shared with the native server', () => {
  it.each(vectors.parse_write_target.map((v) => [v.sql, v.target] as const))('target of %j', (sql, target) => {
    expect(parseWriteTarget(sql)).toEqual(target ?? undefined);
  });
});

describe('the rows a write reached', () => {
  const rows = (sql: string, params: unknown[]) => {
    const found = writtenRows(sql, params);
    return found ? Object.fromEntries([...found].map(([column, ids]) => [column, [...ids]])) : null;
  };
  it.each([
    ['an update by id', 'update "variants" set "price_cents" = ? where "variants"."id" = ?', [1, 'v1'], { id: ['v1'] }],
    ['an update by id and item', 'update "stocks" set "qty" = ? where ("stocks"."id" = ? and "stocks"."variant_id" = ?)', [1, 's1', 'v1'], { id: ['s1'], variant_id: ['v1'] }],
    ['a delete of a list', 'delete from "variants" where "variants"."id" in (?, ?)', ['v1', 'v2'], { id: ['v1', 'v2'] }],
    ['rows of several items, each pinned', "UPDATE stocks SET qty = CASE WHEN variant_id = ? AND batch_no = ? THEN MAX(0, qty + ?) ELSE qty END, last_updated = ? WHERE (variant_id = ? AND batch_no = ? AND location_id = ?) OR (variant_id = ? AND batch_no = ? AND location_id = ?)",
      ['x', 'MAIN', -1, 'now', 'v1', 'MAIN', 'L', 'v2', 'MAIN', 'L'], { variant_id: ['v1', 'v2'] }],
    ['one side of an OR unpinned', 'UPDATE stocks SET qty = 0 WHERE variant_id = ? OR qty < ?', ['v1', 0], null],
    ['a range beside the pin', 'UPDATE stocks SET qty = 0 WHERE created_at BETWEEN ? AND ? AND variant_id = ?', ['a', 'b', 'v1'], { variant_id: ['v1'] }],
    ['a negated pin', 'UPDATE stocks SET qty = 0 WHERE NOT (variant_id = ?)', ['v1'], null],
    ['a product of the rows', 'UPDATE variants SET deleted_at = NULL WHERE product_id = ? AND business_id = ? AND deleted_at = ?', ['p1', 'b', 'd'], { product_id: ['p1'] }],
    ['a mark in a quoted text before the condition', "UPDATE variants SET name = 'why?' , sku = ? WHERE id = ?", ['s', 'v1'], { id: ['v1'] }],
    ['a pin inside a subquery only', 'UPDATE stocks SET qty = 0 WHERE variant_id IN (SELECT id FROM variants WHERE product_id = ?)', ['p1'], null],
    ['no condition', 'UPDATE stocks SET qty = 0', [], null],
    ['a number where an id is', 'DELETE FROM variants WHERE id = ?', [7], null],
    ['inserted rows, literals beside', 'insert into "stock_movements" ("id", "variant_id", "batch_no", "reason") values (?, ?, ?, null), (?, ?, ?, ?)', ['m1', 'v1', 'MAIN', 'm2', 'v2', 'MAIN', 'r'], { id: ['m1', 'm2'], variant_id: ['v1', 'v2'] }],
    ['an insert whose id is not bound', "INSERT INTO variants (id, product_id) VALUES (lower(hex(randomblob(16))), ?)", ['p1'], { product_id: ['p1'] }],
    ['an upsert on the item', 'INSERT INTO stocks (id, variant_id, batch_no) VALUES (?, ?, ?) ON CONFLICT (variant_id, batch_no) DO UPDATE SET qty = qty + 1', ['s1', 'v1', 'MAIN'], { variant_id: ['v1'] }],
    ['a replace', 'INSERT OR REPLACE INTO variants (id) VALUES (?)', ['v1'], null],
    ['an insert of a select', 'INSERT INTO variants (id) SELECT id FROM old_variants', [], null],
  ])('%s', (_name, sql, params, expected) => {
    expect(rows(sql, params)).toEqual(expected);
  });
});
