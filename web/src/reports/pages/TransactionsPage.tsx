/**
 * Transactions history: every entry on customer accounts in the range,
 * runs on opening. The search box reaches the report 350 ms after the last
 * keystroke, so a typed word runs it once; the method filter applies only
 * to payments.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDateTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { Input } from '../../ui/form/Input';
import { findReport } from '../catalog';
import { displayTxnNo, getTransactionsReport, TRANSACTION_TYPES as TYPES } from '../queries/transactions';
import { NO_REGION, type ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable, VirtualPrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { screenCount, screenMoney } from './cells';
import { ChoiceFilter, DialogLink, FilterPicker, ReportBody, ReportTabs, Section, SummaryCard, useReportTab, useStoreReport, filterDescription } from './common';
import { breakdownLabel, TRANSACTION_TABS, transactionsCsv, txnMethodLabel, txnTypeLabel } from './csv/transactions';

const ENTRY = findReport('transactions');
const query = (args: ReportArgs) => getTransactionsReport(args);
export const TXN_SEARCH_DELAY_MS = 350;
// The methods a customer ledger entry may carry.
const METHODS = ['cash', 'card', 'e-wallet'] as const;

/** The search box: its text is the page's own until typing stops for 350 ms. */
function TxnSearch() {
  const { t } = useI18n();
  const stored = useReportStore((s) => s.txnSearch);
  const [text, setText] = useState(stored);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return (
    <label className="flex min-w-56 flex-col gap-1 text-xs text-muted-foreground">
      <span className="sr-only">{t('reports.transactions.searchPlaceholder')}</span>
      <Input
        type="search"
        value={text}
        placeholder={t('reports.transactions.searchPlaceholder')}
        data-txn-search
        onChange={(e) => {
          const next = e.target.value;
          setText(next);
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(() => {
            reportFilterSetters.setTxnSearch(next);
          }, TXN_SEARCH_DELAY_MS);
        }}
      />
    </label>
  );
}

export function TransactionsPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('transactions', query, { lists: ['regions', 'users'] });
  const [tab, setTab] = useReportTab('transactions', TRANSACTION_TABS);
  const k = (name: string) => t(`reports.transactions.${name}`);
  const region = s.txnRegionFilter;
  useEffect(() => {
    void useReportStore.getState().loadList('txnCustomers');
  }, [region]);
  const buildCsv = useCallback(() => (data ? transactionsCsv(data, tab, t) : null), [data, tab, t]);

  const regionItems = [...s.lists.regions, { id: NO_REGION, name: t('reports.filters.noRegion') }];
  const customerItems = s.lists.txnCustomers.map((c) => ({ id: c.id, name: c.name, ...(c.region_name ? { meta: c.region_name } : {}) }));
  const filters = (
    <>
      <TxnSearch />
      <FilterPicker id="region" label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={regionItems} value={region} onChange={reportFilterSetters.setTxnRegionFilter} />
      <FilterPicker id="customer" empty={t('reports.filters.noCustomers')} label={t('reports.filters.byCustomer')} placeholder={t('reports.filters.allCustomers')} items={customerItems} value={s.txnCustomerFilter} onChange={reportFilterSetters.setTxnCustomerFilter} />
      <ChoiceFilter
        id="type"
        label={t('reports.filters.byType')}
        allLabel={t('reports.transactions.allEntries')}
        value={s.txnTypeFilter}
        onChange={reportFilterSetters.setTxnTypeFilter}
        choices={TYPES.map((type) => ({ value: type, label: txnTypeLabel(type, t) }))}
      />
      {(s.txnTypeFilter === null || s.txnTypeFilter === 'payment') && (
        <ChoiceFilter
          id="method"
          label={t('reports.filters.byMethod')}
          allLabel={t('reports.filters.allStatuses')}
          value={s.txnMethodFilter}
          onChange={reportFilterSetters.setTxnMethodFilter}
          choices={METHODS.map((m) => ({ value: m, label: txnMethodLabel(m, t) }))}
        />
      )}
      <FilterPicker id="user" label={k('colRecordedBy')} placeholder={t('reports.filters.allStatuses')} items={s.lists.users} value={s.txnUserFilter} onChange={reportFilterSetters.setTxnUserFilter} />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="collected" label={k('collected')} value={formatMoney(data.collected_cents)} sub={`${String(data.txn_count)} ${k('entriesLower')} · ${String(data.customer_count)} ${k('customersLower')}`} />
      <SummaryCard card="charges" label={k('charges')} value={formatMoney(data.charges_cents)} sub={k('chargesSub')} />
      <SummaryCard card="credits" label={k('credits')} value={formatMoney(data.credits_cents)} sub={k('creditsSub')} />
      <SummaryCard card="net" label={k('netChange')} value={formatMoney(data.net_cents)} sub={data.net_cents > 0 ? k('duesGrew') : data.net_cents < 0 ? k('duesFell') : k('duesFlat')} />
    </>
  ) : null;

  const tabs = (
    <ReportTabs
      value={tab}
      onChange={setTab}
      tabs={[
        { value: 'log', label: k('tabLog') },
        { value: 'daily', label: k('tabDaily') },
        { value: 'splits', label: k('tabSplits') },
      ]}
    />
  );

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'search', value: s.txnSearch }, { kind: 'region', value: regionItems.find((x) => x.id === region)?.name }, { kind: 'customer', value: customerItems.find((x) => x.id === s.txnCustomerFilter)?.name }, { kind: 'type', value: s.txnTypeFilter ? txnTypeLabel(s.txnTypeFilter, t) : null }, { kind: 'type', value: s.txnMethodFilter ? txnMethodLabel(s.txnMethodFilter, t) : null }, { kind: 'staff', value: s.lists.users.find((x) => x.id === s.txnUserFilter)?.name }])}
      slug="transactions"
      filters={filters}
      cards={cards}
      tabs={tabs}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.rows.length === 0}>
        {(d) => (
          <>
            {tab === 'log' && (
              <VirtualPrintableTable
                tableId="transactions-log"
                rows={d.rows}
                rowKey={(e) => e.id}
                header={
                  <PrintableHeader>
                    <PrintableHead>{k('colTxnNoDate')}</PrintableHead>
                    <PrintableHead>{k('colCustomer')}</PrintableHead>
                    <PrintableHead>{k('colType')}</PrintableHead>
                    <PrintableHead>{k('colReference')}</PrintableHead>
                    <PrintableHead>{k('colRecordedBy')}</PrintableHead>
                    <PrintableHead align="end">{k('colAmount')}</PrintableHead>
                  </PrintableHeader>
                }
                renderRow={(e) => (
                  <PrintableRow>
                    <PrintableCell>
                      <span className="font-mono text-xs" dir="ltr">
                        {displayTxnNo(e)}
                      </span>
                      <span className="block text-xs text-muted-foreground" dir="ltr">
                        {formatDisplayDateTime(e.created_at)}
                      </span>
                    </PrintableCell>
                    <PrintableCell>
                      <DialogLink dialog="customer-transactions" params={{ id: e.customer_id }}>
                        {e.customer_name}
                      </DialogLink>
                    </PrintableCell>
                    <PrintableCell>
                      {txnTypeLabel(e.type, t)}
                      {e.method ? <span className="text-muted-foreground">{` · ${txnMethodLabel(e.method, t)}`}</span> : null}
                    </PrintableCell>
                    <PrintableCell>{e.reference ?? ''}</PrintableCell>
                    <PrintableCell>{e.user_name ?? ''}</PrintableCell>
                    <PrintableCell align="end" className={e.signed_cents < 0 ? 'text-emerald-700 dark:text-emerald-400' : ''}>
                      {formatMoney(e.signed_cents)}
                    </PrintableCell>
                  </PrintableRow>
                )}
              />
            )}
            {tab === 'daily' && (
              <PrintableTable tableId="transactions-daily">
                <PrintableHeader>
                  <PrintableHead>{k('colDate')}</PrintableHead>
                  <PrintableHead align="end">{k('colEntries')}</PrintableHead>
                  <PrintableHead align="end">{k('colCollected')}</PrintableHead>
                  <PrintableHead align="end">{k('colCharges')}</PrintableHead>
                  <PrintableHead align="end">{k('colCredits')}</PrintableHead>
                  <PrintableHead align="end">{k('colNet')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  {d.daily.map((day) => (
                    <PrintableRow key={day.date}>
                      <PrintableCell>
                        <span dir="ltr">{day.date}</span>
                      </PrintableCell>
                      <PrintableCell align="end">{screenCount(day.count)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(day.collected_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(day.charges_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(day.credits_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(day.net_cents)}</PrintableCell>
                    </PrintableRow>
                  ))}
                </PrintableBody>
              </PrintableTable>
            )}
            {tab === 'splits' &&
              (
                [
                  ['method', k('byMethod'), d.by_method],
                  ['staff', k('byStaff'), d.by_staff],
                  ['type', k('byType'), d.by_type],
                ] as const
              ).map(([split, title, list]) => (
                <Section key={split} title={title} id={split}>
                  <PrintableTable tableId={`transactions-${split}`}>
                    <PrintableHeader>
                      <PrintableHead>{k('colLabel')}</PrintableHead>
                      <PrintableHead align="end">{k('colEntries')}</PrintableHead>
                      <PrintableHead align="end">{k('colAmount')}</PrintableHead>
                      <PrintableHead align="end">{k('colShare')}</PrintableHead>
                    </PrintableHeader>
                    <PrintableBody>
                      {list.map((row) => (
                        <PrintableRow key={row.key}>
                          <PrintableCell>{breakdownLabel(split, row, t)}</PrintableCell>
                          <PrintableCell align="end">{screenCount(row.count)}</PrintableCell>
                          <PrintableCell align="end">{formatMoney(row.amount_cents)}</PrintableCell>
                          <PrintableCell align="end">{`${row.share_pct.toFixed(1)}%`}</PrintableCell>
                        </PrintableRow>
                      ))}
                    </PrintableBody>
                  </PrintableTable>
                </Section>
              ))}
          </>
        )}
      </ReportBody>
    </ReportShell>
  );
}
