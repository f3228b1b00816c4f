/**
 * The keyed open of a workspace's database, apart from the query builder so
 * that the page's entry can run it before the application's script: the
 * reaping of an earlier page's transactions (once per page), the key and the
 * encryption check side by side, the keyed load, and the pragmas every
 * opening of the page's handle runs.
 *
 * The entry opens the own shop's database this way while the page has
 * nothing else to do, and reads the state of its schema; the data layer's
 * first opening and the migration runner's first look then take that work
 * instead of repeating it (`takeOpenedAhead`, `takeSchemaStateAhead`).
 */
import { invoke } from '../host';
import { retiredSearchObjectNames } from './retiredSearch';

// Each pooled connection gets its pragmas natively as it opens (foreign keys,
// synchronous, cache size, temporary store, and a busy wait the program can
// cut short); only the journal mode, which the file itself keeps, is set here.
// A busy_timeout pragma from here would replace that wait on one connection.
export const OPEN_PRAGMAS = ['PRAGMA journal_mode=WAL;'];

let reaping: Promise<number> | undefined;

/** The number of transactions of an earlier page rolled back; asked once per page. */
export function reapOnce(): Promise<number> {
  reaping ??= invoke<number>('plugin:sql|tx_reap_all');
  return reaping;
}

/**
 * Keys the database `db` of `workspace` and loads it. The key and the
 * encryption check need nothing of each other (the program makes a missing
 * key once, under its own lock, for whichever asks first), so they go side
 * by side; the load waits for both. A failure of the key is told before one
 * of the check, as when they ran one after the other.
 */
export async function keyedLoad(workspace: string, db: string): Promise<void> {
  const [key, encrypted] = await Promise.allSettled([
    invoke<string>('get_or_create_db_key', { workspace }),
    invoke('ensure_db_encrypted', { workspace }),
  ]);
  if (key.status === 'rejected') throw key.reason;
  if (encrypted.status === 'rejected') throw encrypted.reason;
  await invoke('plugin:sql|load', { db, key: key.value });
}

/** Runs the opening pragmas on the pool of `db`, in order. */
export async function runOpenPragmas(db: string): Promise<void> {
  for (const query of OPEN_PRAGMAS) await invoke('plugin:sql|execute', { db, query, values: [] });
}

/** A row of the schema's state: a recorded migration, or a retired search object still in the file. */
export interface SchemaStateRow {
  kind: string;
  version: number | null;
  description: string | null;
}

/** The migrations recorded and the retired search objects left, in one statement. */
export const SCHEMA_STATE_SQL = `SELECT 'recorded' AS kind, version, description FROM _migrations
       UNION ALL SELECT 'retired' AS kind, NULL AS version, name AS description FROM sqlite_master WHERE name IN (${retiredSearchObjectNames.map(() => '?').join(', ')})`;
export const SCHEMA_STATE_VALUES: readonly string[] = retiredSearchObjectNames;

let ahead: { workspace: string; db: string; opened: Promise<boolean> } | undefined;
let schemaStateAhead: { db: string; rows: Promise<SchemaStateRow[]> } | undefined;

/**
 * Opens `db` of `workspace` as the page's handle would: reaped, keyed,
 * loaded, its pragmas run. Answers whether it did; never fails, since the
 * data layer's own opening then tries again and reports what goes wrong.
 */
export function openDatabaseAhead(workspace: string, db: string): Promise<boolean> {
  const opened = (async () => {
    const reaped = reapOnce().catch(() => 0);
    await keyedLoad(workspace, db);
    await runOpenPragmas(db);
    // Not waited for: its answer comes in while the application's script runs.
    const rows = invoke<SchemaStateRow[]>('plugin:sql|select', { db, query: SCHEMA_STATE_SQL, values: SCHEMA_STATE_VALUES });
    rows.catch(() => undefined);
    schemaStateAhead = { db, rows };
    await reaped;
    return true;
  })().catch(() => false);
  ahead = { workspace, db, opened };
  return opened;
}

/** The schema's state read by the opening made ahead of `db`, once; undefined when there is none. */
export function takeSchemaStateAhead(db: string): Promise<SchemaStateRow[]> | undefined {
  if (schemaStateAhead?.db !== db) return undefined;
  const { rows } = schemaStateAhead;
  schemaStateAhead = undefined;
  return rows;
}

/**
 * The opening made ahead for this database, once: true when it went
 * through, so the handle is keyed, loaded and its pragmas ran. Undefined
 * when none was made (or it was taken already, or was for another one).
 */
export function takeOpenedAhead(workspace: string, db: string): Promise<boolean> | undefined {
  if (ahead?.workspace !== workspace || ahead.db !== db) return undefined;
  const { opened } = ahead;
  ahead = undefined;
  return opened;
}
