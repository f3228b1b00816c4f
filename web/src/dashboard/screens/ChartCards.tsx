/**
 * The chart and list cards: each reads its one source, turns it into rows
 * with the pure functions of ../cards and draws them, or its table when the
 * frame's toggle is on. The frame has already shown the loading skeleton
 * and the card error; a card whose rows come out empty shows its own empty
 * text. `CHART_CARDS` tells the frame which kinds exist and which have a
 * table view.
 */
import type { ComponentType } from 'react';
import { useCapability } from '../../access';
import { formatQtyWithUnit } from '../../catalogue/units';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { formatDisplayDate, formatWeekdayShort } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import type { CustomerLedgerReport } from '../../reports/queries/ledger';
import type { StaffPerformance } from '../../reports/queries/staffPerformance';
import type { ProfitLoss } from '../../reports/queries/profit';
import type { SalesSummary } from '../../reports/queries/sales';
import type { StockTracking } from '../../reports/queries/stock';
import { useTextDisplayFormat } from '../../settings/store';
import { StockLevelBadge } from '../../catalogue/screens/StockBadges';
import {
  channelMarginRows,
  expiringBatchRows,
  lowStockRows,
  owingRegionRows,
  profitProductRows,
  salesMixSlices,
  staffLeaderboardRows,
  stockByCategoryEntries,
  stockStatusSlices,
  tenderSlices,
  topCustomerRows,
  topDebtorRows,
  topProductRows,
  trendRows,
} from '../cards';
import type { DashboardSource } from '../catalogue';
import { shownChannels, weekdayBuckets } from '../../reports/figures';
import { useDashboardSource, useDashboardStore } from '../store';
import { CardEmpty, CardTable, Donut, GroupedBars, HBars, ListRow, seriesColor, StackedTrend, type DonutSlice } from './charts';
import { formatFigure } from './charts';

export interface CardBodyProps {
  /** Whether the frame's toggle asks for the table instead of the chart. */
  table: boolean;
}

const money = (cents: number) => formatMoney(cents);
const pct = (value: number) => formatFigure(value, 'percent');
const dash = (text: string | null | undefined) => (text === null || text === undefined || text === '' ? '—' : text);

interface SourceData {
  'sales.summary': SalesSummary;
  'sales.summaryPrev': SalesSummary;
  'receivables.ledger': CustomerLedgerReport;
  'inventory.stock': StockTracking;
  'profit.loss': ProfitLoss;
  'staff.performance': StaffPerformance;
}

function useData<S extends DashboardSource>(source: S): SourceData[S] | null {
  return useDashboardSource<SourceData[S]>(source).data;
}

// ---- sales

function TrendCard({ table, measure }: CardBodyProps & { measure: 'revenue' | 'bills' }) {
  const { t } = useI18n();
  const s = useData('sales.summary');
  const range = useDashboardStore((st) => st.range);
  const caps = { pos: useCapability('pos'), sales_invoices: useCapability('sales_invoices') };
  if (!s) return null;
  const channels = shownChannels(caps, s);
  const rows = trendRows(s, range, channels, measure);
  if (rows.every((r) => r.total === 0)) return <CardEmpty text={t('dashboard.noSales')} />;
  const kind = measure === 'revenue' ? 'money' : 'count';
  const single = t(measure === 'revenue' ? 'dashboard.revenue' : 'dashboard.bills');
  const series = [
    ...(channels.pos ? [{ key: 'pos', name: channels.split ? t('dashboard.pos') : single, color: seriesColor(measure === 'revenue' ? 1 : 3) }] : []),
    ...(channels.invoices ? [{ key: 'b2b', name: channels.split ? t('dashboard.b2b') : single, color: seriesColor(2) }] : []),
  ];
  if (table) {
    const columns = [
      { label: t('dashboard.date') },
      ...(channels.split ? [{ label: t('dashboard.pos'), numeric: true }, { label: t('dashboard.b2b'), numeric: true }] : []),
      { label: t('dashboard.total'), numeric: true },
    ];
    const cell = (v: number) => formatFigure(v, kind);
    return (
      <CardTable
        columns={columns}
        rows={rows.map((r) => [formatDisplayDate(r.date), ...(channels.split ? [cell(r.pos), cell(r.b2b)] : []), cell(r.total)])}
      />
    );
  }
  return <StackedTrend rows={rows as unknown as ({ date: string } & Record<string, number>)[]} series={series} kind={kind} legend={channels.split} />;
}

const RevenueTrendCard = (p: CardBodyProps) => <TrendCard {...p} measure="revenue" />;
const OrdersTrendCard = (p: CardBodyProps) => <TrendCard {...p} measure="bills" />;

function TopProductsCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const s = useData('sales.summary');
  if (!s) return null;
  const rows = topProductRows(s);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noSales')} />;
  if (table)
    return (
      <CardTable
        columns={[{ label: t('dashboard.product') }, { label: t('dashboard.sku') }, { label: t('dashboard.qty'), numeric: true }, { label: t('dashboard.revenue'), numeric: true }]}
        rows={rows.map((p) => [display(p.product_name), dash(p.variant_sku), formatQtyWithUnit(p.qty_sold), money(p.revenue_cents)])}
      />
    );
  return (
    <HBars
      kind="money"
      color={seriesColor(2)}
      entries={rows.map((p) => ({ key: p.variant_id, name: display(p.product_name), sku: p.variant_sku, value: p.revenue_cents }))}
    />
  );
}

function DonutCard({ table, slices, empty, head }: CardBodyProps & { slices: DonutSlice[]; empty: string; head: string }) {
  const { t } = useI18n();
  if (slices.length === 0) return <CardEmpty text={empty} />;
  if (table)
    return <CardTable columns={[{ label: head }, { label: t('dashboard.amount'), numeric: true }]} rows={slices.map((s) => [s.name, money(s.value)])} />;
  return <Donut slices={slices} kind="money" />;
}

function TenderSplitCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const s = useData('sales.summary');
  if (!s) return null;
  const names = { cash: [t('dashboard.cash'), 'var(--chart-6)'], card: [t('dashboard.card'), seriesColor(1)], ewallet: [t('dashboard.eWallet'), seriesColor(7)] } as const;
  const slices = tenderSlices(s).map((x) => ({ key: x.key, value: x.value, name: names[x.key as keyof typeof names][0], color: names[x.key as keyof typeof names][1] }));
  return <DonutCard table={table} slices={slices} empty={t('dashboard.noSales')} head={t('dashboard.method')} />;
}

function SalesMixCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const s = useData('sales.summary');
  if (!s) return null;
  const slices = salesMixSlices(s).map((x) =>
    x.key === 'pos' ? { ...x, name: t('dashboard.pos'), color: seriesColor(1) } : { ...x, name: t('dashboard.b2b'), color: seriesColor(2) },
  );
  if (table && slices.length > 0)
    return (
      <CardTable
        columns={[{ label: t('dashboard.channel') }, { label: t('dashboard.revenue'), numeric: true }]}
        rows={slices.map((x) => [x.name, money(x.value)])}
      />
    );
  return <DonutCard table={false} slices={slices} empty={t('dashboard.noSales')} head={t('dashboard.channel')} />;
}

function WeekdaySalesCard({ table }: CardBodyProps) {
  const { t, locale } = useI18n();
  const s = useData('sales.summary');
  const range = useDashboardStore((st) => st.range);
  if (!s) return null;
  const buckets = weekdayBuckets(range, s.daily_breakdown);
  if (buckets.every((b) => b.revenue_cents === 0)) return <CardEmpty text={t('dashboard.noSales')} />;
  const name = (date: string) => formatWeekdayShort(date, locale);
  if (table)
    return (
      <CardTable
        columns={[
          { label: t('dashboard.day') },
          { label: t('dashboard.days'), numeric: true },
          { label: t('dashboard.avgPerDay'), numeric: true },
          { label: t('dashboard.total'), numeric: true },
        ]}
        rows={buckets.map((b) => [name(b.firstDate), String(b.days), money(b.avg_cents), money(b.revenue_cents)])}
      />
    );
  return (
    <GroupedBars
      kind="money"
      rows={buckets.map((b) => ({ name: name(b.firstDate), avg: b.avg_cents }))}
      series={[{ key: 'avg', name: t('dashboard.avgPerDay'), color: seriesColor(3) }]}
    />
  );
}

// ---- money

function TopDebtorsCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const r = useData('receivables.ledger');
  if (!r) return null;
  const rows = topDebtorRows(r);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noDues')} />;
  if (table)
    return (
      <CardTable
        columns={[{ label: t('dashboard.customer') }, { label: t('dashboard.region') }, { label: t('dashboard.outstanding'), numeric: true }]}
        rows={rows.map((c) => [display(c.customer_name), dash(c.region_name), money(c.outstanding_cents)])}
      />
    );
  return (
    <HBars
      kind="money"
      color={seriesColor(4)}
      entries={rows.map((c) => ({ key: c.customer_id, name: display(c.customer_name), value: c.outstanding_cents }))}
    />
  );
}

function ReceivablesByRegionCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const r = useData('receivables.ledger');
  if (!r) return null;
  const rows = owingRegionRows(r);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noDues')} />;
  const name = (n: string | null) => (n ? display(n) : '—');
  if (table)
    return (
      <CardTable
        columns={[{ label: t('dashboard.region') }, { label: t('dashboard.outstanding'), numeric: true }]}
        rows={rows.map((g) => [name(g.region_name), money(g.total_outstanding_cents)])}
      />
    );
  return (
    <HBars
      kind="money"
      color={seriesColor(3)}
      entries={rows.map((g) => ({ key: g.region_id ?? '', name: name(g.region_name), value: g.total_outstanding_cents }))}
    />
  );
}

function TopCustomersCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const r = useData('receivables.ledger');
  if (!r) return null;
  const rows = topCustomerRows(r);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noSales')} />;
  if (table)
    return (
      <CardTable
        columns={[
          { label: t('dashboard.customer') },
          { label: t('dashboard.billed'), numeric: true },
          { label: t('dashboard.paid'), numeric: true },
          { label: t('dashboard.outstanding'), numeric: true },
        ]}
        rows={rows.map((c) => [display(c.customer_name), money(c.invoiced_cents), money(c.paid_cents), money(c.outstanding_cents)])}
      />
    );
  return (
    <HBars
      kind="money"
      color={seriesColor(3)}
      entries={rows.map((c) => ({ key: c.customer_id, name: display(c.customer_name), value: c.invoiced_cents }))}
    />
  );
}

function ProfitProductsCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const l = useData('profit.loss');
  if (!l) return null;
  const rows = profitProductRows(l);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noSales')} />;
  if (table)
    return (
      <CardTable
        columns={[
          { label: t('dashboard.product') },
          { label: t('dashboard.sku') },
          { label: t('dashboard.grossProfitLabel'), numeric: true },
          { label: t('dashboard.margin'), numeric: true },
        ]}
        rows={rows.map((p) => [display(p.product_name), dash(p.variant_sku), money(p.gross_profit_cents), pct(p.margin_pct)])}
      />
    );
  return (
    <HBars
      kind="money"
      color="var(--chart-good)"
      entries={rows.map((p) => ({
        key: p.variant_id,
        name: display(p.product_name),
        sku: p.variant_sku,
        value: p.gross_profit_cents,
        note: pct(p.margin_pct),
      }))}
    />
  );
}

function ChannelMarginCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const l = useData('profit.loss');
  if (!l) return null;
  const rows = channelMarginRows(l).map((r) => ({ ...r, name: t(r.channel === 'pos' ? 'dashboard.pos' : 'dashboard.b2b') }));
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noSales')} />;
  if (table)
    return (
      <CardTable
        columns={[
          { label: t('dashboard.channel') },
          { label: t('dashboard.revenue'), numeric: true },
          { label: t('dashboard.cost'), numeric: true },
          { label: t('dashboard.grossProfitLabel'), numeric: true },
          { label: t('dashboard.margin'), numeric: true },
        ]}
        rows={rows.map((r) => [r.name, money(r.revenue_cents), money(r.cogs_cents), money(r.gross_profit_cents), pct(r.margin_pct)])}
      />
    );
  return (
    <GroupedBars
      kind="money"
      rows={rows.map((r) => ({ name: r.name, revenue: r.revenue_cents, profit: r.gross_profit_cents }))}
      series={[
        { key: 'revenue', name: t('dashboard.revenue'), color: seriesColor(1) },
        { key: 'profit', name: t('dashboard.grossProfitLabel'), color: 'var(--chart-good)' },
      ]}
    />
  );
}

// ---- inventory

function LowStockCard() {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const openDialog = useOpenDialog();
  const i = useData('inventory.stock');
  if (!i) return null;
  const rows = lowStockRows(i);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.stockHealthy')} />;
  return (
    <ul className="absolute inset-0 overflow-y-auto" data-card-list>
      {rows.map((v) => (
        <ListRow
          key={v.variant_id}
          id={v.variant_id}
          name={display(v.product_name)}
          detail={
            <>
              <span className="font-mono">{dash(v.sku)}</span>
              {v.min_qty > 0 && ` • ${t('dashboard.min')} ${formatQtyWithUnit(v.min_qty)}`}
            </>
          }
          badge={<StockLevelBadge qty={v.total_qty} threshold={v.min_qty} unit={v.base_unit} />}
          onOpen={() => {
            openDialog(DIALOG_IDS.manageBatches, { id: v.variant_id });
          }}
        />
      ))}
    </ul>
  );
}

function ExpiringBatchesCard() {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const openDialog = useOpenDialog();
  const i = useData('inventory.stock');
  if (!i) return null;
  const rows = expiringBatchRows(i);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.nothingExpiring')} />;
  return (
    <ul className="absolute inset-0 overflow-y-auto" data-card-list>
      {rows.map(({ variant, batch }) => {
        const expired = batch.health === 'expired';
        return (
          <ListRow
            key={`${variant.variant_id}|${batch.batch_no}`}
            id={`${variant.variant_id}|${batch.batch_no}`}
            name={display(variant.product_name)}
            detail={[dash(variant.sku), formatQtyWithUnit(batch.qty, variant.base_unit), batch.expiry_date ? formatDisplayDate(batch.expiry_date) : null]
              .filter(Boolean)
              .join(' • ')}
            badge={
              <span
                className={`rounded px-1.5 py-0.5 font-medium ${expired ? 'bg-rose-500/10 text-rose-600' : 'bg-amber-500/10 text-amber-600'}`}
                data-expiry-badge={expired ? 'expired' : 'expiring'}
              >
                {expired ? t('dashboard.expired') : `${Math.max(0, batch.days_to_expiry ?? 0)}${t('dashboard.daysShort')}`}
              </span>
            }
            onOpen={() => {
              openDialog(DIALOG_IDS.manageBatches, { id: variant.variant_id });
            }}
          />
        );
      })}
    </ul>
  );
}

function StockStatusCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const i = useData('inventory.stock');
  if (!i) return null;
  const look = {
    in: [t('dashboard.inStock'), 'var(--chart-good)'],
    low: [t('dashboard.lowStockLabel'), 'var(--chart-warning)'],
    out: [t('dashboard.outOfStock'), 'var(--chart-critical)'],
  } as const;
  const slices = stockStatusSlices(i).map((x) => {
    const [name, color] = look[x.key as keyof typeof look];
    return { ...x, name, color };
  });
  if (slices.length === 0) return <CardEmpty text={t('dashboard.noStock')} />;
  if (table)
    return (
      <CardTable
        columns={[{ label: t('dashboard.status') }, { label: t('dashboard.items'), numeric: true }]}
        rows={slices.map((x) => [x.name, String(x.value)])}
      />
    );
  return <Donut slices={slices} kind="count" />;
}

function StockByCategoryCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const i = useData('inventory.stock');
  if (!i) return null;
  const entries = stockByCategoryEntries(i, t('dashboard.other'));
  if (entries.length === 0) return <CardEmpty text={t('dashboard.noStock')} />;
  const name = (e: (typeof entries)[number]) => (e.folded ? e.name : display(e.name));
  if (table)
    return (
      <CardTable
        columns={[{ label: t('dashboard.category') }, { label: t('dashboard.items'), numeric: true }, { label: t('dashboard.stockValueLabel'), numeric: true }]}
        rows={entries.map((e) => [name(e), e.items === null ? '—' : String(e.items), money(e.value)])}
      />
    );
  return <HBars kind="money" color={seriesColor(4)} entries={entries.map((e, n) => ({ key: `${n}`, name: name(e), value: e.value }))} />;
}

// ---- staff

function StaffLeaderboardCard({ table }: CardBodyProps) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const staff = useData('staff.performance');
  if (!staff) return null;
  const rows = staffLeaderboardRows(staff);
  if (rows.length === 0) return <CardEmpty text={t('dashboard.noSales')} />;
  const name = (n: string) => (n ? display(n) : t('dashboard.unknownStaff'));
  if (table)
    return (
      <CardTable
        columns={[
          { label: t('dashboard.staff') },
          { label: t('dashboard.bills'), numeric: true },
          { label: t('dashboard.collected'), numeric: true },
          { label: t('dashboard.sales'), numeric: true },
        ]}
        rows={rows.map((s) => [name(s.user_name), String(s.doc_count), money(s.collections_cents), money(s.revenue_cents)])}
      />
    );
  return (
    <HBars
      kind="money"
      color="var(--chart-6)"
      entries={rows.map((s) => ({ key: s.user_id, name: name(s.user_name), value: s.revenue_cents, note: `${s.doc_count} ${t('dashboard.billsLower')}` }))}
    />
  );
}

/** The chart and list kinds built, with whether each has a table view. */
export const CHART_CARDS: Readonly<Record<string, { Body: ComponentType<CardBodyProps>; table: boolean }>> = {
  revenue_trend: { Body: RevenueTrendCard, table: true },
  orders_trend: { Body: OrdersTrendCard, table: true },
  top_products: { Body: TopProductsCard, table: true },
  top_customers: { Body: TopCustomersCard, table: true },
  top_debtors: { Body: TopDebtorsCard, table: true },
  low_stock: { Body: LowStockCard, table: false },
  tender_split: { Body: TenderSplitCard, table: true },
  expiring_batches: { Body: ExpiringBatchesCard, table: false },
  stock_status: { Body: StockStatusCard, table: true },
  profit_products: { Body: ProfitProductsCard, table: true },
  sales_mix: { Body: SalesMixCard, table: true },
  weekday_sales: { Body: WeekdaySalesCard, table: true },
  receivables_by_region: { Body: ReceivablesByRegionCard, table: true },
  stock_by_category: { Body: StockByCategoryCard, table: true },
  channel_margin: { Body: ChannelMarginCard, table: true },
  staff_leaderboard: { Body: StaffLeaderboardCard, table: true },
};
