/**
 * Sales invoices, runs on opening: what was invoiced, collected and is
 * still owed. The invoice number opens the invoice while its dialog can
 * open; a deleted (cancelled) invoice is faded and struck through. On
 * paper the invoices with nothing outstanding are left out and an empty
 * "Payment Received" column is added, with the cash-count block under the
 * table when its switch is on (shops in Pakistan only).
 */
import { useCallback, useContext, useEffect } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { useUiPref } from '../../settings/uiPrefs';
import { findReport } from '../catalog';
import { getSalesInvoicesReport, type SalesInvoicesReport } from '../queries/sales';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable, PrintModeContext } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { screenMoney, screenQty } from './cells';
import { CashCountBlock, cashCountShown } from './collectionSheet';
import { ChoiceFilter, DialogLink, FilterPicker, ReportBody, SummaryCard, useStoreReport, filterDescription } from './common';
import { useBusinessCountry } from './country';
import { INVOICE_STATUSES, invoiceStatusLabel, salesInvoicesCsv } from './csv/salesInvoices';
import { CashCountToggle } from './LedgerPages';

const ENTRY = findReport('sales-invoices');
const query = (args: ReportArgs) => getSalesInvoicesReport(args);

function InvoiceTable({ data }: { data: SalesInvoicesReport }) {
  const { t } = useI18n();
  const printing = useContext(PrintModeContext);
  const country = useBusinessCountry();
  const [cashCount] = useUiPref('reports.cashCount', 'sales-invoices');
  const k = (name: string) => t(`reports.salesInvoices.${name}`);
  const rows = printing ? data.invoices.filter((i) => i.outstanding_cents > 0) : data.invoices;
  return (
    <>
      <PrintableTable tableId="sales-invoices">
        <PrintableHeader>
          <PrintableHead>{k('colInvoiceNo')}</PrintableHead>
          <PrintableHead>{k('colCustomer')}</PrintableHead>
          <PrintableHead>{k('colDate')}</PrintableHead>
          <PrintableHead align="end">{k('colTotal')}</PrintableHead>
          <PrintableHead align="end">{k('colPaid')}</PrintableHead>
          <PrintableHead align="end">{k('colOutstanding')}</PrintableHead>
          {printing && <PrintableHead sortable={false}>{k('colPaymentReceived')}</PrintableHead>}
        </PrintableHeader>
        <PrintableBody>
          {rows.map((i) => {
            const deleted = i.status === 'cancelled';
            return (
              <PrintableRow key={i.id} muted={deleted}>
                <PrintableCell>
                  <DialogLink dialog="invoice-print" params={{ id: i.id }} className={`font-mono text-xs ${deleted ? 'line-through' : ''}`}>
                    {i.invoice_no}
                  </DialogLink>
                  {deleted && <span className="ms-1 text-xs text-red-600">{k('cancelled')}</span>}
                  {(i.free_qty !== 0 || i.promo_discount_cents !== 0) && (
                    <span className="block text-xs text-muted-foreground">
                      {[i.free_qty ? `${screenQty(i.free_qty)} ${k('freeLower')}` : null, i.promo_discount_cents ? `${k('schemeDiscountsSub')} ${formatMoney(i.promo_discount_cents)}` : null]
                        .filter(Boolean)
                        .join(' · ')}
                    </span>
                  )}
                </PrintableCell>
                <PrintableCell>
                  <DialogLink dialog="customer-transactions" params={{ id: i.customer_id }}>
                    {i.customer_name}
                  </DialogLink>
                </PrintableCell>
                <PrintableCell>{formatDisplayDate(i.created_at)}</PrintableCell>
                <PrintableCell align="end">{screenMoney(i.net_total_cents)}</PrintableCell>
                <PrintableCell align="end">{screenMoney(i.paid_cents)}</PrintableCell>
                <PrintableCell align="end">{screenMoney(i.outstanding_cents)}</PrintableCell>
                {printing && <PrintableCell className="border-b border-dashed border-muted-foreground/60" />}
              </PrintableRow>
            );
          })}
        </PrintableBody>
      </PrintableTable>
      {cashCountShown(country, cashCount) && <CashCountBlock />}
    </>
  );
}

export function SalesInvoicesPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('salesInvoices', query, { lists: ['regions'] });
  const k = (name: string) => t(`reports.salesInvoices.${name}`);
  const region = s.invoiceRegionFilter;
  useEffect(() => {
    void useReportStore.getState().loadList('invoiceCustomers');
  }, [region]);
  const buildCsv = useCallback(() => (data ? salesInvoicesCsv(data, t) : null), [data, t]);
  const customers = s.lists.invoiceCustomers.map((c) => ({ id: c.id, name: c.name, phone: c.phone ?? '', ...(c.region_name ? { meta: c.region_name } : {}) }));
  const schemes = data ? data.total_free_qty !== 0 || data.total_promo_discount_cents !== 0 : false;

  const filters = (
    <>
      <FilterPicker id="region" empty={t('reports.filters.noRegions')} label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={s.lists.regions} value={region} onChange={reportFilterSetters.setInvoiceRegionFilter} />
      <FilterPicker
        id="customer"
        empty={t('reports.filters.noCustomers')}
        label={t('reports.filters.byCustomer')}
        placeholder={t('reports.filters.allCustomers')}
        items={customers}
        searchKeys={['name', 'phone']}
        value={s.invoiceCustomerFilter}
        onChange={reportFilterSetters.setInvoiceCustomerFilter}
      />
      <ChoiceFilter
        id="status"
        label={t('reports.filters.byStatus')}
        allLabel={t('reports.filters.allStatuses')}
        value={s.invoiceStatusFilter as (typeof INVOICE_STATUSES)[number] | null}
        onChange={reportFilterSetters.setInvoiceStatusFilter}
        choices={INVOICE_STATUSES.map((v) => ({ value: v, label: invoiceStatusLabel(v, t) }))}
      />
      <CashCountToggle scope="sales-invoices" onKey="reports.salesInvoices.cashCountToggleOn" offKey="reports.salesInvoices.cashCountToggleOff" />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard
        card="invoiced"
        label={k('totalInvoiced')}
        value={formatMoney(data.total_invoiced_cents)}
        sub={[
          `${String(data.total_invoices)} ${k('invoices')}`,
          data.total_returned_cents ? `${k('returned')} ${formatMoney(data.total_returned_cents)}` : null,
          data.cancelled_count ? `${String(data.cancelled_count)} ${k('cancelledLower')}` : null,
        ]
          .filter(Boolean)
          .join(' · ')}
      />
      <SummaryCard card="collected" label={k('collected')} value={formatMoney(data.total_paid_cents)} />
      <SummaryCard card="outstanding" label={k('outstanding')} value={formatMoney(data.total_outstanding_cents)} />
      <SummaryCard card="tax" label={k('tax')} value={formatMoney(data.total_tax_cents)} />
      {schemes && <SummaryCard card="schemes" label={k('schemes')} value={`${screenQty(data.total_free_qty)} ${k('freeUnits')}`} sub={`${k('schemeDiscountsSub')} ${formatMoney(data.total_promo_discount_cents)}`} />}
    </>
  ) : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'region', value: s.lists.regions.find((x) => x.id === region)?.name }, { kind: 'customer', value: customers.find((x) => x.id === s.invoiceCustomerFilter)?.name }, { kind: 'status', value: s.invoiceStatusFilter ? invoiceStatusLabel(s.invoiceStatusFilter, t) : null }])}
      slug="sales-invoices"
      filters={filters}
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.invoices.length === 0}>
        {(d) => <InvoiceTable data={d} />}
      </ReportBody>
    </ReportShell>
  );
}
