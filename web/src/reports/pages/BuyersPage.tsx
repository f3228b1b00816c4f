/**
 * Walk-in buyers named on counter bills, kept in page state: the report
 * runs on opening and whenever the range changes, and only the latest
 * run's answer is shown. The search, region and segment narrow the loaded
 * list on the page (no new run); the CSV writes the receipts of the
 * buyers on screen. Each buyer opens to its receipts.
 */
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDate, formatDisplayDateTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { findReport } from '../catalog';
import { getBuyersReport, type BuyerEntry, type BuyersReport } from '../queries/customers';
import type { ReportDateRange } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { useReportStore } from '../store';
import { screenCount, screenMoney } from './cells';
import { ChoiceFilter, filterDescription, FilterPicker, ReportBody, SummaryCard } from './common';
import { buyersCsv, prescriberOf } from './csv/customers';
import { filterBuyers, namedShare, type BuyerSegment } from './search';
import { ExpandAllToggle, PageSearchBox, PersonLines, RowToggle } from './shapes';
import { usePageReport } from './usePageReport';

const ENTRY = findReport('buyers');
const query = (range: ReportDateRange): Promise<BuyersReport> => getBuyersReport(range.from, range.to);
const SEGMENTS = ['repeat', 'once'] as const;

function BuyerRows({ b, open, onToggle }: { b: BuyerEntry; open: boolean; onToggle: () => void }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.buyers.${name}`);
  return (
    <>
      <PrintableRow>
        <PrintableCell>
          <div className="flex items-start">
            <RowToggle open={open} onToggle={onToggle} label={k('showBills')} />
            <div>
              <PersonLines name={b.name || '—'} phone={b.phone} cnic={b.cnic} extra={[b.region_name, b.address].filter(Boolean).join(' · ') || null} />
            </div>
          </div>
        </PrintableCell>
        <PrintableCell align="end">{`${screenCount(b.bills)}${b.returns ? ` · ${String(b.returns)} ${k('returnsShort')}` : ''}`}</PrintableCell>
        <PrintableCell align="end">{screenCount(b.items)}</PrintableCell>
        <PrintableCell>{formatDisplayDate(b.first_at)}</PrintableCell>
        <PrintableCell>{formatDisplayDate(b.last_at)}</PrintableCell>
        <PrintableCell align="end">
          <span className="block">{screenMoney(b.spent_cents)}</span>
          {b.bills > 1 && <span className="block text-xs text-muted-foreground">{`${k('avgShort')} ${formatMoney(b.avg_bill_cents)}`}</span>}
        </PrintableCell>
      </PrintableRow>
      {open &&
        b.receipts.map((r) => (
          <PrintableRow key={r.order_id} muted className="text-xs text-muted-foreground">
            <PrintableCell className="ps-8">
              <span className={`font-mono ${r.voided ? 'line-through' : ''}`}>{r.order_no}</span>
              <span className="ms-2">{r.type === 'return' ? k('return') : k('sale')}</span>
              {r.voided && <span className="ms-2 text-red-600">{k('voided')}</span>}
              {prescriberOf(r.extra) && <span className="block">{`${t('buyer.extras.doctor')}: ${prescriberOf(r.extra)}`}</span>}
            </PrintableCell>
            <PrintableCell align="end">{r.staff ?? ''}</PrintableCell>
            <PrintableCell align="end">{screenCount(r.items)}</PrintableCell>
            <PrintableCell>{formatDisplayDateTime(r.ts)}</PrintableCell>
            <PrintableCell />
            <PrintableCell align="end">{screenMoney(r.type === 'return' ? -r.total_cents : r.total_cents)}</PrintableCell>
          </PrintableRow>
        ))}
    </>
  );
}

export function BuyersPage() {
  const { t } = useI18n();
  const range = useReportStore((s) => s.dateRange);
  const regions = useReportStore((s) => s.lists.regions);
  const rangeKey = `${range.from}|${range.to}`;
  const { data, loading, error, run } = usePageReport(query, range, rangeKey);
  const [search, setSearch] = useState('');
  const [regionId, setRegionId] = useState<string | null>(null);
  const [segment, setSegment] = useState<BuyerSegment>('all');
  const [expandAll, setExpandAll] = useState(false);
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());
  const k = (name: string) => t(`reports.buyers.${name}`);
  useEffect(() => {
    void useReportStore.getState().loadList('regions');
  }, []);
  const buyers = useMemo(() => (data ? filterBuyers(data.buyers, { search, regionId, segment }) : []), [data, search, regionId, segment]);
  const buildCsv = useCallback(() => (data ? buyersCsv(buyers, range, t) : null), [data, buyers, range, t]);
  const toggle = (key: string) => {
    setOpened((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  };

  const filters = (
    <>
      <PageSearchBox id="buyers" value={search} onChange={setSearch} placeholder={k('searchPlaceholder')} />
      <FilterPicker id="region" empty={t('reports.filters.noRegions')} label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={regions} value={regionId} onChange={setRegionId} />
      <ChoiceFilter
        id="segment"
        label={k('colBuyer')}
        allLabel={k('segmentAll')}
        value={segment === 'all' ? null : segment}
        onChange={(v) => { setSegment(v ?? 'all'); }}
        choices={SEGMENTS.map((v) => ({ value: v, label: v === 'repeat' ? k('segmentRepeat') : k('segmentOnce') }))}
      />
      <ExpandAllToggle expanded={expandAll} onChange={(v) => { setExpandAll(v); setOpened(new Set()); }} expandKey="reports.buyers.expandAll" collapseKey="reports.buyers.collapseAll" />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="buyers" label={k('kpiBuyers')} value={String(data.buyers.length)} sub={`${String(data.repeat_buyers)} ${k('kpiRepeatSub')}`} />
      <SummaryCard card="bills" label={k('kpiBills')} value={String(data.named_bills)} sub={`${String(namedShare(data.named_bills, data.unnamed_bills))}% ${k('kpiCaptureSub')}`} />
      <SummaryCard card="spent" label={k('kpiSpent')} value={formatMoney(data.total_spent_cents)} sub={data.total_returned_cents ? `${formatMoney(data.total_returned_cents)} ${k('kpiReturnedSub')}` : undefined} />
      <SummaryCard card="average" label={k('kpiAvgBill')} value={formatMoney(data.named_bills > 0 ? Math.round(data.total_spent_cents / data.named_bills) : 0)} />
    </>
  ) : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([
        { kind: 'search', value: search },
        { kind: 'region', value: regions.find((r) => r.id === regionId)?.name },
        { kind: 'type', value: segment === 'all' ? null : segment === 'repeat' ? k('segmentRepeat') : k('segmentOnce') },
      ])}
      slug="buyers"
      filters={filters}
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.buyers.length === 0}>
        {() =>
          buyers.length === 0 ? (
            <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-empty>
              {k('noMatches')}
            </p>
          ) : (
            <PrintableTable tableId="buyers" sortable={false}>
              <PrintableHeader>
                <PrintableHead>{k('colBuyer')}</PrintableHead>
                <PrintableHead align="end">{k('colBills')}</PrintableHead>
                <PrintableHead align="end">{k('colItems')}</PrintableHead>
                <PrintableHead>{k('colFirstSeen')}</PrintableHead>
                <PrintableHead>{k('colLastSeen')}</PrintableHead>
                <PrintableHead align="end">{k('colSpent')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {buyers.map((b) => (
                  <BuyerRows key={b.key} b={b} open={expandAll !== opened.has(b.key)} onToggle={() => { toggle(b.key); }} />
                ))}
              </PrintableBody>
            </PrintableTable>
          )
        }
      </ReportBody>
    </ReportShell>
  );
}
