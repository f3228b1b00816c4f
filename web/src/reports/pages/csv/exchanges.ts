/**
 * The exchanges CSVs, one per tab: the exchanges (a cancelled one keeps its
 * totals but no cost or profit; what is left on balance carries the sign of
 * the difference), the items, and the customers and suppliers. No file for
 * a tab without rows.
 */
import type { Translator } from '../../../i18n';
import { formatDisplayDateTime } from '../../../lib/dates';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { ExchangeReportRow, ExchangesReport, PartyType } from '../../queries/purchases';
import { csvCount, csvMoney, csvQty, reportFileName } from '../cells';

export type ExchangesTab = 'exchanges' | 'items' | 'parties';
export const EXCHANGES_TABS: readonly ExchangesTab[] = ['exchanges', 'items', 'parties'];

export const exchangeStatusLabel = (status: string, t: Translator): string =>
  status === 'completed' ? t('exchanges.status.completed') : status === 'cancelled' ? t('exchanges.status.cancelled') : status;

export const partyTypeLabel = (type: PartyType, t: Translator): string => (type === 'supplier' ? t('exchanges.form.supplier') : t('exchanges.form.customer'));

/** What is left on balance, signed as the difference: positive when the party owes. */
export const leftOnBalanceCents = (e: Pick<ExchangeReportRow, 'difference_cents' | 'unsettled_cents'>): number => (e.difference_cents < 0 ? -e.unsettled_cents : e.unsettled_cents);

export function exchangesCsv(r: ExchangesReport, tab: ExchangesTab, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.exchangesReport.csv.${name}`);
  const rows: CsvCell[][] = [];
  if (tab === 'exchanges') {
    if (r.exchanges.length === 0) return null;
    rows.push([k('exchangeNo'), k('date'), k('status'), k('party'), k('partyType'), k('given'), k('received'), k('difference'), k('settled'), k('leftOnBalance'), k('cogs'), k('uncosted'), k('profit'), k('recordedBy'), k('cancelReason'), k('note')]);
    for (const e of r.exchanges) {
      const done = e.status === 'completed';
      rows.push([
        e.exchange_no,
        formatDisplayDateTime(e.created_at),
        exchangeStatusLabel(e.status, t),
        e.party_name,
        partyTypeLabel(e.party_type, t),
        csvMoney(e.give_total_cents),
        csvMoney(e.get_total_cents),
        csvMoney(e.difference_cents),
        csvMoney(e.settled_cents),
        csvMoney(leftOnBalanceCents(e)),
        done ? csvMoney(e.cogs_cents) : '',
        done ? csvMoney(e.uncosted_given_cents) : '',
        csvMoney(e.profit_cents),
        e.user_name ?? '',
        e.cancel_reason ?? '',
        e.note ?? '',
      ]);
    }
    return { rows, filename: reportFileName('exchanges-', r.range, '.csv') };
  }
  if (tab === 'items') {
    if (r.items.length === 0) return null;
    rows.push([k('product'), k('sku'), k('unit'), k('givenQty'), k('givenValue'), k('receivedQty'), k('receivedValue'), k('netQty'), k('exchanges')]);
    for (const i of r.items) {
      rows.push([i.product_name, i.variant_sku ?? '', i.base_unit, csvQty(i.given_qty), csvMoney(i.given_value_cents), csvQty(i.received_qty), csvMoney(i.received_value_cents), csvQty(i.net_qty), csvCount(i.exchange_count)]);
    }
    return { rows, filename: reportFileName('exchanges-', r.range, '-items.csv') };
  }
  if (r.parties.length === 0) return null;
  rows.push([k('party'), k('partyType'), k('exchanges'), k('given'), k('received'), k('difference'), k('moneyIn'), k('moneyOut'), k('leftOnBalance'), k('profit')]);
  for (const p of r.parties) {
    rows.push([
      p.party_name,
      partyTypeLabel(p.party_type, t),
      csvCount(p.exchange_count),
      csvMoney(p.give_total_cents),
      csvMoney(p.get_total_cents),
      csvMoney(p.difference_cents),
      csvMoney(p.received_cents),
      csvMoney(p.paid_cents),
      csvMoney(p.left_on_balance_cents),
      csvMoney(p.profit_cents),
    ]);
  }
  return { rows, filename: reportFileName('exchanges-', r.range, '-parties.csv') };
}
