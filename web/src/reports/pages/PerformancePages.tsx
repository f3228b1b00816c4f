/**
 * Product and staff performance, both run on opening and compare the
 * range with the previous period of the same length. The staff page adds
 * the incentive calculator: a basis and a rate kept per device, each
 * person's incentive rounded half up, nothing on a negative basis.
 */
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from 'react';
import { fromFixedQty } from '../../catalogue/quantity';
import { roleLabel } from '../../access/roleLabel';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { useUiPref } from '../../settings/uiPrefs';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { findReport } from '../catalog';
import { getProductPerformance, type ProductPerformance } from '../queries/productPerformance';
import { getStaffPerformance, type MixEntry, type StaffPerformance } from '../queries/staffPerformance';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { incentiveOf, periodChartHeight, periodRows } from './calc';
import { screenCount, screenMoney, screenQty } from './cells';
import { ChoiceFilter, ExchangesNotIncluded, FilterPicker, ReportBody, ReportTabs, Section, SummaryCard, useChannels, useReportTab, useStoreReport, filterDescription } from './common';
import {
  basisAmount,
  basisLabel,
  INCENTIVE_BASES,
  PRODUCT_TABS,
  productPerformanceCsv,
  STAFF_TABS,
  staffName,
  staffPerformanceCsv,
  type IncentiveBasis,
  type ProductTab,
  type StaffTab,
} from './csv/performance';
import { PctBox } from './ProfitLossPage';

const PRODUCT_ENTRY = findReport('product-performance');
const STAFF_ENTRY = findReport('staff-performance');
const productQuery = (args: ReportArgs) => getProductPerformance(args);
const staffQuery = (args: ReportArgs) => getStaffPerformance(args);
const pct = (n: number) => `${n.toFixed(1)}%`;

const PeriodChart = lazy(() => import('./PeriodChart'));

/**
 * Above the open tab's table: the previous period it is compared with and
 * the chart of its first rows, this period beside the previous one.
 */
function PeriodComparison({ data, tab }: { data: ProductPerformance; tab: ProductTab }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.productPerformance.${name}`);
  const { rows, total } = periodRows(data, tab, { unassigned: k('unassigned'), noRegion: k('noRegion') });
  if (rows.length === 0) return null;
  return (
    <section className="mb-4 rounded-lg border p-3 print:hidden" data-period-comparison={tab}>
      <div className="mb-2 flex flex-wrap items-baseline justify-between gap-2 text-xs text-muted-foreground">
        <span className="text-sm font-medium text-foreground">
          {tab === 'products' ? k('topNOf').replace('{shown}', String(rows.length)).replace('{total}', String(total)) : k('revenue')}
        </span>
        <span>
          {`${t('reports.trend.comparedWith')} `}
          <span dir="ltr" className="tabular-nums">{`${formatDisplayDate(data.prev_range.from)} → ${formatDisplayDate(data.prev_range.to)}`}</span>
        </span>
      </div>
      <Suspense fallback={<div style={{ height: periodChartHeight(rows.length) }} aria-hidden />}>
        <PeriodChart rows={rows} currentLabel={k('revenue')} previousLabel={t('reports.productPerformance.csv.prevRevenue')} />
      </Suspense>
    </section>
  );
}

function Trend({ pct: change }: { pct: number | null }) {
  const { t } = useI18n();
  if (change === null) return <span className="text-xs font-semibold text-sky-700 dark:text-sky-400">{t('reports.trend.new')}</span>;
  return <span className={change < 0 ? 'text-red-600 dark:text-red-400' : 'text-emerald-700 dark:text-emerald-400'}>{`${change > 0 ? '+' : ''}${change.toFixed(1)}%`}</span>;
}

/** The counter/invoice source choice, shown when both channels apply or a source is set. */
function SourceFilter({ value, onChange, shown }: { value: 'pos' | 'invoices' | 'both'; onChange: (v: 'pos' | 'invoices' | 'both') => void; shown: boolean }) {
  const { t } = useI18n();
  if (!shown && value === 'both') return null;
  return (
    <ChoiceFilter
      id="source"
      label={t('reports.staffPerformance.sourcePlaceholder')}
      allLabel={t('reports.staffPerformance.sourceBoth')}
      value={value === 'both' ? null : value}
      onChange={(v) => { onChange(v ?? 'both'); }}
      choices={[
        { value: 'pos', label: t('reports.staffPerformance.sourcePos') },
        { value: 'invoices', label: t('reports.staffPerformance.sourceInvoices') },
      ]}
    />
  );
}

function VariantPicker() {
  const { t } = useI18n();
  const value = useReportStore((s) => s.perfVariantFilter);
  const [chosen, setChosen] = useState<SuggestionItem | null>(null);
  const [text, setText] = useState('');
  if (value === null && chosen !== null) {
    setChosen(null);
    setText('');
  }
  const search = useCallback(async (term: string) => (await useReportStore.getState().searchPerfVariants(term)).map((v) => ({ id: v.id, name: v.name, ...(v.sku ? { meta: v.sku } : {}) })), []);
  return (
    <label className="flex min-w-48 flex-col gap-1 text-xs text-muted-foreground">
      <span>{t('reports.filters.byProductSku')}</span>
      <SearchSelect
        aria-label={t('reports.filters.byProductSku')}
        searchFn={search}
        value={chosen}
        inputValue={text}
        onInputChange={(next) => {
          setText(next);
          if (next.trim() === '' && value !== null) reportFilterSetters.setPerfVariantFilter(null);
        }}
        onSelect={(item) => {
          setChosen(item);
          setText(item?.name ?? '');
          reportFilterSetters.setPerfVariantFilter(item?.id ?? null);
        }}
        placeholder={t('reports.filters.byProductSku')}
      />
    </label>
  );
}

export function ProductPerformancePage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('productPerf', productQuery, { lists: ['brands', 'categories', 'regions'] });
  const [tab, setTab] = useReportTab('product-performance', PRODUCT_TABS);
  const ch = useChannels({ pos: data?.has_pos ?? false, invoices: data?.has_invoices ?? false });
  const k = (name: string) => t(`reports.productPerformance.${name}`);
  const region = s.perfRegionFilter;
  useEffect(() => {
    void useReportStore.getState().loadList('perfCustomers');
  }, [region]);
  const buildCsv = useCallback(() => (data ? productPerformanceCsv(data, tab, t) : null), [data, tab, t]);

  const filters = (
    <>
      <FilterPicker id="brand" empty={t('reports.filters.noBrands')} label={t('reports.filters.byBrand')} placeholder={t('reports.filters.allBrands')} items={s.lists.brands} value={s.perfBrandFilter} onChange={reportFilterSetters.setPerfBrandFilter} />
      <FilterPicker id="category" empty={t('reports.filters.noCategories')} label={t('reports.filters.byCategory')} placeholder={t('reports.filters.allCategories')} items={s.lists.categories} value={s.perfCategoryFilter} onChange={reportFilterSetters.setPerfCategoryFilter} />
      <VariantPicker />
      <FilterPicker id="region" empty={t('reports.filters.noRegions')} label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={s.lists.regions} value={region} onChange={reportFilterSetters.setPerfRegionFilter} />
      <FilterPicker id="customer" empty={t('reports.filters.noCustomers')} label={t('reports.filters.byCustomer')} placeholder={t('reports.filters.allCustomers')} items={s.lists.perfCustomers} value={s.perfCustomerFilter} onChange={reportFilterSetters.setPerfCustomerFilter} />
      <SourceFilter value={s.perfSourceFilter} onChange={reportFilterSetters.setPerfSourceFilter} shown={ch.split} />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard
        card="revenue"
        label={t('reports.productPerformance.csv.revenue')}
        value={formatMoney(data.total_revenue_cents)}
        sub={
          <>
            <Trend pct={data.total_change_pct} /> {k('vsPrev')} · {t('reports.salesBeforeTax')}
          </>
        }
      />
      <SummaryCard card="units" label={t('reports.productPerformance.csv.qty')} value={screenQty(data.total_qty)} />
      <SummaryCard card="products" label={t('reports.productPerformance.csv.products')} value={String(data.product_count)} />
      <SummaryCard card="customers" label={t('reports.productPerformance.csv.customers')} value={String(data.customer_count)} />
    </>
  ) : null;

  const groupTable = (groups: NonNullable<typeof data>['brands'], label: string) => (
    <PrintableTable tableId={`perf-${tab}`}>
      <PrintableHeader>
        <PrintableHead>{label}</PrintableHead>
        <PrintableHead align="end">{t('reports.productPerformance.csv.products')}</PrintableHead>
        <PrintableHead align="end">{t('reports.productPerformance.csv.qty')}</PrintableHead>
        <PrintableHead align="end">{t('reports.productPerformance.csv.revenue')}</PrintableHead>
        <PrintableHead align="end">{t('reports.staffPerformance.colTrend')}</PrintableHead>
        <PrintableHead align="end">{t('reports.productPerformance.csv.share')}</PrintableHead>
      </PrintableHeader>
      <PrintableBody>
        {groups.map((g) => (
          <PrintableRow key={g.id}>
            <PrintableCell>{g.name || k('unassigned')}</PrintableCell>
            <PrintableCell align="end">{screenCount(g.product_count)}</PrintableCell>
            <PrintableCell align="end">{screenQty(g.qty)}</PrintableCell>
            <PrintableCell align="end">{screenMoney(g.revenue_cents)}</PrintableCell>
            <PrintableCell align="end">
              <Trend pct={g.change_pct} />
            </PrintableCell>
            <PrintableCell align="end">{pct(g.share_pct)}</PrintableCell>
          </PrintableRow>
        ))}
      </PrintableBody>
    </PrintableTable>
  );

  return (
    <ReportShell
      title={PRODUCT_ENTRY ? t(PRODUCT_ENTRY.title) : k('title')}
      description={PRODUCT_ENTRY ? t(PRODUCT_ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'brand', value: s.lists.brands.find((x) => x.id === s.perfBrandFilter)?.name }, { kind: 'category', value: s.lists.categories.find((x) => x.id === s.perfCategoryFilter)?.name }, { kind: 'product', value: s.perfVariantFilter ? (data?.products.find((p) => p.variant_id === s.perfVariantFilter)?.product_name ?? null) : null }, { kind: 'region', value: s.lists.regions.find((x) => x.id === region)?.name }, { kind: 'customer', value: s.lists.perfCustomers.find((x) => x.id === s.perfCustomerFilter)?.name }, { kind: 'type', value: ((v: 'pos' | 'invoices' | 'both') => (v === 'both' ? null : v === 'pos' ? t('reports.staffPerformance.sourcePos') : t('reports.staffPerformance.sourceInvoices')))(s.perfSourceFilter) }])}
      slug="product-performance"
      filters={filters}
      cards={cards}
      tabs={
        <ReportTabs
          value={tab}
          onChange={setTab}
          tabs={PRODUCT_TABS.map((v) => ({ value: v, label: t(`reports.productPerformance.csv.${v === 'products' ? 'product' : v === 'brands' ? 'brand' : v === 'categories' ? 'category' : 'region'}`) }))}
        />
      }
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.products.length === 0}>
        {(d) => (
          <>
            <ExchangesNotIncluded />
            <PeriodComparison data={d} tab={tab} />
            {tab === 'products' && (
              <PrintableTable tableId="perf-products">
                <PrintableHeader>
                  <PrintableHead>{t('reports.productPerformance.csv.product')}</PrintableHead>
                  <PrintableHead align="end">{t('reports.productPerformance.csv.qty')}</PrintableHead>
                  <PrintableHead align="end">{t('reports.productPerformance.csv.freeQty')}</PrintableHead>
                  <PrintableHead align="end">{t('reports.productPerformance.csv.customers')}</PrintableHead>
                  <PrintableHead align="end">{t('reports.productPerformance.csv.revenue')}</PrintableHead>
                  <PrintableHead align="end">{t('reports.staffPerformance.colTrend')}</PrintableHead>
                  <PrintableHead align="end">{t('reports.productPerformance.csv.share')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  {d.products.map((p) => (
                    <PrintableRow key={p.variant_id}>
                      <PrintableCell>
                        {p.product_name}
                        {p.variant_sku ? <span className="text-muted-foreground">{` · ${p.variant_sku}`}</span> : null}
                      </PrintableCell>
                      <PrintableCell align="end">{screenQty(p.qty)}</PrintableCell>
                      <PrintableCell align="end">{screenQty(p.free_qty)}</PrintableCell>
                      <PrintableCell align="end">{screenCount(p.customer_count)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
                      <PrintableCell align="end">
                        <Trend pct={p.change_pct} />
                      </PrintableCell>
                      <PrintableCell align="end">{pct(p.share_pct)}</PrintableCell>
                    </PrintableRow>
                  ))}
                </PrintableBody>
              </PrintableTable>
            )}
            {tab === 'brands' && groupTable(d.brands, t('reports.productPerformance.csv.brand'))}
            {tab === 'categories' && groupTable(d.categories, t('reports.productPerformance.csv.category'))}
            {tab === 'regions' &&
              d.regions.map((g) => (
                <Section key={g.region_id} id={g.region_id} title={g.region_name || k('noRegion')} aside={`${formatMoney(g.revenue_cents)} · ${pct(g.share_pct)}`}>
                  <PrintableTable tableId="perf-regions">
                    <PrintableHeader>
                      <PrintableHead>{t('reports.productPerformance.csv.product')}</PrintableHead>
                      <PrintableHead align="end">{t('reports.productPerformance.csv.qty')}</PrintableHead>
                      <PrintableHead align="end">{t('reports.productPerformance.csv.revenue')}</PrintableHead>
                      <PrintableHead align="end">{t('reports.productPerformance.csv.regionShare')}</PrintableHead>
                    </PrintableHeader>
                    <PrintableBody>
                      {g.products.map((p) => (
                        <PrintableRow key={p.variant_id}>
                          <PrintableCell>{p.product_name}</PrintableCell>
                          <PrintableCell align="end">{screenQty(p.qty)}</PrintableCell>
                          <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
                          <PrintableCell align="end">{pct(p.share_pct)}</PrintableCell>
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

function MixTable({ data, tab }: { data: StaffPerformance; tab: Exclude<StaffTab, 'staff' | 'incentives'> }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.staffPerformance.${name}`);
  const mixOf = (list: MixEntry[]) => list;
  return (
    <>
      {data.staff.map((s) => {
        const mix = mixOf(tab === 'brands' ? s.brands : tab === 'products' ? s.products : s.customers);
        if (mix.length === 0) return null;
        return (
          <Section key={s.user_id} id={s.user_id} title={staffName(s, t)} aside={roleLabel(t, s.role)}>
            <PrintableTable tableId={`staff-${tab}`}>
              <PrintableHeader>
                <PrintableHead>{tab === 'brands' ? k('colBrand') : tab === 'products' ? k('colProduct') : k('colCustomer')}</PrintableHead>
                <PrintableHead align="end">{k('colQty')}</PrintableHead>
                <PrintableHead align="end">{k('colSales')}</PrintableHead>
                <PrintableHead align="end">{k('colBills')}</PrintableHead>
                <PrintableHead align="end">{k('colShare')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {mix.map((m) => (
                  <PrintableRow key={m.id}>
                    <PrintableCell>
                      {tab === 'brands' ? m.name || k('noBrand') : m.name}
                      {m.sub ? <span className="text-muted-foreground">{` · ${m.sub}`}</span> : null}
                    </PrintableCell>
                    <PrintableCell align="end">{screenQty(m.qty)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(m.revenue_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenCount(m.doc_count)}</PrintableCell>
                    <PrintableCell align="end">{pct(m.share_pct)}</PrintableCell>
                  </PrintableRow>
                ))}
              </PrintableBody>
            </PrintableTable>
          </Section>
        );
      })}
    </>
  );
}

export function StaffPerformancePage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('staffPerf', staffQuery, { lists: ['users', 'brands', 'regions'] });
  const [tab, setTab] = useReportTab('staff-performance', STAFF_TABS);
  const [basisPref, setBasis] = useUiPref('reports.staff.incentiveBasis', 'staff-performance');
  const [rate, setRate] = useUiPref('reports.staff.incentiveRate', 'staff-performance');
  const basis: IncentiveBasis = (INCENTIVE_BASES as readonly string[]).includes(basisPref) ? (basisPref as IncentiveBasis) : 'revenue';
  const ch = useChannels({
    pos: (data?.staff ?? []).some((p) => p.pos_order_count > 0),
    invoices: (data?.staff ?? []).some((p) => p.invoice_count > 0),
  });
  const k = (name: string) => t(`reports.staffPerformance.${name}`);
  const buildCsv = useCallback(() => (data ? staffPerformanceCsv(data, tab, { channels: ch, basis, ratePct: rate }, t) : null), [data, tab, ch, basis, rate, t]);
  const pool = useMemo(() => (data ? data.staff.reduce((sum, p) => sum + incentiveOf(basisAmount(p, basis), rate), 0) : 0), [data, basis, rate]);
  const top = data?.staff[0];
  const schemes = data ? data.total_promo.free_qty_units !== 0 || data.total_promo.scheme_discount_cents !== 0 : false;

  const filters = (
    <>
      <FilterPicker id="staff" label={k('filterByStaff')} placeholder={k('wholeTeam')} items={s.lists.users} value={s.staffUserFilter} onChange={reportFilterSetters.setStaffUserFilter} />
      <FilterPicker id="brand" empty={t('reports.filters.noBrands')} label={t('reports.filters.byBrand')} placeholder={t('reports.filters.allBrands')} items={s.lists.brands} value={s.staffBrandFilter} onChange={reportFilterSetters.setStaffBrandFilter} />
      <FilterPicker id="region" empty={t('reports.filters.noRegions')} label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={s.lists.regions} value={s.staffRegionFilter} onChange={reportFilterSetters.setStaffRegionFilter} />
      <SourceFilter value={s.staffSourceFilter} onChange={reportFilterSetters.setStaffSourceFilter} shown={ch.split} />
      {ch.b2b && (
        <label className="flex flex-col gap-1 text-xs text-muted-foreground">
          <span>{k('creditPlaceholder')}</span>
          <select
            className="h-9 rounded-md border bg-transparent px-2 text-sm"
            value={s.staffCreditFilter}
            data-report-filter="credit"
            onChange={(e) => { reportFilterSetters.setStaffCreditFilter(e.target.value === 'creator' ? 'creator' : 'salesman'); }}
          >
            <option value="salesman">{k('creditSalesman')}</option>
            <option value="creator">{k('creditCreator')}</option>
          </select>
        </label>
      )}
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard
        card="sales"
        label={k('colSales')}
        value={formatMoney(data.total_revenue_cents)}
        sub={
          <>
            <Trend pct={data.total_change_pct} /> {t('reports.salesBeforeTax')}
          </>
        }
      />
      <SummaryCard card="people" label={k('peopleLower')} value={String(data.staff_count)} sub={top ? `${k('topLower')}: ${staffName(top, t)}` : undefined} />
      <SummaryCard
        card="profit"
        label={k('colProfit')}
        value={formatMoney(data.total_gross_profit_cents)}
        sub={data.total_costed_revenue_cents !== data.total_revenue_cents ? `${k('costedOnly')}: ${formatMoney(data.total_costed_revenue_cents)}` : undefined}
      />
      <SummaryCard card="collected" label={k('colCollections')} value={formatMoney(data.total_collections_cents)} />
      <SummaryCard card="pool" label={k('incentivePool')} value={rate > 0 ? formatMoney(pool) : '—'} sub={rate > 0 ? undefined : k('setRateHint')} />
      {schemes && <SummaryCard card="schemes" label={k('schemes')} value={screenQty(fromFixedQty(data.total_promo.free_qty_units))} sub={`${k('schemeDiscountLower')} ${formatMoney(data.total_promo.scheme_discount_cents)}`} />}
    </>
  ) : null;

  return (
    <ReportShell
      title={STAFF_ENTRY ? t(STAFF_ENTRY.title) : k('title')}
      description={STAFF_ENTRY ? t(STAFF_ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'staff', value: s.lists.users.find((x) => x.id === s.staffUserFilter)?.name }, { kind: 'brand', value: s.lists.brands.find((x) => x.id === s.staffBrandFilter)?.name }, { kind: 'region', value: s.lists.regions.find((x) => x.id === s.staffRegionFilter)?.name }, { kind: 'type', value: ((v: 'pos' | 'invoices' | 'both') => (v === 'both' ? null : v === 'pos' ? t('reports.staffPerformance.sourcePos') : t('reports.staffPerformance.sourceInvoices')))(s.staffSourceFilter) }, { kind: 'type', value: ch.b2b && s.staffCreditFilter === 'creator' ? k('creditCreator') : null }])}
      slug="staff-performance"
      filters={filters}
      cards={cards}
      tabs={
        <ReportTabs
          value={tab}
          onChange={setTab}
          tabs={STAFF_TABS.map((v) => ({ value: v, label: k(`tab${v.charAt(0).toUpperCase()}${v.slice(1)}`) }))}
        />
      }
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody
        data={data}
        loading={loading}
        error={error}
        range={range}
        emptyText={data && data.unattributed_revenue_cents !== 0 ? k('emptyUnattributed').replace('{amount}', formatMoney(data.unattributed_revenue_cents)) : k('empty')}
        isEmpty={(d) => d.staff.length === 0}
      >
        {(d) => (
          <>
            <ExchangesNotIncluded />
            {tab === 'staff' && (
              <PrintableTable tableId="staff-leaderboard">
                <PrintableHeader>
                  <PrintableHead>{k('colStaff')}</PrintableHead>
                  <PrintableHead align="end">{k('colSales')}</PrintableHead>
                  <PrintableHead align="end">{k('colBills')}</PrintableHead>
                  <PrintableHead align="end">{k('colQty')}</PrintableHead>
                  <PrintableHead align="end">{k('colReturns')}</PrintableHead>
                  <PrintableHead align="end">{k('colProfit')}</PrintableHead>
                  <PrintableHead align="end">{k('colCollections')}</PrintableHead>
                  <PrintableHead align="end">{k('colTrend')}</PrintableHead>
                  <PrintableHead align="end">{k('colShare')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  {d.staff.map((p) => (
                    <PrintableRow key={p.user_id} muted={!p.active}>
                      <PrintableCell>
                        {staffName(p, t)}
                        <span className="block text-xs text-muted-foreground">{roleLabel(t, p.role)}</span>
                      </PrintableCell>
                      <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenCount(p.doc_count)}</PrintableCell>
                      <PrintableCell align="end">{screenQty(p.qty)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(p.returns_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(p.gross_profit_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(p.collections_cents)}</PrintableCell>
                      <PrintableCell align="end">
                        <Trend pct={p.change_pct} />
                      </PrintableCell>
                      <PrintableCell align="end">{pct(p.share_pct)}</PrintableCell>
                    </PrintableRow>
                  ))}
                </PrintableBody>
              </PrintableTable>
            )}
            {(tab === 'brands' || tab === 'products' || tab === 'customers') && <MixTable data={d} tab={tab} />}
            {tab === 'incentives' && (
              <PrintableTable tableId="staff-incentives">
                <PrintableHeader>
                  <PrintableHead>{k('colStaff')}</PrintableHead>
                  <PrintableHead align="end">{k('colBasisAmount')}</PrintableHead>
                  <PrintableHead align="end">{k('colRate')}</PrintableHead>
                  <PrintableHead align="end">{k('colIncentive')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  {d.staff.map((p) => {
                    const amount = basisAmount(p, basis);
                    return (
                      <PrintableRow key={p.user_id}>
                        <PrintableCell>{staffName(p, t)}</PrintableCell>
                        <PrintableCell align="end">{formatMoney(amount)}</PrintableCell>
                        <PrintableCell align="end">{`${String(rate)}%`}</PrintableCell>
                        <PrintableCell align="end">
                          <span data-incentive={p.user_id}>{formatMoney(incentiveOf(amount, rate))}</span>
                        </PrintableCell>
                      </PrintableRow>
                    );
                  })}
                </PrintableBody>
              </PrintableTable>
            )}
            {d.unattributed_revenue_cents !== 0 && <p className="mt-2 text-xs text-muted-foreground">{k('unattributedNote').replace('{amount}', formatMoney(d.unattributed_revenue_cents))}</p>}
            <div className="mt-4 flex flex-wrap items-end gap-3 rounded-lg border p-3 print:hidden" data-incentive-calculator>
              <label className="flex flex-col gap-1 text-xs text-muted-foreground">
                <span>{k('basisPlaceholder')}</span>
                <select className="h-9 rounded-md border bg-transparent px-2 text-sm" value={basis} data-incentive-basis onChange={(e) => { setBasis(e.target.value); }}>
                  {INCENTIVE_BASES.map((b) => (
                    <option key={b} value={b}>
                      {basisLabel(b, t)}
                    </option>
                  ))}
                </select>
              </label>
              <PctBox id="incentive-rate" label={k('rateLabel')} hint={k('incentiveHint')} value={rate} onChange={setRate} />
              <p className="text-xs text-muted-foreground">{k('incentiveNote')}</p>
            </div>
          </>
        )}
      </ReportBody>
    </ReportShell>
  );
}
