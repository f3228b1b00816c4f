/**
 * The backup service against the real native binary: the schedule's rules
 * (due, next, the manual cooldown), the own shop's key, backups with and
 * without a working extra folder, and a branch, which keeps no backups.
 */
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../../test/database';
import { resetDbConnection } from '../../data/database';
import { clearDeviceCache } from '../../data/identity';
import { runMigrations } from '../../data/migrate';
import { execute } from '../../../test/sql';
import { invoke } from '../../host';
import { MIGRATION_TIMEOUT } from '../../ledger/testing';
import { setUiPref, useUiPrefsStore } from '../../settings/uiPrefs';
import { ACTIVE_WORKSPACE_KEY } from '../../workspace/workspaces';
import {
  backUpIfDue,
  createLocalBackup,
  createManualBackup,
  getBackupIntervalHours,
  getBackupPassphrase,
  getLastBackupTime,
  groupBackupKey,
  isBackupDue,
  LAST_MANUAL_KEY,
  listLocalBackups,
  manualCooldownLeft,
  markManualBackup,
  MANUAL_COOLDOWN_MS,
  nextBackupAt,
  setBackupFolder,
  setBackupPassphrase,
} from '.';

const server = startFileNativeServer();
silenceConsoleInEachTest();

const HOUR = 3_600_000;
const NOW = Date.parse('2026-03-10T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();

function useOwnShop(): void {
  localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'own');
}

beforeAll(async () => {
  useOwnShop();
  resetDbConnection();
  clearDeviceCache();
  await runMigrations();
  await execute("INSERT INTO businesses (id, name, created_at) VALUES ('b-backup', 'Test Shop', '2026-01-01 00:00:00')");
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  useOwnShop();
  useUiPrefsStore.getState().resetAll();
  localStorage.removeItem(LAST_MANUAL_KEY);
});

describe('the schedule', () => {
  it.each([
    { what: 'no last time', last: null, interval: undefined, due: true, next: null },
    { what: 'an unreadable last time', last: 'yesterday', interval: undefined, due: true, next: null },
    { what: '23 hours of 24', last: ago(23 * HOUR), interval: undefined, due: false, next: NOW + HOUR },
    { what: 'exactly 24 hours', last: ago(24 * HOUR), interval: undefined, due: true, next: null },
    { what: '5 hours of 4', last: ago(5 * HOUR), interval: 4, due: true, next: null },
    { what: 'a stored interval of 0 counts as 24', last: ago(23 * HOUR), interval: 0, due: false, next: NOW + HOUR },
    { what: 'a stored text counts as 24', last: ago(23 * HOUR), interval: 'often', due: false, next: NOW + HOUR },
  ])('$what', ({ last, interval, due, next }) => {
    if (interval !== undefined) useUiPrefsStore.getState().set('backup.intervalHours', interval);
    expect(isBackupDue(last, NOW)).toBe(due);
    expect(nextBackupAt(last, NOW)).toBe(next);
  });

  it('reads an interval that is not a finite number above 0 as 24', () => {
    for (const bad of [0, -4, Number.NaN, Number.POSITIVE_INFINITY, '12', null]) {
      useUiPrefsStore.getState().set('backup.intervalHours', bad);
      expect(getBackupIntervalHours()).toBe(24);
    }
    setUiPref('backup.intervalHours', 8);
    expect(getBackupIntervalHours()).toBe(8);
  });

  it('keeps the manual cooldown in device storage, and never longer than an hour', () => {
    expect(manualCooldownLeft(NOW)).toBe(0);
    markManualBackup(NOW);
    // What a panel opened again a minute later reads.
    expect(manualCooldownLeft(NOW + 60_000)).toBe(MANUAL_COOLDOWN_MS - 60_000);
    expect(manualCooldownLeft(NOW + HOUR)).toBe(0);
    // The clock was set back after the backup: the stored time lies ahead and counts as now.
    localStorage.setItem(LAST_MANUAL_KEY, String(NOW + 5 * HOUR));
    expect(manualCooldownLeft(NOW)).toBe(MANUAL_COOLDOWN_MS);
    localStorage.setItem(LAST_MANUAL_KEY, 'not a time');
    expect(manualCooldownLeft(NOW)).toBe(0);
  });
});

describe('the own shop key', () => {
  it('is made once, 25 capital letters and digits, and shown in groups of five', async () => {
    const key = await getBackupPassphrase();
    expect(key).toMatch(/^[A-Z0-9]{25}$/);
    expect(await getBackupPassphrase()).toBe(key);
    expect(groupBackupKey(key ?? '')).toMatch(/^([A-Z0-9]{5} ){4}[A-Z0-9]{5}$/);
  });

  it('is replaced by a passphrase of at least 8 letters or digits, which then opens new backups', async () => {
    const before = await getBackupPassphrase();
    await expect(setBackupPassphrase('a-b-c 1 2')).rejects.toMatch(/at least 8/i);
    expect(await getBackupPassphrase()).toBe(before);

    expect(await setBackupPassphrase('  my shop, key 2026 ')).toBe('MYSHOPKEY2026');
    const { filename } = await createManualBackup();
    const info = await invoke<{ counts: unknown }>('inspect_local_backup', { filename, backupPassphrase: 'myshopkey2026' });
    expect(info.counts).toBeTruthy();
    await expect(invoke('inspect_local_backup', { filename, backupPassphrase: before })).rejects.toMatch('BACKUP_KEY_WRONG');
    await expect(invoke('inspect_local_backup', { filename })).rejects.toMatch('BACKUP_LOCKED');
  });
});

describe('making backups', () => {
  it('copies each new backup into the chosen folder, locked', async () => {
    const folder = join(server().dataDir, '..', 'usb-drive');
    mkdirSync(folder, { recursive: true });
    setBackupFolder(folder);
    const made = await createManualBackup();
    expect(made.mirrorError).toBeUndefined();
    expect(made.mirroredTo).toBe(join(folder, made.filename));
    expect(existsSync(join(folder, made.filename))).toBe(true);
    const entry = (await listLocalBackups()).find((e) => e.filename === made.filename);
    expect(entry).toMatchObject({ backup_type: 'manual', locked: true });
  });

  it('counts the backup as made when only the copy fails, and lists it', async () => {
    // A drive that is gone: where its folder was, a plain file stands, so nothing can be made there.
    const gone = join(server().dataDir, '..', 'removed-drive');
    writeFileSync(gone, '');
    setBackupFolder(join(gone, 'backups'));
    const made = await createManualBackup();
    expect(made.mirroredTo).toBeUndefined();
    expect(made.mirrorError).toBeTruthy();
    expect(made.mirrorError).not.toMatch(/^Error: /);
    expect((await listLocalBackups()).map((e) => e.filename)).toContain(made.filename);
  });

  it('makes the automatic backup only when it is due', async () => {
    const first = await backUpIfDue();
    const last = await getLastBackupTime();
    if (first === null) {
      // An earlier test's automatic backup is recent: then nothing is due either.
      expect(isBackupDue(last)).toBe(false);
    } else {
      expect(first.filename).toMatch(/\.db\.gz$/);
    }
    expect(last).not.toBeNull();
    expect(await backUpIfDue()).toBeNull();
    // Two days on, it is due again.
    expect(isBackupDue(last, Date.now() + 48 * HOUR)).toBe(true);
  });
});

describe('a branch', () => {
  it('lists nothing and refuses to back up or restore', async () => {
    await createLocalBackup();
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'b-branch-1');
    expect(await listLocalBackups()).toEqual([]);
    expect(await getLastBackupTime()).toBeNull();
    expect(isBackupDue(null)).toBe(false);
    expect(await getBackupPassphrase()).toBeNull();
    expect(await backUpIfDue()).toBeNull();
    const ownShopOnly = /own shop/;
    await expect(createLocalBackup()).rejects.toThrow(ownShopOnly);
    await expect(createManualBackup()).rejects.toThrow(ownShopOnly);
    await expect(setBackupPassphrase('ABCDEFGHIJ')).rejects.toThrow(ownShopOnly);
  });
});
