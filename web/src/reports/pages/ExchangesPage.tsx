/**
 * Exchanges: goods swapped with customers and suppliers, run on opening.
 * The party picker lists everyone the business has exchanged with (of the
 * chosen kind, when one is chosen). Tabs: the exchanges (an exchange
 * number opens its detail dialog while that dialog can open; cancelled
 * ones are faded and count in no total), the items, and the parties.
 */
import { useCallback, useEffect, useMemo } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDateTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { findReport } from '../catalog';
import { getExchangeParties, getExchangesReport, type PartyType } from '../queries/purchases';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore, type ExchangeParty } from '../store';
import { screenCount, screenMoney, screenQty } from './cells';
import { ChoiceFilter, DialogLink, filterDescription, FilterPicker, ReportBody, ReportTabs, SummaryCard, useReportTab, useStoreReport } from './common';
import { EXCHANGES_TABS, exchangesCsv, exchangeStatusLabel, leftOnBalanceCents, partyTypeLabel } from './csv/exchanges';
import { ProductName } from './shapes';

const ENTRY = findReport('exchanges');
const query = (args: ReportArgs) => getExchangesReport(args);
const PARTY_TYPES = ['customer', 'supplier'] as const;
const STATUSES = ['completed', 'cancelled'] as const;

/** The exchanges queries' parties as the report store keeps them. */
export async function loadExchangeParties(): Promise<ExchangeParty[]> {
  return (await getExchangeParties()).map((p) => ({ key: p.key, type: p.party_type, id: p.party_id, name: p.name }));
}

export function ExchangesPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('exchangesReport', query);
  const [tab, setTab] = useReportTab('exchanges', EXCHANGES_TABS);
  const k = (name: string) => t(`reports.exchangesReport.${name}`);
  useEffect(() => {
    void useReportStore.getState().loadExchParties(loadExchangeParties);
  }, []);
  const buildCsv = useCallback(() => (data ? exchangesCsv(data, tab, t) : null), [data, tab, t]);
  const type = s.exchPartyTypeFilter as PartyType | null;
  const partyItems = useMemo(
    () => s.lists.exchParties.filter((p) => !type || p.type === type).map((p) => ({ id: p.key, name: p.name, meta: partyTypeLabel(p.type, t) })),
    [s.lists.exchParties, type, t],
  );

  const filters = (
    <>
      <ChoiceFilter
        id="party-type"
        label={k('byPartyType')}
        allLabel={k('allPartyTypes')}
        value={type}
        onChange={reportFilterSetters.setExchPartyTypeFilter}
        choices={PARTY_TYPES.map((v) => ({ value: v, label: v === 'customer' ? k('customersOnly') : k('suppliersOnly') }))}
      />
      <FilterPicker id="party" label={k('byParty')} placeholder={k('allParties')} items={partyItems} value={s.exchPartyFilter} onChange={reportFilterSetters.setExchPartyFilter} />
      <ChoiceFilter
        id="status"
        label={t('reports.filters.byStatus')}
        allLabel={t('reports.filters.allStatuses')}
        value={s.exchStatusFilter as (typeof STATUSES)[number] | null}
        onChange={reportFilterSetters.setExchStatusFilter}
        choices={STATUSES.map((v) => ({ value: v, label: exchangeStatusLabel(v, t) }))}
      />
    </>
  );

  const totals = data?.totals;
  const cards = totals ? (
    <>
      <SummaryCard card="given" label={k('goodsGiven')} value={formatMoney(totals.give_total_cents)} sub={`${String(totals.exchange_count)} ${k('exchangesLower')}${totals.cancelled_count ? ` · ${String(totals.cancelled_count)} ${k('cancelledLower')}` : ''}`} />
      <SummaryCard card="received" label={k('goodsReceived')} value={formatMoney(totals.get_total_cents)} sub={`${String(totals.item_count)} ${k('itemsLower')}`} />
      <SummaryCard card="settled" label={k('settledNow')} value={formatMoney(totals.received_cents - totals.paid_cents)} sub={`${k('inShort')} ${formatMoney(totals.received_cents)} · ${k('outShort')} ${formatMoney(totals.paid_cents)}`} />
      <SummaryCard card="balances" label={k('leftOnBalances')} value={formatMoney(totals.owed_to_you_cents - totals.owed_by_you_cents)} sub={`${k('owedToYou')} ${formatMoney(totals.owed_to_you_cents)} · ${k('youOweShort')} ${formatMoney(totals.owed_by_you_cents)}`} />
      <SummaryCard
        card="profit"
        label={k('profit')}
        value={formatMoney(totals.profit_cents)}
        sub={`${totals.margin_pct.toFixed(1)}% ${k('marginLower')}${totals.uncosted_given_cents ? ` · ${formatMoney(totals.uncosted_given_cents)} ${k('withoutCostLower')}` : ''}`}
      />
    </>
  ) : null;

  const partyName = s.lists.exchParties.find((p) => p.key === s.exchPartyFilter)?.name;
  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([
        { kind: 'type', value: type ? (type === 'customer' ? k('customersOnly') : k('suppliersOnly')) : null },
        { kind: 'party', value: partyName },
        { kind: 'status', value: s.exchStatusFilter ? exchangeStatusLabel(s.exchStatusFilter, t) : null },
      ])}
      slug="exchanges"
      filters={filters}
      cards={cards}
      tabs={
        <ReportTabs
          value={tab}
          onChange={setTab}
          tabs={[
            { value: 'exchanges', label: k('tabExchanges') },
            { value: 'items', label: k('tabItems') },
            { value: 'parties', label: k('tabParties') },
          ]}
        />
      }
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.exchanges.length === 0}>
        {(d) =>
          tab === 'exchanges' ? (
            <>
            {d.totals.exchange_count === 0 && (
              <p className="mb-2 text-sm text-muted-foreground" data-exchanges-all-cancelled>
                {k('emptyCounted')}
              </p>
            )}
            <PrintableTable tableId="exchanges-list">
              <PrintableHeader>
                <PrintableHead>{k('colNumber')}</PrintableHead>
                <PrintableHead>{k('colWith')}</PrintableHead>
                <PrintableHead>{k('colDate')}</PrintableHead>
                <PrintableHead align="end">{k('colGiven')}</PrintableHead>
                <PrintableHead align="end">{k('colReceived')}</PrintableHead>
                <PrintableHead align="end">{k('colDifference')}</PrintableHead>
                <PrintableHead align="end">{k('colProfit')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {d.exchanges.map((e) => {
                  const left = leftOnBalanceCents(e);
                  return (
                    <PrintableRow key={e.id} muted={e.status !== 'completed'}>
                      <PrintableCell>
                        <DialogLink dialog="exchange-detail" params={{ id: e.id }} className={`font-mono text-xs ${e.status === 'cancelled' ? 'line-through' : ''}`}>
                          {e.exchange_no}
                        </DialogLink>
                        {e.status !== 'completed' && <span className="ms-1 text-xs text-muted-foreground">{exchangeStatusLabel(e.status, t)}</span>}
                      </PrintableCell>
                      <PrintableCell>
                        <span className="block">{e.party_name}</span>
                        <span className="block text-xs text-muted-foreground">{partyTypeLabel(e.party_type, t)}</span>
                      </PrintableCell>
                      <PrintableCell>{formatDisplayDateTime(e.created_at)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(e.give_total_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(e.get_total_cents)}</PrintableCell>
                      <PrintableCell align="end">
                        <span className="block">{e.difference_cents === 0 ? k('even') : formatMoney(e.difference_cents)}</span>
                        {left !== 0 && <span className="block text-xs text-muted-foreground">{`${left > 0 ? k('theyOwe') : k('youOwe')} ${formatMoney(Math.abs(left))}`}</span>}
                      </PrintableCell>
                      <PrintableCell align="end">{e.profit_cents === null ? (e.status === 'completed' && e.give_total_cents > 0 ? k('noCost') : '—') : formatMoney(e.profit_cents)}</PrintableCell>
                    </PrintableRow>
                  );
                })}
              </PrintableBody>
            </PrintableTable>
            </>
          ) : d.totals.exchange_count === 0 ? (
            <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-empty>
              {k('emptyCounted')}
            </p>
          ) : tab === 'items' ? (
            <PrintableTable tableId="exchanges-items">
              <PrintableHeader>
                <PrintableHead>{k('colItem')}</PrintableHead>
                <PrintableHead align="end">{k('colGiven')}</PrintableHead>
                <PrintableHead align="end">{k('colReceived')}</PrintableHead>
                <PrintableHead align="end">{k('colNet')}</PrintableHead>
                <PrintableHead align="end">{k('colExchanges')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {d.items.map((i) => (
                  <PrintableRow key={i.variant_id}>
                    <PrintableCell>
                      <ProductName name={i.product_name} sku={i.variant_sku} />
                    </PrintableCell>
                    <PrintableCell align="end">{`${screenQty(i.given_qty)} · ${screenMoney(i.given_value_cents)}`}</PrintableCell>
                    <PrintableCell align="end">{`${screenQty(i.received_qty)} · ${screenMoney(i.received_value_cents)}`}</PrintableCell>
                    <PrintableCell align="end">{`${i.net_qty > 0 ? '+' : ''}${screenQty(i.net_qty)} ${i.base_unit}`}</PrintableCell>
                    <PrintableCell align="end">{screenCount(i.exchange_count)}</PrintableCell>
                  </PrintableRow>
                ))}
              </PrintableBody>
            </PrintableTable>
          ) : (
            <PrintableTable tableId="exchanges-parties">
              <PrintableHeader>
                <PrintableHead>{k('colWith')}</PrintableHead>
                <PrintableHead align="end">{k('colExchanges')}</PrintableHead>
                <PrintableHead align="end">{k('colGiven')}</PrintableHead>
                <PrintableHead align="end">{k('colReceived')}</PrintableHead>
                <PrintableHead align="end">{k('colSettled')}</PrintableHead>
                <PrintableHead align="end">{k('colLeftOnBalance')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {d.parties.map((p) => (
                  <PrintableRow key={`${p.party_type}:${p.party_id}`}>
                    <PrintableCell>
                      <DialogLink dialog={p.party_type === 'supplier' ? 'supplier-transactions' : 'customer-transactions'} params={{ id: p.party_id }}>
                        {p.party_name}
                      </DialogLink>
                      <span className="block text-xs text-muted-foreground">{partyTypeLabel(p.party_type, t)}</span>
                    </PrintableCell>
                    <PrintableCell align="end">{screenCount(p.exchange_count)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.give_total_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.get_total_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.received_cents - p.paid_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.left_on_balance_cents)}</PrintableCell>
                  </PrintableRow>
                ))}
              </PrintableBody>
            </PrintableTable>
          )
        }
      </ReportBody>
    </ReportShell>
  );
}
