/**
 * The frame of every report page: title, description and the shared date
 * range; Run, Export CSV (for users who may export data) and Print; the
 * page's filters, cards, tabs and content, whose tables sort and mark
 * columns for print here; and the print preview. Ctrl+P (Cmd+P) anywhere
 * on the page opens the preview instead of the browser's print.
 */
import { ArrowLeft, Download, Info, Loader2, Play, Printer } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import { usePermission } from '../../access';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { useIsMobile } from '../../lib/useIsMobile';
import { useToastStore } from '../../ui/toasts';
import { exportFile } from '../../print/exportFile';
import { useHeaderOverride } from '../../ui/mobileHeader';
import { Button } from '../../ui/Button';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';
import { CSV_MIME, csvFileText, type CsvFile } from '../../print/report/csv';
import { useReportStore } from '../store';
import { StoreDateRangePicker } from './DateRangePicker';
import { InteractiveTableContext } from '../../print/report/PrintableTable';
import { DayCount, ReportPrintDialog } from '../../print/report/ReportPrint';

export interface ReportShellProps {
  title: string;
  description?: string;
  /** Printed in place of the description: the page's chosen filters. */
  printDescription?: ReactNode;
  slug?: string;
  filters?: ReactNode;
  cards?: ReactNode;
  tabs?: ReactNode;
  children?: ReactNode;
  onRun?: () => void;
  buildCsv?: () => CsvFile | null;
  isLoading?: boolean;
}

const FOCUSABLE =
  'input:not([disabled]):not([readonly]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), button:not([disabled])';

/** Builds and hands over the CSV file; a page without rows makes no file. Never throws. */
export async function exportReportCsv(buildCsv: () => CsvFile | null, failedText: string): Promise<void> {
  try {
    const file = buildCsv();
    if (!file || file.rows.length === 0) return;
    await exportFile(csvFileText(file.rows), file.filename, CSV_MIME);
  } catch (err) {
    console.error('[ReportShell] CSV export failed:', err);
    useToastStore.getState().show(failedText, 'error');
  }
}

export function ReportShell({ title, description, printDescription, slug, filters, cards, tabs, children, onRun, buildCsv, isLoading = false }: ReportShellProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const mobile = useIsMobile();
  const canExport = usePermission('export_data');
  const range = useReportStore((s) => s.dateRange);
  const [exporting, setExporting] = useState(false);
  const [printing, setPrinting] = useState(false);
  const filtersRef = useRef<HTMLDivElement | null>(null);
  const back = useCallback(() => void navigate('/reports'), [navigate]);
  useHeaderOverride(title, back);

  useEffect(() => {
    if (mobile) return;
    const first = filtersRef.current?.querySelector<HTMLElement>(FOCUSABLE) ?? document.querySelector<HTMLElement>('[data-shell-range] [data-date-range-trigger]');
    first?.focus({ preventScroll: true });
    // Only when the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== 'p' || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      e.preventDefault();
      if (!isLoading) setPrinting(true);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [isLoading]);

  const exportCsv = async () => {
    if (!buildCsv || exporting) return;
    setExporting(true);
    try {
      await exportReportCsv(buildCsv, t('common.somethingWentWrong'));
    } finally {
      setExporting(false);
    }
  };

  const printLabel = t('reports.shell.print');
  const label = (text: string) => (mobile ? <span className="sr-only">{text}</span> : text);
  return (
    <div className="flex flex-col gap-4 p-4" data-report-shell={slug ?? ''}>
      <header className="flex flex-wrap items-center gap-3">
        <Link to="/reports" className="hidden rounded-full p-1.5 text-muted-foreground hover:bg-accent md:inline-flex" aria-label={t('reports.title')}>
          <ArrowLeft className="size-5 rtl:rotate-180" aria-hidden />
        </Link>
        <h1 className="text-xl font-semibold">{title}</h1>
        {description && (
          <Popover>
            <PopoverTrigger asChild>
              <Button variant="ghost" size="icon-sm" aria-label={t('reports.shell.about')} title={t('reports.shell.about')}>
                <Info aria-hidden />
              </Button>
            </PopoverTrigger>
            <PopoverContent className="text-sm">{description}</PopoverContent>
          </Popover>
        )}
        <span className="rounded-full bg-muted px-2 py-0.5 text-xs text-muted-foreground" data-day-count>
          <DayCount from={range.from} to={range.to} />
        </span>
        <span className="rounded-full bg-muted px-2 py-0.5 text-xs tabular-nums text-muted-foreground" dir="ltr">
          {`${formatDisplayDate(range.from)} – ${formatDisplayDate(range.to)}`}
        </span>
        <div className="ms-auto flex flex-wrap items-center gap-2">
          <span data-shell-range>
            <StoreDateRangePicker />
          </span>
          {onRun && (
            <Button size="sm" disabled={isLoading} onClick={onRun} data-report-run>
              {isLoading ? <Loader2 className="animate-spin" aria-hidden /> : <Play aria-hidden />}
              {label(t('reports.shell.run'))}
            </Button>
          )}
          {canExport && (
            <Button variant="outline" size="sm" disabled={!buildCsv || isLoading || exporting} onClick={() => void exportCsv()} data-report-export>
              <Download aria-hidden />
              {label(exporting ? t('reports.shell.exporting') : t('reports.shell.exportCsv'))}
            </Button>
          )}
          <Button variant="outline" size="sm" title={`${printLabel} • Ctrl+P`} disabled={isLoading} onClick={() => { setPrinting(true); }} data-report-open-print>
            <Printer aria-hidden />
            {label(printLabel)}
          </Button>
        </div>
      </header>
      {filters && (
        <div ref={filtersRef} className="flex flex-wrap items-end gap-2" data-report-filters>
          {filters}
        </div>
      )}
      {cards && <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">{cards}</div>}
      {tabs}
      <InteractiveTableContext.Provider value={true}>
        <div className="min-w-0">{children}</div>
      </InteractiveTableContext.Provider>
      <ReportPrintDialog
        open={printing}
        onClose={() => { setPrinting(false); }}
        title={title}
        description={printDescription ?? description}
        slug={slug}
        cards={cards}
        dateFrom={range.from}
        dateTo={range.to}
        actionsDisabled={isLoading}
      >
        {children}
      </ReportPrintDialog>
    </div>
  );
}
