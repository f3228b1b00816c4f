/**
 * The update store against the real binary and the fake update feed: what a
 * check finds, the feed's faults, a refused package, and an install that
 * backs up first, replaces the program and starts it again by its path.
 */
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage, silenceConsoleInEachTest } from '../../../test/database';
import { execute } from '../../../test/sql';
import { nativeBinaryPath, startNativeServer, type NativeServer } from '../../../test/native-server';
import { startUpdateFeed, type UpdateFeed } from '../../../../tests/fakes/update-feed';
import { resetDbConnection } from '../../data/database';
import { clearDeviceCache } from '../../data/identity';
import { runMigrations } from '../../data/migrate';
import { configureHost, invoke } from '../../host';
import { translate } from '../../i18n';
import { MIGRATION_TIMEOUT } from '../../ledger/testing';
import { ACTIVE_WORKSPACE_KEY } from '../../workspace/workspaces';
import { persistedStatus, reconcileWithRunningVersion, useUpdateStore } from './store';

installMemoryStorage();
silenceConsoleInEachTest();

let feed: UpdateFeed;
let server: NativeServer;
const initial = useUpdateStore.getState();

beforeAll(async () => {
  feed = await startUpdateFeed();
  server = await startNativeServer(undefined, { env: feed.env });
  configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
}, 60_000);

afterAll(async () => {
  await server.stop();
  await feed.stop();
});

const notices = vi.fn(() => Promise.resolve(false));
beforeEach(() => {
  feed.set({ version: '1.35.0', offline: false, malformed: false, badSignature: false, truncated: false, packageBytes: Buffer.from('#!/bin/sh\nexit 0\n') });
  notices.mockClear();
  useUpdateStore.setState({ ...initial, ensureNotificationPermission: notices }, true);
});

const state = () => useUpdateStore.getState();

describe('checking', () => {
  it('finds a newer version and announces it once per version', async () => {
    await state().checkUpdates(true);
    expect(state()).toMatchObject({ status: 'available', updateVersion: '1.35.0', currentVersion: '1.34.0', progress: 0 });
    expect(state().pendingUpdate?.version).toBe('1.35.0');
    await state().checkUpdates(true);
    expect(notices).toHaveBeenCalledTimes(1);
    expect(state().lastNotifiedVersion).toBe('1.35.0');

    // A newer release resets the dismissal and is announced again.
    state().dismissUpdateDialog();
    feed.set({ version: '1.36.0' });
    await state().checkUpdates(true);
    expect(state()).toMatchObject({ status: 'available', updateVersion: '1.36.0', isUpdateDismissed: false });
    expect(notices).toHaveBeenCalledTimes(2);
  });

  it.each(['1.34.0', '1.33.2', '1.34.0-beta'])('finds nothing newer in %s', async (version) => {
    useUpdateStore.setState({ updateVersion: '1.35.0', lastNotifiedVersion: '1.35.0' });
    feed.set({ version });
    await state().checkUpdates(true);
    expect(state()).toMatchObject({ status: 'up-to-date', updateVersion: null, pendingUpdate: null, lastNotifiedVersion: null });
  });

  it.each([
    { fault: { offline: true }, status: 'offline', error: 'updates.errorOffline' },
    { fault: { malformed: true }, status: 'error', error: 'updates.errorInvalidData' },
  ] as const)('a feed fault $fault shows $status', async ({ fault, status, error }) => {
    feed.set(fault);
    await state().checkUpdates(false);
    expect(state()).toMatchObject({ status, error: translate(error) });
  });

  it('a silent check keeps an update that is already downloaded', async () => {
    await state().checkUpdates(true);
    await state().installUpdate();
    expect(state().status).toBe('downloaded');
    const handle = state().pendingUpdate;
    await state().checkUpdates(true);
    expect(state()).toMatchObject({ status: 'downloaded', progress: 100 });
    expect(state().pendingUpdate).toBe(handle);
    feed.set({ offline: true });
    await state().checkUpdates(true);
    expect(state().status).toBe('downloaded');
  });

  it('a check while a download runs changes nothing', async () => {
    useUpdateStore.setState({ status: 'downloading', progress: 40 });
    const hits = feed.hits.manifest;
    await state().checkUpdates(false);
    expect(state()).toMatchObject({ status: 'downloading', progress: 40 });
    expect(feed.hits.manifest).toBe(hits);
  });

  it('after a restart, an installed update is forgotten and a pending one kept', async () => {
    expect(persistedStatus('downloaded')).toBe('available');
    expect(persistedStatus('downloading')).toBe('idle');
    useUpdateStore.setState({ status: 'available', updateVersion: '1.34.0', lastNotifiedVersion: '1.34.0' });
    await reconcileWithRunningVersion();
    expect(state()).toMatchObject({ status: 'idle', updateVersion: null, lastNotifiedVersion: null });
    useUpdateStore.setState({ status: 'available', updateVersion: '1.35.0' });
    await reconcileWithRunningVersion();
    expect(state()).toMatchObject({ status: 'available', updateVersion: '1.35.0' });
    // No handle survives a restart: the download asks the feed again.
    await state().installUpdate();
    expect(state()).toMatchObject({ status: 'downloaded', progress: 100 });
  });
});

describe('downloading', () => {
  it('shows the progress and ends downloaded', async () => {
    feed.set({ packageBytes: Buffer.alloc(3 * 1024 * 1024, 7) });
    await state().checkUpdates(false);
    const seen: number[] = [];
    const stop = useUpdateStore.subscribe((s) => seen.push(s.progress));
    await state().installUpdate();
    stop();
    expect(state()).toMatchObject({ status: 'downloaded', progress: 100, error: null });
    expect(state().pendingUpdate?.downloaded).toBe(true);
    expect(seen.some((p) => p > 0 && p < 100)).toBe(true);
  });

  it.each([
    { fault: { badSignature: true }, error: /refused: the update's signature does not match/ },
    { fault: { truncated: true }, error: /cut short/ },
  ])('refuses a package with $fault', async ({ fault, error }) => {
    feed.set({ ...fault, packageBytes: Buffer.alloc(200_000, 1) });
    await state().checkUpdates(false);
    await state().installUpdate();
    expect(state().status).toBe('error');
    expect(state().error).toMatch(error);
    await expect(invoke('plugin:updater|install', { rid: state().pendingUpdate?.rid })).rejects.toMatch(/not been downloaded/);
  });
});

describe('installing', () => {
  it('backs up first, puts the new program in place and starts it by its path', async () => {
    // A program of its own to replace, started from its own folder.
    const dir = mkdtempSync(join(tmpdir(), 'quillmer-install-'));
    const program = join(dir, 'quillmer');
    copyFileSync(nativeBinaryPath(), program);
    const own = await startNativeServer(program, { env: feed.env });
    try {
      configureHost({ baseUrl: own.baseUrl, token: own.token, window: 'main' });
      localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'own');
      resetDbConnection();
      clearDeviceCache();
      await runMigrations();
      // A shop's device: the pre-update backup is of its business (a database without one is not backed up).
      await execute("INSERT INTO businesses (id, name, type, created_at) VALUES ('b-update', 'Al-Noor Pharmacy', 'retail', '2026-01-01 00:00:00')");
      const marker = join(own.dataDir, 'relaunched');
      const script = `#!/bin/sh\necho "$@" > "${marker}"\n`;
      feed.set({ packageBytes: Buffer.from(script) });

      await state().checkUpdates(false);
      await state().installUpdate();
      expect(state().status).toBe('downloaded');
      await state().applyUpdate();
      expect(state()).toMatchObject({ status: 'idle', updateVersion: null, pendingUpdate: null });
      expect(console.log).toHaveBeenCalledWith('[UpdateStore] Pre-update backup created.');
      expect(console.log).toHaveBeenCalledWith('[UpdateStore] Reusing already-downloaded installer bytes — skipping re-download.');
      expect(readFileSync(program, 'utf8')).toBe(script);
      // The started program's arguments, once written: its file is there, empty, before its text is.
      await vi.waitFor(() => {
        expect(existsSync(marker) ? readFileSync(marker, 'utf8') : '').toMatch(/--serve/);
      }, { timeout: 15_000 });
    } finally {
      resetDbConnection();
      await own.stop();
      rmSync(dir, { recursive: true, force: true });
      configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
    }
  }, MIGRATION_TIMEOUT);

  it('a failed backup does not stop the install', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'quillmer-install-'));
    const program = join(dir, 'quillmer');
    copyFileSync(nativeBinaryPath(), program);
    const own = await startNativeServer(program, { env: feed.env });
    try {
      configureHost({ baseUrl: own.baseUrl, token: own.token, window: 'main' });
      // A branch keeps no backups: the backup fails.
      localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'branch-1');
      feed.set({ packageBytes: Buffer.from('#!/bin/sh\nexit 0\n') });
      await state().checkUpdates(false);
      useUpdateStore.setState({ status: 'downloaded' });
      await state().applyUpdate();
      expect(console.warn).toHaveBeenCalledWith('[UpdateStore] Pre-update backup failed (continuing):', expect.anything());
      expect(console.log).toHaveBeenCalledWith('[UpdateStore] No cached installer bytes on handle — downloading before install...');
      expect(state().status).toBe('idle');
      expect(readFileSync(program, 'utf8')).toBe('#!/bin/sh\nexit 0\n');
    } finally {
      await own.stop();
      rmSync(dir, { recursive: true, force: true });
      configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
    }
  }, 60_000);
});
