/**
 * Bringing a business back from a backup: reading a backup file (chosen
 * anywhere, or one this device saved), unlocking a locked one with its key,
 * refusing one made by a newer version, and staging the restore, after which
 * the program restarts into the restored data.
 *
 * `RestoreFlow` holds the restore screen's steps and decides every move
 * between them; the screen only shows its state. Nothing is staged before
 * "Restore now", and a failed restore leaves the live data as it was. Every
 * failure shows as `restoreErrorText` says it, in the reader's language.
 */
import { NEWER_BACKUP_TEXT, restoreErrorText } from '../admin/backup/restoreErrors';
import {
  chooseBackupFile,
  formatBackupSize,
  getBackupPassphrase,
  inspectBackupFile,
  isBackupKeyWrong,
  isBackupLocked,
  listLocalBackups,
  releaseChosenBackup,
  type BackupEntry,
  type BackupInfo,
} from '../admin/backup';
import { getRawDbConnection } from '../data/database';
import { adoptRestoredBusinessId, clearDeviceCache } from '../data/identity';
import { invoke } from '../host';
import { flushPageStorage } from '../workspace/pageStorage';
import { translate } from '../i18n';

export { formatBackupSize };

export type RestoreSource = { kind: 'file'; path: string } | { kind: 'local'; filename: string };

export type { BackupInfo };

/** The file chooser for one backup file (the browser's own where there is no native dialog); null when cancelled. */
export function pickRestoreFile(): Promise<string | null> {
  return chooseBackupFile();
}

/** This device's schema version; 0 when there is none or it cannot be read. */
export async function readLocalSchemaVersion(): Promise<number> {
  try {
    const db = await getRawDbConnection();
    const rows = await db.select<{ v: number }>('SELECT COALESCE(MAX(version), 0) AS v FROM _migrations');
    const v = rows[0]?.v;
    return typeof v === 'number' && Number.isFinite(v) ? v : 0;
  } catch {
    return 0;
  }
}

/** A backup of a later schema than this device's is refused; an unknown local schema (0) refuses nothing. */
export function isNewerBackup(backupVersion: number, localVersion: number): boolean {
  return localVersion > 0 && backupVersion > localVersion;
}

async function passphraseFor(given?: string): Promise<string | null> {
  if (given) return given;
  return getBackupPassphrase().catch(() => null);
}

/** `localSchemaVersion` reads this device's schema version (a seam for tests). */
export async function inspectBackup(
  source: RestoreSource,
  passphrase?: string,
  localSchemaVersion: () => Promise<number> = readLocalSchemaVersion,
): Promise<BackupInfo> {
  const backupPassphrase = await passphraseFor(passphrase);
  const info =
    source.kind === 'file'
      ? await inspectBackupFile(source.path, backupPassphrase)
      : await invoke<BackupInfo>('inspect_local_backup', { filename: source.filename, backupPassphrase });
  if (isNewerBackup(info.schemaVersion, await localSchemaVersion())) throw new Error(NEWER_BACKUP_TEXT);
  return info;
}

/**
 * Stages the restore; answers willExit (true: the program is restarting).
 * `businessId`, the backup's business, is remembered for the restarted
 * program before anything is staged (see adoptRestoredBusinessId); a failed
 * restore forgets it again, as it forgets the device's cached ids.
 */
export async function restoreBackup(source: RestoreSource, passphrase?: string, businessId?: string): Promise<boolean> {
  clearDeviceCache();
  const backupPassphrase = await passphraseFor(passphrase);
  if (businessId) {
    adoptRestoredBusinessId(businessId);
    // The program may restart as soon as the restore is staged: the id is in the data folder first.
    await flushPageStorage();
  }
  // The business the user saw on the screen and chose: the program restores
  // another business than the device's only when it is named here.
  const confirmed = businessId ? { businessId } : {};
  try {
    return source.kind === 'file'
      ? await invoke<boolean>('restore_backup_from_file', { srcPath: source.path, backupPassphrase, ...confirmed })
      : await invoke<boolean>('restore_local_backup', { filename: source.filename, backupPassphrase, ...confirmed });
  } catch (error) {
    clearDeviceCache();
    throw error;
  }
}

// ---- the screen's steps

export type RestoreStep = 'source' | 'reading' | 'own' | 'unlock' | 'localList' | 'working' | 'reopen';

export interface RestoreState {
  step: RestoreStep;
  error: string;
  busy: boolean;
  source: RestoreSource | null;
  identity: BackupInfo | null;
  usedPassphrase: string;
  /** Null until the list is first shown. */
  localList: BackupEntry[] | null;
  listLoading: boolean;
}

export interface RestoreDeps {
  pickFile: () => Promise<string | null>;
  inspect: (source: RestoreSource, passphrase?: string) => Promise<BackupInfo>;
  restore: (source: RestoreSource, passphrase?: string, businessId?: string) => Promise<boolean>;
  listBackups: () => Promise<BackupEntry[]>;
  /** The user is done with a chosen file without restoring it. */
  release: (path: string) => Promise<void>;
  /** Message lookup in the reader's language. */
  text: (key: 'restoreBackup.unlockWrongKey') => string;
}

export const RESTORE_DEPS: RestoreDeps = {
  pickFile: pickRestoreFile,
  inspect: (source, passphrase) => inspectBackup(source, passphrase),
  restore: restoreBackup,
  listBackups: listLocalBackups,
  release: releaseChosenBackup,
  text: (key) => translate(key),
};

export const INITIAL_RESTORE_STATE: RestoreState = {
  step: 'source',
  error: '',
  busy: false,
  source: null,
  identity: null,
  usedPassphrase: '',
  localList: null,
  listLoading: false,
};

/** The restore screen's state and moves; `onChange` hears every new state. */
export class RestoreFlow {
  private current: RestoreState = INITIAL_RESTORE_STATE;
  private readonly deps: RestoreDeps;
  private readonly onChange: (state: RestoreState) => void;

  constructor(deps: RestoreDeps, onChange: (state: RestoreState) => void = () => undefined) {
    this.deps = deps;
    this.onChange = onChange;
  }

  get state(): RestoreState {
    return this.current;
  }

  private set(patch: Partial<RestoreState>): void {
    this.current = { ...this.current, ...patch };
    this.onChange(this.current);
  }

  async read(source: RestoreSource, passphrase?: string): Promise<void> {
    this.set({ error: '', source, step: 'reading' });
    try {
      const identity = await this.deps.inspect(source, passphrase);
      this.set({ identity, usedPassphrase: passphrase ?? '', step: 'own' });
    } catch (error) {
      if (isBackupLocked(error) || isBackupKeyWrong(error)) {
        const wrong = isBackupKeyWrong(error) && Boolean(passphrase);
        this.set({ error: wrong ? this.deps.text('restoreBackup.unlockWrongKey') : '', step: 'unlock' });
      } else {
        this.set({ error: restoreErrorText(error), step: 'source' });
      }
    }
  }

  async chooseFile(): Promise<void> {
    this.set({ error: '' });
    let path: string | null;
    try {
      path = await this.deps.pickFile();
    } catch (error) {
      this.set({ error: restoreErrorText(error) });
      return;
    }
    if (path) await this.read({ kind: 'file', path });
  }

  async showLocalList(): Promise<void> {
    this.set({ error: '', step: 'localList' });
    // Read once per screen: going back and opening it again shows the same list.
    if (this.current.localList !== null || this.current.listLoading) return;
    this.set({ listLoading: true });
    try {
      this.set({ localList: await this.deps.listBackups(), listLoading: false });
    } catch (error) {
      this.set({ localList: [], listLoading: false, error: restoreErrorText(error) });
    }
  }

  pickLocal(filename: string): Promise<void> {
    return this.read({ kind: 'local', filename });
  }

  async unlock(entered: string): Promise<void> {
    const source = this.current.source;
    if (!source) return;
    await this.read(source, entered.trim().toUpperCase());
  }

  async restoreNow(): Promise<void> {
    const source = this.current.source;
    if (!source || this.current.busy) return;
    this.set({ busy: true, error: '', step: 'working' });
    try {
      const willExit = await this.deps.restore(source, this.current.usedPassphrase || undefined, this.current.identity?.businessId);
      // True: the program restarts from here, and the screen stays on "working" until it does.
      this.set(willExit ? { busy: false } : { busy: false, step: 'reopen' });
    } catch (error) {
      this.set({ busy: false, error: restoreErrorText(error), step: 'own' });
    }
  }

  /** Back from a later step to the first; a chosen file not restored is let go. */
  back(): void {
    const source = this.current.source;
    this.set({ step: 'source', error: '', source: null });
    if (source?.kind === 'file') void this.deps.release(source.path);
  }
}
