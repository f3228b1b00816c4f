/**
 * Brand sales: one brand's invoice sales, run whenever a brand is chosen
 * (without one the page asks for it and runs nothing). The products
 * filter lists the chosen brand's products and is cleared with the brand.
 * Tabs: regions (region, then customer, then items) and the item summary
 * with each item's share of the brand's revenue.
 */
import { useCallback, useEffect } from 'react';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { findReport } from '../catalog';
import { getBrandSales } from '../queries/customers';
import type { ReportArgs } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../store';
import { screenCount, screenMoney, screenQty } from './cells';
import { DialogLink, filterDescription, FilterPicker, MultiFilterPicker, ReportBody, ReportTabs, Section, SummaryCard, useReportTab, useStoreReport } from './common';
import { BRAND_SALES_TABS, brandProductSummary, brandSalesCsv, shareText } from './csv/customers';
import { ProductName } from './shapes';

const ENTRY = findReport('brand-sales');
const query = (args: ReportArgs) => getBrandSales(args);

export function BrandSalesPage() {
  const { t } = useI18n();
  const s = useReportStore();
  const { data, loading, error, run, range } = useStoreReport('brandSales', query, { lists: ['brands', 'regions'] });
  const [tab, setTab] = useReportTab('brand-sales', BRAND_SALES_TABS);
  const k = (name: string) => t(`reports.brandSales.${name}`);
  const brand = s.brandFilter;
  const region = s.brandRegionFilter;
  useEffect(() => {
    void useReportStore.getState().loadList('brandProducts');
  }, [brand]);
  useEffect(() => {
    void useReportStore.getState().loadList('brandCustomers');
  }, [region]);
  const buildCsv = useCallback(() => (data ? brandSalesCsv(data, tab, t) : null), [data, tab, t]);
  const customerItems = s.lists.brandCustomers.map((c) => ({ id: c.id, name: c.name, ...(c.region_name ? { meta: c.region_name } : {}) }));
  const chosenProducts = s.lists.brandProducts.filter((p) => s.brandProductFilters.includes(p.id)).map((p) => p.name);

  const filters = (
    <>
      <FilterPicker id="brand" empty={t('reports.filters.noBrands')} label={t('reports.filters.byBrand')} placeholder={t('reports.filters.byBrand')} items={s.lists.brands} value={brand} onChange={reportFilterSetters.setBrandFilter} />
      {brand && (
        <MultiFilterPicker id="products" label={t('reports.filters.byProducts')} placeholder={k('allProducts')} items={s.lists.brandProducts} value={s.brandProductFilters} onChange={reportFilterSetters.setBrandProductFilters} />
      )}
      <FilterPicker id="region" empty={t('reports.filters.noRegions')} label={t('reports.filters.byRegion')} placeholder={t('reports.filters.allRegions')} items={s.lists.regions} value={region} onChange={reportFilterSetters.setBrandRegionFilter} />
      <FilterPicker id="customer" empty={t('reports.filters.noCustomers')} label={t('reports.filters.byCustomer')} placeholder={t('reports.filters.allCustomers')} items={customerItems} value={s.brandCustomerFilter} onChange={reportFilterSetters.setBrandCustomerFilter} />
    </>
  );

  const cards = data ? (
    <>
      <SummaryCard card="revenue" label={k('revenue')} value={formatMoney(data.total_revenue_cents)} sub={`${String(data.invoice_count)} ${k('invoices')} · ${t('reports.salesBeforeTax')}`} />
      <SummaryCard card="units" label={k('unitsSold')} value={screenQty(data.total_qty)} sub={data.total_free_qty ? k('freeIncluded').replace('{qty}', screenQty(data.total_free_qty)) : undefined} />
      <SummaryCard card="customers" label={k('customers')} value={String(data.customer_count)} sub={`${String(data.region_count)} ${k('regionsLower')}`} />
      <SummaryCard card="products" label={k('products')} value={String(data.product_count)} />
    </>
  ) : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([
        { kind: 'brand', value: s.lists.brands.find((b) => b.id === brand)?.name },
        { kind: 'product', value: chosenProducts.join(', ') },
        { kind: 'region', value: s.lists.regions.find((r) => r.id === region)?.name },
        { kind: 'customer', value: customerItems.find((c) => c.id === s.brandCustomerFilter)?.name },
      ])}
      slug="brand-sales"
      filters={filters}
      cards={cards}
      tabs={<ReportTabs value={tab} onChange={setTab} tabs={[{ value: 'regions', label: k('regionsSummary') }, { value: 'products', label: k('productSummary') }]} />}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('empty')} prompt={brand ? null : k('selectBrandPrompt')} isEmpty={(d) => d.regions.length === 0}>
        {(d) =>
          tab === 'regions' ? (
            d.regions.map((r) => (
              <Section key={r.region_id} id={r.region_id} title={r.region_name || k('noRegion')} aside={`${String(r.customer_count)} ${k('customersLower')} · ${screenQty(r.qty)} · ${formatMoney(r.revenue_cents)}`}>
                <PrintableTable tableId="brand-sales-regions" sortable={false}>
                  <PrintableHeader>
                    <PrintableHead>{k('colProductVariant')}</PrintableHead>
                    <PrintableHead align="end">{k('colQty')}</PrintableHead>
                    <PrintableHead align="end">{k('colFreeQty')}</PrintableHead>
                    <PrintableHead align="end">{k('colRevenue')}</PrintableHead>
                  </PrintableHeader>
                  <PrintableBody>
                    {r.customers.map((c) => [
                      <PrintableRow key={c.customer_id} pinned className="font-medium">
                        <PrintableCell>
                          <DialogLink dialog="customer-transactions" params={{ id: c.customer_id }}>
                            {c.customer_name}
                          </DialogLink>
                        </PrintableCell>
                        <PrintableCell align="end">{screenQty(c.qty)}</PrintableCell>
                        <PrintableCell align="end">{screenQty(c.free_qty)}</PrintableCell>
                        <PrintableCell align="end">{screenMoney(c.revenue_cents)}</PrintableCell>
                      </PrintableRow>,
                      ...c.products.map((p) => (
                        <PrintableRow key={`${c.customer_id}-${p.variant_id}`} pinned className="text-muted-foreground">
                          <PrintableCell className="ps-6">
                            <ProductName name={p.product_name} sku={p.variant_sku} />
                          </PrintableCell>
                          <PrintableCell align="end">{`${screenQty(p.qty)} ${p.base_unit}`}</PrintableCell>
                          <PrintableCell align="end">{screenQty(p.free_qty)}</PrintableCell>
                          <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
                        </PrintableRow>
                      )),
                    ])}
                  </PrintableBody>
                </PrintableTable>
              </Section>
            ))
          ) : (
            <PrintableTable tableId="brand-sales-products">
              <PrintableHeader>
                <PrintableHead>{k('colProductVariant')}</PrintableHead>
                <PrintableHead align="end">{k('colQty')}</PrintableHead>
                <PrintableHead align="end">{k('colFreeQty')}</PrintableHead>
                <PrintableHead align="end">{k('colCustomers')}</PrintableHead>
                <PrintableHead align="end">{k('colRevenue')}</PrintableHead>
                <PrintableHead align="end">{k('colShare')}</PrintableHead>
              </PrintableHeader>
              <PrintableBody>
                {brandProductSummary(d).map((p) => (
                  <PrintableRow key={p.variant_id}>
                    <PrintableCell>
                      <ProductName name={p.product_name} sku={p.variant_sku} />
                    </PrintableCell>
                    <PrintableCell align="end">{screenQty(p.qty)}</PrintableCell>
                    <PrintableCell align="end">{screenQty(p.free_qty)}</PrintableCell>
                    <PrintableCell align="end">{screenCount(p.customer_count)}</PrintableCell>
                    <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
                    <PrintableCell align="end">{`${shareText(p.revenue_cents, d.total_revenue_cents)}%`}</PrintableCell>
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
