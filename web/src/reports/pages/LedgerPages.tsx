/**
 * The party ledger pages. The customer ledger runs only while a region is
 * chosen ("All Regions" for every customer) and shows one section per
 * region; from it the collection sheet prints, with the cash-count block
 * for shops in Pakistan. The supplier ledger runs on opening.
 */
import { Printer } from 'lucide-react';
import { useCallback, useEffect } from 'react';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { useUiPref } from '../../settings/uiPrefs';
import { Button } from '../../ui/Button';
import { findReport } from '../catalog';
import { getCustomerLedgerReport, getSupplierLedgerReport } from '../queries/ledger';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { screenMoney } from './cells';
import { hasAmountsToCollect, printCollectionSheet, RegionMultiPicker } from './collectionSheet';
import { DialogLink, filterDescription, FilterPicker, ReportBody, Section, SummaryCard, useStoreReport } from './common';
import { useBusinessCountry } from './country';
import { customerLedgerCsv, supplierLedgerCsv } from './csv/ledgers';
import { tellPrintFailed } from '../../print';

const CUSTOMER_ENTRY = findReport('customer-ledger');
const SUPPLIER_ENTRY = findReport('supplier-ledger');
const customerQuery = (args: ReportArgs) => getCustomerLedgerReport(args);
const supplierQuery = (args: ReportArgs) => getSupplierLedgerReport(args);

const balanceClass = (cents: number) => (cents > 0 ? 'text-red-600 dark:text-red-400' : '');

/** A cash-count switch for shops in Pakistan, kept per report. */
export function CashCountToggle({ scope, onKey, offKey }: { scope: string; onKey: string; offKey: string }) {
  const { t } = useI18n();
  const country = useBusinessCountry();
  const [on, setOn] = useUiPref('reports.cashCount', scope);
  if (country !== 'PK') return null;
  return (
    <Button variant="outline" size="sm" aria-pressed={on} onClick={() => { setOn(!on); }} data-cash-count-toggle>
      {on ? t(offKey) : t(onKey)}
    </Button>
  );
}

export function CustomerLedgerPage() {
  const { t } = useI18n();
  const regionFilters = useReportStore((s) => s.regionFilters);
  const customerFilter = useReportStore((s) => s.customerFilter);
  const customers = useReportStore((s) => s.lists.customers);
  const { data, loading, error, run, range } = useStoreReport('customerLedger', customerQuery);
  const k = (name: string) => t(`reports.customerLedger.${name}`);
  const regionsText = regionFilters.join('|');
  useEffect(() => {
    if (regionFilters.length) void useReportStore.getState().loadList('customers');
    // The customers follow the chosen regions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [regionsText]);
  const buildCsv = useCallback(() => (data ? customerLedgerCsv(data, t) : null), [data, t]);
  const canCollect = hasAmountsToCollect(data);

  const filters = (
    <>
      <RegionMultiPicker value={regionFilters} onChange={reportFilterSetters.setRegionFilters} />
      {regionFilters.length > 0 && (
        <FilterPicker
          id="customer"
          empty={t('reports.filters.noCustomers')}
          label={t('reports.filters.byCustomer')}
          placeholder={t('reports.filters.allCustomers')}
          items={customers}
          value={customerFilter}
          onChange={reportFilterSetters.setCustomerFilter}
        />
      )}
      <CashCountToggle scope="customer-ledger" onKey="reports.customerLedger.cashCountToggleOn" offKey="reports.customerLedger.cashCountToggleOff" />
      <Button variant="outline" size="sm" disabled={!canCollect} onClick={() => { if (data) void printCollectionSheet(data).catch((err: unknown) => { tellPrintFailed('[collection-sheet] print failed:', err); }); }} data-collection-sheet-button>
        <Printer aria-hidden />
        {k('collectionSheetBtn')}
      </Button>
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="invoiced" label={k('totalInvoiced')} value={formatMoney(data.total_invoiced_cents)} />
      <SummaryCard card="paid" label={k('totalPaid')} value={formatMoney(data.total_paid_cents)} />
      <SummaryCard card="credits" label={k('creditsReturns')} value={formatMoney(data.total_credits_cents)} />
      <SummaryCard card="outstanding" label={k('outstanding')} value={formatMoney(data.total_outstanding_cents)} />
    </>
  ) : null;

  const regionNames = useReportStore((s) => s.lists.regions);
  const printDescription = regionFilters
    .map((id) => (id === '__all__' ? t('reports.filters.allRegions') : id === '__none__' ? t('reports.filters.noRegion') : (regionNames.find((r) => r.id === id)?.name ?? '')))
    .filter(Boolean)
    .join(', ');

  return (
    <ReportShell
      title={CUSTOMER_ENTRY ? t(CUSTOMER_ENTRY.title) : k('title')}
      description={CUSTOMER_ENTRY ? t(CUSTOMER_ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'region', value: printDescription }, { kind: 'customer', value: customers.find((c) => c.id === customerFilter)?.name }])}
      slug="customer-ledger"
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
        emptyText={k('empty')}
        prompt={regionFilters.length === 0 ? k('selectRegionPrompt') : null}
        isEmpty={(d) => d.regions.every((r) => r.customers.length === 0)}
      >
        {(d) =>
          d.regions.map((region) => (
            <Section
              key={region.region_id ?? '__none__'}
              id={region.region_id ?? '__none__'}
              title={`${region.region_name ?? t('reports.filters.noRegion')} · ${String(region.customers.length)} ${region.customers.length === 1 ? k('customerSingular') : k('customerPlural')}`}
              aside={[
                `${k('invoiced')} ${formatMoney(region.total_invoiced_cents)}`,
                `${k('paid')} ${formatMoney(region.total_paid_cents)}`,
                region.total_credits_cents > 0 ? `${k('credits')} ${formatMoney(region.total_credits_cents)}` : null,
                `${k('outstanding')} ${formatMoney(region.total_outstanding_cents)}`,
              ]
                .filter(Boolean)
                .join(' · ')}
            >
              <PrintableTable tableId="customer-ledger">
                <PrintableHeader>
                  <PrintableHead>{k('colCustomer')}</PrintableHead>
                  <PrintableHead align="end">{k('colInvoiced')}</PrintableHead>
                  <PrintableHead align="end">{k('colPaid')}</PrintableHead>
                  <PrintableHead align="end">{k('colBalance')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  {region.customers.map((c) => (
                    <PrintableRow key={c.customer_id}>
                      <PrintableCell>
                        <DialogLink dialog="customer-transactions" params={{ id: c.customer_id }}>
                          {c.customer_name}
                        </DialogLink>
                      </PrintableCell>
                      <PrintableCell align="end">{screenMoney(c.invoiced_cents)}</PrintableCell>
                      <PrintableCell align="end">{screenMoney(c.paid_cents)}</PrintableCell>
                      <PrintableCell align="end" className={balanceClass(c.closing_balance_cents)}>
                        {screenMoney(c.closing_balance_cents)}
                      </PrintableCell>
                    </PrintableRow>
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

export function SupplierLedgerPage() {
  const { t } = useI18n();
  const supplierFilter = useReportStore((s) => s.supplierFilter);
  const suppliers = useReportStore((s) => s.lists.suppliers);
  const { data, loading, error, run, range } = useStoreReport('supplierLedger', supplierQuery, { lists: ['suppliers'] });
  const k = (name: string) => t(`reports.supplierLedger.${name}`);
  const buildCsv = useCallback(() => (data ? supplierLedgerCsv(data, t) : null), [data, t]);
  const chosen = suppliers.find((s) => s.id === supplierFilter)?.name;

  const cards = data ? (
    <>
      <SummaryCard card="billed" label={k('totalBilled')} value={formatMoney(data.total_billed_cents)} />
      <SummaryCard card="paid" label={k('totalPaid')} value={formatMoney(data.total_paid_cents)} />
      <SummaryCard card="credits" label={k('creditsReturns')} value={formatMoney(data.total_credits_cents)} />
      <SummaryCard card="payable" label={k('payable')} value={formatMoney(data.total_payable_cents)} />
    </>
  ) : null;

  return (
    <ReportShell
      title={SUPPLIER_ENTRY ? t(SUPPLIER_ENTRY.title) : k('title')}
      description={SUPPLIER_ENTRY ? t(SUPPLIER_ENTRY.description) : k('description')}
      printDescription={filterDescription([{ kind: 'supplier', value: chosen }])}
      slug="supplier-ledger"
      filters={
        <FilterPicker
          id="supplier"
          empty={t('reports.filters.noSuppliers')}
          label={t('reports.filters.bySupplier')}
          placeholder={t('reports.filters.allSuppliers')}
          items={suppliers}
          value={supplierFilter}
          onChange={reportFilterSetters.setSupplierFilter}
        />
      }
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} isEmpty={(d) => d.suppliers.length === 0}>
        {(d) => (
          <PrintableTable tableId="supplier-ledger">
            <PrintableHeader>
              <PrintableHead>{k('colSupplier')}</PrintableHead>
              <PrintableHead align="end">{k('colBilled')}</PrintableHead>
              <PrintableHead align="end">{k('colPaid')}</PrintableHead>
              <PrintableHead align="end">{k('colBalance')}</PrintableHead>
            </PrintableHeader>
            <PrintableBody>
              {d.suppliers.map((s) => (
                <PrintableRow key={s.supplier_id}>
                  <PrintableCell>
                    <DialogLink dialog="supplier-transactions" params={{ id: s.supplier_id }}>
                      {s.supplier_name}
                    </DialogLink>
                  </PrintableCell>
                  <PrintableCell align="end">{screenMoney(s.billed_cents)}</PrintableCell>
                  <PrintableCell align="end">{screenMoney(s.paid_cents)}</PrintableCell>
                  <PrintableCell align="end" className={balanceClass(s.closing_balance_cents)}>
                    {screenMoney(s.closing_balance_cents)}
                  </PrintableCell>
                </PrintableRow>
              ))}
            </PrintableBody>
          </PrintableTable>
        )}
      </ReportBody>
    </ReportShell>
  );
}
