/**
 * Customer purchases: what each customer bought, item by item. It runs by
 * itself only once a region or customer is chosen (or a result is already
 * there, when the range changes); with no filter Run loads every customer.
 * The screen draws 30 customers first and 60 more on each "show more";
 * paper and the CSV carry them all.
 */
import { useCallback, useContext, useEffect, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { findReport } from '../catalog';
import { getCustomerPurchases, type CustomerPurchasesEntry } from '../queries/customers';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable, PrintModeContext } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { screenCount, screenMoney, screenQty, type Channels } from './cells';
import { DialogLink, ExchangesNotIncluded, filterDescription, FilterPicker, ReportBody, Section, SummaryCard, useChannels, useStoreReport } from './common';
import { customerPurchasesCsv } from './csv/customers';
import { ChannelQtyCells, ChannelQtyHeads, ProductName } from './shapes';

const ENTRY = findReport('customer-purchases');
const query = (args: ReportArgs) => getCustomerPurchases(args);
export const FIRST_CUSTOMERS = 30;
export const MORE_CUSTOMERS = 60;
const autoRun = (args: ReportArgs, hasData: boolean) => Boolean(args.regionId ?? args.customerId) || hasData;

function CustomerSection({ c, ch }: { c: CustomerPurchasesEntry; ch: Channels }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.customerPurchases.${name}`);
  const free = c.variants.some((v) => v.free_qty !== 0);
  const counts = [
    ch.b2c && c.pos_order_count ? `${String(c.pos_order_count)} ${k('pos')}` : null,
    ch.b2b && c.invoice_count ? `${String(c.invoice_count)} ${k('invoicesLabel')}` : null,
    `${String(c.variant_count)} ${k('variantsLabel')}`,
    `${k('total')} ${formatMoney(c.total_revenue_cents)}`,
  ].filter(Boolean);
  return (
    <Section
      id={c.customer_id}
      title={
        <DialogLink dialog="customer-transactions" params={{ id: c.customer_id }}>
          {c.customer_name}
        </DialogLink>
      }
      aside={[c.phone, c.region_name, counts.join(' · ')].filter(Boolean).join(' · ')}
    >
      <PrintableTable tableId="customer-purchases-items">
        <PrintableHeader>
          <PrintableHead>{k('colProductVariant')}</PrintableHead>
          <ChannelQtyHeads
            split={ch.split}
            labels={{ orderQty: k('colOrderQty'), orderTotal: k('colOrderTotal'), invoiceQty: k('colInvoiceQty'), invoiceTotal: k('colInvoiceTotal'), qty: k('colQty') }}
          />
          {free && <PrintableHead align="end">{k('colFreeQty')}</PrintableHead>}
          <PrintableHead align="end">{k('colTotal')}</PrintableHead>
        </PrintableHeader>
        <PrintableBody>
          {c.variants.map((v) => (
            <PrintableRow key={v.variant_id}>
              <PrintableCell>
                <ProductName name={v.product_name} sku={v.variant_sku} />
              </PrintableCell>
              <ChannelQtyCells split={ch.split} row={v} />
              {free && <PrintableCell align="end">{screenQty(v.free_qty)}</PrintableCell>}
              <PrintableCell align="end">{screenMoney(v.revenue_cents)}</PrintableCell>
            </PrintableRow>
          ))}
        </PrintableBody>
      </PrintableTable>
    </Section>
  );
}

function CustomerList({ customers, ch }: { customers: CustomerPurchasesEntry[]; ch: Channels }) {
  const { t } = useI18n();
  const printing = useContext(PrintModeContext);
  const [shown, setShown] = useState(FIRST_CUSTOMERS);
  const visible = printing ? customers : customers.slice(0, shown);
  return (
    <>
      <ExchangesNotIncluded />
      {visible.map((c) => (
        <CustomerSection key={c.customer_id} c={c} ch={ch} />
      ))}
      {!printing && customers.length > FIRST_CUSTOMERS && (
        <div className="flex items-center justify-center gap-3 text-sm text-muted-foreground" data-customers-shown>
          <span className="tabular-nums">{`${String(visible.length)} / ${String(customers.length)} ${t('reports.customerPurchases.ofCustomersShown')}`}</span>
          {visible.length < customers.length && (
            <Button variant="outline" size="sm" onClick={() => { setShown((n) => n + MORE_CUSTOMERS); }} data-show-more>
              {t('reports.customerPurchases.showMoreCustomers')}
            </Button>
          )}
        </div>
      )}
    </>
  );
}

export function CustomerPurchasesPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('customerPurchases', query, { autoRun, lists: ['regions'] });
  const ch = useChannels({ pos: (data?.total_orders ?? 0) > 0, invoices: (data?.total_invoices ?? 0) > 0 });
  const k = (name: string) => t(`reports.customerPurchases.${name}`);
  const region = s.purchaseRegionFilter;
  useEffect(() => {
    void useReportStore.getState().loadList('purchaseCustomers');
  }, [region]);
  const buildCsv = useCallback(() => (data ? customerPurchasesCsv(data, ch, t) : null), [data, ch, t]);
  const customerItems = s.lists.purchaseCustomers.map((c) => ({ id: c.id, name: c.name, ...(c.region_name ? { meta: c.region_name } : {}) }));
  const regionName = s.lists.regions.find((r) => r.id === region)?.name;
  const customerName = customerItems.find((c) => c.id === s.purchaseCustomerFilter)?.name;

  const filters = (
    <>
      <FilterPicker id="region" empty={t('reports.filters.noRegions')} label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={s.lists.regions} value={region} onChange={reportFilterSetters.setPurchaseRegionFilter} />
      <FilterPicker id="customer" empty={t('reports.filters.noCustomers')} label={t('reports.filters.byCustomer')} placeholder={t('reports.filters.searchCustomer')} items={customerItems} value={s.purchaseCustomerFilter} onChange={reportFilterSetters.setPurchaseCustomerFilter} />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="customers" label={k('customers')} value={String(data.total_customers)} sub={`${String(data.total_variants)} ${k('variantsLabel')}`} />
      {ch.b2c && <SummaryCard card="b2c" label={k('posSales')} value={formatMoney(data.total_pos_revenue_cents)} sub={`${screenCount(data.total_orders)} ${k('pos')}`} />}
      {ch.b2b && <SummaryCard card="b2b" label={k('invoiceSales')} value={formatMoney(data.total_invoice_revenue_cents)} sub={`${screenCount(data.total_invoices)} ${k('invoicesLabel')}`} />}
      <SummaryCard card="total" label={k('totalSpent')} value={formatMoney(data.total_revenue_cents)} sub={t('reports.salesBeforeTax')} />
      <SummaryCard card="free" label={k('freeGoods')} value={screenQty(data.total_free_qty)} sub={k('freeGoodsSub')} />
    </>
  ) : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'region', value: regionName }, { kind: 'customer', value: customerName }])}
      slug="customer-purchases"
      filters={filters}
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.customers.length === 0}>
        {(d) => <CustomerList key={d.generated_at} customers={d.customers} ch={ch} />}
      </ReportBody>
    </ReportShell>
  );
}
