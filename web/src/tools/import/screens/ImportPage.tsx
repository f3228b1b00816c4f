/**
 * The spreadsheet import page ("/import"): choose a file, review the plan,
 * import. The shared panels (drop zone, preview, progress, result) live
 * in panels.tsx so the bundle screen can use them too. Leaving the page
 * resets the store, so coming back shows the empty first step.
 */
import { ArrowLeftIcon, CheckIcon, DownloadIcon, FileSpreadsheetIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../../../i18n';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { useHeaderOverride } from '../../../ui/mobileHeader';
import { countPlanChanges, isPlanEmpty } from '../plan';
import { useImportStore } from '../store';
import { downloadImportTemplate } from '../template';
import { DropZone, ImportPreview, ImportProgressPanel, ImportResultPanel } from './panels';

const STEPS = ['choose', 'review', 'apply'] as const;

export function ImportPage() {
  const { t, dir } = useI18n();
  const navigate = useNavigate();
  const s = useImportStore();
  const [saving, setSaving] = useState(false);
  useEffect(() => () => { useImportStore.getState().reset(); }, []);
  const back = useCallback(() => { void navigate(-1); }, [navigate]);
  useHeaderOverride(t('importData.title'), back);

  const step = s.phase === 'preview' ? 1 : s.phase === 'importing' || s.phase === 'done' ? 2 : 0;
  const template = async () => {
    setSaving(true);
    try {
      await downloadImportTemplate();
    } catch (err) {
      console.error('[import] template download failed:', err);
      useToastStore.getState().show(t('importData.templateFailed'), 'error');
    } finally {
      setSaving(false);
    }
  };
  const empty = s.plan ? isPlanEmpty(s.plan) : true;

  return (
    <div dir={dir} className="mx-auto flex max-w-5xl flex-col gap-4 p-4" data-import-page data-phase={s.phase}>
      <header className="flex flex-wrap items-center gap-3">
        <Button variant="ghost" size="icon-sm" aria-label={t('common.back')} onClick={back}>
          <ArrowLeftIcon className="rtl:rotate-180" />
        </Button>
        <div className="flex-1">
          <h1 className="text-xl font-semibold">{t('importData.title')}</h1>
          <p className="text-muted-foreground text-sm">{t('importData.subtitle')}</p>
        </div>
        <Button variant="outline" disabled={saving} onClick={() => { void template(); }} data-template-button>
          <DownloadIcon /> <span className="hidden sm:inline">{t('importData.downloadTemplate')}</span>
          <span className="sm:hidden">{t('importData.template')}</span>
        </Button>
      </header>
      <ol className="flex gap-4 text-sm">
        {STEPS.map((name, i) => {
          const complete = s.phase === 'done' || i < step;
          return (
            <li key={name} aria-current={i === step ? 'step' : undefined} className={i === step ? 'font-semibold' : 'text-muted-foreground'}>
              {complete ? <CheckIcon className="inline size-4" /> : `${i + 1}.`} {t(`importData.steps.${name}`)}
            </li>
          );
        })}
      </ol>

      {(s.phase === 'idle' || s.phase === 'parsing' || s.phase === 'error') && (
        <div className="grid gap-4 md:grid-cols-2">
          {s.phase === 'parsing' ? (
            <div className="flex flex-col items-center justify-center rounded-lg border p-8" data-reading>
              <p>{t('importData.reading')}</p>
              {s.source?.label ? <p className="text-muted-foreground text-sm">{s.source.label}</p> : null}
            </div>
          ) : (
            <DropZone
              accept=".xlsx,.xls,.csv"
              title={t('importData.dropTitle')}
              hint={t('importData.dropHint')}
              icon={<FileSpreadsheetIcon className="size-8" />}
              onFile={(file) => { void s.loadSheet(file); }}
            />
          )}
          <div className="rounded-lg border p-4">
            <h2 className="mb-2 font-medium">{t('importData.howTitle')}</h2>
            <ol className="list-decimal space-y-1 ps-5 text-sm">
              <li>{t('importData.how1')}</li>
              <li>{t('importData.how2')}</li>
              <li>{t('importData.how3')}</li>
              <li>{t('importData.how4')}</li>
            </ol>
          </div>
          {s.phase === 'error' && (
            <div role="alert" className="border-destructive/50 text-destructive rounded-lg border p-4 md:col-span-2" data-import-error>
              <p className="font-medium">{t('importData.couldNotRead')}</p>
              <p className="text-sm">{s.error}</p>
            </div>
          )}
        </div>
      )}

      {s.phase === 'preview' && s.plan && (
        <>
          <div className="flex flex-wrap items-center gap-2 rounded-lg border p-3">
            <span className="font-medium">{s.source?.label}</span>
            {s.source?.kind === 'sheet'
              ? s.source.sheets.map((sheet) => (
                  <span key={sheet.name} className="bg-muted rounded px-2 py-0.5 text-xs" data-sheet-badge>
                    {sheet.name} ({sheet.rows})
                  </span>
                ))
              : null}
            <Button variant="ghost" size="sm" className="ms-auto" onClick={s.reset}>
              {t('importData.changeFile')}
            </Button>
          </div>
          <div>
            <h2 className="font-medium">{t('importData.reviewTitle')}</h2>
            <p className="text-muted-foreground text-sm">{t('importData.reviewHint')}</p>
          </div>
          <ImportPreview plan={s.plan} applyChanges={false} />
          <div className="bg-background sticky bottom-0 flex flex-wrap items-center gap-3 border-t py-3">
            <Button disabled={empty} onClick={() => { void s.runImport(); }} data-confirm-import>
              {t('importData.confirm')}
            </Button>
            <Button variant="outline" onClick={s.reset}>
              {t('common.cancel')}
            </Button>
            {empty ? (
              <span className="text-muted-foreground text-sm" data-nothing>
                {countPlanChanges(s.plan) > 0 ? t('importData.nothingToApply') : t('importData.nothingToDo')}
              </span>
            ) : null}
          </div>
        </>
      )}

      {s.phase === 'importing' && <ImportProgressPanel progress={s.progress} />}
      {s.phase === 'done' && s.result && (
        <ImportResultPanel
          result={s.result}
          onDone={() => {
            s.reset();
            void navigate('/catalog/variants');
          }}
          onAgain={s.reset}
        />
      )}
    </div>
  );
}
