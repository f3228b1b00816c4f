/**
 * The restore screen: choose a backup (a file anywhere, or one saved on this
 * device), see what is in it, unlock it with its key when it is locked, and
 * restore. Its moves are `RestoreFlow`'s; this file only shows each step.
 */
import { ArchiveRestoreIcon, CheckCircle2Icon, ChevronRightIcon, FileArchiveIcon, HardDriveIcon, Loader2Icon, LockIcon, ShieldCheckIcon } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { getDeviceId } from '../data/identity';
import { classificationLabels } from '../access';
import { backupMadeWhere } from '../admin/backup';
import { BackupKeyPrompt, ErrorBanner } from '../admin/screens/panels/BackupKeyPrompt';
import { formatNumber, useI18n } from '../i18n';
import { formatDisplayDateTime } from '../lib/dates';
import { Button } from '../ui/Button';
import { ChoiceButton } from './RestoreChoice';
import { formatBackupSize, RESTORE_DEPS, RestoreFlow, type RestoreDeps, type RestoreState } from './restore';

function useRestoreFlow(deps: RestoreDeps): [RestoreState, RestoreFlow] {
  const [state, setState] = useState<RestoreState | null>(null);
  const [flow] = useState(() => new RestoreFlow(deps, setState));
  return [state ?? flow.state, flow];
}

function Header({ icon, title, desc }: { icon: ReactNode; title: string; desc: string }) {
  return (
    <div className="flex flex-col items-center gap-2 text-center">
      <span className="flex size-12 items-center justify-center rounded-full bg-muted text-foreground">{icon}</span>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{desc}</p>
    </div>
  );
}

function Waiting({ title, desc, step }: { title: string; desc: string; step: string }) {
  return (
    <div className="flex flex-col items-center gap-3 py-6 text-center" data-restore-step={step}>
      <Loader2Icon className="size-8 animate-spin text-muted-foreground" aria-hidden />
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{desc}</p>
    </div>
  );
}

export function RestoreBackupScreen({ onBack, deps = RESTORE_DEPS }: { onBack: () => void; deps?: RestoreDeps }) {
  const { t, locale } = useI18n();
  const [state, flow] = useRestoreFlow(deps);
  const [thisDevice, setThisDevice] = useState('');
  useEffect(() => {
    void getDeviceId().then(setThisDevice, () => undefined);
  }, []);

  switch (state.step) {
    case 'reading':
      return <Waiting step="reading" title={t('restoreBackup.readingTitle')} desc={t('restoreBackup.readingDesc')} />;
    case 'working':
      return <Waiting step="working" title={t('restoreBackup.workingTitle')} desc={t('restoreBackup.workingDesc')} />;
    case 'reopen':
      return (
        <div className="flex flex-col items-center gap-3 py-4 text-center" data-restore-step="reopen">
          <CheckCircle2Icon className="size-10 text-emerald-600" aria-hidden />
          <h2 className="text-lg font-semibold">{t('restoreBackup.reopenTitle')}</h2>
          <p className="text-sm text-muted-foreground">{t('restoreBackup.reopenDesc')}</p>
          <p className="w-full rounded-lg border bg-muted/50 px-3 py-2 text-sm">{t('setup.reopenStep')}</p>
        </div>
      );
    case 'localList': {
      const list = state.localList ?? [];
      return (
        <div className="flex w-full flex-col gap-4" data-restore-step="localList">
          <Header icon={<HardDriveIcon className="size-6" aria-hidden />} title={t('restoreBackup.localTitle')} desc={t('restoreBackup.localDesc')} />
          <ErrorBanner text={state.error} />
          {state.listLoading ? (
            <Loader2Icon className="mx-auto size-6 animate-spin text-muted-foreground" aria-hidden />
          ) : list.length === 0 ? (
            <p className="text-center text-sm text-muted-foreground" data-restore-no-backups>
              {t('restoreBackup.noLocalBackups')}
            </p>
          ) : (
            <div className="flex max-h-[18rem] flex-col gap-2 overflow-y-auto">
              {list.map((entry) => (
                <button
                  key={entry.filename}
                  type="button"
                  data-restore-backup={entry.filename}
                  className="flex items-center gap-3 rounded-lg border px-3 py-2 text-start hover:bg-accent"
                  onClick={() => void flow.pickLocal(entry.filename)}
                >
                  <span className="min-w-0 flex-1">
                    <bdi className="block font-medium">{formatDisplayDateTime(entry.created_at)}</bdi>
                    <span className="block text-xs text-muted-foreground" dir="ltr">{formatBackupSize(entry.size)}</span>
                  </span>
                  <ChevronRightIcon className="size-4 shrink-0 text-muted-foreground rtl:rotate-180" aria-hidden />
                </button>
              ))}
            </div>
          )}
          <Button variant="outline" className="w-full" onClick={() => { flow.back(); }}>
            {t('restoreBackup.back')}
          </Button>
        </div>
      );
    }
    case 'unlock':
      return (
        <div className="flex w-full flex-col gap-4" data-restore-step="unlock">
          <Header icon={<LockIcon className="size-6" aria-hidden />} title={t('restoreBackup.unlockTitle')} desc={t('restoreBackup.unlockDesc')} />
          <BackupKeyPrompt error={state.error} onSubmit={(key) => void flow.unlock(key)} onBack={() => { flow.back(); }} />
        </div>
      );
    case 'own': {
      const info = state.identity;
      const businessName = info?.businessName ?? '';
      const labels = info?.businessType ? classificationLabels(info.businessType, (k) => t(k as never)) : { modelLabels: [], typeLabels: [] };
      const count = (n: number | undefined) => formatNumber(n ?? 0, locale);
      const cells: [string, number | undefined][] = [
        [t('restoreBackup.countProducts'), info?.counts.products],
        [t('restoreBackup.countCustomers'), info?.counts.customers],
        [t('restoreBackup.countOrders'), info?.counts.orders],
        [t('restoreBackup.countInvoices'), info?.counts.invoices],
      ];
      return (
        <div className="flex w-full flex-col gap-4" data-restore-step="own">
          <Header icon={<ShieldCheckIcon className="size-6" aria-hidden />} title={t('restoreBackup.ownTitle')} desc={backupMadeWhere(info?.deviceIds ?? [], thisDevice)} />
          <ErrorBanner text={state.error} />
          <div className="rounded-xl border p-4" data-restore-identity>
            <p className="font-bold" data-restore-business>{businessName === '' ? t('restoreBackup.unnamedBusiness') : businessName}</p>
            {labels.modelLabels.length + labels.typeLabels.length > 0 && (
              <div className="mt-2 flex flex-wrap gap-1">
                {labels.modelLabels.map((l) => (
                  <span key={`m-${l}`} className="rounded-full bg-foreground px-2 py-0.5 text-xs text-background">{l}</span>
                ))}
                {labels.typeLabels.map((l) => (
                  <span key={`t-${l}`} className="rounded-full border px-2 py-0.5 text-xs">{l}</span>
                ))}
              </div>
            )}
            <dl className="mt-3 grid grid-cols-2 gap-3">
              {cells.map(([label, value]) => (
                <div key={label}>
                  <dt className="text-xs text-muted-foreground">{label}</dt>
                  <dd className="font-semibold" data-restore-count>{count(value)}</dd>
                </div>
              ))}
            </dl>
          </div>
          <div className="flex gap-2">
            <Button variant="outline" className="flex-1" disabled={state.busy} onClick={() => { flow.back(); }}>
              {t('restoreBackup.back')}
            </Button>
            <Button className="flex-1" data-restore-now disabled={state.busy} onClick={() => void flow.restoreNow()}>
              {t('restoreBackup.restoreNow')}
            </Button>
          </div>
        </div>
      );
    }
    case 'source':
      return (
        <div className="flex w-full flex-col gap-4" data-restore-step="source">
          <Header icon={<FileArchiveIcon className="size-6" aria-hidden />} title={t('restoreBackup.title')} desc={t('restoreBackup.desc')} />
          <ErrorBanner text={state.error} />
          <ChoiceButton
            icon={<ArchiveRestoreIcon className="size-5" aria-hidden />}
            title={t('restoreBackup.sourceFile')}
            desc={t('restoreBackup.sourceFileDesc')}
            onClick={() => void flow.chooseFile()}
            data-restore-source="file"
          />
          <ChoiceButton
            icon={<HardDriveIcon className="size-5" aria-hidden />}
            title={t('restoreBackup.sourceLocal')}
            desc={t('restoreBackup.sourceLocalDesc')}
            onClick={() => void flow.showLocalList()}
            data-restore-source="local"
          />
          <Button variant="outline" className="w-full" onClick={onBack}>
            {t('restoreBackup.back')}
          </Button>
        </div>
      );
  }
}
