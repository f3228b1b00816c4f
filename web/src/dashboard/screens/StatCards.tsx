/**
 * The figure cards: one large value that counts up to each new figure and
 * shrinks to fit its card, an optional change badge against the previous
 * period, a subline, and under them a spark of the figure day by day or
 * small bars of what it is made of. Each kind names its source fields in
 * `STAT_SPECS`.
 */
import { ArrowDown, ArrowUp } from 'lucide-react';
import { Fragment } from 'react';
import { useCapability } from '../../access';
import { useI18n, type I18n } from '../../i18n';
import { usePrefersReducedMotion } from '../../lib/mediaQuery';
import { formatMoney } from '../../lib/money';
import { fontOf, useObservedBox, useTextWidth } from '../../lib/textWidth';
import type { ReportDateRange } from '../../reports/query';
import type { CustomerLedgerReport } from '../../reports/queries/ledger';
import type { StaffPerformance } from '../../reports/queries/staffPerformance';
import type { ProfitLoss } from '../../reports/queries/profit';
import type { SalesSummary } from '../../reports/queries/sales';
import type { StockTracking } from '../../reports/queries/stock';
import { owedCents, receivablesBars, sparkPoints, type SparkPoint } from '../cards';
import type { DashboardSource } from '../catalogue';
import { countUpStep, useCountUp } from '../countUp';
import { changePercent, figureScale, showsChange, shownChannels, type Channels, type FoldEntry, type ValueKind } from '../../reports/figures';
import { useDashboardSource, useDashboardStore } from '../store';
import { formatFigure, SparkArea, SparkBars } from './charts';

export interface StatFigure {
  value: number;
  kind: ValueKind;
  subline?: string;
  change?: number | null;
  riseIsBad?: boolean;
  /** The palette colour of the spark or bars. */
  color: string;
  spark?: SparkPoint[];
  bars?: FoldEntry[];
}

interface StatInputs {
  S: SalesSummary | null;
  P: SalesSummary | null;
  R: CustomerLedgerReport | null;
  I: StockTracking | null;
  L: ProfitLoss | null;
  T: StaffPerformance | null;
  userId: string | null;
  range: ReportDateRange;
  caps: { pos: boolean; sales_invoices: boolean; exchanges?: boolean };
  t: I18n['t'];
}

const money = (cents: number) => formatMoney(cents);
const bills = (s: SalesSummary) => s.total_orders + s.total_invoices;
const owing = (r: CustomerLedgerReport) => r.regions.flatMap((g) => g.customers).filter((c) => c.outstanding_cents > 0).length;

const chart = (n: number) => `var(--chart-${n})`;
const split = (x: StatInputs, s: SalesSummary): Channels => shownChannels(x.caps, s);

/** Each figure kind: what it shows from its sources; null while a needed source has no data. */
export const STAT_SPECS: Readonly<Record<string, (x: StatInputs) => StatFigure | null>> = {
  revenue_total: (x) =>
    x.S && {
      value: x.S.total_revenue_cents,
      kind: 'money',
      color: chart(1),
      // Two sales figures share the dashboard: this one is the bills' money with their tax; the profit cards say theirs is before tax.
      // It counts the bills as the sales summary does, so where the business exchanges goods it says they are left out.
      subline: [
        ...(split(x, x.S).split ? [`${x.t('dashboard.pos')} ${money(x.S.pos_revenue_cents)}`, `${x.t('dashboard.b2b')} ${money(x.S.invoice_revenue_cents)}`] : []),
        x.t('dashboard.taxIncluded'),
        ...(x.caps.exchanges ? [x.t('reports.exchangesNotIncluded')] : []),
      ].join(' • '),
      change: x.P ? changePercent(x.S.total_revenue_cents, x.P.total_revenue_cents) : null,
      spark: sparkPoints(x.S.daily_breakdown, x.range, (d) => d.revenue_cents),
    },
  orders_count: (x) =>
    x.S && {
      value: bills(x.S),
      kind: 'count',
      color: chart(3),
      subline: split(x, x.S).split ? `${x.S.total_orders} ${x.t('dashboard.pos')} • ${x.S.total_invoices} ${x.t('dashboard.b2b')}` : undefined,
      change: x.P ? changePercent(bills(x.S), bills(x.P)) : null,
      spark: sparkPoints(x.S.daily_breakdown, x.range, (d) => d.orders + d.invoices),
    },
  receivables_total: ({ R, t }) =>
    R && {
      value: owedCents(R),
      kind: 'money',
      color: chart(4),
      riseIsBad: true,
      subline: `${owing(R)} ${t('dashboard.customersOwing')}`,
      bars: receivablesBars(R, t('dashboard.other'), '—'),
    },
  gross_margin: ({ L, t }) =>
    L && {
      value: L.totals.margin_pct,
      kind: 'percent',
      color: chart(6),
      subline:
        L.totals.uncosted_revenue_cents > 0
          ? `${money(L.totals.gross_profit_cents)} • ${t('dashboard.uncosted')} ${money(L.totals.uncosted_revenue_cents)}`
          : `${money(L.totals.gross_profit_cents)} ${t('dashboard.grossProfit')}`,
    },
  avg_sale: ({ S, P, t }) =>
    S && {
      value: S.avg_order_cents,
      kind: 'money',
      color: chart(3),
      subline: `${S.total_orders} ${t('dashboard.posOrders')}`,
      change: P ? changePercent(S.avg_order_cents, P.avg_order_cents) : null,
    },
  gross_profit: ({ L, t }) =>
    L && {
      value: L.totals.gross_profit_cents,
      kind: 'money',
      color: chart(6),
      subline: `${t('dashboard.salesBeforeTax')} ${money(L.totals.revenue_cents)} \u2212 ${t('dashboard.cost')} ${money(L.totals.cogs_cents)}`,
    },
  tax_collected: ({ S, t, range }) =>
    S && { value: S.tax_cents, kind: 'money', color: chart(7), subline: t('dashboard.onSales'), spark: sparkPoints(S.daily_breakdown, range, (d) => d.tax_cents) },
  discounts_given: ({ S, t, range }) =>
    S && {
      value: S.discount_cents,
      kind: 'money',
      color: chart(8),
      riseIsBad: true,
      subline: t('dashboard.givenAway'),
      spark: sparkPoints(S.daily_breakdown, range, (d) => d.discount_cents),
    },
  collections: ({ R, t }) => R && { value: R.total_paid_cents, kind: 'money', color: chart(6), subline: t('dashboard.receivedInPeriod') },
  collection_rate: ({ R, t }) =>
    R && {
      value: R.total_invoiced_cents === 0 ? Number.NaN : (R.total_paid_cents / R.total_invoiced_cents) * 100,
      kind: 'percent',
      color: chart(6),
      subline: `${money(R.total_paid_cents)} ${t('dashboard.ofLower')} ${money(R.total_invoiced_cents)} ${t('dashboard.billedLower')}`,
    },
  stock_value: ({ I, t }) => I && { value: I.total_value_cents, kind: 'money', color: chart(4), subline: `${I.total_variants} ${t('dashboard.items')}` },
  my_performance: ({ T, userId, t, range, caps }) => {
    if (!T) return null;
    const index = T.staff.findIndex((s) => s.user_id === userId);
    const row = index >= 0 ? T.staff[index] : undefined;
    if (!row) return { value: 0, kind: 'money', color: chart(2), subline: t('dashboard.noSalesYou') };
    const parts = [`#${index + 1} ${t('dashboard.ofLower')} ${T.staff.length}`, `${row.doc_count} ${t('dashboard.billsLower')}`];
    if (row.collections_cents > 0) parts.push(`${t('dashboard.collectedLower')} ${money(row.collections_cents)}`);
    // It counts as staff performance does, which leaves exchanges out.
    if (caps.exchanges) parts.push(t('reports.exchangesNotIncluded'));
    return {
      value: row.revenue_cents,
      kind: 'money',
      color: chart(2),
      subline: parts.join(' • '),
      change: changePercent(row.revenue_cents, row.prev_revenue_cents),
      spark: sparkPoints(row.daily, range, (d) => d.revenue_cents),
    };
  },
};


function useOptional(source: DashboardSource, needed: boolean): unknown {
  const view = useDashboardSource(source);
  return needed ? view.data : null;
}

/** The size of a figure that fits its card; a wider one shrinks, down to 55 % of it. */
const FIGURE_PX = 24;

export function StatCard({ type, sources, userId }: { type: string; sources: readonly DashboardSource[]; userId: string | null }) {
  const { t } = useI18n();
  const has = (s: DashboardSource) => sources.includes(s);
  const inputs: StatInputs = {
    S: useOptional('sales.summary', has('sales.summary')) as SalesSummary | null,
    P: useOptional('sales.summaryPrev', has('sales.summaryPrev')) as SalesSummary | null,
    R: useOptional('receivables.ledger', has('receivables.ledger')) as CustomerLedgerReport | null,
    I: useOptional('inventory.stock', has('inventory.stock')) as StockTracking | null,
    L: useOptional('profit.loss', has('profit.loss')) as ProfitLoss | null,
    T: useOptional('staff.performance', has('staff.performance')) as StaffPerformance | null,
    userId,
    range: useDashboardStore((s) => s.range),
    caps: { pos: useCapability('pos'), sales_invoices: useCapability('sales_invoices'), exchanges: useCapability('exchanges') },
    t,
  };
  const figure = STAT_SPECS[type]?.(inputs) ?? null;
  return figure && <StatBody figure={figure} />;
}

function StatBody({ figure }: { figure: StatFigure }) {
  const reduced = usePrefersReducedMotion();
  const shown = useCountUp(figure.value, countUpStep(figure.kind), reduced);
  const measure = useTextWidth();
  // The figure's own box takes the row's width less the badge, whatever its type size.
  const [boxRef, box] = useObservedBox((el) => ({ width: el.clientWidth, font: fontOf(el, FIGURE_PX) }));
  // Fitted to the final figure, so the size holds still while the digits count.
  const final = formatFigure(figure.value, figure.kind);
  const scale = box ? figureScale(measure(final, box.font), box.width) : 1;
  const change = figure.change;
  const good = showsChange(change) && (change > 0) !== (figure.riseIsBad ?? false);
  const spark = figure.spark && figure.spark.length > 1 ? figure.spark : null;
  const bars = !spark && figure.bars && figure.bars.length > 1 ? figure.bars : null;
  return (
    <div className={`flex h-full min-w-0 flex-col gap-1 ${spark || bars ? '' : 'justify-center'}`}>
      <div className="flex items-baseline gap-2">
        <span ref={boxRef} className="min-w-0 flex-1 overflow-hidden font-mono font-semibold" data-figure-box>
          <span
            className="block truncate"
            style={{ fontSize: `${FIGURE_PX * scale}px`, lineHeight: 1.3 }}
            data-figure
            data-figure-final={final}
          >
            {formatFigure(shown, figure.kind)}
          </span>
        </span>
        {showsChange(change) && (
          <span
            className="inline-flex shrink-0 items-center gap-0.5 text-xs font-medium"
            style={{ color: good ? 'var(--chart-good)' : 'var(--chart-critical)' }}
            data-change
          >
            {change > 0 ? <ArrowUp className="size-3" /> : <ArrowDown className="size-3" />}
            {`${Math.abs(change).toFixed(1)}%`}
          </span>
        )}
      </div>
      {figure.subline && <Subline text={figure.subline} />}
      {spark && <SparkArea points={spark} kind={figure.kind} color={figure.color} />}
      {bars && <SparkBars entries={bars} kind={figure.kind} color={figure.color} />}
    </div>
  );
}

const SEPARATORS = new Set(['·', '•', '|']);

/** Words of the subline: a separator word becomes a faint bullet, a word with a digit is set in mono type. */
export function Subline({ text }: { text: string }) {
  const words = text.split(/\s+/).filter((w) => w !== '');
  return (
    <p className="text-muted-foreground truncate text-xs" data-subline>
      {words.map((word, n) => (
        <Fragment key={n}>
          {n > 0 && ' '}
          {SEPARATORS.has(word) ? (
            <span className="opacity-50" data-subline-dot>
              •
            </span>
          ) : /\d/.test(word) ? (
            <span className="font-mono" data-subline-figure>
              {word}
            </span>
          ) : (
            word
          )}
        </Fragment>
      ))}
    </p>
  );
}
