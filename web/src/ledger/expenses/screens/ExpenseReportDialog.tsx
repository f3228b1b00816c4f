/**
 * The printed expenses report of the rows the page has loaded, in the
 * report frame's print preview: the cards, then the totals by payment
 * method and by category, then every expense with a grand total. Title,
 * description, icon and colour are those of the reports' card "expenses"
 * (see reportLook.ts).
 */
import { Hash, Sigma } from 'lucide-react';
import { useMemo } from 'react';
import { useI18n } from '../../../i18n';
import { formatDisplayDate } from '../../../lib/dates';
import { formatMoney } from '../../../lib/money';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../../print/report/PrintableTable';
import { ReportPrintDialog } from '../../../print/report/ReportPrint';
import { StatTile } from '../../../ui/display';
import { expenseShownTime, type Expense } from '../expenses';
import { expenseReport } from '../report';
import { expenseReportLook } from './reportLook';

export interface ExpenseReportDialogProps {
  open: boolean;
  onClose: () => void;
  expenses: readonly Expense[];
  from: string;
  to: string;
}

function Section({ title, empty, children }: { title: string; empty: boolean; children: React.ReactNode }) {
  const { t } = useI18n();
  return (
    <section className="mb-5 break-inside-avoid" data-report-section>
      <h2 className="mb-2 text-base font-semibold">{title}</h2>
      {empty ? <p className="text-sm text-muted-foreground">{t('expenses.report.noData')}</p> : children}
    </section>
  );
}

export function ExpenseReportDialog({ open, onClose, expenses, from, to }: ExpenseReportDialogProps) {
  const { t } = useI18n();
  const report = useMemo(() => expenseReport(expenses), [expenses]);
  const look = expenseReportLook();
  const Icon = look?.icon;
  const accent = look?.accent;
  const uncategorized = t('expenses.uncategorized');
  const share = (pct: number) => `${String(pct)}%`;

  const cards = (
    <>
      <StatTile label={t('expenses.report.totalAmount')} value={<span data-card="total">{formatMoney(report.totalCents)}</span>} icon={Icon ? <Icon /> : null} accent={accent} />
      <StatTile label={t('expenses.report.totalTransactions')} value={<span data-card="count">{report.count}</span>} icon={<Hash />} accent={accent} />
      <StatTile label={t('expenses.report.avgPerTxn')} value={<span data-card="average">{formatMoney(report.averageCents)}</span>} icon={<Sigma />} accent={accent} />
    </>
  );

  return (
    <ReportPrintDialog
      open={open}
      onClose={onClose}
      title={look ? t(look.title) : t('expenses.report.title')}
      description={look ? t(look.description) : t('expenses.report.subtitle')}
      slug="expenses"
      cards={cards}
      dateFrom={from}
      dateTo={to}
    >
      <Section title={t('expenses.report.byMethod')} empty={report.byMethod.length === 0}>
        <PrintableTable tableId="expenses-by-method">
          <PrintableHeader>
            <PrintableHead>{t('expenses.col.method')}</PrintableHead>
            <PrintableHead align="end">{t('expenses.report.txns')}</PrintableHead>
            <PrintableHead align="end">{t('expenses.col.amount')}</PrintableHead>
            <PrintableHead align="end">%</PrintableHead>
          </PrintableHeader>
          <PrintableBody>
            {report.byMethod.map((m) => (
              <PrintableRow key={m.key}>
                <PrintableCell>
                  <span data-method-line={m.key}>{t(`expenses.method.${m.key}`)}</span>
                </PrintableCell>
                <PrintableCell align="end">{m.count}</PrintableCell>
                <PrintableCell align="end">{formatMoney(m.amountCents)}</PrintableCell>
                <PrintableCell align="end">
                  <span data-share>{share(m.sharePct)}</span>
                </PrintableCell>
              </PrintableRow>
            ))}
          </PrintableBody>
        </PrintableTable>
      </Section>
      <Section title={t('expenses.report.byCategory')} empty={report.byCategory.length === 0}>
        <PrintableTable tableId="expenses-by-category">
          <PrintableHeader>
            <PrintableHead>{t('expenses.col.category')}</PrintableHead>
            <PrintableHead align="end">{t('expenses.report.txns')}</PrintableHead>
            <PrintableHead align="end">{t('expenses.col.amount')}</PrintableHead>
            <PrintableHead align="end">%</PrintableHead>
          </PrintableHeader>
          <PrintableBody>
            {report.byCategory.map((c) => (
              <PrintableRow key={c.key ?? ''}>
                <PrintableCell>
                  <span data-category-line={c.key ?? ''}>{c.key ? (c.name ?? uncategorized) : uncategorized}</span>
                </PrintableCell>
                <PrintableCell align="end">{c.count}</PrintableCell>
                <PrintableCell align="end">{formatMoney(c.amountCents)}</PrintableCell>
                <PrintableCell align="end">
                  <span data-share>{share(c.sharePct)}</span>
                </PrintableCell>
              </PrintableRow>
            ))}
          </PrintableBody>
        </PrintableTable>
      </Section>
      <Section title={t('expenses.report.transactions')} empty={expenses.length === 0}>
        <PrintableTable tableId="expenses-transactions">
          <PrintableHeader>
            <PrintableHead>{t('expenses.col.date')}</PrintableHead>
            <PrintableHead>{t('expenses.col.category')}</PrintableHead>
            <PrintableHead>{t('expenses.col.vendor')}</PrintableHead>
            <PrintableHead>{t('expenses.col.reference')}</PrintableHead>
            <PrintableHead>{t('expenses.col.method')}</PrintableHead>
            <PrintableHead align="end">{t('expenses.col.amount')}</PrintableHead>
          </PrintableHeader>
          <PrintableBody>
            {expenses.map((e) => (
              <PrintableRow key={e.id}>
                <PrintableCell>{formatDisplayDate(expenseShownTime(e))}</PrintableCell>
                <PrintableCell>{e.category_id ? (e.category_name ?? uncategorized) : uncategorized}</PrintableCell>
                <PrintableCell>{e.vendor_name ?? ''}</PrintableCell>
                <PrintableCell>{e.reference ?? ''}</PrintableCell>
                <PrintableCell>{t(`expenses.method.${e.payment_method}`)}</PrintableCell>
                <PrintableCell align="end">{formatMoney(e.amount_cents)}</PrintableCell>
              </PrintableRow>
            ))}
          </PrintableBody>
        </PrintableTable>
        <p className="mt-2 flex justify-end gap-3 text-sm font-semibold" data-grand-total>
          <span>{t('expenses.report.grandTotal')}</span>
          <span>{formatMoney(report.totalCents)}</span>
        </p>
      </Section>
    </ReportPrintDialog>
  );
}
