/**
 * The opening the page's entry makes before the application's script runs,
 * against the real program on an encrypted database: the page's handle and
 * the migration runner take what it did instead of asking again, and an
 * opening that failed leaves everything to them.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import { startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { configureHost, invoke } from '../host';
import { startNativeServer } from '../../test/native-server';
import type { CommandFetch } from '../host/http';
import { workspaceDbUrl } from '../workspace/workspaces';
import { getRawDbConnection, resetDbConnection } from './database';
import { keyedLoad, openDatabaseAhead, takeOpenedAhead, takeSchemaStateAhead } from './keyedOpen';
import { runMigrations } from './migrate';
import { runMigrationsQuietly } from './testing';

const server = startFileNativeServer();

/** The commands the data layer sends from now on; `refuse` names those answered as a dropped connection. */
function watchCommands(refuse: (command: string) => boolean = () => false): string[] {
  const sent: string[] = [];
  const through: CommandFetch = (url, init) => {
    const command = decodeURIComponent(url.slice(url.indexOf('/ipc/') + 5));
    sent.push(command);
    if (refuse(command)) return Promise.reject(new TypeError('connection refused'));
    return fetch(url, init);
  };
  const { baseUrl, token } = server();
  configureHost({ baseUrl, token, window: 'main', fetch: through });
  return sent;
}

beforeEach(() => {
  const { baseUrl, token } = server();
  configureHost({ baseUrl, token, window: 'main' });
  resetDbConnection();
});

/** A database of the current schema, left as a page that loads next finds it. */
async function migratedWorkspace(): Promise<string> {
  const workspace = switchToFreshDatabase();
  await runMigrationsQuietly();
  resetDbConnection();
  return workspace;
}

describe('the database opened by the page entry', () => {
  it('is the page handle: the first use and the schema check ask the program nothing again', async () => {
    const workspace = await migratedWorkspace();
    const db = workspaceDbUrl(workspace);
    const sent = watchCommands();
    await expect(openDatabaseAhead(workspace, db)).resolves.toBe(true);
    // (The reaping is once per page, and this file's page reaped when it migrated.)
    expect(new Set(sent)).toEqual(new Set(['get_or_create_db_key', 'ensure_db_encrypted', 'plugin:sql|load', 'plugin:sql|execute', 'plugin:sql|select']));

    sent.length = 0;
    await runMigrations();
    const handle = await getRawDbConnection();
    expect(sent).toEqual([]);
    // Taken once: nothing is left for a later opening to pick up.
    expect(takeOpenedAhead(workspace, db)).toBeUndefined();
    expect(takeSchemaStateAhead(db)).toBeUndefined();
    await expect(handle.select('SELECT count(*) AS n FROM _migrations')).resolves.toEqual([{ n: expect.any(Number) as number }]);
  });

  it('is not taken by the handle of another database', async () => {
    const first = await migratedWorkspace();
    await expect(openDatabaseAhead(first, workspaceDbUrl(first))).resolves.toBe(true);
    const second = await migratedWorkspace();
    const sent = watchCommands();
    await getRawDbConnection();
    expect(sent).toEqual(expect.arrayContaining(['get_or_create_db_key', 'ensure_db_encrypted', 'plugin:sql|load']));
    expect(takeOpenedAhead(second, workspaceDbUrl(second))).toBeUndefined();
    // The first database's opening is still there for its own handle.
    expect(takeOpenedAhead(first, workspaceDbUrl(first))).toBeDefined();
  });

  it.each([
    ['the key', 'get_or_create_db_key'],
    ['the encryption check', 'ensure_db_encrypted'],
    ['the load', 'plugin:sql|load'],
    ['the pragma', 'plugin:sql|execute'],
  ])('that failed at %s leaves the opening to the handle, which says what went wrong', async (_step, command) => {
    const workspace = await migratedWorkspace();
    const db = workspaceDbUrl(workspace);
    watchCommands((c) => c === command);
    await expect(openDatabaseAhead(workspace, db)).resolves.toBe(false);
    // The handle opens on its own, and fails the same way while the program stays unreachable for that step.
    await expect(getRawDbConnection()).rejects.toMatch(/connection refused/);
    const sent = watchCommands();
    const handle = await getRawDbConnection();
    expect(sent).toEqual(expect.arrayContaining(['get_or_create_db_key', 'ensure_db_encrypted', 'plugin:sql|load', 'plugin:sql|execute']));
    await expect(handle.select('SELECT 1 AS one')).resolves.toEqual([{ one: 1 }]);
  });
});

describe('the keyed load', () => {
  it('tells a failure of the key before one of the encryption check, whichever came back first', async () => {
    const workspace = switchToFreshDatabase();
    let releaseKey: () => void = () => undefined;
    const keyHeld = new Promise<void>((resolve) => {
      releaseKey = resolve;
    });
    const { baseUrl, token } = server();
    configureHost({
      baseUrl,
      token,
      window: 'main',
      fetch: (url) => {
        if (url.endsWith('/ensure_db_encrypted')) {
          // The check fails first; only then does the key's failure come back.
          setTimeout(releaseKey, 0);
          return Promise.reject(new TypeError('the check could not be asked'));
        }
        if (url.endsWith('/get_or_create_db_key')) return keyHeld.then(() => Promise.reject(new TypeError('the key could not be asked')));
        return Promise.reject(new TypeError(`unexpected ${url}`));
      },
    });
    await expect(keyedLoad(workspace, workspaceDbUrl(workspace))).rejects.toMatch(/the key could not be asked/);
  });

  it('makes one key for a new workspace although the key and the check ask for it side by side', async () => {
    // A program of its own, stopped and started again on its data folder: what it opened must open again.
    const dataDir = mkdtempSync(join(tmpdir(), 'quillmer-keyed-'));
    onTestFinished(() => {
      rmSync(dataDir, { recursive: true, force: true });
    });
    const first = await startNativeServer(undefined, { dataDir });
    const workspaces = Array.from({ length: 8 }, (_, i) => `fresh${String(i)}`);
    try {
      configureHost({ baseUrl: first.baseUrl, token: first.token, window: 'main' });
      await Promise.all(
        workspaces.map(async (workspace) => {
          const db = workspaceDbUrl(workspace);
          await keyedLoad(workspace, db);
          await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE kept (x)', values: [] });
          await invoke('plugin:sql|execute', { db, query: 'INSERT INTO kept VALUES (?)', values: [workspace] });
        }),
      );
    } finally {
      await first.stop();
    }
    const again = await startNativeServer(undefined, { dataDir });
    try {
      configureHost({ baseUrl: again.baseUrl, token: again.token, window: 'main' });
      for (const workspace of workspaces) {
        const db = workspaceDbUrl(workspace);
        await keyedLoad(workspace, db);
        await expect(invoke('plugin:sql|select', { db, query: 'SELECT x FROM kept', values: [] })).resolves.toEqual([{ x: workspace }]);
      }
    } finally {
      await again.stop();
    }
  }, 60_000);
});
