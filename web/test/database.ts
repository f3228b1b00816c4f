/**
 * For data-layer tests: a native server of the file's own (own data folder,
 * own transactions, so files never roll back each other's work), an
 * in-memory key-value storage, and a fresh database per call of
 * `switchToFreshDatabase` (a new workspace id names a new file).
 */
import { randomBytes } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { configureHost } from '../src/host';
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
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
  }, 60_000);
  afterAll(async () => {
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
