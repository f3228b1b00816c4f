/**
 * The printed report and its preview. The document is the page that goes
 * to paper: title and description, the range as long dates with its day
 * count, the time it was generated, the cards when asked for, then the
 * content, every table in print mode. The dialog shows that document with
 * each table cut to its first 60 rows (unless all rows are asked for);
 * printing and sharing always send every row. Its two options are kept per
 * report on the device.
 */
import { ArrowRight, Printer } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDateLong, formatDisplayDateTimeLong } from '../../lib/dates';
import { mergeClassNames as cn } from '../../lib/classNames';
import { printDocument, shareDocument, ShareButton, tellPrintFailed, type SharePartyInfo } from '..';
import type { WhatsAppTarget } from '../mobile';
import { useUiPref } from '../../settings/uiPrefs';
import { Button } from '../../ui/Button';
import { typedInBox } from '../../ui/typingTarget';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { rangeDayCount } from './csv';
import { PreviewLimitContext, PrintModeContext, PRINT_PREVIEW_ROW_LIMIT } from './PrintableTable';

export interface ReportPrintDocumentProps {
  title: string;
  description?: ReactNode;
  cards?: ReactNode;
  children?: ReactNode;
  dateFrom?: string | undefined;
  dateTo?: string | undefined;
  showCards?: boolean;
  generatedAt: Date;
}

export function DayCount({ from, to }: { from: string; to: string }) {
  const { t } = useI18n();
  const n = rangeDayCount(from, to);
  return <>{`${String(Number.isFinite(n) ? n : 0)} ${n === 1 ? t('reports.shell.day') : t('reports.shell.days')}`}</>;
}

export function ReportPrintDocument({ title, description, cards, children, dateFrom, dateTo, showCards, generatedAt }: ReportPrintDocumentProps) {
  const { t, dir, locale } = useI18n();
  return (
    <PrintModeContext.Provider value={true}>
      <article dir={dir} className="report-print-document paper p-4 text-foreground" data-report-document>
        <header className="flex items-start justify-between gap-4">
          <div className="min-w-0">
            <h1 className="text-xl font-bold">{title}</h1>
            {description && <div className="mt-1 text-sm text-muted-foreground" data-print-description>{description}</div>}
          </div>
          <div className="shrink-0 text-end text-xs text-muted-foreground">
            {dateFrom && dateTo && (
              <>
                <div className="flex items-center justify-end gap-1 font-medium text-foreground">
                  <span>{formatDisplayDateLong(dateFrom, locale)}</span>
                  <ArrowRight className="size-3 rtl:rotate-180" aria-hidden />
                  <span>{formatDisplayDateLong(dateTo, locale)}</span>
                </div>
                <div>
                  <DayCount from={dateFrom} to={dateTo} />
                </div>
              </>
            )}
            <div>{`${t('reports.shell.generatedAt')}: ${formatDisplayDateTimeLong(generatedAt, locale)}`}</div>
          </div>
        </header>
        <hr className="my-3 border-border" />
        {showCards && cards && <section className="mb-4 grid grid-cols-2 gap-2 sm:grid-cols-4 [&>*]:break-inside-avoid">{cards}</section>}
        <section className="[&_tr]:break-inside-avoid">{children}</section>
      </article>
    </PrintModeContext.Provider>
  );
}

export interface ReportPrintDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: ReactNode;
  slug?: string | undefined;
  cards?: ReactNode;
  children?: ReactNode;
  dateFrom?: string | undefined;
  dateTo?: string | undefined;
  filename?: string | undefined;
  extraControls?: ReactNode;
  actionsDisabled?: boolean;
  shareParty?: SharePartyInfo | null;
}

export function ReportPrintDialog({
  open,
  onClose,
  title,
  description,
  slug,
  cards,
  children,
  dateFrom,
  dateTo,
  filename,
  extraControls,
  actionsDisabled = false,
  shareParty,
}: ReportPrintDialogProps) {
  const { t } = useI18n();
  const [showCardsPref, setShowCards] = useUiPref('reports.print.showCards', slug);
  const [showAllRows, setShowAllRows] = useUiPref('reports.print.showAllRows', slug);
  const [generatedAt, setGeneratedAt] = useState<Date | null>(null);
  if (open && generatedAt === null) setGeneratedAt(new Date());
  const hasCards = Boolean(cards);
  const showCards = showCardsPref && hasCards;
  const printTitle = filename ?? `${title} ${dateFrom ?? ''}_${dateTo ?? ''}`;

  const documentOf = useCallback(
    () => (
      <ReportPrintDocument
        title={title}
        description={description}
        cards={cards}
        dateFrom={dateFrom}
        dateTo={dateTo}
        showCards={showCards}
        generatedAt={generatedAt ?? new Date()}
      >
        {children}
      </ReportPrintDocument>
    ),
    [title, description, cards, dateFrom, dateTo, showCards, generatedAt, children],
  );

  const print = useCallback(() => {
    if (actionsDisabled) return;
    void printDocument(documentOf(), printTitle, { containerId: 'report-print-container' }).catch((err: unknown) => {
      tellPrintFailed('[ReportPrintDialog] print failed:', err);
    });
  }, [actionsDisabled, documentOf, printTitle]);

  const share = (target?: WhatsAppTarget) => {
    if (actionsDisabled) return;
    void shareDocument(documentOf(), printTitle, { containerId: 'report-print-container', whatsapp: target ?? null });
  };

  useEffect(() => {
    if (!open || actionsDisabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== 'p' || e.ctrlKey || e.metaKey || e.altKey) return;
      // The focus sits where typing goes: P there is a letter, not Print.
      if (typedInBox(e)) return;
      e.preventDefault();
      print();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [open, actionsDisabled, print]);

  const printLabel = t('reports.shell.print');
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onClose(); }}>
      <DialogContent className="flex max-h-[92vh] w-[calc(100vw-1rem)] max-w-[1000px] flex-col gap-3 sm:max-w-[1000px]" data-report-preview>
        <DialogHeader>
          <DialogTitle>{`${t('reports.shell.printPreview')} — ${title}`}</DialogTitle>
          <DialogDescription className="sr-only">{description ?? title}</DialogDescription>
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          {hasCards && (
            <Button variant="outline" size="sm" aria-pressed={showCards} onClick={() => { setShowCards(!showCardsPref); }}>
              {showCards ? t('reports.shell.cardsData') : t('reports.shell.dataOnly')}
            </Button>
          )}
          {extraControls}
          <Button variant="outline" size="sm" aria-pressed={showAllRows} data-rows-toggle onClick={() => { setShowAllRows(!showAllRows); }}>
            {showAllRows ? t('reports.shell.limitPreview') : t('reports.shell.showAllRows')}
          </Button>
          <span className="ms-auto" />
          <ShareButton onShare={share} party={shareParty ?? null} disabled={actionsDisabled} />
          <Button size="sm" title={`${printLabel} • P`} disabled={actionsDisabled} onClick={print} data-report-print>
            <Printer aria-hidden />
            {printLabel}
          </Button>
        </div>
        <div className={cn('min-h-0 flex-1 overflow-auto rounded-md border bg-muted p-3')}>
          <div className="mx-auto max-w-[900px] shadow">
            <PreviewLimitContext.Provider value={{ limited: !showAllRows, rowLimit: PRINT_PREVIEW_ROW_LIMIT }}>
              {open && documentOf()}
            </PreviewLimitContext.Provider>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
