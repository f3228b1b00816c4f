/**
 * Serial units, kept in page state: the report runs on opening and when
 * the range or a filter changes, and only the latest run's answer shows.
 * The products filter lists the chosen brand's serialised products and is
 * cleared with the brand. The search narrows the loaded lists on the page;
 * from three characters on, 250 ms after typing stops, the serial lookup
 * also runs and up to six units outside the lists show apart (only the
 * answer for the latest term). Rows open to their details.
 */
import { Fragment, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDate, formatDisplayDateTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { findReport } from '../catalog';
import { getSerialReportProducts, getSerialUnitsReport, lookupSerialUnits, SERIAL_REPORT_LIMIT, type SerialReportArgs, type SerialUnitReportRow } from '../queries/serials';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { useReportStore } from '../store';
import type { PickItem } from '../filters';
import { DASH, screenCount, screenMoney } from './cells';
import { ChoiceFilter, filterDescription, FilterPicker, MultiFilterPicker, ReportBody, ReportTabs, SummaryCard, useReportTab } from './common';
import { prescriberOf } from './csv/customers';
import { channelLabel, SERIAL_TABS, serialConditionLabel, serialProductsCsv, serialStatusLabel, serialUnitsCsv, soldToOf } from './csv/serials';
import { foundElsewhere, SERIAL_LOOKUP_DELAY_MS, SERIAL_LOOKUP_MIN, searchSerialProducts, searchSerialUnits } from './search';
import { ExpandAllToggle, PageSearchBox, PersonLines, ProductName, RowToggle } from './shapes';
import { useDebouncedLookup, usePageReport } from './usePageReport';

const ENTRY = findReport('serial-units');
const query = (args: SerialReportArgs) => getSerialUnitsReport(args);
const STATUSES = ['in_stock', 'returned', 'rma', 'sold', 'written_off'] as const;
const lookup = (term: string) => lookupSerialUnits(term);

function Detail({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <span className="text-muted-foreground">{`${label}: `}</span>
      {children}
    </div>
  );
}

/** What a unit's row opens to: where it came from, where it went, to whom, warranty and note. */
function UnitDetails({ u }: { u: SerialUnitReportRow }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.serialUnits.${name}`);
  return (
    <div className="grid gap-1 text-xs sm:grid-cols-2" data-unit-details={u.unit_id}>
      <Detail label={k('cameIn')}>{[formatDisplayDate(u.received_at), u.intake_channel === 'exchange' ? k('exchange') : u.intake_channel ? k('purchase') : null, u.intake_doc_no, u.intake_party_name].filter(Boolean).join(' · ')}</Detail>
      <Detail label={k('cost')}>{u.costed ? formatMoney(u.cost_cents) : k('noCost')}</Detail>
      {u.sold_at && (
        <Detail label={k('wentOut')}>
          {[formatDisplayDateTime(u.sold_at), channelLabel(u.channel, t), u.doc_no, u.doc_voided ? k('docVoided') : null].filter(Boolean).join(' · ')}
        </Detail>
      )}
      {u.staff_name && <Detail label={k('soldBy')}>{u.staff_name}</Detail>}
      {u.buyer && (
        <Detail label={k('collectedBy')}>
          <PersonLines name={u.buyer.name} phone={u.buyer.phone} cnic={u.buyer.cnic} extra={[u.buyer.address, prescriberOf(u.buyer.extra ?? null)].filter(Boolean).join(' · ') || null} />
        </Detail>
      )}
      {u.earning && <Detail label={k('salePrice')}>{formatMoney(u.sale_cents)}</Detail>}
      <Detail label={k('warranty')}>{u.warranty_until ? formatDisplayDate(u.warranty_until) : u.warranty_months ? k('warrantyOnSale') : t('serial.warrantyNone')}</Detail>
      {u.note && <Detail label={k('note')}>{u.note}</Detail>}
    </div>
  );
}

function Device({ u }: { u: SerialUnitReportRow }) {
  const { t } = useI18n();
  return (
    <>
      <span className="block font-mono text-xs" dir="ltr">
        {u.serial_no || t('reports.serialUnits.noSerial')}
      </span>
      <span className="block text-xs text-muted-foreground">{[u.product_name, u.sku].filter(Boolean).join(' · ')}</span>
    </>
  );
}

function UnitTable({ units, tab, isOpen, onToggle }: { units: readonly SerialUnitReportRow[]; tab: 'sales' | 'stock'; isOpen: (id: string) => boolean; onToggle: (id: string) => void }) {
  const { t } = useI18n();
  const k = (name: string) => t(`reports.serialUnits.${name}`);
  const heads = tab === 'sales' ? [k('colDevice'), k('colSold'), k('colSoldTo'), k('colDocument'), k('colDays'), k('colCost'), k('colSalePrice'), k('colProfit')] : [k('colDevice'), k('colStatus'), k('colReceived'), k('colAge'), k('colSource'), k('colCost')];
  return (
    <PrintableTable tableId={`serial-units-${tab}`} sortable={false}>
      <PrintableHeader>
        {heads.map((h, i) => (
          <PrintableHead key={h} align={i >= (tab === 'sales' ? 4 : 3) && i !== (tab === 'sales' ? -1 : 4) ? 'end' : 'start'}>
            {h}
          </PrintableHead>
        ))}
      </PrintableHeader>
      <PrintableBody>
        {units.map((u) => {
          const open = isOpen(u.unit_id);
          return (
            <Fragment key={u.unit_id}>
              <PrintableRow muted={u.doc_voided || u.removed}>
                <PrintableCell>
                  <div className="flex items-start">
                    <RowToggle open={open} onToggle={() => { onToggle(u.unit_id); }} label={k('showDetails')} />
                    <div>
                      <Device u={u} />
                    </div>
                  </div>
                </PrintableCell>
                {tab === 'sales' ? (
                  <>
                    <PrintableCell>{u.sold_at ? formatDisplayDate(u.sold_at) : DASH}</PrintableCell>
                    <PrintableCell>
                      {u.buyer ? <PersonLines name={u.buyer.name || soldToOf(u)} phone={u.buyer.phone} cnic={u.buyer.cnic} /> : soldToOf(u) || DASH}
                    </PrintableCell>
                    <PrintableCell>
                      <span className={`font-mono text-xs ${u.doc_voided ? 'line-through' : ''}`}>{u.doc_no ?? DASH}</span>
                      {u.channel && <span className="block text-xs text-muted-foreground">{channelLabel(u.channel, t)}</span>}
                    </PrintableCell>
                    <PrintableCell align="end">{screenCount(u.days_held)}</PrintableCell>
                    <PrintableCell align="end">{u.costed ? screenMoney(u.cost_cents) : k('noCost')}</PrintableCell>
                    <PrintableCell align="end">{u.earning ? screenMoney(u.sale_cents) : u.status === 'returned' ? k('returned') : DASH}</PrintableCell>
                    <PrintableCell align="end">{u.profit_cents === null ? DASH : formatMoney(u.profit_cents)}</PrintableCell>
                  </>
                ) : (
                  <>
                    <PrintableCell>
                      {serialStatusLabel(u.status, t)}
                      {u.condition && <span className="block text-xs text-muted-foreground">{serialConditionLabel(u.condition, t)}</span>}
                    </PrintableCell>
                    <PrintableCell>{formatDisplayDate(u.received_at)}</PrintableCell>
                    <PrintableCell align="end">{screenCount(u.days_held)}</PrintableCell>
                    <PrintableCell>{[u.intake_party_name, u.intake_doc_no].filter(Boolean).join(' · ') || DASH}</PrintableCell>
                    <PrintableCell align="end">{u.costed ? screenMoney(u.cost_cents) : k('noCost')}</PrintableCell>
                  </>
                )}
              </PrintableRow>
              {open && (
                <PrintableRow muted>
                  <PrintableCell colSpan={heads.length} className="ps-8">
                    <UnitDetails u={u} />
                  </PrintableCell>
                </PrintableRow>
              )}
            </Fragment>
          );
        })}
      </PrintableBody>
    </PrintableTable>
  );
}

export function SerialUnitsPage() {
  const { t } = useI18n();
  const range = useReportStore((s) => s.dateRange);
  const brands = useReportStore((s) => s.lists.brands);
  const [brandId, setBrandIdState] = useState<string | null>(null);
  const [productIds, setProductIds] = useState<string[]>([]);
  const [status, setStatus] = useState<(typeof STATUSES)[number] | null>(null);
  const [products, setProducts] = useState<PickItem[]>([]);
  const [search, setSearch] = useState('');
  const [expandAll, setExpandAll] = useState(false);
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());
  const [tab, setTab] = useReportTab('serial-units', SERIAL_TABS);
  const k = (name: string) => t(`reports.serialUnits.${name}`);
  const setBrandId = (id: string | null) => {
    setBrandIdState(id);
    setProductIds([]);
  };
  useEffect(() => {
    void useReportStore.getState().loadList('brands');
  }, []);
  useEffect(() => {
    let live = true;
    getSerialReportProducts(brandId ?? undefined).then(
      (list) => {
        if (live) setProducts(list);
      },
      () => {
        if (live) setProducts([]);
      },
    );
    return () => {
      live = false;
    };
  }, [brandId]);

  const args: SerialReportArgs = { dateRange: range, ...(brandId ? { brandId } : {}), ...(productIds.length ? { productIds } : {}), ...(status ? { status } : {}) };
  const { data, loading, error, run } = usePageReport(query, args, JSON.stringify(args));
  const found = useDebouncedLookup(search, lookup, { delayMs: SERIAL_LOOKUP_DELAY_MS, minLength: SERIAL_LOOKUP_MIN });

  const sold = useMemo(() => (data ? searchSerialUnits(data.sold, search) : []), [data, search]);
  const held = useMemo(() => (data ? searchSerialUnits(data.held, search) : []), [data, search]);
  const rolled = useMemo(() => (data ? searchSerialProducts(data.products, search) : []), [data, search]);
  const visible = tab === 'sales' ? sold : held;
  const elsewhere = tab === 'products' || found.term !== search.trim() ? [] : foundElsewhere(found.items, visible);
  const isOpen = (id: string) => expandAll !== opened.has(id);
  const toggle = (id: string) => {
    setOpened((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  };
  const buildCsv = useCallback(() => {
    if (!data) return null;
    if (tab === 'products') return serialProductsCsv(rolled, range, t);
    return serialUnitsCsv(tab === 'sales' ? sold : held, tab, range, t);
  }, [data, tab, rolled, sold, held, range, t]);

  const filters = (
    <>
      <PageSearchBox id="serial" value={search} onChange={setSearch} placeholder={k('searchPlaceholder')} />
      <FilterPicker id="brand" empty={t('reports.filters.noBrands')} label={t('reports.filters.byBrand')} placeholder={t('reports.filters.allBrands')} items={brands} value={brandId} onChange={setBrandId} />
      <MultiFilterPicker id="products" label={t('reports.filters.byProducts')} placeholder={t('reports.productPerformance.allProducts')} items={products} value={productIds} onChange={setProductIds} />
      <ChoiceFilter id="status" label={t('reports.filters.byStatus')} allLabel={k('statusHeld')} value={status} onChange={setStatus} choices={STATUSES.map((v) => ({ value: v, label: serialStatusLabel(v, t) }))} />
      <ExpandAllToggle expanded={expandAll} onChange={(v) => { setExpandAll(v); setOpened(new Set()); }} expandKey="reports.serialUnits.expandAll" collapseKey="reports.serialUnits.collapseAll" />
    </>
  );

  const totals = data?.totals;
  const cards =
    totals && !data.empty ? (
      <>
        <SummaryCard card="sold" label={k('kpiSold')} value={String(totals.sold)} sub={`${formatMoney(totals.revenue_cents)}${totals.returned ? ` · ${String(totals.returned)} ${k('kpiReturnedSub')}` : ''}`} />
        <SummaryCard card="profit" label={k('kpiProfit')} value={formatMoney(totals.profit_cents)} sub={`${totals.margin_pct.toFixed(1)}% ${k('kpiMarginSub')}${totals.uncosted ? ` · ${k('nWithoutCost').replace('{n}', String(totals.uncosted))}` : ''}`} />
        <SummaryCard card="held" label={k('kpiHeld')} value={String(totals.held)} sub={`${formatMoney(totals.held_cost_cents)} · ${k('kpiHeldSub')}`} />
        <SummaryCard card="shelf" label={k('kpiShelfTime')} value={totals.avg_days_to_sell === null ? DASH : k('nDays').replace('{n}', String(totals.avg_days_to_sell))} sub={`${String(totals.received)} ${k('kpiReceivedSub')}`} />
      </>
    ) : null;

  const truncated = tab === 'sales' ? data?.sold_truncated : tab === 'stock' ? data?.held_truncated : false;
  const empty = tab === 'sales' ? k('emptySales') : tab === 'stock' ? k('emptyStock') : k('emptyProducts');
  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      printDescription={filterDescription([
        { kind: 'search', value: search },
        { kind: 'brand', value: brands.find((b) => b.id === brandId)?.name },
        { kind: 'product', value: products.filter((p) => productIds.includes(p.id)).map((p) => p.name).join(', ') },
        { kind: 'status', value: status ? serialStatusLabel(status, t) : null },
      ])}
      slug="serial-units"
      filters={filters}
      cards={cards}
      tabs={
        data?.empty ? null : (
          <ReportTabs
            value={tab}
            onChange={setTab}
            tabs={[
              { value: 'sales', label: k('tabSales') },
              { value: 'stock', label: k('tabStock') },
              { value: 'products', label: k('tabProducts') },
            ]}
          />
        )
      }
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={k('emptyRegister')} isEmpty={(d) => d.empty}>
        {() => (
          <>
            {truncated && (
              <p className="mb-2 text-sm text-amber-700" data-serial-truncated>
                {k('truncated').replace('{n}', SERIAL_REPORT_LIMIT.toLocaleString('en-US'))}
              </p>
            )}
            {tab === 'stock' && <p className="mb-2 text-xs text-muted-foreground">{k('stockIsLive')}</p>}
            {tab === 'products' ? (
              rolled.length === 0 ? (
                <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-empty>
                  {search.trim() ? k('noMatches') : empty}
                </p>
              ) : (
                <PrintableTable tableId="serial-units-products">
                  <PrintableHeader>
                    <PrintableHead>{k('colProduct')}</PrintableHead>
                    <PrintableHead align="end">{k('colHeld')}</PrintableHead>
                    <PrintableHead align="end">{k('colStockValue')}</PrintableHead>
                    <PrintableHead align="end">{k('colSoldCount')}</PrintableHead>
                    <PrintableHead align="end">{k('colReturned')}</PrintableHead>
                    <PrintableHead align="end">{k('colRevenue')}</PrintableHead>
                    <PrintableHead align="end">{k('colProfit')}</PrintableHead>
                    <PrintableHead align="end">{k('colMargin')}</PrintableHead>
                  </PrintableHeader>
                  <PrintableBody>
                    {rolled.map((p) => (
                      <PrintableRow key={p.variant_id}>
                        <PrintableCell>
                          <ProductName name={p.product_name} sku={p.sku} />
                        </PrintableCell>
                        <PrintableCell align="end">{screenCount(p.held)}</PrintableCell>
                        <PrintableCell align="end">{screenMoney(p.held_cost_cents)}</PrintableCell>
                        <PrintableCell align="end">{screenCount(p.sold)}</PrintableCell>
                        <PrintableCell align="end">{screenCount(p.returned)}</PrintableCell>
                        <PrintableCell align="end">{screenMoney(p.revenue_cents)}</PrintableCell>
                        <PrintableCell align="end">{screenMoney(p.profit_cents)}</PrintableCell>
                        <PrintableCell align="end">{p.costed_revenue_cents ? `${p.margin_pct.toFixed(1)}%` : DASH}</PrintableCell>
                      </PrintableRow>
                    ))}
                  </PrintableBody>
                </PrintableTable>
              )
            ) : visible.length === 0 && elsewhere.length === 0 ? (
              <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-empty>
                {search.trim() ? k('noMatches') : empty}
              </p>
            ) : (
              <>
                {visible.length > 0 && <UnitTable units={visible} tab={tab} isOpen={isOpen} onToggle={toggle} />}
                {elsewhere.length > 0 && (
                  <section className="mt-4" data-found-elsewhere>
                    <h3 className="text-sm font-semibold">{k('foundElsewhere')}</h3>
                    <p className="mb-2 text-xs text-muted-foreground">{k('foundElsewhereHint')}</p>
                    <UnitTable units={elsewhere} tab={tab} isOpen={isOpen} onToggle={toggle} />
                  </section>
                )}
              </>
            )}
          </>
        )}
      </ReportBody>
    </ReportShell>
  );
}
