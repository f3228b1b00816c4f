/**
 * Profit and loss, runs on opening: revenue, cost of goods and profit in
 * total and per channel, the most profitable items, what schemes cost and
 * the items sold without a cost. With uncosted sales an assumed margin
 * (kept per device) gives an estimate shown beside the figures, marked
 * "≈"; the figures themselves never change.
 */
import { useCallback, useState } from 'react';
import { useCapability } from '../../access';
import { fromFixedQty } from '../../catalogue/quantity';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { useUiPref } from '../../settings/uiPrefs';
import { Input } from '../../ui/form/Input';
import { findReport } from '../catalog';
import { getProfitLoss, type ProfitBlock, type ProfitLoss } from '../queries/profit';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { clampPct, marginEstimate, rateInputText } from './calc';
import { screenCount, screenMoney, screenQty, type Channels } from './cells';
import { ReportBody, Section, SummaryCard, useChannels, useStoreReport } from './common';
import { hasSchemeCost, profitLossCsv, reasonLabel, sourceLabel } from './csv/profit';

const ENTRY = findReport('profit-loss');
const query = (args: ReportArgs) => getProfitLoss(args);
const pct = (n: number) => `${n.toFixed(1)}%`;

/** The margin box: digits and "." only, six characters at most; the kept margin is the number clamped to 0–100. */
export function PctBox({ label, hint, value, onChange, id }: { label: string; hint?: string; value: number; onChange: (pct: number) => void; id: string }) {
  const [text, setText] = useState(value ? String(value) : '');
  return (
    <label className="flex w-36 flex-col gap-1 text-xs text-muted-foreground" title={hint}>
      <span>{label}</span>
      <Input
        inputMode="decimal"
        value={text}
        data-pct-box={id}
        onChange={(e) => {
          const kept = rateInputText(e.target.value);
          setText(kept);
          onChange(clampPct(kept));
        }}
      />
    </label>
  );
}

function ChannelBlock({ title, b, id }: { title: string; b: ProfitBlock; id: string }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.profitLoss.${name}`);
  return (
    <div className="rounded-lg border p-3 text-sm" data-channel={id}>
      <h3 className="mb-2 font-semibold">{title}</h3>
      <dl className="grid grid-cols-2 gap-x-4 gap-y-1">
        <dt>{k('revenue')}</dt>
        <dd className="text-end tabular-nums">{screenMoney(b.revenue_cents)}</dd>
        <dt>{k('cogs')}</dt>
        <dd className="text-end tabular-nums">{screenMoney(b.cogs_cents)}</dd>
        <dt>{k('grossProfit')}</dt>
        <dd className="text-end tabular-nums">{screenMoney(b.gross_profit_cents)}</dd>
        <dt>{k('margin')}</dt>
        <dd className="text-end tabular-nums">{pct(b.margin_pct)}</dd>
      </dl>
    </div>
  );
}

/** The cards of the page and of its printout. */
export function ProfitLossCards({ data, margin }: { data: ProfitLoss; margin: number }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.profitLoss.${name}`);
  const est = marginEstimate(data.totals, margin);
  const uncosted = data.totals.uncosted_revenue_cents !== 0;
  return (
    <>
      <SummaryCard
        card="revenue"
        label={k('revenue')}
        value={formatMoney(data.totals.revenue_cents)}
        sub={[
          data.totals.tax_cents ? t('reports.profitLoss.revenueExclTax').replace('{tax}', formatMoney(data.totals.tax_cents)) : `${String(data.totals.doc_count)} ${k('sales')}`,
          uncosted ? t('reports.profitLoss.excludedUncosted').replace('{amount}', formatMoney(data.totals.uncosted_revenue_cents)) : null,
        ]
          .filter(Boolean)
          .join(' · ')}
      />
      <SummaryCard
        card="cogs"
        label={k('cogs')}
        value={formatMoney(data.totals.cogs_cents)}
        sub={`${String(data.totals.line_count)} ${data.totals.line_count === 1 ? k('line') : k('lines')}${data.totals.promo.free_cost_cents ? ` · ${k('freeGoodsCost')} ${formatMoney(data.totals.promo.free_cost_cents)}` : ''}`}
      />
      <SummaryCard card="profit" label={k('grossProfit')} value={formatMoney(data.totals.gross_profit_cents)} sub={est ? `≈ ${formatMoney(est.est_total_profit_cents)} ${k('inclEstimate')}` : undefined} />
      <SummaryCard card="margin" label={k('margin')} value={pct(data.totals.margin_pct)} sub={est ? `≈ ${pct(est.est_total_margin_pct)} ${k('inclEstimate')}` : undefined} />
    </>
  );
}

/** The page's content, on screen and on paper. */
export function ProfitLossContent({ d, ch, showExchanges, margin }: { d: ProfitLoss; ch: Channels; showExchanges: boolean; margin: number }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.profitLoss.${name}`);
  const est = marginEstimate(d.totals, margin);
  return (
    <>
      {est && (
        <p className="mb-4 rounded-md bg-amber-50 p-3 text-sm text-amber-900 dark:bg-amber-950 dark:text-amber-200" data-estimate>
          {`${k('estimateHint')} ${k('uncostedRevenue')}: ${formatMoney(est.uncosted_cents)} · ${k('estProfit')}: ≈ ${formatMoney(est.est_profit_cents)} · ${k('estTotalProfit')}: ≈ ${formatMoney(est.est_total_profit_cents)}`}
        </p>
      )}
      <div className="mb-5 grid gap-3 md:grid-cols-3">
        {ch.b2c && <ChannelBlock id="pos" title={k('pos')} b={d.pos} />}
        {ch.b2b && <ChannelBlock id="invoices" title={k('b2bInvoices')} b={d.invoices} />}
        {showExchanges && <ChannelBlock id="exchanges" title={k('exchanges')} b={d.exchanges} />}
      </div>
      <Section title={k('topProfitProducts')} id="top">
        <PrintableTable tableId="profit-top">
          <PrintableHeader>
            <PrintableHead>{k('colProduct')}</PrintableHead>
            <PrintableHead align="end">{k('colQty')}</PrintableHead>
            <PrintableHead align="end">{k('colFreeQty')}</PrintableHead>
            <PrintableHead align="end">{k('colRevenue')}</PrintableHead>
            <PrintableHead align="end">{k('colCogs')}</PrintableHead>
            <PrintableHead align="end">{k('colProfit')}</PrintableHead>
            <PrintableHead align="end">{k('colMargin')}</PrintableHead>
          </PrintableHeader>
          <PrintableBody>
            {d.top_products.map((v) => (
              <PrintableRow key={v.variant_id}>
                <PrintableCell>
                  {v.product_name}
                  {v.variant_sku ? <span className="text-muted-foreground">{` · ${v.variant_sku}`}</span> : null}
                </PrintableCell>
                <PrintableCell align="end">{screenQty(fromFixedQty(v.qty_sold_units))}</PrintableCell>
                <PrintableCell align="end">{screenQty(fromFixedQty(v.free_qty_units))}</PrintableCell>
                <PrintableCell align="end">{screenMoney(v.revenue_cents)}</PrintableCell>
                <PrintableCell align="end">{screenMoney(v.cogs_cents)}</PrintableCell>
                <PrintableCell align="end">{screenMoney(v.gross_profit_cents)}</PrintableCell>
                <PrintableCell align="end">{pct(v.margin_pct)}</PrintableCell>
              </PrintableRow>
            ))}
          </PrintableBody>
        </PrintableTable>
      </Section>
      {hasSchemeCost(d) && d.promos.length > 0 && (
        <Section title={k('schemesTitle')} aside={k('schemesDescription')} id="schemes">
          <PrintableTable tableId="profit-schemes">
            <PrintableHeader>
              <PrintableHead>{k('colScheme')}</PrintableHead>
              <PrintableHead align="end">{k('colFreeQty')}</PrintableHead>
              <PrintableHead align="end">{k('colFreeCost')}</PrintableHead>
              <PrintableHead align="end">{k('colSchemeDiscount')}</PrintableHead>
              <PrintableHead align="end">{k('colSchemeCost')}</PrintableHead>
              <PrintableHead align="end">{k('colDocs')}</PrintableHead>
            </PrintableHeader>
            <PrintableBody>
              {d.promos.map((s) => (
                <PrintableRow key={s.promotion_id}>
                  <PrintableCell>{s.promotion_name || k('deletedScheme')}</PrintableCell>
                  <PrintableCell align="end">{screenQty(fromFixedQty(s.free_qty_units))}</PrintableCell>
                  <PrintableCell align="end">{screenMoney(s.free_cost_cents)}</PrintableCell>
                  <PrintableCell align="end">{screenMoney(s.discount_cents)}</PrintableCell>
                  <PrintableCell align="end">{screenMoney(s.total_cost_cents)}</PrintableCell>
                  <PrintableCell align="end">{screenCount(s.doc_count)}</PrintableCell>
                </PrintableRow>
              ))}
            </PrintableBody>
          </PrintableTable>
        </Section>
      )}
      {d.missing_cost.length > 0 && (
        <Section title={k('missingCostTitle')} id="missing-cost">
          <p className="mb-2 text-xs text-muted-foreground">{k('missingCostDescription')}</p>
          <PrintableTable tableId="profit-missing">
            <PrintableHeader>
              <PrintableHead>{k('colProduct')}</PrintableHead>
              <PrintableHead>{k('colSource')}</PrintableHead>
              <PrintableHead>{k('colReason')}</PrintableHead>
              <PrintableHead align="end">{k('colQty')}</PrintableHead>
              <PrintableHead align="end">{k('colRevenue')}</PrintableHead>
            </PrintableHeader>
            <PrintableBody>
              {d.missing_cost.map((m) => (
                <PrintableRow key={`${m.variant_id}-${m.source}`}>
                  <PrintableCell>{m.product_name}</PrintableCell>
                  <PrintableCell>{sourceLabel(m.source, t)}</PrintableCell>
                  <PrintableCell>{reasonLabel(m.reason, t)}</PrintableCell>
                  <PrintableCell align="end">{screenQty(fromFixedQty(m.qty_sold_units))}</PrintableCell>
                  <PrintableCell align="end">{screenMoney(m.revenue_cents)}</PrintableCell>
                </PrintableRow>
              ))}
            </PrintableBody>
          </PrintableTable>
        </Section>
      )}
    </>
  );
}

export function ProfitLossPage() {
  const { t } = useI18n();
  const { data, loading, error, run, range } = useStoreReport('profitLoss', query);
  const [margin, setMargin] = useUiPref('reports.profitLoss.assumedMargin', 'profit-loss');
  const exchangesOn = useCapability('exchanges');
  const ch = useChannels({ pos: (data?.pos.line_count ?? 0) > 0, invoices: (data?.invoices.line_count ?? 0) > 0 });
  const showExchanges = exchangesOn || (data?.exchanges.line_count ?? 0) > 0;
  const k = (name: string) => t(`reports.profitLoss.${name}`);
  const buildCsv = useCallback(() => (data ? profitLossCsv(data, { channels: ch, exchanges: showExchanges, assumedMarginPct: margin }, t) : null), [data, ch, showExchanges, margin, t]);
  const uncosted = (data?.totals.uncosted_revenue_cents ?? 0) !== 0;

  const cards = data ? <ProfitLossCards data={data} margin={margin} /> : null;

  const filters = uncosted ? <PctBox id="assumed-margin" label={k('assumedMarginLabel')} hint={k('assumedMarginHint')} value={margin} onChange={setMargin} /> : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      slug="profit-loss"
      filters={filters}
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody
        data={data}
        loading={loading}
        error={error}
        range={range}
        emptyText={k('emptyNoSales')}
        isEmpty={(d: ProfitLoss) => d.totals.line_count === 0 && d.missing_cost.length === 0}
      >
        {(d) => <ProfitLossContent d={d} ch={ch} showExchanges={showExchanges} margin={margin} />}
      </ReportBody>
    </ReportShell>
  );
}
