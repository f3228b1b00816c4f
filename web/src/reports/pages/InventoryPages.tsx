/**
 * The purchases and stock-tracking pages, both run on opening. A bill
 * number opens the purchase's detail dialog while that dialog can open;
 * returns show under their bill. Stock shows one section per category with
 * each item's batches or serial units under it.
 */
import { Fragment, useCallback } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { findReport } from '../catalog';
import { getPurchasesReport } from '../queries/purchases';
import { getStockTracking, type StockVariant } from '../queries/stock';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { DASH, screenCount, screenMoney, screenQty, stockCategoryName } from './cells';
import { serialConditionText, serialStatusText } from '../../catalogue/screens/SerialUnitParts';
import { batchLabel } from '../../catalogue/stockLevels';
import { ChoiceFilter, DialogLink, FilterPicker, MultiFilterPicker, ReportBody, ReportTabs, Section, SummaryCard, useReportTab, useStoreReport, filterDescription } from './common';
import { PURCHASES_TABS, purchasesCsv, purchaseStatusLabel, stockTrackingCsv } from './csv/inventory';

const PURCHASES_ENTRY = findReport('purchases');
const STOCK_ENTRY = findReport('stock-tracking');
const purchasesQuery = (args: ReportArgs) => getPurchasesReport(args);
const stockQuery = (args: ReportArgs) => getStockTracking(args);
const PURCHASE_STATUSES = ['received', 'draft', 'cancelled'] as const;
const STOCK_STATUSES = ['in_stock', 'low', 'out', 'expiring', 'expired'] as const;

export function PurchasesPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('purchasesSummary', purchasesQuery, { lists: ['suppliers'] });
  const [tab, setTab] = useReportTab('purchases', PURCHASES_TABS);
  const k = (name: string) => t(`reports.purchases.${name}`);
  const buildCsv = useCallback(() => (data ? purchasesCsv(data, tab, t) : null), [data, tab, t]);

  const filters = (
    <>
      <FilterPicker id="supplier" empty={t('reports.filters.noSuppliers')} label={t('reports.filters.bySupplier')} placeholder={t('reports.filters.allSuppliers')} items={s.lists.suppliers} value={s.purchasesSupplierFilter} onChange={reportFilterSetters.setPurchasesSupplierFilter} />
      <ChoiceFilter
        id="status"
        label={t('reports.filters.byStatus')}
        allLabel={t('reports.filters.allStatuses')}
        value={s.purchasesStatusFilter as (typeof PURCHASE_STATUSES)[number] | null}
        onChange={reportFilterSetters.setPurchasesStatusFilter}
        choices={PURCHASE_STATUSES.map((v) => ({ value: v, label: k(v) }))}
      />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="purchased" label={k('totalPurchased')} value={formatMoney(data.total_purchased_cents)} sub={`${String(data.total_purchases)} ${k('billsLower')}${data.total_returned_cents ? ` · ${formatMoney(data.total_returned_cents)} ${k('returnedLower')}` : ''}`} />
      <SummaryCard card="paid" label={k('paid')} value={formatMoney(data.total_paid_cents)} />
      <SummaryCard card="owed" label={k('payable')} value={formatMoney(data.total_outstanding_cents)} />
      <SummaryCard card="items" label={k('itemsBought')} value={String(data.total_items)} sub={`${screenQty(data.total_qty)} ${k('unitsLower')}`} />
      <SummaryCard card="freight" label={k('freight')} value={formatMoney(data.total_freight_cents)} sub={k('freightSub')} />
    </>
  ) : null;

  return (
    <ReportShell
      title={PURCHASES_ENTRY ? t(PURCHASES_ENTRY.title) : k('title')}
      description={PURCHASES_ENTRY ? t(PURCHASES_ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'supplier', value: s.lists.suppliers.find((x) => x.id === s.purchasesSupplierFilter)?.name }, { kind: 'status', value: s.purchasesStatusFilter ? purchaseStatusLabel(s.purchasesStatusFilter, t) : null }])}
      slug="purchases"
      filters={filters}
      cards={cards}
      tabs={<ReportTabs value={tab} onChange={setTab} tabs={[{ value: 'bills', label: k('tabBills') }, { value: 'items', label: k('tabItems') }]} />}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.purchases.length === 0}>
        {(d) =>
          tab === 'bills' ? (
            <PrintableTable tableId="purchases-bills">
              <PrintableHeader>
                <PrintableHead>{k('colBillNo')}</PrintableHead>
                <PrintableHead>{k('colSupplier')}</PrintableHead>
                <PrintableHead>{k('colDate')}</PrintableHead>
                <PrintableHead align="end">{k('colLines')}</PrintableHead>
                <PrintableHead align="end">{k('colTotal')}</PrintableHead>
                <PrintableHead align="end">{k('colPaid')}</PrintableHead>
                <PrintableHead align="end">{k('colOutstanding')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {d.purchases.map((p) => (
                  <PrintableRow key={p.id} muted={p.status === 'cancelled'}>
                    <PrintableCell>
                      <DialogLink dialog="purchase-detail" params={{ id: p.id }} className="font-mono text-xs">
                        {p.invoice_no || k('noBillNo')}
                      </DialogLink>
                      {p.status !== 'received' && <span className="ms-1 text-xs text-muted-foreground">{purchaseStatusLabel(p.status, t)}</span>}
                      {p.returns.map((r) => (
                        <span key={r.id} className="block text-xs text-amber-700 dark:text-amber-400" data-purchase-return>
                          {`↩ ${r.doc_no} · ${formatMoney(r.total_cents)}`}
                        </span>
                      ))}
                    </PrintableCell>
                    <PrintableCell>{p.supplier_name || k('noSupplier')}</PrintableCell>
                    <PrintableCell>{formatDisplayDate(p.purchase_date ?? p.created_at)}</PrintableCell>
                    <PrintableCell align="end">{screenCount(p.line_count)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.net_total_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.paid_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.outstanding_cents)}</PrintableCell>
                  </PrintableRow>
                ))}
              </PrintableBody>
            </PrintableTable>
          ) : d.items.length === 0 ? (
            <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-empty>
              {k('emptyItems')}
            </p>
          ) : (
            <PrintableTable tableId="purchases-items">
              <PrintableHeader>
                <PrintableHead>{k('colItem')}</PrintableHead>
                <PrintableHead align="end">{k('colQty')}</PrintableHead>
                <PrintableHead align="end">{k('colAvgCost')}</PrintableHead>
                <PrintableHead align="end">{k('colTotalCost')}</PrintableHead>
                <PrintableHead align="end">{k('colSuppliers')}</PrintableHead>
                <PrintableHead>{k('colLastBought')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {d.items.map((i) => (
                  <PrintableRow key={i.variant_id}>
                    <PrintableCell>
                      {i.product_name}
                      {i.variant_sku ? <span className="text-muted-foreground">{` · ${i.variant_sku}`}</span> : null}
                    </PrintableCell>
                    <PrintableCell align="end">{`${screenQty(i.qty)}${i.base_unit ? ` ${i.base_unit}` : ''}`}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(i.avg_unit_cost_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(i.cost_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenCount(i.supplier_count)}</PrintableCell>
                    <PrintableCell>{formatDisplayDate(i.last_purchased_at)}</PrintableCell>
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

const statusKey = { in_stock: 'statusInStock', low: 'statusLow', out: 'statusOut' } as const;
const healthKey = { expired: 'healthExpired', expiring: 'healthExpiring', fresh: 'healthFresh', none: null } as const;

function StockRows({ v }: { v: StockVariant }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.stockTracking.${name}`);
  const badges = [v.track_batches ? k('trackBatches') : null, v.track_expiry ? k('trackExpiry') : null, v.is_serialized ? k('serialized') : null].filter(Boolean);
  const nextExpiry = v.batches.map((b) => b.expiry_date).filter((d): d is string => Boolean(d)).sort()[0];
  const worst = v.expired_batch_count ? 'expired' : v.expiring_batch_count ? 'expiring' : null;
  return (
    <>
      <PrintableRow>
        <PrintableCell>
          {v.product_name}
          {v.sku ? <span className="text-muted-foreground">{` · ${v.sku}`}</span> : null}
        </PrintableCell>
        <PrintableCell>
          <span className="text-xs text-muted-foreground">{badges.join(' · ') || DASH}</span>
        </PrintableCell>
        <PrintableCell align="end">{screenQty(v.total_qty)}</PrintableCell>
        <PrintableCell align="end">{screenMoney(v.price_cents)}</PrintableCell>
        <PrintableCell align="end">{v.batches.length > 1 ? `${String(v.batches.length)} ${k('batches')}` : screenMoney(v.batches[0]?.cost_cents)}</PrintableCell>
        <PrintableCell align="end">{screenMoney(v.total_value_cents)}</PrintableCell>
        <PrintableCell>{nextExpiry ? formatDisplayDate(nextExpiry) : DASH}</PrintableCell>
        <PrintableCell>{worst ? k(worst === 'expired' ? 'healthExpired' : 'healthExpiring') : DASH}</PrintableCell>
        <PrintableCell>
          <span className={v.status === 'out' ? 'text-red-600' : v.status === 'low' ? 'text-amber-600' : ''} data-stock-status={v.status}>
            {k(statusKey[v.status])}
          </span>
        </PrintableCell>
      </PrintableRow>
      {v.batches.length > 1 &&
        v.batches.map((b) => (
          <PrintableRow key={`${v.variant_id}-${b.batch_no}`} className="text-xs text-muted-foreground">
            <PrintableCell>{`↳ ${batchLabel(b.batch_no, b.batch_no || DASH, t)}`}</PrintableCell>
            <PrintableCell />
            <PrintableCell align="end">{screenQty(b.qty)}</PrintableCell>
            <PrintableCell />
            <PrintableCell align="end">{screenMoney(b.cost_cents)}</PrintableCell>
            <PrintableCell align="end">{screenMoney(b.value_cents)}</PrintableCell>
            <PrintableCell>{b.expiry_date ? formatDisplayDate(b.expiry_date) : DASH}</PrintableCell>
            <PrintableCell>{healthKey[b.health] ? k(healthKey[b.health] ?? '') : DASH}</PrintableCell>
            <PrintableCell />
          </PrintableRow>
        ))}
      {v.serial_units.map((u) => (
        <PrintableRow key={u.unit_code} className="text-xs text-muted-foreground">
          <PrintableCell>
            <span className="font-mono">{`↳ ${u.serial_no || u.unit_code}`}</span>
          </PrintableCell>
          <PrintableCell>{u.condition ? serialConditionText(t, u.condition) : ''}</PrintableCell>
          <PrintableCell align="end">1</PrintableCell>
          <PrintableCell />
          <PrintableCell align="end">{screenMoney(u.cost_cents)}</PrintableCell>
          <PrintableCell align="end">{screenMoney(u.cost_cents)}</PrintableCell>
          <PrintableCell>{u.warranty_until ?? DASH}</PrintableCell>
          <PrintableCell>{serialStatusText(t, u.status)}</PrintableCell>
          <PrintableCell />
        </PrintableRow>
      ))}
    </>
  );
}

export function StockTrackingPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('stockTracking', stockQuery, { lists: ['brands', 'categories'] });
  const k = (name: string) => t(`reports.stockTracking.${name}`);
  const buildCsv = useCallback(() => (data ? stockTrackingCsv(data, t) : null), [data, t]);
  const statusLabel = (v: (typeof STOCK_STATUSES)[number]) =>
    k(v === 'in_stock' ? 'inStock' : v === 'low' ? 'lowStock' : v === 'out' ? 'outOfStock' : v === 'expiring' ? 'expiringSoon' : 'expired');

  const filters = (
    <>
      <FilterPicker id="brand" empty={t('reports.filters.noBrands')} label={t('reports.filters.byBrand')} placeholder={t('reports.filters.allBrands')} items={s.lists.brands} value={s.stockBrandFilter} onChange={reportFilterSetters.setStockBrandFilter} />
      <MultiFilterPicker id="categories" empty={t('reports.filters.noCategories')} label={t('reports.filters.byCategories')} placeholder={t('reports.filters.allCategories')} items={s.lists.categories} value={s.stockCategoryFilters} onChange={reportFilterSetters.setStockCategoryFilters} />
      <ChoiceFilter
        id="status"
        label={t('reports.filters.byStatus')}
        allLabel={t('reports.filters.allStatuses')}
        value={s.stockStatusFilter as (typeof STOCK_STATUSES)[number] | null}
        onChange={reportFilterSetters.setStockStatusFilter}
        choices={STOCK_STATUSES.map((v) => ({ value: v, label: statusLabel(v) }))}
      />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="items" label={k('variants')} value={String(data.total_variants)} />
      <SummaryCard card="value" label={k('stockValue')} value={formatMoney(data.total_value_cents)} />
      <SummaryCard card="in-stock" label={k('inStock')} value={String(data.in_stock_count)} />
      <SummaryCard card="low" label={k('lowStock')} value={String(data.low_stock_count)} />
      <SummaryCard card="out" label={k('outOfStock')} value={String(data.out_of_stock_count)} />
      <SummaryCard card="expiry" label={k('expiryAlerts')} value={String(data.expiring_batches + data.expired_batches)} sub={`${k('nExpired').replace('{n}', String(data.expired_batches))} · ${k('nExpiring').replace('{n}', String(data.expiring_batches))}`} />
    </>
  ) : null;

  return (
    <ReportShell
      title={STOCK_ENTRY ? t(STOCK_ENTRY.title) : k('title')}
      description={STOCK_ENTRY ? t(STOCK_ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'brand', value: s.lists.brands.find((x) => x.id === s.stockBrandFilter)?.name }, { kind: 'category', value: s.lists.categories.filter((c) => s.stockCategoryFilters.includes(c.id)).map((c) => c.name).join(', ') }, { kind: 'status', value: s.stockStatusFilter ? statusLabel(s.stockStatusFilter as (typeof STOCK_STATUSES)[number]) : null }])}
      slug="stock-tracking"
      filters={filters}
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.categories.every((c) => c.variants.length === 0)}>
        {(d) =>
          d.categories.map((c) => (
            <Section key={c.category_id ?? '__none__'} id={c.category_id ?? '__none__'} title={stockCategoryName(t, c)} aside={`${String(c.total_variants)} ${k('variants')} · ${formatMoney(c.total_value_cents)}`}>
              <PrintableTable tableId="stock-tracking" sortable={false}>
                <PrintableHeader>
                  <PrintableHead>{k('colProductSku')}</PrintableHead>
                  <PrintableHead>{k('colTracking')}</PrintableHead>
                  <PrintableHead align="end">{k('colQty')}</PrintableHead>
                  <PrintableHead align="end">{k('colPrice')}</PrintableHead>
                  <PrintableHead align="end">{k('colCostBatches')}</PrintableHead>
                  <PrintableHead align="end">{k('colValue')}</PrintableHead>
                  <PrintableHead>{k('colExpiry')}</PrintableHead>
                  <PrintableHead>{k('colHealth')}</PrintableHead>
                  <PrintableHead>{k('colStatus')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  {c.variants.map((v) => (
                    <Fragment key={v.variant_id}>
                      <StockRows v={v} />
                    </Fragment>
                  ))}
                </PrintableBody>
              </PrintableTable>
            </Section>
          ))
        }
      </ReportBody>
    </ReportShell>
  );
}
