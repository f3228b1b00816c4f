/**
 * The transactions CSVs, one per tab: the entries (signed amounts), the
 * days, and the three breakdowns one after another. No file for a tab
 * without rows.
 */
import { PAYMENT_METHODS, TRANSACTION_TYPES } from '../../../access/auditView';
import type { Translator } from '../../../i18n';
import { formatDisplayDateTime } from '../../../lib/dates';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import { displayTxnNo, UNSPECIFIED, type TransactionBreakdown, type TransactionsReport } from '../../queries/transactions';
import { csvCount, csvMoney, csvPct, reportFileName } from '../cells';

export type TransactionsTab = 'log' | 'daily' | 'splits';
export const TRANSACTION_TABS: readonly TransactionsTab[] = ['log', 'daily', 'splits'];

export const txnTypeLabel = (type: string, t: Translator): string => {
  const key = TRANSACTION_TYPES[type];
  return key ? t(key) : type;
};

export const txnMethodLabel = (method: string | null, t: Translator): string => {
  if (!method) return '';
  const key = PAYMENT_METHODS[method];
  return key ? t(key) : method;
};

/** A breakdown row's name in the reader's language: methods and types by their labels, a missing one as "not recorded". */
export function breakdownLabel(split: 'method' | 'staff' | 'type', row: TransactionBreakdown, t: Translator): string {
  if (row.key === UNSPECIFIED) return split === 'method' ? t('reports.transactions.noMethod') : t('reports.transactions.unattributed');
  if (split === 'method') return txnMethodLabel(row.key, t);
  if (split === 'type') return txnTypeLabel(row.key, t);
  return row.label;
}

export function transactionsCsv(r: TransactionsReport, tab: TransactionsTab, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.transactions.csv.${name}`);
  const rows: CsvCell[][] = [];
  if (tab === 'log') {
    if (r.rows.length === 0) return null;
    rows.push([k('txnNo'), k('dateTime'), k('customer'), k('region'), k('type'), k('method'), k('reference'), k('recordedBy'), k('note'), k('amount')]);
    for (const e of r.rows) {
      rows.push([
        displayTxnNo(e),
        formatDisplayDateTime(e.created_at),
        e.customer_name,
        e.region_name ?? '',
        txnTypeLabel(e.type, t),
        txnMethodLabel(e.method, t),
        e.reference ?? '',
        e.user_name ?? '',
        e.note ?? '',
        csvMoney(e.signed_cents),
      ]);
    }
    return { rows, filename: reportFileName('transactions-', r.range, '.csv') };
  }
  if (tab === 'daily') {
    if (r.daily.length === 0) return null;
    rows.push([k('date'), k('entries'), k('collected'), k('charges'), k('credits'), k('net')]);
    for (const d of r.daily) rows.push([d.date, csvCount(d.count), csvMoney(d.collected_cents), csvMoney(d.charges_cents), csvMoney(d.credits_cents), csvMoney(d.net_cents)]);
    return { rows, filename: reportFileName('transactions-', r.range, '-daily.csv') };
  }
  const splits = [
    ['method', t('reports.transactions.byMethod'), r.by_method],
    ['staff', t('reports.transactions.byStaff'), r.by_staff],
    ['type', t('reports.transactions.byType'), r.by_type],
  ] as const;
  if (splits.every(([, , list]) => list.length === 0)) return null;
  rows.push([k('split'), k('label'), k('entries'), k('amount'), k('share')]);
  for (const [split, name, list] of splits) {
    for (const row of list) rows.push([name, breakdownLabel(split, row, t), csvCount(row.count), csvMoney(row.amount_cents), csvPct(row.share_pct)]);
  }
  return { rows, filename: reportFileName('transactions-', r.range, '-splits.csv') };
}
