/**
 * The data tools page ("/x/data-tools"): a staff tool that exports this
 * business's master data as a catalogue bundle and imports one back, with
 * the import store and panels the spreadsheet import uses. It shows only
 * while the staff tools are unlocked; "Lock" shuts them and leaves for
 * Settings. Leaving the page resets the import.
 */
import { AlertTriangleIcon, DownloadIcon, FileJsonIcon, Loader2Icon, LockIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { Navigate, useNavigate } from 'react-router';
import { lockStaffTools } from '../../../admin/staffLock';
import { useStaffUnlocked } from '../../../admin/screens/StaffTools';
import { substitute, useI18n } from '../../../i18n';
import { formatDisplayDateTime } from '../../../lib/dates';
import { useToastStore } from '../../../ui/toasts';
import { useHeaderOverride } from '../../../ui/mobileHeader';
import { Button } from '../../../ui/Button';
import { Switch } from '../../../ui/form/Switch';
import { CATALOG_BUNDLE_EXTENSION } from '../bundle';
import { DEFAULT_BUNDLE_INCLUDES, ExportCancelledError, exportCatalogBundle, exportedLine, exportsAnything, type BundleIncludes } from '../bundleExport';
import { countPlanChanges, isPlanEmpty } from '../plan';
import { useImportStore } from '../store';
import { DropZone, ImportPreview, ImportProgressPanel, ImportResultPanel } from './panels';

const SWITCHES = ['catalog', 'customers', 'suppliers', 'expenseCategories', 'costPrices'] as const satisfies readonly (keyof BundleIncludes)[];

/** A value read from a file, as text; a dash when it is missing or not plain. */
const shownValue = (v: unknown): string => (typeof v === 'string' || typeof v === 'number' ? String(v) : '—');

export function DataToolsPage() {
  const unlocked = useStaffUnlocked();
  if (!unlocked) return <Navigate to="/settings" replace />;
  return <DataTools />;
}

function DataTools() {
  const { t, dir } = useI18n();
  const navigate = useNavigate();
  const toast = useToastStore((s) => s.show);
  const [includes, setIncludes] = useState<BundleIncludes>({ ...DEFAULT_BUNDLE_INCLUDES });
  const [exporting, setExporting] = useState(false);
  const back = useCallback(() => {
    void navigate('/settings');
  }, [navigate]);
  useHeaderOverride(t('settings.dataTools.title'), back);
  useEffect(() => () => { useImportStore.getState().reset(); }, []);

  const runExport = async () => {
    setExporting(true);
    try {
      toast(exportedLine(t, await exportCatalogBundle(includes)), 'success');
    } catch (err) {
      // A cancelled save dialog is the user's choice, not a failure.
      if (!(err instanceof ExportCancelledError)) {
        console.error('[data-tools] export failed:', err);
        toast(substitute(t('settings.dataTools.exportFailed'), { error: err instanceof Error ? err.message : String(err) }), 'error');
      }
    } finally {
      setExporting(false);
    }
  };

  return (
    <div dir={dir} className="mx-auto flex max-w-5xl flex-col gap-4 p-4" data-data-tools-page>
      <header className="flex flex-wrap items-start gap-3">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">{t('settings.dataTools.title')}</h1>
          <p className="text-muted-foreground text-sm">{t('settings.dataTools.subtitle')}</p>
        </div>
        <Button
          variant="outline"
          size="sm"
          data-staff-lock
          onClick={() => {
            lockStaffTools();
            toast(t('settings.dataTools.locked'), 'success');
          }}
        >
          <LockIcon /> {t('settings.dataTools.lock')}
        </Button>
      </header>

      <div className="flex gap-3 rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900" role="note" data-staff-warning>
        <AlertTriangleIcon className="size-5 shrink-0" />
        <div>
          <p className="font-medium">{t('settings.dataTools.warningTitle')}</p>
          <p>{t('settings.dataTools.warning')}</p>
        </div>
      </div>

      <section className="grid gap-3 rounded-lg border p-4" data-bundle-export>
        <h2 className="font-semibold">{t('settings.dataTools.exportTitle')}</h2>
        {SWITCHES.map((key) => (
          <label key={key} className="flex items-start gap-3">
            <Switch
              checked={includes[key]}
              onCheckedChange={(on) => {
                setIncludes((was) => ({ ...was, [key]: on }));
              }}
              data-include={key}
            />
            <span>
              <span className="block text-sm font-medium">{t(`settings.dataTools.${key}`)}</span>
              <span className="text-muted-foreground block text-xs">{t(`settings.dataTools.${key}Hint`)}</span>
            </span>
          </label>
        ))}
        <div>
          <Button disabled={exporting || !exportsAnything(includes)} onClick={() => void runExport()} data-export-bundle>
            {exporting ? <Loader2Icon className="animate-spin" /> : <DownloadIcon />}
            {exporting ? t('settings.dataTools.building') : substitute(t('settings.dataTools.exportButton'), { ext: CATALOG_BUNDLE_EXTENSION })}
          </Button>
        </div>
      </section>

      <section className="grid gap-3 rounded-lg border p-4" data-bundle-import>
        <h2 className="font-semibold">{t('settings.dataTools.importTitle')}</h2>
        <ImportSide />
      </section>
    </div>
  );
}

function ImportSide() {
  const { t } = useI18n();
  const s = useImportStore();

  if (s.phase === 'parsing') return <p data-reading>{t('settings.dataTools.reading')}</p>;
  if (s.phase === 'importing') return <ImportProgressPanel progress={s.progress} />;
  if (s.phase === 'done' && s.result) return <ImportResultPanel result={s.result} onDone={s.reset} onAgain={s.reset} />;
  if (s.phase === 'preview' && s.plan && s.source?.kind === 'bundle') {
    const { bundle } = s.source;
    const { plan } = s;
    const roundTrip = plan.matchedById;
    const empty = isPlanEmpty(plan, s.applyChanges);
    const exportedAt = typeof bundle.exportedAt === 'string' ? formatDisplayDateTime(bundle.exportedAt) : '—';
    const emptyLine =
      countPlanChanges(plan) > 0
        ? substitute(t('settings.dataTools.onlyDiffering'), { choice: t('settings.dataTools.useFileValues') })
        : t(roundTrip ? 'settings.dataTools.alreadyHere' : 'settings.dataTools.alreadyHereOther');
    return (
      <div className="grid gap-3" data-bundle-preview>
        <div className="grid gap-1 rounded-lg border p-3 text-sm">
          <div className="flex items-center gap-2">
            <span className="font-medium">{s.source.label}</span>
            <span className="bg-muted rounded px-2 py-0.5 text-xs" dir="ltr">v{bundle.version}</span>
          </div>
          <p className="text-muted-foreground" data-bundle-source>
            {substitute(t('settings.dataTools.exportedAt'), {
              time: exportedAt,
              schema: shownValue(bundle.source?.schemaVersion),
              id: shownValue(bundle.source?.businessId),
            })}
          </p>
          <p data-round-trip={roundTrip}>{t(roundTrip ? 'settings.dataTools.roundTrip' : 'settings.dataTools.otherBusiness')}</p>
          {bundle.includes?.costPrices !== true ? <p data-no-cost-prices>{t('settings.dataTools.noCostPrices')}</p> : null}
        </div>
        <ImportPreview plan={plan} applyChanges={s.applyChanges} onApplyChanges={s.setApplyChanges} />
        <div className="flex flex-wrap items-center gap-3">
          <Button disabled={empty} onClick={() => void s.runImport()} data-confirm-import>
            {t(s.applyChanges ? 'settings.dataTools.importOverwrite' : 'settings.dataTools.importButton')}
          </Button>
          <Button variant="outline" onClick={s.reset}>
            {t('common.cancel')}
          </Button>
          {empty ? (
            <span className="text-muted-foreground text-sm" data-nothing>
              {emptyLine}
            </span>
          ) : null}
        </div>
      </div>
    );
  }
  return (
    <div className="grid gap-3">
      <DropZone
        accept={`.${CATALOG_BUNDLE_EXTENSION},.json`}
        title={substitute(t('settings.dataTools.dropTitle'), { ext: CATALOG_BUNDLE_EXTENSION })}
        hint={t('settings.dataTools.dropHint')}
        icon={<FileJsonIcon className="size-8" />}
        onFile={(file) => void s.loadBundle(file)}
      />
      {s.phase === 'error' ? (
        <div role="alert" className="border-destructive/50 text-destructive rounded-lg border p-4" data-import-error>
          <p className="font-medium">{t('settings.dataTools.couldNotRead')}</p>
          <p className="text-sm">{s.error}</p>
        </div>
      ) : null}
    </div>
  );
}
