/**
 * For data-layer tests: a native server of the file's own (own data folder,
 * own transactions, so files never roll back each other's work), an
 * in-memory key-value storage, and a fresh database per call of
 * `switchToFreshDatabase` (a new workspace id names a new file).
 */
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, inject, vi } from 'vitest';
import { configureHost, invoke } from '../src/host';
import { resetDbConnection } from '../src/data/database';
import { runMigrationsQuietly } from '../src/data/testing';
import { workspaceDbFile, workspaceDbUrl } from '../src/workspace/workspaces';
import { startNativeServer, type NativeServer } from './native-server';

class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

/** Installs an empty key-value storage (Node has none). */
export function installMemoryStorage(): Storage {
  const storage = new MemoryStorage();
  Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true, writable: true });
  Object.defineProperty(globalThis, 'sessionStorage', { value: new MemoryStorage(), configurable: true, writable: true });
  return storage;
}

/** Starts this file's own native server for the whole file. */
export function startFileNativeServer(): () => NativeServer {
  let server: NativeServer | undefined;
  installMemoryStorage();
  beforeAll(async () => {
    server = await startNativeServer();
    fileServer = server;
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
  }, 60_000);
  afterAll(async () => {
    fileServer = undefined;
    await server?.stop();
  });
  return () => {
    if (!server) throw new Error('the native server has not started');
    return server;
  };
}

/**
 * Makes a new workspace the active one, so the data layer opens a new,
 * empty database file. Answers the workspace id. The caller resets the
 * data layer's caches (resetDbConnection, clearDeviceCache) as it needs.
 */
export function switchToFreshDatabase(): string {
  const id = `t${randomBytes(5).toString('hex')}`;
  localStorage.setItem('quillmer-active-workspace', id);
  return id;
}

/** Keeps the runner's console lines out of the test output (restored after each test). */
export function silenceConsoleInEachTest(): void {
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
}

let fileServer: NativeServer | undefined;

/** Where this run keeps the migrated database that fresh ones are copied from (a folder the run's set-up made). */
function templatePaths(): { db: string; key: string } | undefined {
  const dir = inject('templateDir') as string | undefined;
  if (!dir) return undefined;
  return { db: join(dir, 'migrated.db'), key: join(dir, 'migrated.key') };
}

/** Migrates a new workspace through the real runner and keeps its file and key as the template. */
async function makeTemplate(server: NativeServer): Promise<void> {
  const id = switchToFreshDatabase();
  resetDbConnection();
  const url = workspaceDbUrl(id);
  await runMigrationsQuietly();
  const key = await invoke<string>('get_or_create_db_key', { workspace: id });
  // The last connection's close folds the write-ahead log into the file.
  await invoke('plugin:sql|close', { db: url });
  resetDbConnection();
  const file = join(server.dataDir, workspaceDbFile(id));
  if (existsSync(`${file}-wal`) && statSync(`${file}-wal`).size > 0) throw new Error(`[test] ${file} kept its write-ahead log after closing`);
  const paths = templatePaths();
  if (!paths) return;
  const { db, key: keyFile } = paths;
  // Files side by side make their templates at once: each is whole, the last one stays.
  const stage = `${db}.${String(process.pid)}.${randomBytes(4).toString('hex')}`;
  copyFileSync(file, stage);
  writeFileSync(`${stage}.key`, key, { mode: 0o600 });
  renameSync(`${stage}.key`, keyFile);
  renameSync(stage, db);
}

/**
 * Like `switchToFreshDatabase`, but the new database already holds the
 * whole schema: a copy of one that the real migration runner migrated once
 * on this machine for the current migration list, opened with its key. The
 * runner then finds nothing to do. Without this file's own server, it is
 * just a fresh empty database, and the caller's migration run does the work.
 */
export async function switchToMigratedDatabase(): Promise<string> {
  const server = fileServer;
  const paths = templatePaths();
  if (!server || !paths) return switchToFreshDatabase();
  let key: string;
  try {
    key = readFileSync(paths.key, 'utf8');
    if (!existsSync(paths.db)) throw new Error('no template');
  } catch {
    await makeTemplate(server);
    key = readFileSync(paths.key, 'utf8');
  }
  const id = switchToFreshDatabase();
  copyFileSync(paths.db, join(server.dataDir, workspaceDbFile(id)));
  await invoke('adopt_db_key', { key, workspace: id, force: false });
  return id;
}
