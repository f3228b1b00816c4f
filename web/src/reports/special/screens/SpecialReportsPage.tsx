/**
 * The special reports page ("/reports/special"): pick a brand, a range and
 * optionally a region and a customer, then save the distributor exports.
 * With the capability `distributor_exports` off it leaves for "/reports".
 * One export runs at a time; a failed one is logged and shown as a toast.
 * Below the buttons, the sale-and-stock order panel, loaded on first use.
 */
import { AlertTriangle, Archive, Boxes, FileSpreadsheet, Loader2, MapPin, Receipt, Tag, User, Users, type LucideIcon } from 'lucide-react';
import { lazy, Suspense, useEffect, useState } from 'react';
import { Link, Navigate } from 'react-router';
import { useBusinessSettingsStore, useCapability, usePermission } from '../../../access';
import { useI18n } from '../../../i18n';
import { substitute } from '../../../i18n/lookup';
import { mergeClassNames } from '../../../lib/classNames';
import { useToastStore } from '../../../ui/toasts';
import { ReportShell } from '../../screens/ReportShell';
import { reportFilterSetters, useReportStore } from '../../store';
import type { SpecialReportData } from '../data';
import { exportTitle, isExportEnabled, needsConfiguration, SPECIAL_REPORTS, type SpecialReportEntry, type SpecialReportKey } from '../page';
import { FilterPicker } from './FilterPicker';

const SsrOrderPanel = lazy(() => import('./SsrOrderPanel').then((m) => ({ default: m.SsrOrderPanel })));

const ICONS: Record<SpecialReportKey, LucideIcon> = {
  bundle: Archive,
  cust: Users,
  inv: Receipt,
  stock: Boxes,
  ssr: FileSpreadsheet,
  trace: FileSpreadsheet,
};

/** Runs the data set query of the page's current range and filters. */
export function fetchSpecialReport(): Promise<void> {
  return useReportStore.getState().runReport('special', async (args) => {
    const { getSpecialReportData } = await import('../data');
    return getSpecialReportData(args.dateRange, args.brandId ?? '', args.regionId, args.customerId);
  });
}

export function SpecialReportsPage() {
  const enabled = useCapability('distributor_exports');
  return enabled ? <SpecialReportsBody /> : <Navigate to="/reports" replace />;
}

function SpecialReportsBody() {
  const { t } = useI18n();
  const canExport = usePermission('export_data');
  const settings = useBusinessSettingsStore((s) => s.features.specialReports);
  const slot = useReportStore((s) => s.slots.special);
  const range = useReportStore((s) => s.dateRange);
  const brandId = useReportStore((s) => s.srBrandFilter);
  const regionId = useReportStore((s) => s.srRegionFilter);
  const customerId = useReportStore((s) => s.srCustomerFilter);
  const brands = useReportStore((s) => s.lists.brands);
  const regions = useReportStore((s) => s.lists.regions);
  const customers = useReportStore((s) => s.lists.srCustomers);
  const [running, setRunning] = useState<SpecialReportKey | null>(null);
  const data = slot.data as SpecialReportData | null;

  useEffect(() => {
    void useReportStore.getState().loadList('brands');
    void useReportStore.getState().loadList('regions');
  }, []);
  useEffect(() => {
    void useReportStore.getState().loadList('srCustomers');
  }, [regionId]);
  useEffect(() => {
    void fetchSpecialReport();
  }, [range.from, range.to, brandId, regionId, customerId]);

  const brand = brands.find((b) => b.id === brandId);
  const region = regions.find((r) => r.id === regionId);
  const customer = customers.find((c) => c.id === customerId);

  const run = async (entry: SpecialReportEntry) => {
    if (!data || running) return;
    setRunning(entry.key);
    try {
      const actions = await import('../exports');
      await actions[entry.action](data, settings);
    } catch (err) {
      console.error(`[SpecialReports] ${entry.key} generation failed:`, err);
      useToastStore.getState().show(substitute(t('reports.specialReports.exportFailed'), { file: exportTitle(entry, settings, t) }), 'error');
    } finally {
      setRunning(null);
    }
  };

  const printDescription = [brand?.name, region?.name, customer?.name].filter(Boolean).join(' • ');
  const filters = (
    <>
      <FilterPicker
        label={t('reports.filters.byBrand')}
        icon={Tag}
        items={brands}
        value={brandId}
        onChange={(id) => { reportFilterSetters.setSrBrandFilter(id); }}
        data-filter="brand"
      />
      <FilterPicker
        label={t('reports.filters.byRegion')}
        icon={MapPin}
        items={[{ id: '', name: t('reports.filters.allRegions') }, ...regions]}
        value={regionId}
        onChange={(id) => { reportFilterSetters.setSrRegionFilter(id === '' ? null : id); }}
        data-filter="region"
      />
      <FilterPicker
        label={t('reports.filters.searchCustomer')}
        icon={User}
        items={customers.map((c) => ({ id: c.id, name: c.name, meta: c.region_name ?? undefined, phone: c.phone ?? '' }))}
        searchKeys={['name', 'phone']}
        value={customerId}
        onChange={(id) => { reportFilterSetters.setSrCustomerFilter(id); }}
        data-filter="customer"
      />
    </>
  );

  return (
    <ReportShell
      slug="special-reports"
      title={t('reports.specialReports.title')}
      description={t('reports.specialReports.description')}
      printDescription={printDescription || undefined}
      filters={filters}
      onRun={() => void fetchSpecialReport()}
      isLoading={slot.loading}
    >
      <div className="flex flex-col gap-4" data-special-reports>
        {needsConfiguration(settings) ? (
          <div className="flex flex-wrap items-center gap-2 rounded-lg border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100" data-config-hint>
            <AlertTriangle className="size-4 shrink-0" aria-hidden />
            <span>{t('reports.specialReports.configHint')}</span>
            <Link to="/settings/special-reports" className="font-medium underline">
              {t('reports.specialReports.configCta')}
            </Link>
          </div>
        ) : null}
        {slot.error ? (
          <div role="alert" className="rounded-lg border border-red-300 bg-red-50 p-3 text-sm text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-200" data-report-error>
            {slot.error}
          </div>
        ) : null}
        {!brandId && !slot.error ? <p className="py-8 text-center text-muted-foreground" data-select-brand>{t('reports.specialReports.selectBrandPrompt')}</p> : null}
        {brandId ? (
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3" data-export-buttons>
            {SPECIAL_REPORTS.map((entry) => {
              const Icon = ICONS[entry.key];
              const enabled = isExportEnabled(entry, { canExport, data, loading: slot.loading, running });
              return (
                <button
                  key={entry.key}
                  type="button"
                  disabled={!enabled}
                  data-export={entry.key}
                  onClick={() => void run(entry)}
                  className={mergeClassNames(
                    'flex min-w-0 items-center gap-3 rounded-lg border p-3 text-start transition-colors hover:bg-muted disabled:cursor-not-allowed disabled:opacity-50',
                    entry.primary && 'col-span-full border-primary/40 bg-primary/5',
                  )}
                >
                  {running === entry.key ? <Loader2 className="size-5 shrink-0 animate-spin" aria-hidden /> : <Icon className="size-5 shrink-0" aria-hidden />}
                  <span className="min-w-0">
                    <span className="block font-medium" dir="auto">{exportTitle(entry, settings, t)}</span>
                    <span className="block truncate text-xs text-muted-foreground">{t(entry.subtitle)}</span>
                  </span>
                </button>
              );
            })}
          </div>
        ) : null}
        {brandId && data && !slot.loading ? (
          <Suspense fallback={null}>
            <SsrOrderPanel data={data} settings={settings} brandId={brandId} />
          </Suspense>
        ) : null}
      </div>
    </ReportShell>
  );
}
