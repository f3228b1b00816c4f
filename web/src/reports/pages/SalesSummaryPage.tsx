/**
 * Sales summary: counter and invoice sales of the range, runs on opening.
 * Cards, the counter sales by tender, the days and the top products, each
 * with the channel columns the business uses (or the result holds).
 */
import { useCallback } from 'react';
import { fromFixedQty } from '../../catalogue/quantity';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { findReport } from '../catalog';
import { getSalesSummary, type SalesSummary } from '../queries/sales';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable, RowNumberCell, VirtualPrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { screenCount, screenMoney, screenQty, type Channels } from './cells';
import { ExchangesNotIncluded, ReportBody, Section, SummaryCard, useChannels, useStoreReport } from './common';
import { hasSchemes, salesSummaryCsv } from './csv/salesSummary';

const ENTRY = findReport('sales-summary');
const query = (args: ReportArgs) => getSalesSummary(args);

function TenderBars({ s }: { s: SalesSummary }) {
  const { t } = useI18n();
  const whole = Math.max(s.pos_revenue_cents, s.cash_cents + s.card_cents + s.ewallet_cents, 1);
  // The part of the sales left on account is a way of paying too; the breakdown adds up to the counter sales.
  const tenders = [
    ['cash', s.cash_cents],
    ['card', s.card_cents],
    ['ewallet', s.ewallet_cents],
    ['credit', s.credit_cents],
  ] as const;
  return (
    <div className="flex flex-col gap-2" data-payment-breakdown>
      {tenders.map(([name, cents]) => (
        <div key={name} className="flex items-center gap-3 text-sm">
          <span className="w-24 shrink-0">{t(`reports.salesSummary.${name}`)}</span>
          <div className="h-2 flex-1 rounded-full bg-muted">
            <div className="h-2 rounded-full bg-emerald-500" style={{ width: `${String(Math.min(100, Math.max(0, (cents / whole) * 100)))}%` }} />
          </div>
          <span className="w-28 text-end tabular-nums" data-tender={name}>
            {formatMoney(cents)}
          </span>
        </div>
      ))}
    </div>
  );
}

/** The cards of the page and of its printout. */
export function SalesSummaryCards({ data, ch }: { data: SalesSummary; ch: Channels }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.salesSummary.${name}`);
  return (
    <>
      <SummaryCard
        card="total"
        label={k('totalSales')}
        value={formatMoney(data.total_revenue_cents)}
        sub={[
          ch.b2c ? `${String(data.total_orders)} ${k('ordersLower')}` : null,
          ch.b2b ? `${String(data.total_invoices)} ${k('invoicesLower')}` : null,
          ch.b2c ? `${k('avg')} ${formatMoney(data.avg_order_cents)}` : null,
        ]
          .filter(Boolean)
          .join(' · ')}
      />
      {ch.split && <SummaryCard card="b2c" label={k('posSales')} value={formatMoney(data.pos_revenue_cents)} />}
      {ch.split && <SummaryCard card="b2b" label={k('invoiceSales')} value={formatMoney(data.invoice_revenue_cents)} />}
      <SummaryCard
        card="discount"
        label={k('discountGiven')}
        value={formatMoney(data.discount_cents)}
        sub={[
          `${k('taxCollected')} ${formatMoney(data.tax_cents)}`,
          data.promo.scheme_discount_cents ? t('reports.salesSummary.schemeIncluded').replace('{amount}', formatMoney(data.promo.scheme_discount_cents)) : null,
        ]
          .filter(Boolean)
          .join(' · ')}
      />
    </>
  );
}

/** The page's content, on screen and on paper. */
export function SalesSummaryContent({ s, ch }: { s: SalesSummary; ch: Channels }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.salesSummary.${name}`);
  const schemes = hasSchemes(s);
  return (
    <>
      <ExchangesNotIncluded />
      {ch.b2c && (
        <Section title={k('paymentBreakdown')} id="payments">
          <TenderBars s={s} />
        </Section>
      )}
      <Section title={k('dailyBreakdown')} id="daily">
        <VirtualPrintableTable
          tableId="sales-summary-daily"
          rows={s.daily_breakdown}
          rowKey={(d) => d.date}
          header={
            <PrintableHeader>
              <PrintableHead>{k('date')}</PrintableHead>
              {ch.b2c && <PrintableHead align="end">{k('orders')}</PrintableHead>}
              {ch.b2b && <PrintableHead align="end">{k('invoices')}</PrintableHead>}
              {ch.split && <PrintableHead align="end">{k('posSales')}</PrintableHead>}
              {ch.split && <PrintableHead align="end">{k('invoiceSales')}</PrintableHead>}
              <PrintableHead align="end">{k('total')}</PrintableHead>
            </PrintableHeader>
          }
          renderRow={(d) => (
            <PrintableRow>
              <PrintableCell>
                <span dir="ltr">{formatDisplayDate(d.date)}</span>
              </PrintableCell>
              {ch.b2c && <PrintableCell align="end">{screenCount(d.orders)}</PrintableCell>}
              {ch.b2b && <PrintableCell align="end">{screenCount(d.invoices)}</PrintableCell>}
              {ch.split && <PrintableCell align="end">{screenMoney(d.pos_revenue_cents)}</PrintableCell>}
              {ch.split && <PrintableCell align="end">{screenMoney(d.invoice_revenue_cents)}</PrintableCell>}
              <PrintableCell align="end">{screenMoney(d.revenue_cents)}</PrintableCell>
            </PrintableRow>
          )}
        />
      </Section>
      <Section title={k('topProducts')} id="top-products">
        <PrintableTable tableId="sales-summary-top">
          <PrintableHeader>
            <PrintableHead sortable={false}>#</PrintableHead>
            <PrintableHead>{k('product')}</PrintableHead>
            {ch.split ? (
              <>
                <PrintableHead align="end">{k('colOrderQty')}</PrintableHead>
                <PrintableHead align="end">{k('colOrderTotal')}</PrintableHead>
                <PrintableHead align="end">{k('colInvoiceQty')}</PrintableHead>
                <PrintableHead align="end">{k('colInvoiceTotal')}</PrintableHead>
              </>
            ) : (
              <PrintableHead align="end">{k('qtySold')}</PrintableHead>
            )}
            {schemes && <PrintableHead align="end">{k('colFreeQty')}</PrintableHead>}
            <PrintableHead align="end">{k('total')}</PrintableHead>
          </PrintableHeader>
          <PrintableBody>
            {s.top_products.map((p, i) => (
              <PrintableRow key={p.variant_id}>
                <RowNumberCell n={i + 1} />
                <PrintableCell>
                  {p.product_name}
                  {p.variant_sku ? <span className="text-muted-foreground">{` · ${p.variant_sku}`}</span> : null}
                </PrintableCell>
                {ch.split ? (
                  <>
                    <PrintableCell align="end">{screenQty(p.pos_qty)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.pos_revenue_cents)}</PrintableCell>
                    <PrintableCell align="end">{screenQty(p.invoice_qty)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.invoice_revenue_cents)}</PrintableCell>
                  </>
                ) : (
                  <PrintableCell align="end">{screenQty(p.qty_sold)}</PrintableCell>
                )}
                {schemes && <PrintableCell align="end">{screenQty(p.free_qty)}</PrintableCell>}
                <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
              </PrintableRow>
            ))}
          </PrintableBody>
        </PrintableTable>
        {schemes && (
          <p className="mt-2 text-xs text-muted-foreground" data-schemes>
            {`${k('schemesTitle')}: ${k('colFreeQty')} ${screenQty(fromFixedQty(s.promo.free_qty_units))} · ${k('schemeDiscounts')} ${screenMoney(s.promo.scheme_discount_cents)}`}
          </p>
        )}
      </Section>
    </>
  );
}

export function SalesSummaryPage() {
  const { t } = useI18n();
  const { data, loading, error, run, range } = useStoreReport('salesSummary', query);
  const ch = useChannels({ pos: (data?.total_orders ?? 0) > 0 || (data?.pos_revenue_cents ?? 0) !== 0, invoices: (data?.total_invoices ?? 0) > 0 || (data?.invoice_revenue_cents ?? 0) !== 0 });
  const k = (name: string) => t(`reports.salesSummary.${name}`);
  const buildCsv = useCallback(() => (data ? salesSummaryCsv(data, ch, t) : null), [data, ch, t]);

  const cards = data ? <SalesSummaryCards data={data} ch={ch} /> : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      slug="sales-summary"
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.daily_breakdown.length === 0 && d.top_products.length === 0}>
        {(s) => <SalesSummaryContent s={s} ch={ch} />}
      </ReportBody>
    </ReportShell>
  );
}
