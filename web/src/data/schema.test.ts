/**
 * The database the migration list builds, against the real native binary:
 * what a fresh run records and skips, that its tables, columns, indexes,
 * checks and references are exactly the typed description's (apart from the
 * differences the schema module states), that databases of older shapes
 * upgrade to the same result, and that the constraints refuse what they must.
 */
import { getTableName, is, Table } from 'drizzle-orm';
import { getTableConfig, SQLiteSyncDialect, type SQLiteTable } from 'drizzle-orm/sqlite-core';
import type { SQL } from 'drizzle-orm';
import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { getRawDbConnection, resetDbConnection, type PlainHandle } from './database';
import { runMigrationsWithReport } from './migrate';
import type { MigrationEntry } from './migration-types';
import { DEFAULT_TIMESTAMP_SQL, LATEST_MIGRATION_VERSION, MIGRATIONS, SCHEMA_VERSION } from './migrations';
import * as tables from './schema';

startFileNativeServer();

silenceConsoleInEachTest();

type Row = Record<string, unknown>;

async function freshDatabase(): Promise<PlainHandle> {
  switchToFreshDatabase();
  resetDbConnection();
  return getRawDbConnection();
}

const upTo = (version: number) => MIGRATIONS.filter((entry) => entry.version <= version);

async function rejection(call: Promise<unknown>): Promise<string> {
  try {
    await call;
  } catch (err) {
    return typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
  }
  throw new Error('the statement did not fail');
}

async function insert(db: PlainHandle, table: string, row: Row): Promise<void> {
  const names = Object.keys(row);
  await db.execute(
    `INSERT INTO ${table} (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`,
    Object.values(row),
  );
}

// ---- the shape of a database, as SQLite reports it

interface ColumnShape extends Row {
  name: string;
  type: string;
  notnull: number;
  dflt_value: string | null;
  pk: number;
}
interface IndexShape extends Row {
  name: string;
  unique: number;
  columns: string[];
  where: string | null;
}
interface ForeignKeyShape extends Row {
  from: string;
  table: string;
  to: string;
  on_delete: string;
}
interface TableShape extends Row {
  columns: ColumnShape[];
  indexes: IndexShape[];
  foreignKeys: ForeignKeyShape[];
  checks: string[];
}

const squeeze = (text: string) => text.replace(/\s+/g, '');

/** The CHECK expressions of a CREATE TABLE text, whitespace removed, sorted. */
function checksOf(createSql: string): string[] {
  const found: string[] = [];
  const pattern = /\bCHECK\s*\(/gi;
  for (let match = pattern.exec(createSql); match; match = pattern.exec(createSql)) {
    let depth = 1;
    let at = pattern.lastIndex;
    while (depth > 0 && at < createSql.length) {
      if (createSql[at] === '(') depth++;
      else if (createSql[at] === ')') depth--;
      at++;
    }
    found.push(squeeze(createSql.slice(pattern.lastIndex, at - 1)));
  }
  return found.sort();
}

async function readShape(db: PlainHandle): Promise<Record<string, TableShape>> {
  const shape: Record<string, TableShape> = {};
  const list = await db.select<{ name: string; sql: string }>(
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> '_migrations' ORDER BY name",
  );
  for (const { name, sql } of list) {
    const columns = await db.select<ColumnShape>(
      'SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid',
      [name],
    );
    const indexRows = await db.select<{ name: string; unique: number; sql: string }>(
      `SELECT l.name, l."unique", m.sql FROM pragma_index_list(?) l JOIN sqlite_master m ON m.name = l.name
       WHERE l.origin = 'c' ORDER BY l.name`,
      [name],
    );
    const indexes: IndexShape[] = [];
    for (const index of indexRows) {
      const columnRows = await db.select<{ name: string }>('SELECT name FROM pragma_index_info(?) ORDER BY seqno', [
        index.name,
      ]);
      const where = /\bWHERE\s+([\s\S]*)$/i.exec(index.sql)?.[1] ?? null;
      indexes.push({
        name: index.name,
        unique: index.unique,
        columns: columnRows.map((c) => c.name),
        where: where && squeeze(where),
      });
    }
    const foreignKeys = await db.select<ForeignKeyShape>(
      'SELECT "from", "table", "to", on_delete FROM pragma_foreign_key_list(?) ORDER BY "from"',
      [name],
    );
    shape[name] = { columns, indexes, foreignKeys, checks: checksOf(sql) };
  }
  return shape;
}

// ---- the same shape, derived from the typed description

const dialect = new SQLiteSyncDialect();
const sqlText = (fragment: SQL) => dialect.sqlToQuery(fragment).sql;

const typedTables: SQLiteTable[] = Object.values(tables as Record<string, unknown>).filter((value): value is SQLiteTable =>
  is(value, Table),
);

function literal(value: unknown): string {
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (typeof value === 'number') return String(value);
  if (typeof value === 'string') return `'${value.replaceAll("'", "''")}'`;
  throw new Error(`no SQL literal for ${String(value)}`);
}

/**
 * Where the database and the typed description part ways, as the schema
 * module says: columns the query builder never names, the writer-stamped
 * `created_at`, the media sync default, and an index and checks that only
 * the database carries.
 */
const DATABASE_ONLY_COLUMNS: Record<string, { after: string; column: ColumnShape }[]> = {
  meta: [
    { after: 'cloud_pull_cursor', column: { name: 'pin_lockouts', type: 'TEXT', notnull: 1, dflt_value: "'{}'", pk: 0 } },
  ],
  variants: [
    { after: 'product_id', column: { name: 'attributes', type: 'TEXT', notnull: 1, dflt_value: "'{}'", pk: 0 } },
  ],
};
const DATABASE_DEFAULTS: Record<string, string> = { 'media_files.sync_status': "'local'" };
const DATABASE_ONLY_INDEXES: Record<string, IndexShape[]> = {
  media_files: [{ name: 'idx_media_sync', unique: 0, columns: ['sync_status'], where: null }],
};
const DATABASE_ONLY_CHECKS: Record<string, string[]> = {
  productions: [
    'qty_produced > 0',
    'overhead_cents >= 0',
    'total_cost_cents >= 0',
    'cost_per_unit_cents >= 0',
    'reversed_qty >= 0',
  ],
  media_files: ['quality IS NULL OR (quality BETWEEN 1 AND 100)'],
};

function expectedShape(table: SQLiteTable): TableShape {
  const config = getTableConfig(table);
  const columns: ColumnShape[] = config.columns.map((column) => {
    const key = `${config.name}.${column.name}`;
    let dflt: string | null = null;
    if (DATABASE_DEFAULTS[key]) dflt = DATABASE_DEFAULTS[key];
    else if (column.name === 'created_at') dflt = DEFAULT_TIMESTAMP_SQL;
    else if (column.default !== undefined) dflt = literal(column.default);
    return {
      name: column.name,
      type: column.getSQLType().toUpperCase(),
      notnull: column.notNull && !column.primary ? 1 : 0,
      dflt_value: dflt,
      pk: column.primary ? 1 : 0,
    };
  });
  for (const { after, column } of DATABASE_ONLY_COLUMNS[config.name] ?? []) {
    columns.splice(columns.findIndex((c) => c.name === after) + 1, 0, column);
  }
  const indexes: IndexShape[] = [
    ...config.indexes.map((index) => ({
      name: index.config.name,
      unique: index.config.unique ? 1 : 0,
      columns: index.config.columns.map((c) => (c as { name: string }).name),
      where: index.config.where ? squeeze(sqlText(index.config.where)) : null,
    })),
    ...(DATABASE_ONLY_INDEXES[config.name] ?? []),
  ].sort((a, b) => a.name.localeCompare(b.name));
  const foreignKeys = config.foreignKeys
    .map((fk) => {
      const ref = fk.reference();
      return {
        from: ref.columns[0]?.name ?? '',
        table: getTableName(ref.foreignTable),
        to: ref.foreignColumns[0]?.name ?? '',
        on_delete: (fk.onDelete ?? 'no action').toUpperCase(),
      };
    })
    .sort((a, b) => a.from.localeCompare(b.from));
  const checks = [...config.checks.map((c) => sqlText(c.value)), ...(DATABASE_ONLY_CHECKS[config.name] ?? [])]
    .map(squeeze)
    .sort();
  return { columns, indexes, foreignKeys, checks };
}

// ---- a fresh database

let fresh: Record<string, TableShape> = {};

/** The shape a fresh run leaves; built here when a filtered run skipped the fresh-database tests. */
async function ensureFreshShape(): Promise<void> {
  if (Object.keys(fresh).length > 0) return;
  const db = await freshDatabase();
  await runMigrationsWithReport(MIGRATIONS);
  fresh = await readShape(db);
}

describe('a fresh database', () => {
  let db: PlainHandle;
  let report: Awaited<ReturnType<typeof runMigrationsWithReport>>;

  beforeAll(async () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    db = await freshDatabase();
    report = await runMigrationsWithReport(MIGRATIONS);
    fresh = await readShape(db);
  }, 60_000);

  it('runs and records all 52 versions, 1 to 54 without 21 and 32, and compacts once', async () => {
    const expected = [...Array.from({ length: 54 }, (_, i) => i + 1)].filter((v) => v !== 21 && v !== 32);
    expect(report.applied).toEqual(expected);
    const recorded = await db.select<{ version: number; description: string }>(
      'SELECT version, description FROM _migrations ORDER BY version',
    );
    expect(recorded.map((r) => r.version)).toEqual(expected);
    expect(recorded.map((r) => r.description)).toEqual(MIGRATIONS.map((m) => m.description));
    expect(report.vacuumed).toBe(true);
    expect(Math.max(...expected)).toBe(LATEST_MIGRATION_VERSION);
    expect(SCHEMA_VERSION).toBe(52);
  });

  it('tolerates exactly the failures a fresh run is expected to meet, and no others', () => {
    const skipped = report.skipped.map((s) => ({ version: s.version, statement: s.statement, error: s.error }));
    const duplicate = (version: number, statement: string, column: string) => ({
      version,
      statement,
      error: expect.stringContaining(`duplicate column name: ${column}`) as unknown,
    });
    const noTable = (version: number, table: string) => ({
      version,
      statement: expect.stringMatching(new RegExp(`^INSERT OR IGNORE INTO ${table}_build \\(.*\\) SELECT .* FROM ${table}_new$`)) as unknown,
      error: expect.stringContaining(`no such table: ${table}_new`) as unknown,
    });
    expect(skipped).toEqual([
      duplicate(2, 'ALTER TABLE productions ADD COLUMN reversed_at TEXT', 'reversed_at'),
      duplicate(2, 'ALTER TABLE productions ADD COLUMN reversed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL', 'reversed_by_user_id'),
      duplicate(2, 'ALTER TABLE productions ADD COLUMN reversed_qty INTEGER NOT NULL DEFAULT 0', 'reversed_qty'),
      duplicate(3, 'ALTER TABLE order_items ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0', 'cost_cents'),
      duplicate(3, 'ALTER TABLE sales_invoice_items ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0', 'cost_cents'),
      duplicate(4, 'ALTER TABLE variants ADD COLUMN tax_rate_bps INTEGER', 'tax_rate_bps'),
      noTable(7, 'customer_transactions'),
      noTable(9, 'users'),
      duplicate(28, 'ALTER TABLE event_log ADD COLUMN capture_seq INTEGER', 'capture_seq'),
      duplicate(28, 'ALTER TABLE pull_apply_attempts ADD COLUMN last_error TEXT', 'last_error'),
    ]);
  });

  it('runs nothing and does not compact at the next start', async () => {
    const again = await runMigrationsWithReport(MIGRATIONS);
    expect(again).toEqual({ applied: [], skipped: [], vacuumed: false });
    await expect(db.select('SELECT COUNT(*) AS n FROM _migrations')).resolves.toEqual([{ n: 52 }]);
  });

  it('holds the 47 tables of the typed description and nothing else', () => {
    expect(typedTables).toHaveLength(47);
    expect(Object.keys(fresh).sort()).toEqual(typedTables.map((t) => getTableName(t)).sort());
  });

  it('is the schema the README describes: its table count and the newest version the migrations run to', () => {
    const readme = readFileSync(new URL('../../../README.md', import.meta.url), 'utf8');
    const named = /the full schema \((\d+) tables, version (\d+)\)/.exec(readme);
    expect(named && [Number(named[1]), Number(named[2])]).toEqual([typedTables.length, LATEST_MIGRATION_VERSION]);
  });

  it.each(typedTables.map((t) => [getTableName(t), t] as const))(
    '%s: columns, defaults, keys, references, checks and indexes match the typed description',
    (name, table) => {
      expect(fresh[name]).toEqual(expectedShape(table));
    },
  );

  it('keeps the comment that explains the legacy variants.attributes column', async () => {
    const [row] = await db.select<{ sql: string }>("SELECT sql FROM sqlite_master WHERE name = 'variants'");
    expect(row?.sql).toMatch(
      /attributes TEXT NOT NULL DEFAULT '\{\}',? *-- legacy \(removed variant-attributes feature\); unused, kept so old & new installs share one shape/,
    );
  });

  it('enforces every reference: no dangling row, and a bad reference is refused', async () => {
    await expect(db.select('PRAGMA foreign_key_check')).resolves.toEqual([]);
    await insert(db, 'businesses', { id: 'biz-fk', name: 'Shop' });
    await expect(rejection(insert(db, 'meta', { device_id: 'no-such-device', business_id: 'biz-fk' }))).resolves.toContain(
      'FOREIGN KEY constraint failed',
    );
    await expect(
      rejection(
        insert(db, 'customer_transactions', {
          id: 'ctx-fk',
          business_id: 'biz-fk',
          device_id: 'dev',
          customer_id: 'nobody',
          type: 'order',
          amount_cents: 1,
        }),
      ),
    ).resolves.toContain('FOREIGN KEY constraint failed');
  });
});

describe('the typed description', () => {
  const FLAG_NAMES = new Set([
    'active',
    'can_login',
    'full_access',
    'requires_code',
    'repeats',
    'stackable',
    'pinned',
    'compacted',
    'apply_failed',
  ]);
  const isFlagName = (name: string) => FLAG_NAMES.has(name) || name.startsWith('is_') || name.startsWith('track_');

  it('reads exactly the flag columns as booleans', () => {
    for (const table of typedTables) {
      for (const column of getTableConfig(table).columns) {
        const flag = isFlagName(column.name) && column.getSQLType() === 'integer';
        expect([getTableName(table), column.name, column.columnType === 'SQLiteBoolean']).toEqual([
          getTableName(table),
          column.name,
          flag,
        ]);
      }
    }
  });

  it('lists as enum the values of every column the database checks against a set', () => {
    for (const table of typedTables) {
      const config = getTableConfig(table);
      for (const check of config.checks) {
        const inList = /^(?:(\w+) IS NULL OR )?(\w+) IN \(([^)]*)\)$/.exec(sqlText(check.value));
        if (!inList) continue;
        const column = config.columns.find((c) => c.name === inList[2]);
        const values = [...(inList[3] ?? '').matchAll(/'([^']*)'/g)].map((m) => m[1]);
        expect([config.name, column?.name, column?.enumValues]).toEqual([config.name, inList[2], values]);
      }
    }
  });

  it('offers the query builder every table but saved_reports, under the table names', () => {
    const names = Object.keys(tables.schema);
    expect(names).toHaveLength(46);
    expect(names).not.toContain('saved_reports');
    for (const [key, table] of Object.entries(tables.schema)) expect(getTableName(table)).toBe(key);
  });

  it('stamps created_at in the form of the database default', async () => {
    const db = await freshDatabase();
    await runMigrationsWithReport(upTo(1));
    const [row] = await db.select<{ now: string }>(`SELECT ${DEFAULT_TIMESTAMP_SQL} AS now`);
    const stamped: unknown = getTableConfig(tables.products).columns.find((c) => c.name === 'created_at')?.defaultFn?.();
    expect(typeof stamped).toBe('string');
    expect(String(stamped)).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    expect(Math.abs(Date.parse(`${String(stamped)}Z`) - Date.parse(`${row?.now ?? ''}Z`))).toBeLessThan(5_000);
  });
});

// ---- older shapes

const BIZ = 'biz-1';
const DEV = 'dev-1';
const S = { business_id: BIZ, device_id: DEV };

/** Rows an early build wrote, touching what later versions rebuild, add and backfill. */
async function seedVersion1Rows(db: PlainHandle): Promise<void> {
  await insert(db, 'businesses', {
    id: BIZ,
    name: 'Shop',
    settings_json: JSON.stringify({ features: { quantityInput: { enabled: false } } }),
  });
  await insert(db, 'devices', { id: DEV, business_id: BIZ });
  await insert(db, 'meta', { device_id: DEV, business_id: BIZ });
  await insert(db, 'users', { id: 'user-1', ...S, name: 'Ali', pin_hash: 'h', role: 'manager' });
  await insert(db, 'shifts', { id: 'shift-1', ...S, user_id: 'user-1' });
  await insert(db, 'audit_logs', { id: 'log-1', ...S, user_id: 'user-1', action: 'open_shift', entity: 'shift' });
  await insert(db, 'customers', { id: 'cust-1', ...S, name: 'Bilal' });
  await insert(db, 'orders', { id: 'ord-1', ...S, order_no: 'REC-1', user_id: 'user-1', shift_id: 'shift-1', total_cents: 500 });
  await insert(db, 'payments', { id: 'pay-1', ...S, order_id: 'ord-1', method: 'cash', amount_cents: 500 });
  await insert(db, 'sales_invoices', { id: 'inv-1', ...S, customer_id: 'cust-1', invoice_no: 'INV-1', user_id: 'user-1' });
  await insert(db, 'customer_transactions', {
    id: 'ctx-1',
    ...S,
    customer_id: 'cust-1',
    type: 'payment',
    method: 'cash',
    amount_cents: 100,
    invoice_id: 'inv-1',
    user_id: 'user-1',
  });
  await insert(db, 'expenses', { id: 'exp-1', ...S, amount_cents: 50, payment_method: 'card', user_id: 'user-1' });
  await insert(db, 'event_log', {
    id: 'ev-1',
    ...S,
    seq: 1,
    entity_type: 'products',
    entity_id: '',
    op: 'UPDATE',
    payload: JSON.stringify({
      statements: [{ sql: 'update "products" set "name" = ? where "products"."id" = ?', params: ['Tea', 'prod-0001'] }],
    }),
    applied_at: '2026-01-01 00:00:00',
  });
}

/** What the seeded rows must look like once the whole list ran. */
async function expectSeededRowsUpgraded(db: PlainHandle): Promise<void> {
  await expect(db.select('PRAGMA foreign_key_check')).resolves.toEqual([]);
  await expect(db.select("SELECT user_id FROM audit_logs WHERE id = 'log-1'")).resolves.toEqual([{ user_id: 'user-1' }]);
  await expect(db.select('SELECT id, role FROM users')).resolves.toEqual([{ id: 'user-1', role: 'manager' }]);
  await expect(db.select('SELECT user_id FROM shifts')).resolves.toEqual([{ user_id: 'user-1' }]);
  await expect(db.select("SELECT paid_cents, type, user_id FROM orders WHERE id = 'ord-1'")).resolves.toEqual([
    { paid_cents: 500, type: 'sale', user_id: 'user-1' },
  ]);
  await expect(db.select('SELECT id, device_id, name FROM locations')).resolves.toEqual([
    { id: 'default', device_id: DEV, name: 'Main Store' },
  ]);
  await expect(db.select('SELECT salesman_id FROM sales_invoices')).resolves.toEqual([{ salesman_id: 'user-1' }]);
  await expect(db.select('SELECT invoice_id, user_id, account_id FROM customer_transactions')).resolves.toEqual([
    { invoice_id: 'inv-1', user_id: 'user-1', account_id: `sysacct-cash-${BIZ}` },
  ]);
  await expect(db.select('SELECT account_id FROM payments')).resolves.toEqual([{ account_id: `sysacct-cash-${BIZ}` }]);
  await expect(db.select('SELECT account_id FROM expenses')).resolves.toEqual([{ account_id: `sysacct-bank-${BIZ}` }]);
  await expect(
    db.select('SELECT system_key, is_default FROM ledger_accounts ORDER BY sort_order'),
  ).resolves.toEqual([
    { system_key: 'cash_in_hand', is_default: 1 },
    { system_key: 'bank', is_default: 1 },
    { system_key: 'wallet', is_default: 1 },
    { system_key: 'other', is_default: 1 },
    { system_key: 'opening_balance_equity', is_default: 0 },
  ]);
  await expect(
    db.select("SELECT entity_id, capture_seq = rowid AS in_order FROM event_log WHERE id = 'ev-1'"),
  ).resolves.toEqual([{ entity_id: 'prod-0001', in_order: 1 }]);
  await expect(
    db.select("SELECT json_extract(settings_json, '$.features.quantityInput.enabled') AS on_ FROM businesses"),
  ).resolves.toEqual([{ on_: 1 }]);
}

/** A statement that fails for a reason the runner does not excuse: the run stops there. */
const CRASH = 'SELECT migration_cut_short_here()';

describe('older databases upgrade to the fresh shape', () => {
  beforeAll(ensureFreshShape, 60_000);

  it('from version 1, keeping and backfilling its rows', async () => {
    const db = await freshDatabase();
    await runMigrationsWithReport(upTo(1));
    await seedVersion1Rows(db);
    await runMigrationsWithReport(MIGRATIONS);
    expect(await readShape(db)).toEqual(fresh);
    await expectSeededRowsUpgraded(db);
  }, 60_000);

  it('from version 26', async () => {
    const db = await freshDatabase();
    await runMigrationsWithReport(upTo(1));
    await seedVersion1Rows(db);
    await runMigrationsWithReport(upTo(26));
    const report = await runMigrationsWithReport(MIGRATIONS);
    expect(report.applied[0]).toBe(27);
    expect(report.skipped.map((s) => s.version)).toEqual([28, 28]);
    expect(await readShape(db)).toEqual(fresh);
    await expectSeededRowsUpgraded(db);
  }, 60_000);

  // A version cut short after its first statements, not recorded: the next
  // start runs it again from the top. The cut points fall where the most is
  // in flight: a rebuilt table dropped while its rows wait in the work table,
  // a column added but the old one not yet dropped, seeds not yet written.
  it.each([
    [7, 'DROP TABLE IF EXISTS customer_transactions'],
    [9, 'DROP TABLE IF EXISTS users'],
    [9, 'CREATE TABLE users ('],
    [13, 'CREATE INDEX IF NOT EXISTS idx_sunit_search'],
    [15, 'ALTER TABLE serial_units DROP COLUMN imei1'],
    [27, 'UPDATE event_log SET capture_seq'],
    [39, 'ALTER TABLE expenses ADD COLUMN account_id'],
    [49, 'UPDATE serial_units SET search_serial'],
  ])('from a run of version %i cut short after "%s"', async (version, lastRan) => {
    const db = await freshDatabase();
    await runMigrationsWithReport(upTo(1));
    await seedVersion1Rows(db);
    const entry = MIGRATIONS.find((m) => m.version === version);
    if (!entry) throw new Error(`no version ${version}`);
    const cut = entry.sql.findIndex((statement) => statement.startsWith(lastRan)) + 1;
    expect(cut).toBeGreaterThan(0);
    const cutShort: MigrationEntry[] = [
      ...MIGRATIONS.filter((m) => m.version < version),
      { ...entry, sql: [...entry.sql.slice(0, cut), CRASH] },
    ];
    await expect(rejection(runMigrationsWithReport(cutShort))).resolves.toContain('no such function');
    const recorded = await db.select<{ v: number }>('SELECT MAX(version) AS v FROM _migrations');
    expect(recorded).toEqual([{ v: MIGRATIONS[MIGRATIONS.findIndex((m) => m.version === version) - 1]?.version }]);

    await runMigrationsWithReport(MIGRATIONS);
    expect(await readShape(db)).toEqual(fresh);
    await expectSeededRowsUpgraded(db);
  }, 60_000);

  it('from a first version of an older build, which lacked the columns of versions 2 to 4', async () => {
    // Such a build created these columns later by ALTER: they stand last in
    // their tables, and without the checks the first version now declares.
    const inline = [
      /\n {2}reversed_qty INTEGER[^\n]*/,
      /\n {2}reversed_at TEXT,/,
      /\n {2}reversed_by_user_id TEXT[^\n]*/,
      /\n {2}cost_cents INTEGER NOT NULL DEFAULT 0 CHECK \(cost_cents >= 0\),/,
      /\n {2}tax_rate_bps INTEGER,/,
    ];
    const older = (statement: string) => {
      if (!/^CREATE TABLE (productions|order_items|sales_invoice_items|variants) /.test(statement)) return statement;
      return inline.reduce((text, pattern) => text.replace(pattern, ''), statement);
    };
    const [first] = MIGRATIONS;
    if (!first) throw new Error('no version 1');
    const firstOfOlderBuild: MigrationEntry = {
      ...first,
      sql: first.sql.filter((s) => !s.includes('idx_productions_reversed_at')).map(older),
    };
    const db = await freshDatabase();
    await runMigrationsWithReport([firstOfOlderBuild]);
    await expect(db.select("SELECT COUNT(*) AS n FROM pragma_table_info('productions') WHERE name LIKE 'reversed%'")).resolves.toEqual([{ n: 0 }]);
    const report = await runMigrationsWithReport(MIGRATIONS);
    expect(report.skipped.map((s) => s.version)).toEqual([7, 9, 28, 28]);

    const grown = await readShape(db);
    const byName = (shape: Record<string, TableShape>) =>
      Object.fromEntries(
        Object.entries(shape).map(([table, t]) => [
          table,
          { ...t, columns: [...t.columns].sort((a, b) => a.name.localeCompare(b.name)) },
        ]),
      );
    const lacking: Record<string, string[]> = {
      productions: ['reversed_qty>=0'],
      order_items: ['cost_cents>=0'],
      sales_invoice_items: ['cost_cents>=0'],
    };
    const expected = byName(fresh);
    for (const [table, checks] of Object.entries(lacking)) {
      const t = expected[table];
      if (t) t.checks = t.checks.filter((c) => !checks.includes(c));
    }
    expect(byName(grown)).toEqual(expected);
    expect(grown.productions?.columns.slice(-3).map((c) => c.name)).toEqual(['reversed_at', 'reversed_by_user_id', 'reversed_qty']);
  }, 60_000);
});

// ---- constraints

describe('constraints of the final shape', () => {
  let db: PlainHandle;
  const B2 = 'biz-2';
  const S2 = { business_id: B2, device_id: DEV };

  beforeAll(async () => {
    db = await freshDatabase();
    await runMigrationsWithReport(MIGRATIONS);
    await insert(db, 'businesses', { id: BIZ, name: 'Shop' });
    await insert(db, 'businesses', { id: B2, name: 'Other shop' });
    await insert(db, 'devices', { id: DEV, business_id: BIZ });
    await insert(db, 'users', { id: 'user-1', ...S, name: 'Ali', pin_hash: '' });
    await insert(db, 'products', { id: 'prod-1', ...S, name: 'Tea' });
    await insert(db, 'variants', { id: 'var-1', ...S, product_id: 'prod-1' });
    await insert(db, 'variants', { id: 'var-2', ...S, product_id: 'prod-1' });
    await insert(db, 'orders', { id: 'ord-1', ...S, order_no: 'REC-1' });
    await insert(db, 'customers', { id: 'cust-1', ...S, name: 'Bilal' });
    await insert(db, 'suppliers', { id: 'supp-1', ...S, name: 'Mills' });
    await insert(db, 'ledger_accounts', { id: 'acct-1', ...S, name: 'Till' });
  }, 60_000);

  type Step = [table: string, row: Row];
  // Each case: rows written first, then the probe, which must be accepted
  // (null) or refused with a text containing the fragment.
  const cases: [string, Step[], Step, string | null][] = [
    ['two events with one device and seq', [['event_log', { id: 'ev-a', ...S, seq: 7, entity_type: 't', entity_id: '', op: 'INSERT', payload: '{}', applied_at: 'x' }]], ['event_log', { id: 'ev-b', ...S, seq: 7, entity_type: 't', entity_id: '', op: 'INSERT', payload: '{}', applied_at: 'x' }], null],
    ['an event op outside the three', [], ['event_log', { id: 'ev-c', ...S, seq: 8, entity_type: 't', entity_id: '', op: 'UPSERT', payload: '{}', applied_at: 'x' }], 'CHECK constraint failed'],
    ['a role key twice in one business', [['roles', { id: 'role-a', ...S, key: 'packer', name: 'Packer' }]], ['roles', { id: 'role-b', ...S, key: 'packer', name: 'Packer' }], 'UNIQUE constraint failed: roles.business_id, roles.key'],
    ['a role key again in another business', [], ['roles', { id: 'role-c', ...S2, key: 'packer', name: 'Packer' }], null],
    ['a staff row that cannot sign in', [], ['users', { id: 'user-s', ...S, name: 'Loader', pin_hash: '', can_login: 0 }], null],
    ['a second stock row for item, location and batch', [['stocks', { id: 'st-a', ...S, variant_id: 'var-1', batch_no: 'B1' }]], ['stocks', { id: 'st-b', ...S, variant_id: 'var-1', batch_no: 'B1' }], 'UNIQUE constraint failed: stocks.variant_id, stocks.location_id, stocks.batch_no'],
    ['the same batch under another item', [], ['stocks', { id: 'st-c', ...S, variant_id: 'var-2', batch_no: 'B1' }], null],
    ['a negative stock quantity', [], ['stocks', { id: 'st-d', ...S, variant_id: 'var-2', batch_no: 'B2', qty: -1 }], 'CHECK constraint failed'],
    ['a stock expiry marker outside the set', [], ['stocks', { id: 'st-e', ...S, variant_id: 'var-2', batch_no: 'B3', expiry_status: 'medium' }], 'CHECK constraint failed'],
    ['two live units with one serial', [['serial_units', { id: 'su-a', ...S, variant_id: 'var-1', serial_no: 'IMEI1' }]], ['serial_units', { id: 'su-b', ...S, variant_id: 'var-1', serial_no: 'IMEI1' }], 'UNIQUE constraint failed: serial_units.business_id, serial_units.serial_no'],
    ['a serial again once the first unit is deleted', [['serial_units', { id: 'su-c', ...S, variant_id: 'var-1', serial_no: 'IMEI2', deleted_at: 'x' }]], ['serial_units', { id: 'su-d', ...S, variant_id: 'var-1', serial_no: 'IMEI2' }], null],
    ['a serial again in another business', [], ['serial_units', { id: 'su-e', ...S2, variant_id: 'var-1', serial_no: 'IMEI1' }], null],
    ['a second active recipe for one item', [['recipes', { id: 'rc-a', ...S, variant_id: 'var-1' }]], ['recipes', { id: 'rc-b', ...S, variant_id: 'var-1' }], 'UNIQUE constraint failed: recipes.variant_id'],
    ['an inactive second recipe', [], ['recipes', { id: 'rc-c', ...S, variant_id: 'var-1', active: 0 }], null],
    ['a promotion code twice', [['promotions', { id: 'pm-a', ...S, name: 'Eid', code: 'EID' }]], ['promotions', { id: 'pm-b', ...S, name: 'Eid', code: 'EID' }], 'UNIQUE constraint failed: promotions.business_id, promotions.code'],
    ['a promotion code again beside a deleted one', [['promotions', { id: 'pm-c', ...S, name: 'Old', code: 'OLD', deleted_at: 'x' }]], ['promotions', { id: 'pm-d', ...S, name: 'Old', code: 'OLD' }], null],
    ['two promotions without a code', [['promotions', { id: 'pm-e', ...S, name: 'A' }]], ['promotions', { id: 'pm-f', ...S, name: 'B' }], null],
    ['media quality 0', [], ['media_files', { id: 'mf-a', ...S, name: 'a', original_mime: 'm', stored_mime: 'm', file_ext: 'jpg', quality: 0 }], 'CHECK constraint failed'],
    ['media quality 101', [], ['media_files', { id: 'mf-b', ...S, name: 'a', original_mime: 'm', stored_mime: 'm', file_ext: 'jpg', quality: 101 }], 'CHECK constraint failed'],
    ['media without a quality', [], ['media_files', { id: 'mf-c', ...S, name: 'a', original_mime: 'm', stored_mime: 'm', file_ext: 'jpg' }], null],
    ['a receipt line of quantity 0', [], ['order_items', { id: 'oi-a', ...S, order_id: 'ord-1', variant_id: 'var-1', qty: 0 }], 'CHECK constraint failed'],
    ['an invoice line of quantity 0', [['sales_invoices', { id: 'si-a', ...S, customer_id: 'cust-1', invoice_no: 'INV-9' }]], ['sales_invoice_items', { id: 'sii-a', ...S, invoice_id: 'si-a', variant_id: 'var-1', qty: 0 }], 'CHECK constraint failed'],
    ['a payment of 0', [], ['payments', { id: 'py-a', ...S, order_id: 'ord-1', amount_cents: 0 }], null],
    ['a negative payment', [], ['payments', { id: 'py-b', ...S, order_id: 'ord-1', amount_cents: -1 }], 'CHECK constraint failed'],
    ['an order number twice in one business', [], ['orders', { id: 'ord-2', ...S, order_no: 'REC-1' }], 'UNIQUE constraint failed: orders.business_id, orders.order_no'],
    ['an order number again in another business', [], ['orders', { id: 'ord-3', ...S2, order_no: 'REC-1' }], null],
    ['a customer ledger row of 0', [], ['customer_transactions', { id: 'ct-a', ...S, customer_id: 'cust-1', type: 'payment', amount_cents: 0 }], 'CHECK constraint failed'],
    ['a customer payment by bank transfer', [], ['customer_transactions', { id: 'ct-b', ...S, customer_id: 'cust-1', type: 'payment', amount_cents: 5, method: 'bank_transfer' }], 'CHECK constraint failed'],
    ['a customer credit sale', [], ['customer_transactions', { id: 'ct-c', ...S, customer_id: 'cust-1', type: 'order', amount_cents: 5, order_id: 'ord-1' }], null],
    ['a supplier ledger row of type order', [], ['supplier_transactions', { id: 'sx-a', ...S, supplier_id: 'supp-1', type: 'order', amount_cents: 5 }], 'CHECK constraint failed'],
    ['a supplier payment by bank transfer', [], ['supplier_transactions', { id: 'sx-b', ...S, supplier_id: 'supp-1', type: 'payment', amount_cents: 5, method: 'bank_transfer' }], 'CHECK constraint failed'],
    ['a customer ledger number twice', [['customer_transactions', { id: 'ct-d', ...S, customer_id: 'cust-1', type: 'payment', amount_cents: 5, txn_no: 'CTX-1' }]], ['customer_transactions', { id: 'ct-e', ...S, customer_id: 'cust-1', type: 'payment', amount_cents: 5, txn_no: 'CTX-1' }], 'UNIQUE constraint failed: customer_transactions.business_id, customer_transactions.txn_no'],
    ['customer ledger rows without numbers', [['customer_transactions', { id: 'ct-f', ...S, customer_id: 'cust-1', type: 'payment', amount_cents: 5 }]], ['customer_transactions', { id: 'ct-g', ...S, customer_id: 'cust-1', type: 'payment', amount_cents: 5 }], null],
    ['a PAY number twice', [['payments', { id: 'py-c', ...S, order_id: 'ord-1', txn_no: 'PAY-1' }]], ['payments', { id: 'py-d', ...S, order_id: 'ord-1', txn_no: 'PAY-1' }], null],
    ['an exchange settling a negative amount', [], ['exchanges', { id: 'ex-a', ...S, exchange_no: 'EXC-1', party_type: 'customer', customer_id: 'cust-1', settled_cents: -1 }], 'CHECK constraint failed'],
    ['a journal line of 0', [['journal_entries', { id: 'je-a', ...S, entry_date: '2026-01-01' }]], ['journal_lines', { id: 'jl-a', ...S, entry_id: 'je-a', account_id: 'acct-1', amount_cents: 0 }], 'CHECK constraint failed'],
    ['a negative journal line', [], ['journal_lines', { id: 'jl-b', ...S, entry_id: 'je-a', account_id: 'acct-1', amount_cents: -5 }], null],
    ['a system key twice in one business', [['ledger_accounts', { id: 'la-a', ...S, name: 'Cash', system_key: 'cash_in_hand' }]], ['ledger_accounts', { id: 'la-b', ...S, name: 'Cash', system_key: 'cash_in_hand' }], 'UNIQUE constraint failed: ledger_accounts.business_id, ledger_accounts.system_key'],
    ['accounts without a system key', [['ledger_accounts', { id: 'la-c', ...S, name: 'Drawer' }]], ['ledger_accounts', { id: 'la-d', ...S, name: 'Drawer 2' }], null],
    ['a voucher number twice', [['journal_entries', { id: 'je-b', ...S, entry_date: '2026-01-01', voucher_no: 'JV-1' }]], ['journal_entries', { id: 'je-c', ...S, entry_date: '2026-01-01', voucher_no: 'JV-1' }], 'UNIQUE constraint failed: journal_entries.business_id, journal_entries.voucher_no'],
    ['vouchers without numbers', [['journal_entries', { id: 'je-d', ...S, entry_date: '2026-01-01' }]], ['journal_entries', { id: 'je-e', ...S, entry_date: '2026-01-01' }], null],
    ['an expense paid by bank transfer', [], ['expenses', { id: 'xp-a', ...S, amount_cents: 5, payment_method: 'bank_transfer' }], null],
    ['a purchase line marked medium-dated', [['purchases', { id: 'pu-a', ...S }]], ['purchase_items', { id: 'pi-a', ...S, purchase_id: 'pu-a', variant_id: 'var-1', expiry_status: 'medium' }], 'CHECK constraint failed'],
    ['a purchase line without a marker', [], ['purchase_items', { id: 'pi-b', ...S, purchase_id: 'pu-a', variant_id: 'var-1' }], null],
    ['a device state row for an unknown device', [], ['meta', { device_id: 'dev-x', business_id: BIZ }], 'FOREIGN KEY constraint failed'],
  ];

  it.each(cases)('%s', async (_label, given, [table, row], refusal) => {
    for (const [t, r] of given) await insert(db, t, r);
    if (refusal === null) await expect(insert(db, table, row)).resolves.toBeUndefined();
    else await expect(rejection(insert(db, table, row))).resolves.toContain(refusal);
  });

  it('carries out the ON DELETE action of each reference', async () => {
    await insert(db, 'users', { id: 'user-gone', ...S, name: 'Temp', pin_hash: '' });
    await insert(db, 'audit_logs', { id: 'al-1', ...S, user_id: 'user-gone', action: 'x', entity: 'y' });
    await db.execute("DELETE FROM users WHERE id = 'user-gone'");
    await expect(db.select("SELECT user_id FROM audit_logs WHERE id = 'al-1'")).resolves.toEqual([{ user_id: null }]);

    // A customer named by an invoice or an exchange stays; one with only ledger rows takes them along.
    await insert(db, 'customers', { id: 'cust-inv', ...S, name: 'A' });
    await insert(db, 'sales_invoices', { id: 'si-x', ...S, customer_id: 'cust-inv', invoice_no: 'INV-X' });
    await expect(rejection(db.execute("DELETE FROM customers WHERE id = 'cust-inv'"))).resolves.toContain('FOREIGN KEY constraint failed');
    await insert(db, 'customers', { id: 'cust-ledger', ...S, name: 'B' });
    await insert(db, 'customer_transactions', { id: 'ct-x', ...S, customer_id: 'cust-ledger', type: 'payment', amount_cents: 5 });
    await db.execute("DELETE FROM customers WHERE id = 'cust-ledger'");
    await expect(db.select("SELECT id FROM customer_transactions WHERE id = 'ct-x'")).resolves.toEqual([]);

    // A supplier takes its ledger along and leaves its purchases without one; an exchange refuses.
    await insert(db, 'suppliers', { id: 'supp-x', ...S, name: 'C' });
    await insert(db, 'supplier_transactions', { id: 'sx-x', ...S, supplier_id: 'supp-x', type: 'invoice', amount_cents: 5 });
    await insert(db, 'purchases', { id: 'pu-x', ...S, supplier_id: 'supp-x' });
    await db.execute("DELETE FROM suppliers WHERE id = 'supp-x'");
    await expect(db.select("SELECT id FROM supplier_transactions WHERE id = 'sx-x'")).resolves.toEqual([]);
    await expect(db.select("SELECT supplier_id FROM purchases WHERE id = 'pu-x'")).resolves.toEqual([{ supplier_id: null }]);
    await insert(db, 'suppliers', { id: 'supp-y', ...S, name: 'D' });
    await insert(db, 'exchanges', { id: 'ex-y', ...S, exchange_no: 'EXC-Y', party_type: 'supplier', supplier_id: 'supp-y' });
    await expect(rejection(db.execute("DELETE FROM suppliers WHERE id = 'supp-y'"))).resolves.toContain('FOREIGN KEY constraint failed');

    // A voucher takes its lines; an account a line names stays.
    await insert(db, 'ledger_accounts', { id: 'acct-x', ...S, name: 'Bank X' });
    await insert(db, 'journal_entries', { id: 'je-x', ...S, entry_date: '2026-01-01' });
    await insert(db, 'journal_lines', { id: 'jl-x', ...S, entry_id: 'je-x', account_id: 'acct-x', amount_cents: 5 });
    await expect(rejection(db.execute("DELETE FROM ledger_accounts WHERE id = 'acct-x'"))).resolves.toContain('FOREIGN KEY constraint failed');
    await db.execute("DELETE FROM journal_entries WHERE id = 'je-x'");
    await expect(db.select("SELECT id FROM journal_lines WHERE id = 'jl-x'")).resolves.toEqual([]);

    // A variant on a document line stays; otherwise its stock, movements and units go with it.
    await insert(db, 'variants', { id: 'var-sold', ...S, product_id: 'prod-1' });
    await insert(db, 'order_items', { id: 'oi-x', ...S, order_id: 'ord-1', variant_id: 'var-sold' });
    await expect(rejection(db.execute("DELETE FROM variants WHERE id = 'var-sold'"))).resolves.toContain('FOREIGN KEY constraint failed');
    await insert(db, 'variants', { id: 'var-idle', ...S, product_id: 'prod-1' });
    await insert(db, 'stocks', { id: 'st-x', ...S, variant_id: 'var-idle', batch_no: 'MAIN' });
    await insert(db, 'stock_movements', { id: 'sm-x', ...S, variant_id: 'var-idle', type: 'restock', qty_delta: 10000 });
    await insert(db, 'serial_units', { id: 'su-x', ...S, variant_id: 'var-idle' });
    await db.execute("DELETE FROM variants WHERE id = 'var-idle'");
    const left = await db.select(
      "SELECT (SELECT COUNT(*) FROM stocks WHERE id = 'st-x') + (SELECT COUNT(*) FROM stock_movements WHERE id = 'sm-x') + (SELECT COUNT(*) FROM serial_units WHERE id = 'su-x') AS n",
    );
    expect(left).toEqual([{ n: 0 }]);

    // A business takes its devices and their state.
    await insert(db, 'businesses', { id: 'biz-gone', name: 'Closed' });
    await insert(db, 'devices', { id: 'dev-gone', business_id: 'biz-gone' });
    await insert(db, 'meta', { device_id: 'dev-gone', business_id: 'biz-gone' });
    await db.execute("DELETE FROM businesses WHERE id = 'biz-gone'");
    await expect(db.select("SELECT COUNT(*) AS n FROM meta WHERE device_id = 'dev-gone'")).resolves.toEqual([{ n: 0 }]);
    await expect(db.select('PRAGMA foreign_key_check')).resolves.toEqual([]);
  });
});
