import { sql } from 'drizzle-orm';
import { integer, sqliteTable, text } from 'drizzle-orm/sqlite-core';
import { describe, expect, it, vi } from 'vitest';
import { db } from './database';
import { insertItem } from './inserts';
import { variants } from './schema';

let made = 0;
const sample = sqliteTable('sample', {
  id: text().primaryKey(),
  name: text().notNull(),
  note: text(),
  active: integer({ mode: 'boolean' }).notNull().default(true),
  tags: text({ mode: 'json' }).$type<string[]>(),
  seen_at: integer({ mode: 'timestamp' }),
  qty: integer().notNull().default(0),
  stamp: text().notNull().default(sql`(CURRENT_TIMESTAMP)`),
  made: text().notNull().$defaultFn(() => `made-${String((made += 1))}`),
});

const query = (item: unknown) => (item as { _prepare(): { getQuery(): { sql: string; params: unknown[]; method: string } } })._prepare().getQuery();
const builder = (row: typeof sample.$inferInsert) => db.insert(sample).values(row).toSQL();

describe('a row insert as a batch item', () => {
  // Each case twice in a row: the first builds its shape, the second reuses it.
  const cases: [string, typeof sample.$inferInsert, typeof sample.$inferInsert][] = [
    ['every column given', { id: 'a', name: 'Tea', note: 'x', active: false, tags: ['p', 'q'], seen_at: new Date(1_700_000_000_000), qty: 3, stamp: '2026-01-01', made: 'm' },
      { id: 'b', name: 'Rice', note: 'y', active: true, tags: [], seen_at: new Date(0), qty: -2, stamp: '2026-02-02', made: 'n' }],
    ['defaults, nulls and a default made by a function', { id: 'c', name: 'Salt' }, { id: 'd', name: 'Dal', note: undefined }],
    ['nulls given', { id: 'e', name: 'Oil', note: null, tags: null, seen_at: null }, { id: 'f', name: 'Ghee', note: null, tags: null, seen_at: null }],
    ['Urdu text and quotes', { id: 'g', name: "چائے 'خاص'", note: 'a;b' }, { id: 'h', name: 'آٹا "10"', note: '--' }],
  ];

  it.each(cases)('%s: the statement and values the query builder makes', (_name, first, second) => {
    for (const row of [first, second]) {
      const before = made;
      const ours = query(insertItem(db, sample, row));
      const madeByOurs = made - before;
      const theirs = builder(row.made === undefined ? { ...row, made: `made-${String(before + 1)}` } : row);
      expect(madeByOurs).toBeLessThanOrEqual(1);
      expect(ours.sql).toBe(theirs.sql);
      expect(ours.params).toEqual(theirs.params);
      expect(ours.method).toBe('run');
    }
  });

  it('builds each shape once and binds each row its own values', () => {
    const insert = vi.spyOn(db, 'insert');
    try {
      const base = { id: 'v', business_id: 'b', device_id: 'd', product_id: 'p', price_cents: 0, search_name: 'item', is_sellable: true, created_at: '2026-01-01 09:00:00' };
      const rows = Array.from({ length: 5 }, (_, n) => ({ ...base, id: `v${String(n)}`, price_cents: n * 100, search_name: `item ${String(n)}`, is_sellable: n % 2 === 0 }));
      const items = rows.map((row) => query(insertItem(db, variants, row)));
      expect(insert.mock.calls.length).toBeLessThanOrEqual(1);
      expect(new Set(items.map((q) => q.sql)).size).toBe(1);
      rows.forEach((row, n) => {
        expect(items[n]?.params).toEqual(db.insert(variants).values(row).toSQL().params);
      });
      // Another shape (a barcode given) is a statement of its own.
      const withBarcode = { ...base, id: 'w', barcode: '123' };
      const other = query(insertItem(db, variants, withBarcode));
      expect(other.sql).not.toBe(items[0]?.sql);
      expect(other).toEqual({ ...db.insert(variants).values(withBarcode).toSQL(), method: 'run' });
    } finally {
      insert.mockRestore();
    }
  });

  it('leaves a row with an SQL value to the query builder', () => {
    const row = { id: 'z', name: sql`upper('x')` as unknown as string };
    const ours = query(insertItem(db, sample, row));
    const theirs = builder({ ...row, made: ours.params[ours.params.length - 1] as string });
    expect(ours.sql).toBe(theirs.sql);
    expect(ours.sql).toContain("upper('x')");
  });
});
