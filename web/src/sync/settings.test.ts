/**
 * Cloud sync settings against the real native binary: the credential cache
 * over the native credential store (the legacy copy moved, a clear winning
 * over a running load, a failing store keeping the credential in memory
 * only), switching cloud sync on and off with the sync mode, and the phase
 * rule of the status store.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { configureHost, invoke } from '../host';
import { readKey } from '../workspace/storage';
import { getServerUrl, getStoredDeviceToken } from './account';
import { disableCloudSync, enableCloudSync, reconcileCloudSyncEnablement } from './enablement';
import { resetSyncEngine, workersStarted } from './engine';
import { configureSyncEnv } from './env';
import {
  CLOUD_TOKEN_KEY,
  clearCloudToken,
  getSyncMode,
  isCloudSyncOn,
  loadCloudToken,
  normaliseSyncMode,
  readCloudToken,
  resetCloudTokenCache,
  setCloudToken,
  writeSyncMode,
} from './settings';
import { INITIAL_SYNC_FIELDS, syncPhase, useSyncStore, type SyncFields } from './status';

const server = startFileNativeServer();
silenceConsoleInEachTest();

let workspace: string;

beforeEach(() => {
  const { baseUrl, token } = server();
  configureHost({ baseUrl, token, window: 'main' });
  localStorage.clear();
  workspace = switchToFreshDatabase();
  resetCloudTokenCache();
  resetSyncEngine();
  // Timers that never fire: these tests look at settings, not cycles.
  configureSyncEnv({ setTimer: () => 0, clearTimer: () => undefined, online: () => true });
  useSyncStore.setState({ ...INITIAL_SYNC_FIELDS });
});
afterEach(() => {
  resetSyncEngine();
  configureSyncEnv();
});

/** The host with set_cloud_credential failing, or answering without storing. */
function storeThat(mode: 'fails' | 'forgets'): void {
  const { baseUrl, token } = server();
  configureHost({
    baseUrl,
    token,
    window: 'main',
    fetch: (url, init) => {
      const isSet = url.includes('set_cloud_credential');
      if (isSet && mode === 'fails') return Promise.reject(new Error('keystore locked'));
      if (isSet && mode === 'forgets') return Promise.resolve(new Response('null', { status: 200 }));
      return fetch(url, init);
    },
  });
}

describe('the cloud credential', () => {
  it('moves a credential found only in the key-value copy into the store, and removes the copy', async () => {
    localStorage.setItem(CLOUD_TOKEN_KEY, 'legacy-token');
    // Before the first load: the copy is used, and a load starts.
    expect(readCloudToken()).toBe('legacy-token');
    await loadCloudToken();
    expect(await invoke('get_cloud_credential', { workspace })).toBe('legacy-token');
    expect(localStorage.getItem(CLOUD_TOKEN_KEY)).toBeNull();
    expect(readCloudToken()).toBe('legacy-token');
  });

  it('keeps the key-value copy when the store does not give the credential back', async () => {
    localStorage.setItem(CLOUD_TOKEN_KEY, 'legacy-token');
    storeThat('forgets');
    await loadCloudToken();
    expect(localStorage.getItem(CLOUD_TOKEN_KEY)).toBe('legacy-token');
    expect(readCloudToken()).toBe('legacy-token');
  });

  it('takes the stored credential over an older copy, and removes the copy', async () => {
    await invoke('set_cloud_credential', { token: 'stored', workspace });
    localStorage.setItem(CLOUD_TOKEN_KEY, 'older');
    await loadCloudToken();
    expect(readCloudToken()).toBe('stored');
    expect(localStorage.getItem(CLOUD_TOKEN_KEY)).toBeNull();
  });

  it('leaves the cache absent when a clear comes during a running load', async () => {
    await invoke('set_cloud_credential', { token: 'stored', workspace });
    const load = loadCloudToken();
    const clear = clearCloudToken();
    await Promise.all([load, clear]);
    expect(readCloudToken()).toBeUndefined();
    expect(await invoke('get_cloud_credential', { workspace })).toBe('');
  });

  it.each(['fails', 'forgets'] as const)(
    'keeps a new credential in memory only when the store %s, never in the key-value storage',
    async (mode) => {
      storeThat(mode);
      await setCloudToken('fresh-token');
      expect(readCloudToken()).toBe('fresh-token');
      expect(localStorage.getItem(CLOUD_TOKEN_KEY)).toBeNull();
      expect([...Array(localStorage.length).keys()].map((i) => localStorage.getItem(localStorage.key(i) ?? ''))).not.toContain('fresh-token');
    },
  );

  it('answers the device credential, null when absent or empty', async () => {
    expect(await getStoredDeviceToken()).toBeNull();
    await invoke('set_device_credential', { token: 'dev-token', workspace });
    expect(await getStoredDeviceToken()).toBe('dev-token');
    await invoke('set_device_credential', { token: '', workspace });
    expect(await getStoredDeviceToken()).toBeNull();
  });
});

describe('enabling, disabling and the sync mode', () => {
  it('stores an address ending in "//" without the slashes, and switches sync on with the workers', async () => {
    enableCloudSync('https://sync.example.test//', 'tok');
    expect(readKey('quillmer-cloud-url')).toBe('https://sync.example.test');
    expect(getServerUrl()).toBe('https://sync.example.test');
    expect(isCloudSyncOn()).toBe(true);
    expect(workersStarted()).toBe(true);
    expect(readCloudToken()).toBe('tok');
    expect(useSyncStore.getState().enabled).toBe(true);
    await expect.poll(() => invoke('get_cloud_credential', { workspace })).toBe('tok');
  });

  it.each([
    { name: '"false" with sync on switches it off', hasOnline: 'false', before: true, after: false },
    { name: 'absent leaves sync on', hasOnline: null, before: true, after: true },
    { name: 'absent leaves sync off', hasOnline: null, before: false, after: false },
  ])('reconciles at start-up: $name', async ({ hasOnline, before, after }) => {
    if (before) enableCloudSync('https://sync.example.test', 'tok');
    if (hasOnline !== null) writeSyncMode(hasOnline === 'true' ? 'cloud' : 'offline');
    await reconcileCloudSyncEnablement();
    expect(isCloudSyncOn()).toBe(after);
  });

  it('switches sync on again after a disable, with a cloud copy and a stored device credential', async () => {
    enableCloudSync('https://sync.example.test', 'tok');
    disableCloudSync();
    expect(isCloudSyncOn()).toBe(false);
    expect(useSyncStore.getState().enabled).toBe(false);
    writeSyncMode('realtime');
    await reconcileCloudSyncEnablement();
    expect(isCloudSyncOn()).toBe(false);
    await invoke('set_device_credential', { token: 'dev-token', workspace });
    await reconcileCloudSyncEnablement();
    expect(isCloudSyncOn()).toBe(true);
    expect(readCloudToken()).toBe('dev-token');
    expect(useSyncStore.getState()).toMatchObject({ enabled: true, realtime: true });
  });

  it('reads the mode from its two settings, an unknown stored mode following the cloud copy', () => {
    expect(getSyncMode()).toBe('offline');
    writeSyncMode('cloud');
    expect(getSyncMode()).toBe('cloud');
    writeSyncMode('realtime');
    expect(getSyncMode()).toBe('realtime');
    expect([normaliseSyncMode('weekly', true), normaliseSyncMode('weekly', false), normaliseSyncMode('cloud', false)]).toEqual([
      'realtime',
      'offline',
      'cloud',
    ]);
  });
});

describe('the phase rule', () => {
  const state = (fields: Partial<SyncFields>): SyncFields => ({ ...INITIAL_SYNC_FIELDS, enabled: true, ...fields });
  it.each([
    { name: 'disabled whatever else', fields: { enabled: false, pushActive: true, lastError: 'x' }, phase: 'disabled' },
    { name: 're-baselining while not hydrated', fields: { rebaseline: { startedAt: 1, step: 'checking' as const, retrying: false }, hydrated: false }, phase: 'rebaselining' },
    { name: 'hydrating', fields: { hydrated: false, pushActive: true }, phase: 'hydrating' },
    { name: 'pushing once seeded', fields: { pushActive: true, seedComplete: true, pullActive: true }, phase: 'pushing' },
    { name: 'seeding before', fields: { pushActive: true }, phase: 'seeding' },
    { name: 'pulling', fields: { pullActive: true, offline: true }, phase: 'pulling' },
    { name: 'offline over an error', fields: { offline: true, lastError: 'HTTP 500' }, phase: 'offline' },
    { name: 'waiting on the main device', fields: { rebaselineWaitingOnPrimary: true, lastError: 'x' }, phase: 'waiting' },
    { name: 'error', fields: { lastError: 'HTTP 500' }, phase: 'error' },
    { name: 'idle', fields: {}, phase: 'idle' },
  ])('$name', ({ fields, phase }) => {
    expect(syncPhase(state(fields))).toBe(phase);
  });
});
