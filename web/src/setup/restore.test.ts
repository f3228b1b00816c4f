/**
 * The restore screen's steps as a table, against real backups of the native
 * binary: reading, a newer schema, a locked backup with no, a wrong and the
 * right key, the device's list read once, what each restore answer leads
 * to, and each file the native side refuses said in the reader's language.
 * Staging itself restarts the program, so the restore call is the one
 * stand-in here; the browser test restores for real.
 */
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { execute } from '../../test/sql';
import { listLocalBackups, releaseChosenBackup, releaseOnPageExit } from '../admin/backup';
import { resetDbConnection } from '../data/database';
import { clearDeviceCache } from '../data/identity';
import { runMigrations } from '../data/migrate';
import { invoke } from '../host';
import { loadCatalogue, translate } from '../i18n';
import { resetLocaleSource, setMemoryLocale } from '../i18n/locale';
import { ShownError } from '../lib/errorTexts';
import { en } from '../messages';
import { MIGRATION_TIMEOUT } from '../ledger/testing';
import { ACTIVE_WORKSPACE_KEY } from '../workspace/workspaces';
import { inspectBackup, isNewerBackup, readLocalSchemaVersion, RESTORE_DEPS, RestoreFlow, type RestoreDeps } from './restore';

const server = startFileNativeServer();
silenceConsoleInEachTest();

const FOREIGN_KEY = 'KEYOFANOTHERSHOP42';
let ownBackup = '';
let foreignBackup = '';

beforeAll(async () => {
  localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'own');
  resetDbConnection();
  clearDeviceCache();
  await runMigrations();
  await execute("INSERT INTO businesses (id, name, type, created_at) VALUES ('b-restore', 'Al-Noor Pharmacy', 'retail', '2026-01-01 00:00:00')");
  await execute("INSERT INTO customers (id, business_id, device_id, name, created_at) VALUES ('c-1', 'b-restore', 'HW-restore', 'Ahmed', '2026-01-01 00:00:00')");
  // One backup locked with this device's key, one with another shop's.
  ownBackup = await invoke<string>('create_manual_backup', { backupPassphrase: await invoke<string>('get_backup_key', {}) });
  foreignBackup = await invoke<string>('create_local_backup', { backupPassphrase: FOREIGN_KEY });
}, MIGRATION_TIMEOUT);

function flowWith(overrides: Partial<RestoreDeps> = {}) {
  return new RestoreFlow({ ...RESTORE_DEPS, ...overrides });
}

describe('the newer-version rule', () => {
  it.each([
    { backup: 52, local: 51, refused: true },
    { backup: 52, local: 0, refused: false },
    { backup: 51, local: 51, refused: false },
    { backup: 50, local: 51, refused: false },
  ])('a backup of schema $backup over a device at $local: refused $refused', ({ backup, local, refused }) => {
    expect(isNewerBackup(backup, local)).toBe(refused);
  });

  it('refuses a backup one schema ahead of the device on the first step, and allows it over an unreadable schema', async () => {
    const local = await readLocalSchemaVersion();
    expect(local).toBeGreaterThan(0);
    const behind = flowWith({ inspect: (source, passphrase) => inspectBackup(source, passphrase, () => Promise.resolve(local - 1)) });
    await behind.pickLocal(ownBackup);
    expect(behind.state).toMatchObject({ step: 'source', error: en.restoreBackup.errorNewer, identity: null });
    const unknown = flowWith({ inspect: (source, passphrase) => inspectBackup(source, passphrase, () => Promise.resolve(0)) });
    await unknown.pickLocal(ownBackup);
    expect(unknown.state.step).toBe('own');
  });
});

describe('reading and unlocking', () => {
  it('opens a backup of this device with its own key and shows what is in it', async () => {
    const flow = flowWith();
    await flow.pickLocal(ownBackup);
    expect(flow.state.step).toBe('own');
    expect(flow.state.error).toBe('');
    expect(flow.state.usedPassphrase).toBe('');
    expect(flow.state.identity).toMatchObject({ businessName: 'Al-Noor Pharmacy', businessType: 'retail', counts: { customers: 1 } });
  });

  it.each([
    { what: 'no key yet', typed: null, step: 'unlock', error: '' },
    { what: 'a wrong key', typed: 'NOTTHEKEY99', step: 'unlock', error: "That key doesn't open this backup. Check it and try again." },
    { what: 'the right key typed loosely', typed: '  keyofanothershop42 ', step: 'own', error: '' },
  ])('a locked backup with $what', async ({ typed, step, error }) => {
    const flow = flowWith();
    await flow.pickLocal(foreignBackup);
    if (typed !== null) await flow.unlock(typed);
    expect(flow.state).toMatchObject({ step, error });
    if (step === 'own') expect(flow.state.usedPassphrase).toBe(FOREIGN_KEY);
  });

  it('says a missing backup is gone and stays on the first step', async () => {
    const flow = flowWith();
    await flow.pickLocal('manual-nothing-here.db.gz');
    expect(flow.state).toMatchObject({ step: 'source', error: en.restoreBackup.errorNotFound });
  });

  it('changes nothing when the file dialog is cancelled, and shows a refused pick as the picker says it', async () => {
    const cancelled = flowWith({ pickFile: () => Promise.resolve(null) });
    await cancelled.chooseFile();
    expect(cancelled.state).toMatchObject({ step: 'source', error: '', source: null });
    const refused = flowWith({ pickFile: () => Promise.reject(new ShownError(translate('settings.backup.fileNotReadable'))) });
    await refused.chooseFile();
    expect(refused.state).toMatchObject({ step: 'source', error: en.settings.backup.fileNotReadable });
    const broken = flowWith({ pickFile: () => Promise.reject(new Error('Error: base64 decode: bad padding')) });
    await broken.chooseFile();
    expect(broken.state).toMatchObject({ step: 'source', error: en.restoreBackup.errorFailed });
  });
});

describe('a file the native side refuses', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quillmer-refused-'));
  const write = (name: string, bytes: Uint8Array | string) => {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    return path;
  };
  const files = (): { what: string; path: string; key: keyof typeof en.restoreBackup }[] => {
    const own = readFileSync(join(server().dataDir, 'backups', ownBackup));
    const newer = Buffer.from(own);
    newer.write('"v":2,', own.indexOf('"v":1,'));
    return [
      { what: 'no file at the path', path: join(folder, 'gone.db.gz'), key: 'errorCannotOpen' },
      { what: 'a text file', path: write('notes.db.gz', 'shopping list: '.repeat(100)), key: 'errorNotReadable' },
      { what: 'a backup cut short', path: write('cut.db.gz', own.subarray(0, Math.floor(own.length / 2))), key: 'errorDamaged' },
      { what: "a later format's backup", path: write('newer.db.gz', newer), key: 'errorNewer' },
    ];
  };

  it('is said in the reader\'s language, never in the native side\'s words', async () => {
    for (const { what, path, key } of files()) {
      const flow = flowWith();
      await flow.read({ kind: 'file', path });
      expect({ what, state: flow.state }).toMatchObject({ what, state: { step: 'source', error: en.restoreBackup[key] } });
    }
    await loadCatalogue('ur');
    resetLocaleSource();
    setMemoryLocale('ur');
    try {
      const flow = flowWith();
      await flow.read({ kind: 'file', path: join(folder, 'cut.db.gz') });
      expect(flow.state.error).toBe('یہ بیک اپ فائل خراب ہے اور بحال نہیں ہو سکتی۔ کچھ نہیں بدلا گیا۔ بیک اپ کی کوئی دوسری کاپی آزمائیں۔');
    } finally {
      setMemoryLocale('en');
    }
  });
});

describe('the list of this device', () => {
  it('is read once per screen', async () => {
    let reads = 0;
    const flow = flowWith({
      listBackups: () => {
        reads += 1;
        return listLocalBackups();
      },
    });
    await flow.showLocalList();
    const first = flow.state.localList;
    flow.back();
    await flow.showLocalList();
    expect(reads).toBe(1);
    expect(flow.state.localList).toBe(first);
    expect(first?.map((e) => e.filename)).toEqual(expect.arrayContaining([ownBackup, foreignBackup]));
  });
});

describe('restoring', () => {
  it.each([
    { answer: true, step: 'working' },
    { answer: false, step: 'reopen' },
  ])('an answer of $answer leads to "$step"', async ({ answer, step }) => {
    const calls: (string | undefined)[][] = [];
    const flow = flowWith({
      restore: (_source, passphrase, businessId) => {
        calls.push([passphrase, businessId]);
        return Promise.resolve(answer);
      },
    });
    await flow.pickLocal(foreignBackup);
    await flow.unlock(FOREIGN_KEY);
    await flow.restoreNow();
    expect(flow.state).toMatchObject({ step, busy: false });
    // The backup's business goes along, for the restarted program to find it.
    expect(calls).toEqual([[FOREIGN_KEY, 'b-restore']]);
  });

  it('returns to the confirm step with the failure', async () => {
    const flow = flowWith({ restore: () => Promise.reject(new Error('Error: could not schedule restart: nope')) });
    await flow.pickLocal(ownBackup);
    await flow.restoreNow();
    expect(flow.state).toMatchObject({ step: 'own', busy: false, error: en.restoreBackup.errorRestartFailed });
  });
});

describe('a locked file handed over by the browser', () => {
  it('stays while its key is asked for and goes once the key step is left', async () => {
    const bytes = readFileSync(join(server().dataDir, 'backups', foreignBackup));
    const incoming = join(server().dataDir, 'backups-incoming');
    for (const typed of [undefined, 'NOTTHEKEYOFTHATSHOP']) {
      const path = await invoke<string>('keep_uploaded_backup', { dataB64: bytes.toString('base64') });
      const flow = flowWith();
      await flow.read({ kind: 'file', path });
      if (typed) await flow.unlock(typed);
      expect(flow.state).toMatchObject({ step: 'unlock', error: typed ? en.restoreBackup.unlockWrongKey : '' });
      expect(existsSync(path)).toBe(true);
      flow.back();
      await vi.waitFor(() => { expect(readdirSync(incoming)).toEqual([]); });
    }
    // The tab closed on the key dialog after a wrong key: the page's end lets it go.
    const left = await invoke<string>('keep_uploaded_backup', { dataB64: bytes.toString('base64') });
    const page = new EventTarget();
    releaseOnPageExit(left, page);
    const flow = flowWith();
    await flow.read({ kind: 'file', path: left });
    await flow.unlock('NOTTHEKEYOFTHATSHOP');
    expect(existsSync(left)).toBe(true);
    page.dispatchEvent(new Event('pagehide'));
    await vi.waitFor(() => { expect(readdirSync(incoming)).toEqual([]); });
    // A file the user chose elsewhere is theirs: letting it go removes nothing.
    const own = join(mkdtempSync(join(tmpdir(), 'quillmer-mine-')), 'mine.db.gz');
    writeFileSync(own, bytes);
    await releaseChosenBackup(own);
    expect(readFileSync(own)).toEqual(bytes);
  });
});
