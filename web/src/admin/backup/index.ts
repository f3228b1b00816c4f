/**
 * The own shop's backups, for every caller: the start-up backup and the
 * root's 30-minute check, the backup settings panel, the restore screen and
 * the updater. Every backup belongs to the device's own shop: in a branch the
 * reading functions answer null or the empty list and every function that
 * makes, copies or restores a backup throws "serviceErrors.backupOwnShopOnly".
 *
 * Every backup is locked with the own shop's backup key, kept in the
 * credential store by the native side (never in key-value storage). Failures
 * are the native texts as they come (a screen says them with
 * `restoreErrorText`, ./restoreErrors), or messages in the reader's language
 * thrown as `ShownError`; nothing is retried.
 */
import { isMobileUserAgent, isNativeHost } from '../../diagnostics';
import { invoke } from '../../host';
import { desktopDir, firstPath, homeDir, openDialog, saveDialog } from '../../host/dialogs';
import { translate } from '../../i18n';
import { ShownError } from '../../lib/errorTexts';
import { getUiPref, setUiPref } from '../../settings/uiPrefs';
import { isOwnWorkspace } from '../../workspace/workspaces';
import { readKey, removeKey, writeKey } from '../../workspace/storage';

export const BACKUP_INTERVAL_CHOICES = [4, 8, 12, 24, 48] as const;
export const DEFAULT_BACKUP_INTERVAL_HOURS = 24;
const HOUR_MS = 3_600_000;
/** At most one manual backup per hour from the panel. */
export const MANUAL_COOLDOWN_MS = HOUR_MS;
export const LAST_MANUAL_KEY = 'quillmer-last-manual-at';
/** Of a passphrase, only letters and digits count; this many are needed. */
export const MIN_BACKUP_KEY_LENGTH = 8;

export interface BackupEntry {
  filename: string;
  size: number;
  created_at: string;
  backup_type: 'auto' | 'manual';
  locked: boolean;
}

export interface BackupRunResult {
  filename: string;
  mirroredTo?: string;
  mirrorError?: string;
}

const textOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The failure's text form with its first "Error: " removed. */
export function stripErrorPrefix(error: unknown): string {
  return textOf(error).replace('Error: ', '');
}

export function isBackupLocked(error: unknown): boolean {
  return textOf(error).includes('BACKUP_LOCKED');
}

export function isBackupKeyWrong(error: unknown): boolean {
  return textOf(error).includes('BACKUP_KEY_WRONG');
}

// ---- the shop

export function isBackupShop(): boolean {
  return isOwnWorkspace();
}

export function assertBackupShop(): void {
  if (!isBackupShop()) throw new ShownError(translate('serviceErrors.backupOwnShopOnly'));
}

// ---- the key

/** The own shop's backup key (made natively on first use); none in a branch. */
export async function getBackupPassphrase(): Promise<string | null> {
  if (!isBackupShop()) return null;
  return invoke<string>('get_backup_key', {});
}

/** The key in groups of five, for showing and printing. */
export function groupBackupKey(key: string): string {
  return (key.match(/.{1,5}/g) ?? []).join(' ');
}

/** Letters and digits only, in capitals: the form the backup format derives its key from. */
export function normalizeBackupKey(text: string): string {
  return text.replace(/[^A-Za-z0-9]/g, '').toUpperCase();
}

/**
 * Replaces the key with a passphrase of the user's own; answers the stored
 * (normalised) key. Fewer than 8 letters or digits are refused natively and
 * the old key stays. Backups made before keep the key they were made with:
 * `changeBackupKey` is the change that re-locks them.
 */
export async function setBackupPassphrase(passphrase: string): Promise<string> {
  assertBackupShop();
  return invoke<string>('set_backup_key', { key: passphrase });
}

export interface BackupKeyChange {
  key: string;
  /** Kept backups now locked with the new key. */
  relocked: number;
  /** Kept backups the old key did not open (made with a key from before), still locked as they were. */
  left: number;
}

/**
 * A new key, and every backup kept on this device locked again with it, so
 * the one key shown opens them all; the manual cooldown is lifted, so a
 * backup with the new key can be taken at once. A failure to re-lock comes
 * after the key is stored: the rejection says so, and the backups keep the
 * old key.
 */
export async function changeBackupKey(passphrase: string): Promise<BackupKeyChange> {
  assertBackupShop();
  const old = await getBackupPassphrase();
  const key = await setBackupPassphrase(passphrase);
  removeKey(LAST_MANUAL_KEY);
  if (!old) return { key, relocked: 0, left: 0 };
  try {
    const count = await invoke<{ relocked: number; left: number }>('relock_backups', { oldPassphrase: old, backupPassphrase: key });
    return { key, ...count };
  } catch (error) {
    throw new Error(`${translate('settings.backup.keyRelockFailed')} ${stripErrorPrefix(error)}`, { cause: error });
  }
}

// ---- the schedule

export function getBackupIntervalHours(): number {
  const stored: unknown = getUiPref('backup.intervalHours');
  return typeof stored === 'number' && Number.isFinite(stored) && stored > 0 ? stored : DEFAULT_BACKUP_INTERVAL_HOURS;
}

export function setBackupIntervalHours(hours: number): void {
  setUiPref('backup.intervalHours', hours);
}

function readTime(last: string | null): number | null {
  if (!last) return null;
  const ms = Date.parse(last);
  return Number.isFinite(ms) ? ms : null;
}

/** True outside a branch when there is no readable last time or the interval has passed since it. */
export function isBackupDue(last: string | null, now: number = Date.now()): boolean {
  if (!isBackupShop()) return false;
  const at = readTime(last);
  if (at === null) return true;
  return now - at >= getBackupIntervalHours() * HOUR_MS;
}

/** When the next automatic backup falls due; null when it is due now or nothing is known. */
export function nextBackupAt(last: string | null, now: number = Date.now()): number | null {
  const at = readTime(last);
  if (at === null) return null;
  const next = at + getBackupIntervalHours() * HOUR_MS;
  return next > now ? next : null;
}

/**
 * The manual cooldown still to run. A stored time in the future (the clock
 * was set back) counts as now, so the wait never exceeds one hour.
 */
export function manualCooldownLeft(now: number = Date.now()): number {
  const stored = Number(readKey(LAST_MANUAL_KEY) ?? '0');
  const last = Number.isFinite(stored) ? Math.min(stored, now) : 0;
  return Math.max(0, MANUAL_COOLDOWN_MS - (now - last));
}

export function markManualBackup(now: number = Date.now()): void {
  // A refused write only shortens the wait; the backup itself is made.
  writeKey(LAST_MANUAL_KEY, String(now));
}

// ---- the extra folder

export function getBackupFolder(): string {
  if (isMobileUserAgent()) return '';
  return getUiPref('backup.folder');
}

export function setBackupFolder(path: string): void {
  setUiPref('backup.folder', path);
}

/** The folder dialog, then a proof that the folder takes files; null when cancelled. */
export async function chooseBackupFolder(): Promise<string | null> {
  let defaultPath: string | undefined;
  try {
    defaultPath = await desktopDir();
  } catch {
    defaultPath = await homeDir().catch(() => undefined);
  }
  const folder = firstPath(
    await openDialog({ directory: true, multiple: false, title: translate('settings.backup.folderPickerTitle'), ...(defaultPath ? { defaultPath } : {}) }),
  );
  if (!folder) return null;
  await invoke('check_backup_dir_writable', { dir: folder });
  return folder;
}

/** Copies a backup into the extra folder when one is set; answers the copy's path. */
export async function mirrorBackup(filename: string): Promise<string | null> {
  const dir = getBackupFolder();
  if (!dir) return null;
  return invoke<string>('copy_backup_to_dir', { filename, dir });
}

// ---- making backups

async function runBackupCommand(command: 'create_local_backup' | 'create_manual_backup'): Promise<BackupRunResult> {
  assertBackupShop();
  const backupPassphrase = await getBackupPassphrase();
  const filename = await invoke<string>(command, { backupPassphrase });
  try {
    const mirroredTo = await mirrorBackup(filename);
    return mirroredTo ? { filename, mirroredTo } : { filename };
  } catch (error) {
    // The backup exists; only the copy failed.
    return { filename, mirrorError: stripErrorPrefix(error) };
  }
}

export function createLocalBackup(): Promise<BackupRunResult> {
  return runBackupCommand('create_local_backup');
}

export function createManualBackup(): Promise<BackupRunResult> {
  return runBackupCommand('create_manual_backup');
}

export async function getLastBackupTime(): Promise<string | null> {
  if (!isBackupShop()) return null;
  return invoke<string | null>('get_last_backup_time', {});
}

export async function listLocalBackups(): Promise<BackupEntry[]> {
  if (!isBackupShop()) return [];
  return invoke<BackupEntry[]>('list_local_backups', {});
}

/**
 * The automatic backup when it is due: the start-up step and the root's
 * 30-minute check. Answers the result, or null when none was due.
 */
export async function backUpIfDue(now: number = Date.now()): Promise<BackupRunResult | null> {
  if (!isBackupShop()) return null;
  if (!isBackupDue(await getLastBackupTime(), now)) return null;
  return createLocalBackup();
}

// ---- restoring and exporting

export const backupFileFilter = () => ({ name: translate('settings.backup.fileFilterName'), extensions: ['gz'] });

export async function restoreLocalBackup(filename: string): Promise<boolean> {
  assertBackupShop();
  return invoke<boolean>('restore_local_backup', { filename, backupPassphrase: await getBackupPassphrase() });
}

/** What a backup holds, as the native side reads it without restoring anything. */
export interface BackupInfo {
  businessId: string;
  businessName: string;
  businessType: string;
  deviceIds: string[];
  schemaVersion: number;
  counts: { users: number; products: number; customers: number; orders: number; invoices: number };
}

/** Reads a backup file's summary; `passphrase` as for the restore. Throws as the restore would for a file it cannot read. */
export async function inspectBackupFile(path: string, passphrase?: string | null): Promise<BackupInfo> {
  return invoke<BackupInfo>('inspect_backup_file', { srcPath: path, backupPassphrase: passphrase === undefined ? await getBackupPassphrase() : passphrase });
}

/** Where a backup was made, from the devices it holds: this device, or another one named by its id. */
export function backupMadeWhere(deviceIds: readonly string[], thisDevice: string): string {
  if (thisDevice !== '' && deviceIds.includes(thisDevice)) return translate('restoreBackup.ownDesc');
  return translate('restoreBackup.madeElsewhere').replace('{device}', deviceIds[0] ?? '?');
}

/** `passphrase`: the key typed for a file locked with another key than this device's. */
export async function restoreBackupFile(path: string, passphrase?: string): Promise<boolean> {
  assertBackupShop();
  return invoke<boolean>('restore_backup_from_file', { srcPath: path, backupPassphrase: passphrase ?? (await getBackupPassphrase()) });
}

/**
 * One backup file chosen by the user; null when cancelled. The desktop
 * program opens its file dialog; in a browser, with no native dialog, the
 * browser's own file picker is used and the chosen file is handed to the
 * native side, which keeps it (owner-only) and answers the path it kept it at.
 */
export async function chooseBackupFile(): Promise<string | null> {
  if (!isNativeHost()) {
    const file = await pickBrowserFile('.gz,application/gzip,application/octet-stream');
    if (!file) return null;
    const kept = await invoke<string>('keep_uploaded_backup', { dataB64: await fileBase64(file) });
    releaseOnPageExit(kept);
    return kept;
  }
  const path = firstPath(await openDialog({ multiple: false, filters: [backupFileFilter()], title: translate('settings.backup.filePickerTitle') }));
  if (path?.startsWith('content://')) throw new ShownError(translate('settings.backup.fileNotReadable'));
  return path;
}

/**
 * Lets go of a chosen backup file the user is done with (its key dialog
 * closed without a restore): a file handed over from the browser is removed
 * from the data folder; a file chosen on the desktop is the user's and stays.
 */
export async function releaseChosenBackup(path: string): Promise<void> {
  if (isNativeHost()) return;
  // Nothing to tell the user: at worst the next start removes it.
  await invoke('discard_uploaded_backup', { srcPath: path }).catch(() => undefined);
}

/**
 * Lets go of a file handed over from the browser when the page's session
 * ends (the tab closed on its key dialog). The program also removes one left
 * unused for a few minutes, in case the page could not say so on its way out.
 */
export function releaseOnPageExit(path: string, page: EventTarget = window): void {
  page.addEventListener('pagehide', () => void releaseChosenBackup(path), { once: true });
}

/** The browser's file picker for one file; null when it is closed without one. */
function pickBrowserFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    input.setAttribute('data-backup-file-input', '');
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => { done(input.files?.[0] ?? null); });
    input.addEventListener('cancel', () => { done(null); });
    document.body.append(input);
    input.click();
  });
}

/** The file's bytes as base64, without building a string per byte. */
function fileBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === 'string' ? reader.result : '';
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => { reject(new ShownError(translate('settings.backup.fileNotReadable'), { cause: reader.error })); };
    reader.readAsDataURL(file);
  });
}


/** The save dialog, then the copy; null when cancelled, else the chosen path. */
export async function exportBackup(filename: string): Promise<string | null> {
  assertBackupShop();
  const destPath = await saveDialog({ defaultPath: filename, filters: [backupFileFilter()] });
  if (!destPath) return null;
  await invoke('export_backup_to_path', { filename, destPath });
  return destPath;
}

export function formatBackupSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(2)} MB`;
}

/** The last segment of a path split at slashes and backslashes; the whole path when none is left. */
export function lastPathSegment(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

// ---- the schedule's two callers

export const SCHEDULE_CHECK_MS = 30 * 60_000;

/** The start-up backup, in the background: the boot does not wait for it. */
export function startupBackup(): void {
  backUpIfDue()
    .then((made) => {
      if (made) console.log('[backup] Startup backup created.');
    })
    .catch((error: unknown) => {
      console.warn('[backup] Startup backup failed:', error);
    });
}

/** The root's check every 30 minutes; answers the function that stops it. */
export function startBackupSchedule(everyMs: number = SCHEDULE_CHECK_MS): () => void {
  const timer = setInterval(() => {
    backUpIfDue()
      .then((made) => {
        if (made) console.log('[backup] Scheduled backup created.');
      })
      .catch((error: unknown) => {
        console.warn('[backup] Scheduled backup failed:', error);
      });
  }, everyMs);
  return () => {
    clearInterval(timer);
  };
}
