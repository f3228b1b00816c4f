/**
 * For data-layer tests: a native server of the file's own (own data folder,
 * own transactions, so files never roll back each other's work), an
 * in-memory key-value storage, and a fresh database per call of
 * `switchToFreshDatabase` (a new workspace id names a new file).
 */
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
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

/** The database file and its key: both in one folder, which appears whole or not at all. */
const templateFiles = (folder: string) => ({ db: join(folder, 'migrated.db'), key: join(folder, 'migrated.key') });

/** Migrates a new workspace through the real runner and keeps its file and key as the run's template. */
async function makeTemplate(server: NativeServer, dir: string): Promise<void> {
  const id = switchToFreshDatabase();
  resetDbConnection();
  await runMigrationsQuietly();
  const key = await invoke<string>('get_or_create_db_key', { workspace: id });
  // The last connection's close folds the write-ahead log into the file.
  await invoke('plugin:sql|close', { db: workspaceDbUrl(id) });
  resetDbConnection();
  const file = join(server.dataDir, workspaceDbFile(id));
  if (existsSync(`${file}-wal`) && statSync(`${file}-wal`).size > 0) throw new Error(`[test] ${file} kept its write-ahead log after closing`);
  const stage = join(dir, `making-${String(process.pid)}-${randomBytes(4).toString('hex')}`);
  mkdirSync(stage);
  copyFileSync(file, templateFiles(stage).db);
  writeFileSync(templateFiles(stage).key, key, { mode: 0o600 });
  // Files side by side may make one at once: the first folder in place is the run's, the others go.
  try {
    renameSync(stage, join(dir, 'current'));
  } catch {
    rmSync(stage, { recursive: true, force: true });
  }
}

/**
 * Like `switchToFreshDatabase`, but the new database already holds the
 * whole schema: a copy of one that the real migration runner migrated once
 * in this run, opened with its key. The runner then finds nothing to do.
 * Without this file's own server, it is just a fresh empty database, and
 * the caller's migration run does the work.
 */
export async function switchToMigratedDatabase(): Promise<string> {
  const server = fileServer;
  if (!server) return switchToFreshDatabase();
  // The run's folder for it, made by the run's set-up.
  const dir = inject('templateDir');
  const template = templateFiles(join(dir, 'current'));
  if (!existsSync(template.key)) await makeTemplate(server, dir);
  const key = readFileSync(template.key, 'utf8');
  const id = switchToFreshDatabase();
  copyFileSync(template.db, join(server.dataDir, workspaceDbFile(id)));
  await invoke('adopt_db_key', { key, workspace: id, force: false });
  return id;
}
