/**
 * Brings the active database to the newest schema: every numbered migration
 * not yet recorded runs (the statements between its pragmas as one
 * transaction, or statement by statement when any of them fails), and is
 * recorded once all its statements ran or were skipped as already done.
 * Every step is convergent, so a run cut short anywhere finishes on the next
 * start.
 */
import { invoke } from '../host';
import { activeDbUrl, getRawDbConnection, loadKeyedDatabase, type PlainHandle } from './database';
import type { MigrationEntry } from './migration-types';
import { COMPACT_AFTER, MIGRATIONS } from './migrations';
import { retiredSearchDropSql, retiredSearchObjectNames } from './retiredSearch';
import { SCHEMA_STATE_SQL, SCHEMA_STATE_VALUES, takeSchemaStateAhead, type SchemaStateRow } from './keyedOpen';
import type { Row } from './connection';

/** Failures that mean "this work is already done" (or can never be done here). */
const SAFE_ERRORS = ['duplicate column', 'already exists', 'no such table', 'no such column', 'no such module'];

export interface MigrationReport {
  applied: number[];
  skipped: { version: number; statement: string; error: string }[];
  vacuumed: boolean;
}

const errorText = (error: unknown) =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);

const CREATE_REGISTER =
  "CREATE TABLE IF NOT EXISTS _migrations (version INTEGER PRIMARY KEY, description TEXT, applied_at TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')))";

/**
 * A first version begins by dropping the tables it creates: right on a new
 * file, ruinous on one whose register was lost. Before it runs, any table it
 * would drop that holds rows stops the run instead.
 */
async function refuseToDropData(handle: PlainHandle, entry: MigrationEntry): Promise<void> {
  const dropped = entry.sql
    .map((statement) => /^\s*DROP\s+TABLE\s+IF\s+EXISTS\s+["'`]?(\w+)/i.exec(statement)?.[1])
    .filter((name): name is string => name !== undefined);
  if (dropped.length === 0) return;
  const marks = dropped.map(() => '?').join(', ');
  const existing = await handle.select<{ name: string }>(
    `SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (${marks})`,
    dropped,
  );
  for (const { name } of existing) {
    const rows = await handle.select(`SELECT 1 FROM "${name}" LIMIT 1`, []);
    if (rows.length > 0) {
      throw new Error(
        `[migration] refusing to run v${entry.version}: table ${name} holds data but the migration register does not record v${entry.version}`,
      );
    }
  }
}

/** Repairs search objects an earlier build left behind; true when any drop ran. */
async function repairRetiredSearchObjects(handle: PlainHandle): Promise<boolean> {
  let found: string[] = [];
  try {
    const marks = retiredSearchObjectNames.map(() => '?').join(', ');
    const rows = await handle.select<{ name: string }>(
      `SELECT name FROM sqlite_master WHERE name IN (${marks})`,
      [...retiredSearchObjectNames],
    );
    found = rows.map((r) => r.name);
  } catch (err) {
    console.warn('[migration] retired-search probe skipped:', err);
  }
  if (found.length === 0) return false;
  console.warn(
    `[migration] repairing ${found.length} retired search object(s) left by an earlier build: ${found.join(', ')}`,
  );
  let done = false;
  for (const statement of retiredSearchDropSql) {
    try {
      await handle.execute(statement, []);
      done = true;
    } catch (err) {
      console.warn(`[migration] repair statement skipped: ${statement} —`, err);
    }
  }
  return done;
}

/**
 * A migration's statements in runs that may share one transaction: a pragma
 * has no effect inside a transaction, so each stands alone, in its place,
 * and the statements between two pragmas form one run.
 */
export function statementRuns(statements: readonly string[]): string[][] {
  const runs: string[][] = [];
  let current: string[] = [];
  for (const statement of statements) {
    if (/^\s*PRAGMA\b/i.test(statement)) {
      if (current.length > 0) runs.push(current);
      runs.push([statement]);
      current = [];
    } else current.push(statement);
  }
  if (current.length > 0) runs.push(current);
  return runs;
}

/**
 * Runs a run's statements as one text in one transaction: one round trip and
 * one commit instead of one each, which is what makes a new database quick
 * to build (a first migration is hundreds of statements). False when any
 * statement failed: the bridge has rolled the whole run back, and the caller
 * runs it statement by statement, skipping what is safe to skip as before.
 */
async function ranAsOneText(handle: PlainHandle, run: readonly string[]): Promise<boolean> {
  // The schema keeps each CREATE's text up to the ";" that ends it, so the
  // ";" follows each statement directly, as the end of a single one does. A
  // line comment on a statement's last line would swallow it: such a run
  // goes one by one.
  if (run.some((statement) => statement.slice(statement.lastIndexOf('\n') + 1).includes('--'))) return false;
  try {
    await handle.execute(`BEGIN;\n${run.join(';\n')};\nCOMMIT`, []);
    return true;
  } catch {
    return false;
  }
}

/** A recorded version whose description changed since was edited after it ran here. */
function warnOfEditedMigrations(
  recorded: readonly { version: number | null; description: string | null }[],
  migrations: readonly MigrationEntry[],
): void {
  const byVersion = new Map(migrations.map((m) => [m.version, m]));
  for (const row of recorded) {
    const entry = row.version === null ? undefined : byVersion.get(row.version);
    if (entry && row.description && row.description !== entry.description) {
      console.warn(
        `[migration] v${row.version} was edited after it was applied here — the current body has NOT run on this device and never will. Ship a new version instead.`,
      );
    }
  }
}

export async function runMigrationsWithReport(
  migrations: readonly MigrationEntry[] = MIGRATIONS,
  compactAfter: ReadonlySet<number> = COMPACT_AFTER,
): Promise<MigrationReport> {
  const report: MigrationReport = { applied: [], skipped: [], vacuumed: false };
  // One connection for the whole run: a pragma a migration sets (foreign
  // keys off around a table rebuild) holds for the statements after it.
  const handle = await loadKeyedDatabase(activeDbUrl(), { singleConnection: true });
  try {
    await handle.execute(CREATE_REGISTER, []);
    const recorded = await handle.select<{ version: number; description: string | null }>(
      'SELECT version, description FROM _migrations ORDER BY version',
      [],
    );
    const applied = new Set(recorded.map((r) => r.version));
    warnOfEditedMigrations(recorded, migrations);
    let compact = false;
    for (const entry of migrations) {
      if (applied.has(entry.version)) continue;
      console.log(`[migration] Running v${entry.version}: ${entry.description}`);
      if (entry.version === 1) await refuseToDropData(handle, entry);
      /** False when the statement was skipped as already done. */
      const runOne = async (statement: string): Promise<boolean> => {
        try {
          await handle.execute(statement, []);
          return true;
        } catch (err) {
          const message = errorText(err);
          if (SAFE_ERRORS.some((safe) => message.includes(safe))) {
            console.warn(`[migration] Skipping (safe): ${statement.slice(0, 80)}…`);
            report.skipped.push({ version: entry.version, statement, error: message });
            return false;
          }
          console.error(`[migration] Fatal error in v${entry.version}:`, err);
          throw err;
        }
      };
      for (const run of statementRuns(entry.sql)) {
        // One by one only up to the first statement skipped as done; what
        // follows it is tried as one text again.
        let rest = run;
        while (rest.length > 0) {
          if (rest.length > 1 && (await ranAsOneText(handle, rest))) break;
          let next = 0;
          for (const statement of rest) {
            next += 1;
            if (!(await runOne(statement))) break;
          }
          rest = rest.slice(next);
        }
      }
      // Another page (a second window) may have run and recorded the same
      // version meanwhile; its statements are convergent, so either record stands.
      await handle.execute('INSERT OR IGNORE INTO _migrations (version, description) VALUES (?, ?)', [
        entry.version,
        entry.description,
      ]);
      report.applied.push(entry.version);
      if (compactAfter.has(entry.version)) compact = true;
      console.log(`[migration] v${entry.version} applied ✓`);
    }
    if ((await repairRetiredSearchObjects(handle)) || compact) {
      const started = Date.now();
      try {
        await handle.execute('VACUUM', []);
        report.vacuumed = true;
        console.log(`[migration] compacted database in ${Date.now() - started}ms`);
      } catch (err) {
        console.warn('[migration] VACUUM skipped (database still usable):', err);
      }
    }
    return report;
  } finally {
    // The one-connection pool served this run only.
    await invoke('plugin:sql|close', { db: handle.url }).catch(() => undefined);
  }
}

/**
 * The start of every page, in one call on the page's own handle: true when
 * every migration is recorded and no retired search object is left, so
 * nothing needs the runner's connection. A database without a register, or
 * a failed read, answers false and the full run decides.
 */
export async function schemaIsCurrent(migrations: readonly MigrationEntry[] = MIGRATIONS): Promise<boolean> {
  let rows: SchemaStateRow[];
  try {
    const handle = await getRawDbConnection();
    // The page's entry may have read it already, beside its opening of the database.
    rows = await (takeSchemaStateAhead(handle.url) ?? handle.select<SchemaStateRow & Row>(SCHEMA_STATE_SQL, SCHEMA_STATE_VALUES));
  } catch {
    return false;
  }
  if (rows.some((r) => r.kind === 'retired')) return false;
  const recorded = new Set(rows.map((r) => r.version));
  if (!migrations.every((m) => recorded.has(m.version))) return false;
  warnOfEditedMigrations(rows, migrations);
  return true;
}

let running: Promise<void> | undefined;

/**
 * Brings the active database to the newest schema. Calls made while a run
 * is going share it: two runs at once would share the runner's one
 * connection, and the first to finish would close it under the other.
 */
export function runMigrations(migrations: readonly MigrationEntry[] = MIGRATIONS): Promise<void> {
  running ??= schemaIsCurrent(migrations)
    .then(async (current) => {
      if (!current) await runMigrationsWithReport(migrations);
    })
    .finally(() => {
      running = undefined;
    });
  return running;
}

/** Current and retired tables, children first; `_migrations` last. */
const RESET_TABLES = [
  'search_fts', 'search_docs', 'serial_units', 'journal_lines', 'journal_entries', 'saved_reports', 'media_files',
  'audit_logs', 'stock_movements', 'expenses', 'expense_categories', 'promotions', 'stock_transfer_items',
  'stock_transfers', 'exchange_items', 'exchanges', 'productions', 'recipe_items', 'recipes',
  'customer_transactions', 'sales_invoice_items', 'sales_invoices', 'customers', 'supplier_transactions',
  'purchase_items', 'purchases', 'suppliers', 'regions', 'payments', 'ledger_accounts', 'order_items', 'orders',
  'shifts', 'price_list_items', 'price_lists', 'variant_attributes', 'attribute_values', 'attribute_definitions',
  'stocks', 'variants', 'products', 'product_categories', 'brands', 'product_templates', 'roles', 'users',
  'locations', 'sync_snapshots', 'pull_apply_attempts', 'doc_counters', 'event_log', 'meta', 'devices',
  'businesses', '_migrations',
];

/** Drops every table and migrates again: an empty database of the current schema. */
export async function resetDatabase(migrations: readonly MigrationEntry[] = MIGRATIONS): Promise<void> {
  // The drops and both pragmas on one connection, or the pragma would not
  // cover the drops.
  const handle = await loadKeyedDatabase(activeDbUrl(), { singleConnection: true });
  try {
    await handle.execute('PRAGMA foreign_keys=OFF', []);
    for (const table of RESET_TABLES) await handle.execute(`DROP TABLE IF EXISTS ${table}`, []);
    await handle.execute('PRAGMA foreign_keys=ON', []);
  } finally {
    await invoke('plugin:sql|close', { db: handle.url }).catch(() => undefined);
  }
  await runMigrations(migrations);
}
