/**
 * The migration runner with small migration lists of our own, against the
 * real native binary: what it records, what it skips, what stops it, and
 * that a run cut short converges on the next start.
 */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { getRawDbConnection, PlainHandle, resetDbConnection } from './database';
import { resetDatabase, runMigrations, runMigrationsWithReport, schemaIsCurrent, statementRuns } from './migrate';
import { COMPACT_AFTER, MIGRATIONS } from './migrations';
import type { MigrationEntry } from './migration-types';

startFileNativeServer();

const none: ReadonlySet<number> = new Set();

async function query<T = Record<string, unknown>>(text: string): Promise<T[]> {
  return (await getRawDbConnection()).select(text, []) as Promise<T[]>;
}

const versions = async () => (await query<{ version: number }>('SELECT version FROM _migrations ORDER BY version')).map((r) => r.version);

silenceConsoleInEachTest();
beforeEach(() => {
  switchToFreshDatabase();
  resetDbConnection();
});

const LIST: MigrationEntry[] = [
  { version: 1, description: 'items', sql: ['CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT)'] },
  {
    version: 2,
    description: 'price, added twice by two builds',
    sql: ['ALTER TABLE items ADD COLUMN price INTEGER', 'ALTER TABLE items ADD COLUMN price INTEGER'],
  },
  { version: 4, description: 'retired', sql: [] },
  { version: 5, description: 'old leftovers', sql: ['INSERT INTO items_new SELECT * FROM items', 'CREATE INDEX idx_items_name ON items(name)'] },
];

describe('running a list', () => {
  it('records each version, skips only the safe failures, and runs nothing the second time', async () => {
    const first = await runMigrationsWithReport(LIST, none);
    expect(first.applied).toEqual([1, 2, 4, 5]);
    expect(first.skipped.map((s) => [s.version, s.statement])).toEqual([
      [2, 'ALTER TABLE items ADD COLUMN price INTEGER'],
      [5, 'INSERT INTO items_new SELECT * FROM items'],
    ]);
    expect(await versions()).toEqual([1, 2, 4, 5]);
    const rows = await query<{ description: string; applied_at: string }>('SELECT description, applied_at FROM _migrations WHERE version = 2');
    expect(rows[0]?.description).toBe('price, added twice by two builds');
    expect(rows[0]?.applied_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

    const again = await runMigrationsWithReport(LIST, none);
    expect(again).toEqual({ applied: [], skipped: [], vacuumed: false });
  });

  it('stops at a fatal error without recording it; the next start finishes the half-run version', async () => {
    const items: MigrationEntry = { version: 1, description: 'items', sql: ['CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT)'] };
    const stock = (insert: string): MigrationEntry => ({
      version: 3,
      description: 'stock column and its first row',
      sql: ['ALTER TABLE items ADD COLUMN qty INTEGER', insert],
    });
    const after: MigrationEntry = { version: 6, description: 'after', sql: ['CREATE TABLE later (id TEXT)'] };
    await expect(runMigrationsWithReport([items, stock("INSERT INTO items (id, qty) VALUES ('a', 'x' / )"), after], none)).rejects.toMatch(
      /syntax error/,
    );
    expect(await versions()).toEqual([1]);
    expect(await query("SELECT name FROM sqlite_master WHERE name = 'later'")).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('[migration] Fatal error in v3:', expect.anything());

    // The fixed build ships the same version convergently: the column the
    // half run added is skipped as done.
    const fixed = [items, stock("INSERT INTO items (id, qty) VALUES ('a', 1)"), after];
    const report = await runMigrationsWithReport(fixed, none);
    expect(report.applied).toEqual([3, 6]);
    expect(report.skipped.map((s) => s.statement)).toEqual(['ALTER TABLE items ADD COLUMN qty INTEGER']);
    expect(await query('SELECT id, qty FROM items')).toEqual([{ id: 'a', qty: 1 }]);
  });

  it('warns once about an edited version and never runs it again; an empty stored description is not compared', async () => {
    await runMigrationsWithReport(LIST, none);
    const raw = await getRawDbConnection();
    await raw.execute("UPDATE _migrations SET description = '' WHERE version = 4", []);
    const edited = LIST.map((m) => (m.version === 1 || m.version === 4 ? { ...m, description: 'changed', sql: ['DROP TABLE items'] } : m));
    const report = await runMigrationsWithReport(edited, none);
    expect(report.applied).toEqual([]);
    const drift = vi.mocked(console.warn).mock.calls.filter(([line]) => String(line).includes('was edited after it was applied'));
    expect(drift.map(([line]) => String(line).slice(0, 14))).toEqual(['[migration] v1']);
    expect(await query("SELECT name FROM sqlite_master WHERE name = 'items'")).toEqual([{ name: 'items' }]);
  });

  it('compacts only after a listed version was applied in this run', async () => {
    expect((await runMigrationsWithReport(LIST, new Set([2]))).vacuumed).toBe(true);
    expect((await runMigrationsWithReport(LIST, new Set([2]))).vacuumed).toBe(false);
  });

  it('removes retired search objects left by an old build and compacts, with no version due', async () => {
    await runMigrationsWithReport(LIST, none);
    const raw = await getRawDbConnection();
    await raw.execute('CREATE TABLE search_docs (id TEXT)', []);
    const report = await runMigrationsWithReport(LIST, none);
    expect(report).toMatchObject({ applied: [], vacuumed: true });
    expect(await query("SELECT name FROM sqlite_master WHERE name = 'search_docs'")).toEqual([]);
  });

  it('runs a whole version on one connection, so a pragma holds for the statements after it', async () => {
    // Dropping a parent table with foreign keys on deletes its children's
    // rows by cascade; with the pragma off on the same connection it does not.
    const rebuild: MigrationEntry[] = [
      {
        version: 1,
        description: 'parent and child',
        sql: [
          'CREATE TABLE parent (id TEXT PRIMARY KEY)',
          'CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent(id) ON DELETE CASCADE)',
          "INSERT INTO parent VALUES ('p')",
          "INSERT INTO child VALUES ('c', 'p')",
        ],
      },
      {
        version: 2,
        description: 'rebuild parent',
        sql: [
          'PRAGMA foreign_keys=OFF',
          'CREATE TABLE parent_build (id TEXT PRIMARY KEY, note TEXT)',
          'INSERT INTO parent_build (id) SELECT id FROM parent',
          'DROP TABLE parent',
          'ALTER TABLE parent_build RENAME TO parent',
          'PRAGMA foreign_keys=ON',
        ],
      },
    ];
    await runMigrationsWithReport(rebuild, none);
    expect(await query('SELECT id, parent_id FROM child')).toEqual([{ id: 'c', parent_id: 'p' }]);
  });

  it('never lets a first version drop tables that hold data when the register lost its record', async () => {
    const first: MigrationEntry = {
      version: 1,
      description: 'complete schema',
      sql: ['DROP TABLE IF EXISTS items', 'DROP TABLE IF EXISTS empty_one', 'CREATE TABLE items (id TEXT PRIMARY KEY)', 'CREATE TABLE empty_one (id TEXT)'],
    };
    await runMigrationsWithReport([first], none);
    const raw = await getRawDbConnection();
    // An empty half-built schema is rebuilt: nothing is lost.
    await raw.execute('DELETE FROM _migrations', []);
    await expect(runMigrationsWithReport([first], none)).resolves.toMatchObject({ applied: [1] });
    await raw.execute("INSERT INTO items (id) VALUES ('sold-yesterday')", []);
    await raw.execute('DROP TABLE _migrations', []);
    await expect(runMigrationsWithReport([first], none)).rejects.toThrow(
      '[migration] refusing to run v1: table items holds data but the migration register does not record v1',
    );
    expect(await query('SELECT id FROM items')).toEqual([{ id: 'sold-yesterday' }]);
  });
});

describe('resetDatabase', () => {
  it('drops what exists (missing tables are fine) and migrates again', async () => {
    await runMigrationsWithReport(LIST, none);
    const raw = await getRawDbConnection();
    await raw.execute("INSERT INTO items (id) VALUES ('gone')", []);
    await raw.execute('CREATE TABLE products (id TEXT)', []);
    await resetDatabase([{ version: 1, description: 'fresh', sql: ['CREATE TABLE IF NOT EXISTS items (id TEXT PRIMARY KEY)'] }]);
    expect(await versions()).toEqual([1]);
    expect(await query("SELECT name FROM sqlite_master WHERE name = 'products'")).toEqual([]);
    // items is not one of the schema's tables, so it stays as it was.
    expect(await query('SELECT id FROM items')).toEqual([{ id: 'gone' }]);
  });
});

describe('the start-up check', () => {
  it('calls the schema current only with every version recorded and no retired search object left', async () => {
    expect(await schemaIsCurrent(LIST)).toBe(false); // a new file has no register
    await runMigrationsWithReport(LIST, none);
    expect(await schemaIsCurrent(LIST)).toBe(true);
    expect(await schemaIsCurrent([...LIST, { version: 6, description: 'due', sql: [] }])).toBe(false);
    await (await getRawDbConnection()).execute('CREATE TABLE search_docs (id TEXT)', []);
    expect(await schemaIsCurrent(LIST)).toBe(false);
  });

  it('runs what is due when the check finds a version missing, and the retired objects go', async () => {
    await runMigrationsWithReport(LIST, none);
    const raw = await getRawDbConnection();
    await raw.execute('CREATE TABLE search_docs (id TEXT)', []);
    const later: MigrationEntry = { version: 6, description: 'notes', sql: ['CREATE TABLE notes (id TEXT)'] };
    await runMigrations([...LIST, later]);
    expect(await versions()).toEqual([1, 2, 4, 5, 6]);
    expect(await query("SELECT name FROM sqlite_master WHERE name IN ('notes', 'search_docs')")).toEqual([{ name: 'notes' }]);
  });

  it('warns of an edited version on a current database too', async () => {
    await runMigrationsWithReport(LIST, none);
    const edited = LIST.map((m) => (m.version === 1 ? { ...m, description: 'items, renamed' } : m));
    expect(await schemaIsCurrent(edited)).toBe(true);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('v1 was edited'));
  });
});

describe('round trips', () => {
  it.each([
    { name: 'no pragma', sql: ['A', 'B', 'C'], runs: [['A', 'B', 'C']] },
    { name: 'pragmas around', sql: ['PRAGMA foreign_keys=OFF', 'A', 'B', ' pragma foreign_keys=ON'], runs: [['PRAGMA foreign_keys=OFF'], ['A', 'B'], [' pragma foreign_keys=ON']] },
    { name: 'a pragma between', sql: ['A', 'PRAGMA journal_mode=WAL', 'B'], runs: [['A'], ['PRAGMA journal_mode=WAL'], ['B']] },
    { name: 'nothing', sql: [], runs: [] },
  ])('keeps each pragma alone and in its place ($name)', ({ sql, runs }) => {
    expect(statementRuns(sql)).toEqual(runs);
  });

  it('builds a new database in a few calls per version, not one per statement', async () => {
    const execute = vi.spyOn(PlainHandle.prototype, 'execute');
    try {
      await runMigrationsWithReport(MIGRATIONS, COMPACT_AFTER);
      const statements = MIGRATIONS.reduce((n, m) => n + m.sql.length, 0);
      expect(statements).toBeGreaterThan(300);
      expect(execute.mock.calls.length).toBeLessThan(statements / 3);
    } finally {
      execute.mockRestore();
    }
    expect(await versions()).toEqual(MIGRATIONS.map((m) => m.version));
  });

  it('a run that fails half-way leaves none of its statements behind before it is run one by one', async () => {
    // The second statement is refused by the engine; one by one, the first
    // then runs once (a doubled row would show a half-kept batch).
    const list: MigrationEntry[] = [
      { version: 1, description: 'table', sql: ['CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)'] },
      { version: 2, description: 'rows', sql: ["INSERT INTO t (v) VALUES ('a')", 'CREATE TABLE t (x TEXT)', "INSERT INTO t (v) VALUES ('b')", "INSERT INTO t (v) VALUES ('c')"] },
    ];
    const execute = vi.spyOn(PlainHandle.prototype, 'execute');
    let report;
    try {
      report = await runMigrationsWithReport(list, none);
      // After the skipped statement the rest went as one text again: the failed text, two
      // single statements, the rest, with the register and the two records.
      const texts = execute.mock.calls.map(([text]) => text);
      expect(texts.filter((t) => t.startsWith('BEGIN;'))).toHaveLength(2);
    } finally {
      execute.mockRestore();
    }
    expect(report.skipped.map((s) => s.statement)).toEqual(['CREATE TABLE t (x TEXT)']);
    expect(await query('SELECT v FROM t ORDER BY id')).toEqual([{ v: 'a' }, { v: 'b' }, { v: 'c' }]);
  });
});

describe('concurrent starts', () => {
  it('two calls at once share one run', async () => {
    const { runMigrations } = await import('./migrate');
    const list: MigrationEntry[] = [{ version: 1, description: 'items', sql: ['CREATE TABLE items (id TEXT PRIMARY KEY)'] }];
    await Promise.all([runMigrations(list), runMigrations(list)]);
    expect(await versions()).toEqual([1]);
  });
});
