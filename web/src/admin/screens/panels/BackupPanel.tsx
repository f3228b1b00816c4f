/**
 * Backups: how often the device backs itself up, the backup key every backup
 * is locked with, an extra copy in a folder of the user's own, a manual
 * backup (at most one an hour), and the stored backups with export and
 * restore. All the work is the backup service's; this panel shows it and
 * turns each failure into an error toast, leaving the panel usable; a
 * restore's failure says why in the reader's language (`restoreErrorText`).
 */
import { ArchiveRestoreIcon, CalendarClockIcon, DownloadIcon, FolderIcon, HandIcon, KeyRoundIcon, Loader2Icon, LockIcon, PrinterIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import {
  BACKUP_INTERVAL_CHOICES,
  changeBackupKey,
  chooseBackupFile,
  chooseBackupFolder,
  createManualBackup,
  exportBackup,
  formatBackupSize,
  getBackupFolder,
  getBackupIntervalHours,
  getBackupPassphrase,
  getLastBackupTime,
  groupBackupKey,
  backupMadeWhere,
  inspectBackupFile,
  isBackupKeyWrong,
  isBackupLocked,
  lastPathSegment,
  listLocalBackups,
  releaseChosenBackup,
  manualCooldownLeft,
  markManualBackup,
  nextBackupAt,
  normalizeBackupKey,
  MIN_BACKUP_KEY_LENGTH,
  restoreBackupFile,
  restoreLocalBackup,
  setBackupFolder,
  setBackupIntervalHours,
  stripErrorPrefix,
  type BackupEntry,
  type BackupInfo,
  type BackupRunResult,
} from '../../backup';
import { getBusinessId, getDeviceId } from '../../../data/identity';
import { isMobileUserAgent } from '../../../diagnostics';
import { formatNumber, useI18n } from '../../../i18n';
import { formatDisplayDateTime } from '../../../lib/dates';
import { useToastStore } from '../../../ui/toasts';
import { printDocument } from '../../../print';
import { Button } from '../../../ui/Button';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Input, SegmentedControl, SettingsRow, SettingsSection } from '../../../ui/form';
import { restoreErrorText } from '../../backup/restoreErrors';
import { BackupKeyPrompt } from './BackupKeyPrompt';

const toast = (text: string, kind: 'success' | 'error' | 'info' = 'info') => {
  useToastStore.getState().show(text, kind);
};

export function intervalLabel(hours: number): string {
  return hours < 24 ? `${hours}h` : `${hours / 24}d`;
}

/** The time left until the next automatic backup: "1h 5m", "35m" or "<1m". */
export function timeLeftLabel(ms: number): string {
  const minutes = Math.floor(ms / 60_000);
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  if (minutes >= 1) return `${minutes}m`;
  return '<1m';
}

/** The cooldown as minutes and two-digit seconds, seconds rounded up, 59:59 at most. */
export function cooldownLabel(ms: number): string {
  const seconds = Math.min(3599, Math.ceil(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function useCooldown(): [number, () => void] {
  const [left, setLeft] = useState(() => manualCooldownLeft());
  useEffect(() => {
    if (left <= 0) return;
    const timer = setInterval(() => {
      setLeft(manualCooldownLeft());
    }, 1000);
    return () => {
      clearInterval(timer);
    };
  }, [left > 0]); // eslint-disable-line react-hooks/exhaustive-deps -- the timer runs while a cooldown runs, not per tick
  return [left, () => { setLeft(manualCooldownLeft()); }];
}

/** The newest of the last automatic backup's time and the newest listed backup: a manual backup moves it too. */
export function lastBackupShown(lastAutomatic: string | null, list: readonly BackupEntry[]): string | null {
  let best = lastAutomatic;
  let bestMs = lastAutomatic ? Date.parse(lastAutomatic) : Number.NaN;
  for (const entry of list) {
    const ms = Date.parse(entry.created_at);
    if (Number.isFinite(ms) && !(ms <= bestMs)) {
      best = entry.created_at;
      bestMs = ms;
    }
  }
  return best;
}

function BackupKeyCard({ onChanged }: { onChanged: () => void }) {
  const { t } = useI18n();
  const [key, setKey] = useState<string | null>(null);
  const [shown, setShown] = useState(false);
  const [replacing, setReplacing] = useState(false);
  const [typed, setTyped] = useState('');
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    getBackupPassphrase()
      .then(setKey)
      .catch((err: unknown) => { toast(stripErrorPrefix(err), 'error'); });
  }, []);
  const grouped = key ? groupBackupKey(key) : '';
  const save = async () => {
    setSaving(true);
    try {
      const change = await changeBackupKey(typed);
      setKey(change.key);
      setReplacing(false);
      setTyped('');
      setShown(true);
      const relocked = change.relocked > 0 ? ` ${t('settings.backup.keyRelocked').replace('{n}', String(change.relocked))}` : '';
      toast(`${t('settings.backup.keySaved')}${relocked}`, 'success');
      if (change.left > 0) toast(t('settings.backup.keyLeftOld').replace('{n}', String(change.left)), 'info');
    } catch (err) {
      toast(stripErrorPrefix(err), 'error');
      // The key may be stored though the re-lock failed: show the one in force.
      void getBackupPassphrase().then(setKey, () => undefined);
    } finally {
      setSaving(false);
      onChanged();
    }
  };
  const print = () => {
    void printDocument(
      <div style={{ padding: 24 }}>
        <h1 style={{ fontSize: 18, fontWeight: 700 }}>{t('settings.backup.keyPrintTitle')}</h1>
        <p style={{ fontFamily: 'monospace', fontSize: 24, letterSpacing: 4, margin: '16px 0' }} dir="ltr">{grouped}</p>
        <p>{t('settings.backup.keyWarning')}</p>
      </div>,
      t('settings.backup.keyPrintTitle'),
    ).catch((err: unknown) => { toast(stripErrorPrefix(err), 'error'); });
  };
  return (
    <SettingsSection title={t('settings.backup.keyTitle')} icon={<KeyRoundIcon />} description={t('settings.backup.keyDesc')}>
      <div className="grid gap-3 px-3 pb-3" data-backup-key-card>
        <p className="rounded-md border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-200">
          {t('settings.backup.keyWarning')}
        </p>
        <p className="font-mono text-lg tracking-widest" dir="ltr" data-backup-key={shown ? grouped : undefined}>
          {shown ? grouped : '••••• ••••• ••••• ••••• •••••'}
        </p>
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" size="sm" disabled={!key} onClick={() => { setShown((s) => !s); }} data-backup-key-toggle>
            {shown ? t('settings.backup.keyHide') : t('settings.backup.keyShow')}
          </Button>
          <Button variant="outline" size="sm" disabled={!key} onClick={print}>
            <PrinterIcon className="size-4" /> {t('settings.backup.keyPrint')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => { setReplacing((r) => !r); }} data-backup-key-replace>
            {t('settings.backup.keyReplace')}
          </Button>
        </div>
        {replacing && (
          <div className="grid gap-2">
            <label className="grid gap-1 text-sm">
              {t('settings.backup.keyReplaceLabel')}
              <Input
                value={typed}
                dir="ltr"
                autoComplete="off"
                data-backup-key-input
                className="font-mono uppercase"
                onChange={(e) => { setTyped(e.target.value); }}
              />
            </label>
            <p className="text-xs text-muted-foreground">{t('settings.backup.keyReplaceDesc')}</p>
            <Button
              size="sm"
              className="justify-self-start"
              disabled={saving || normalizeBackupKey(typed).length < MIN_BACKUP_KEY_LENGTH}
              onClick={() => void save()}
              data-backup-key-save
            >
              {t('settings.backup.keySave')}
            </Button>
          </div>
        )}
      </div>
    </SettingsSection>
  );
}

export function BackupSettingsPanel() {
  const { t, locale } = useI18n();
  // Folders and files are chosen through the native dialogs, offered wherever the device is not a phone.
  const desktop = !isMobileUserAgent();
  const [lastTime, setLastTime] = useState<string | null>(null);
  const [list, setList] = useState<BackupEntry[]>([]);
  const [loading, setLoading] = useState(true);
  // A list that could not be read is not an empty one: say so rather than "No backups yet".
  const [listFailed, setListFailed] = useState(false);
  const [interval, setIntervalHours] = useState(getBackupIntervalHours);
  const [folder, setFolder] = useState(getBackupFolder);
  const [choosingFolder, setChoosingFolder] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [backingUp, setBackingUp] = useState(false);
  const [restoreTarget, setRestoreTarget] = useState<BackupEntry | null>(null);
  const [restoring, setRestoring] = useState(false);
  const [exporting, setExporting] = useState<string | null>(null);
  const [restoringFile, setRestoringFile] = useState(false);
  // Why the last restore asked for here was refused: it stays on this screen until the next one is asked for.
  const [refusal, setRefusal] = useState<string | null>(null);
  // A chosen file this device's key did not open: its key is asked for, with why the last one failed.
  const [keyFor, setKeyFor] = useState<{ path: string; error: string; busy: boolean } | null>(null);
  // A chosen file read: what it holds, shown before anything is replaced; busy from the confirmation to the restart.
  const [summary, setSummary] = useState<{ path: string; key: string | undefined; info: BackupInfo; madeWhere: string; busy: boolean } | null>(null);
  const [cooldown, syncCooldown] = useCooldown();
  const [now, setNow] = useState(() => Date.now());

  // The spinner shows on the first load only; a reload after a backup keeps the list in place.
  const load = useCallback(
    () =>
      Promise.all([getLastBackupTime(), listLocalBackups()])
        .then(([last, entries]) => {
          setLastTime(last);
          setList(entries);
          setListFailed(false);
        })
        .catch((err: unknown) => {
          console.warn('[backup] load:', err);
          setListFailed(true);
        })
        .finally(() => {
          setLoading(false);
          setNow(Date.now());
        }),
    [],
  );
  useEffect(() => {
    void load();
  }, [load]);
  useEffect(() => {
    const timer = setInterval(() => { setNow(Date.now()); }, 30_000);
    return () => { clearInterval(timer); };
  }, []);

  const report = (result: BackupRunResult) => {
    if (result.mirrorError) toast(`${t('settings.backup.folderFailed')} - ${result.mirrorError}`, 'error');
    else toast(result.mirroredTo ? `${t('settings.backup.backupSuccess')} ${t('settings.backup.mirroredTo')}` : t('settings.backup.backupSuccess'), 'success');
  };

  const backUpNow = async () => {
    setBackingUp(true);
    try {
      const result = await createManualBackup();
      markManualBackup();
      syncCooldown();
      await load();
      report(result);
    } catch (err) {
      toast(stripErrorPrefix(err), 'error');
    } finally {
      setBackingUp(false);
    }
  };

  const chooseFolder = async () => {
    setChoosingFolder(true);
    try {
      const chosen = await chooseBackupFolder();
      if (chosen) {
        setBackupFolder(chosen);
        setFolder(chosen);
        toast(t('settings.backup.folderSaved'), 'success');
      }
    } catch (err) {
      toast(stripErrorPrefix(err), 'error');
    } finally {
      setChoosingFolder(false);
    }
  };

  const exportOne = async (filename: string) => {
    setExporting(filename);
    try {
      const path = await exportBackup(filename);
      if (path) toast(`${t('settings.backup.exportedTo')} ${lastPathSegment(path)}`, 'success');
    } catch (err) {
      toast(stripErrorPrefix(err), 'error');
    } finally {
      setExporting(null);
    }
  };

  // A chosen file is read first: nothing is replaced before its summary was shown and confirmed.
  const restoreChosen = async (path: string, typedKey?: string) => {
    const key = typedKey === undefined ? undefined : normalizeBackupKey(typedKey);
    try {
      const info = await inspectBackupFile(path, key);
      setKeyFor(null);
      // Another business's backup is brought in only through the restore screen, where that business is confirmed.
      const own = await getBusinessId().catch(() => '');
      if (own !== '' && info.businessId !== own) {
        void releaseChosenBackup(path);
        setRefusal(t('restoreBackup.errorOtherBusiness'));
        return;
      }
      const thisDevice = await getDeviceId().catch(() => '');
      setSummary({ path, key, info, madeWhere: backupMadeWhere(info.deviceIds, thisDevice), busy: false });
    } catch (err) {
      if (isBackupLocked(err) || isBackupKeyWrong(err)) {
        setKeyFor({ path, error: typedKey === undefined ? '' : t('restoreBackup.unlockWrongKey'), busy: false });
        return;
      }
      setKeyFor(null);
      setRefusal(restoreErrorText(err));
    }
  };

  // Closed without a restore: a file the browser handed over goes with it.
  const closeKeyDialog = () => {
    if (!keyFor) return;
    setKeyFor(null);
    void releaseChosenBackup(keyFor.path);
  };

  // The summary closed without a restore lets go of its file the same way.
  const closeSummary = () => {
    if (!summary) return;
    setSummary(null);
    void releaseChosenBackup(summary.path);
  };

  const restoreSummarised = async () => {
    if (!summary) return;
    setSummary({ ...summary, busy: true });
    try {
      const willExit = await restoreBackupFile(summary.path, summary.key);
      // True: the dialog stays, saying it restores, while the program restarts.
      if (willExit) return;
      setSummary(null);
      toast(t('settings.backup.restoreStaged'), 'success');
    } catch (err) {
      setSummary(null);
      setRefusal(restoreErrorText(err));
    }
  };

  const restoreFile = async () => {
    setRestoringFile(true);
    setRefusal(null);
    try {
      const path = await chooseBackupFile();
      if (path) await restoreChosen(path);
    } catch (err) {
      setRefusal(restoreErrorText(err));
    } finally {
      setRestoringFile(false);
    }
  };

  const restoreListed = async (entry: BackupEntry) => {
    setRestoring(true);
    setRefusal(null);
    try {
      const willExit = await restoreLocalBackup(entry.filename);
      // True: the dialog stays, saying it restores, while the program restarts.
      if (willExit) return;
      toast(t('settings.backup.restoreStaged'), 'success');
      setRestoreTarget(null);
    } catch (err) {
      // A locked one (its key is not this device's) needs help: the text says so.
      setRefusal(restoreErrorText(err));
      setRestoreTarget(null);
    }
    setRestoring(false);
  };

  const next = nextBackupAt(lastTime, now);
  const lastShown = lastBackupShown(lastTime, list);
  const tooltip = (hours: number) =>
    hours < 24
      ? t('settings.backup.everyHours').replace('{hours}', String(hours))
      : hours === 24
        ? t('settings.backup.everyDay')
        : t('settings.backup.everyDays').replace('{days}', String(Math.round(hours / 24)));
  const autoCount = list.filter((e) => e.backup_type === 'auto').length;
  const manualCount = list.length - autoCount;

  return (
    <div className="grid gap-4" data-panel="backup">
      <SettingsSection title={t('settings.backup.title')} icon={<ArchiveRestoreIcon />}>
        <SettingsRow
          label={t('settings.backup.autoBackup')}
          description={t('settings.backup.autoBackupDesc')}
          control={
            <SegmentedControl
              className="font-mono"
              options={BACKUP_INTERVAL_CHOICES.map((h) => ({ value: String(h), label: intervalLabel(h), title: tooltip(h) }))}
              value={String(interval)}
              onChange={(v) => {
                const hours = Number(v);
                setIntervalHours(hours);
                setBackupIntervalHours(hours);
              }}
            />
          }
        />
        <SettingsRow
          label={t('settings.backup.storedHere')}
          description={t('settings.backup.storedHereDesc')}
          control={
            <span className="inline-flex items-center gap-1 rounded-full bg-emerald-100 px-2 py-0.5 text-xs font-medium text-emerald-800 dark:bg-emerald-950 dark:text-emerald-300">
              <LockIcon className="size-3" /> {t('settings.backup.lockedBadge')}
            </span>
          }
        />
        {lastShown && (
          <SettingsRow label={t('settings.backup.lastBackup')} control={<bdi data-backup-last={lastShown}>{formatDisplayDateTime(lastShown)}</bdi>} />
        )}
        <SettingsRow
          label={t('settings.backup.nextBackup')}
          control={<span data-backup-next>{next === null ? t('settings.backup.dueNow') : <span dir="ltr">{timeLeftLabel(next - now)}</span>}</span>}
        />
        {cooldown > 0 && (
          <p className="mx-3 rounded-md border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-200" data-backup-cooldown>
            {t('settings.backup.cooldownHint')} {t('settings.backup.cooldownLabel')} <span dir="ltr">{cooldownLabel(cooldown)}</span>
          </p>
        )}
        {refusal ? (
          <p role="alert" className="mx-3 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive" data-restore-refusal>
            {refusal}
          </p>
        ) : null}
        <div className="flex flex-wrap justify-end gap-2 px-3 pb-3">
          {desktop && (
            <Button variant="outline" disabled={restoringFile} onClick={() => void restoreFile()} data-backup-restore-file>
              {restoringFile ? t('settings.backup.readingFile') : t('settings.backup.restoreFile')}
            </Button>
          )}
          <Button disabled={backingUp || cooldown > 0} onClick={() => { setConfirmOpen(true); }} data-backup-now>
            {backingUp
              ? t('settings.backup.backingUp')
              : cooldown > 0
                ? `${t('settings.backup.cooldownLabel')} ${cooldownLabel(cooldown)}`
                : t('settings.backup.backupNow')}
          </Button>
        </div>
      </SettingsSection>

      <BackupKeyCard onChanged={() => { syncCooldown(); void load(); }} />

      {desktop && (
        <SettingsSection title={t('settings.backup.folderTitle')} icon={<FolderIcon />}>
          <SettingsRow
            label={folder ? lastPathSegment(folder) : t('settings.backup.folderNone')}
            description={folder ? `${t('settings.backup.folderSet')} ${folder}` : t('settings.backup.folderDesc')}
            control={
              <div className="flex gap-2" title={folder || undefined}>
                <Button variant="outline" size="sm" disabled={choosingFolder} onClick={() => void chooseFolder()} data-backup-folder-choose>
                  {folder ? t('settings.backup.folderChange') : t('settings.backup.folderChoose')}
                </Button>
                {folder && (
                  <Button
                    variant="outline"
                    size="sm"
                    onClick={() => {
                      setBackupFolder('');
                      setFolder('');
                    }}
                    data-backup-folder-off
                  >
                    {t('settings.backup.folderRemove')}
                  </Button>
                )}
              </div>
            }
          />
          {folder && <p className="px-3 pb-3 text-xs text-muted-foreground">{t('settings.backup.folderNeverDeleted')}</p>}
        </SettingsSection>
      )}

      <SettingsSection
        title={t('settings.backup.storedBackups')}
        description={t('settings.backup.storedBackupsDesc')}
        action={
          <div className="flex gap-1 font-mono text-xs" dir="ltr" role="group" aria-label={`${list.length} ${t('settings.backup.storedCount')}`}>
            <span
              className="rounded-full border px-2 py-0.5"
              title={`${t('settings.backup.autoBackups')}: ${autoCount === 0 ? t('settings.backup.noAutoBackups') : t('settings.backup.autoBackupsDesc')}`}
              data-backup-auto-count
            >
              {autoCount}/3
            </span>
            <span
              className="rounded-full border px-2 py-0.5"
              title={`${t('settings.backup.manualBackups')}: ${manualCount === 0 ? t('settings.backup.noManualBackups') : t('settings.backup.manualBackupsDesc')}`}
              data-backup-manual-count
            >
              {manualCount}/3
            </span>
          </div>
        }
      >
        {loading ? (
          <p className="flex items-center gap-2 px-3 pb-3 text-sm text-muted-foreground">
            <Loader2Icon className="size-4 animate-spin" /> {t('common.loading')}
          </p>
        ) : listFailed && list.length === 0 ? (
          <p className="px-3 pb-3 text-sm text-destructive" role="alert" data-backup-list-failed>{t('settings.backup.failedList')}</p>
        ) : list.length === 0 ? (
          <p className="px-3 pb-3 text-sm text-muted-foreground" data-backup-empty>{t('settings.backup.noBackups')}</p>
        ) : (
          <ul className="divide-y px-3 pb-3" data-backup-list>
            {list.map((entry) => (
              <li key={entry.filename} className="flex items-center gap-3 py-2" data-backup-entry={entry.filename}>
                <span title={entry.backup_type === 'auto' ? t('settings.backup.autoBackups') : t('settings.backup.manualBackups')}>
                  {entry.backup_type === 'auto' ? <CalendarClockIcon className="size-4" /> : <HandIcon className="size-4" />}
                </span>
                <bdi className="flex-1">{formatDisplayDateTime(entry.created_at)}</bdi>
                {entry.locked && (
                  <span aria-label={t('settings.backup.lockedBadge')} title={t('settings.backup.lockedBadge')} data-backup-locked>
                    <LockIcon className="size-4 text-emerald-600" />
                  </span>
                )}
                <span className="w-20 text-end text-xs text-muted-foreground" dir="ltr">{formatBackupSize(entry.size)}</span>
                {desktop && (
                  <Button variant="ghost" size="sm" title={t('settings.backup.exportBtn')} aria-label={t('settings.backup.exportBtn')} disabled={exporting !== null} onClick={() => void exportOne(entry.filename)} data-backup-export>
                    {exporting === entry.filename ? <Loader2Icon className="size-4 animate-spin" /> : <DownloadIcon className="size-4" />}
                  </Button>
                )}
                <Button variant="outline" size="sm" className="border-amber-400 text-amber-700 dark:text-amber-300" onClick={() => { setRestoreTarget(entry); }} data-backup-restore>
                  {t('settings.backup.restoreBtn')}
                </Button>
              </li>
            ))}
          </ul>
        )}
      </SettingsSection>

      <ConfirmDialog
        open={confirmOpen}
        onOpenChange={setConfirmOpen}
        title={t('settings.backup.backupConfirmTitle')}
        description={t('settings.backup.backupConfirmDesc')}
        confirmText={t('settings.backup.backupNow')}
        cancelText={t('common.cancel')}
        confirmVariant="default"
        onConfirm={() => {
          setConfirmOpen(false);
          void backUpNow();
        }}
      />

      <Dialog open={keyFor !== null} onOpenChange={(open) => { if (!open && !keyFor?.busy) closeKeyDialog(); }}>
        <DialogContent data-restore-step="unlock">
          <DialogHeader>
            <DialogTitle>{t('restoreBackup.unlockTitle')}</DialogTitle>
            <DialogDescription>{t('restoreBackup.unlockDesc')}</DialogDescription>
          </DialogHeader>
          {keyFor && (
            <BackupKeyPrompt
              error={keyFor.error}
              busy={keyFor.busy}
              onBack={closeKeyDialog}
              onSubmit={(key) => {
                setKeyFor({ ...keyFor, error: '', busy: true });
                void restoreChosen(keyFor.path, key);
              }}
            />
          )}
        </DialogContent>
      </Dialog>

      <Dialog open={summary !== null} onOpenChange={(open) => { if (!open && !summary?.busy) closeSummary(); }}>
        <DialogContent data-backup-file-summary={summary?.busy ? 'restoring' : 'asking'}>
          <DialogHeader>
            <DialogTitle>{t('settings.backup.restoreTitle')}</DialogTitle>
            <DialogDescription>{t('settings.backup.restoreFileDesc')}</DialogDescription>
          </DialogHeader>
          {summary && (
            <div className="rounded-xl border p-3" data-restore-identity>
              <p className="font-bold" data-restore-business>{summary.info.businessName === '' ? t('restoreBackup.unnamedBusiness') : summary.info.businessName}</p>
              <p className="text-sm text-muted-foreground" data-restore-made-where>{summary.madeWhere}</p>
              <dl className="mt-2 grid grid-cols-2 gap-2">
                {(
                  [
                    [t('restoreBackup.countProducts'), summary.info.counts.products],
                    [t('restoreBackup.countCustomers'), summary.info.counts.customers],
                    [t('restoreBackup.countOrders'), summary.info.counts.orders],
                    [t('restoreBackup.countInvoices'), summary.info.counts.invoices],
                  ] as const
                ).map(([label, value]) => (
                  <div key={label}>
                    <dt className="text-xs text-muted-foreground">{label}</dt>
                    <dd className="font-semibold" data-restore-count>{formatNumber(value, locale)}</dd>
                  </div>
                ))}
              </dl>
            </div>
          )}
          <p className="text-sm text-amber-700 dark:text-amber-300">
            {isMobileUserAgent() ? t('settings.backup.restoreWarnMobile') : t('settings.backup.restoreWarnDesktop')}
          </p>
          {summary?.busy && (
            <p className="flex items-center gap-2 text-sm" role="status" data-backup-restore-progress>
              <Loader2Icon className="size-4 animate-spin" aria-hidden /> {t('settings.backup.restoringWait')}
            </p>
          )}
          <DialogFooter>
            <Button variant="outline" disabled={summary?.busy} onClick={closeSummary}>
              {t('settings.backup.restoreCancel')}
            </Button>
            <Button className="bg-amber-600 text-white hover:bg-amber-700" disabled={summary?.busy} onClick={() => void restoreSummarised()} data-backup-file-restore-confirm>
              {summary?.busy ? t('settings.backup.restoring') : t('settings.backup.restoreConfirm')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={restoreTarget !== null} onOpenChange={(open) => { if (!open && !restoring) setRestoreTarget(null); }}>
        <DialogContent data-backup-restore-dialog>
          <DialogHeader>
            <DialogTitle>{t('settings.backup.restoreTitle')}</DialogTitle>
            <DialogDescription>
              {t('settings.backup.restoreDescPrefix')} <b dir="auto">{restoreTarget ? formatDisplayDateTime(restoreTarget.created_at) : ''}</b>.
            </DialogDescription>
          </DialogHeader>
          <p className="text-sm text-amber-700 dark:text-amber-300">
            {isMobileUserAgent() ? t('settings.backup.restoreWarnMobile') : t('settings.backup.restoreWarnDesktop')}
          </p>
          <DialogFooter>
            <Button variant="outline" disabled={restoring} onClick={() => { setRestoreTarget(null); }}>
              {t('common.cancel')}
            </Button>
            <Button
              className="bg-amber-600 text-white hover:bg-amber-700"
              disabled={restoring}
              onClick={() => { if (restoreTarget) void restoreListed(restoreTarget); }}
              data-backup-restore-confirm
            >
              {restoring ? t('settings.backup.restoring') : t('settings.backup.restoreConfirm')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
