/**
 * The payment collection sheet: everyone who owes money today, by region,
 * with an empty column for the payment the collector writes in, region
 * totals, a grand total when there is more than one region, and for shops
 * in Pakistan that ask for it a cash-count block of banknotes to fill in by
 * hand (the sheet does no arithmetic). Only the balance over every entry
 * counts, so a payment after the range's end still lowers the amount owed;
 * a customer in credit is left out. Also: the region dialog behind the
 * "collection-sheet" address and the region multi-picker of the customer
 * ledger page.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { getBusinessSettingsCountry } from './country';
import { DIALOG_IDS, registerDialogRender } from '../../dialogs';
import { translate, useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { useToastStore } from '../../ui/toasts';
import { printDocument } from '../../print';
import { getUiPref } from '../../settings/uiPrefs';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import type { PickItem } from '../filters';
import { getCustomerLedgerReport, type CustomerLedgerReport, type CustomerLedgerRow } from '../queries/ledger';
import { ALL_REGIONS, NO_REGION } from '../query';
import { ReportPrintDocument } from '../../print/report/ReportPrint';
import { useReportStore } from '../store';
import { REPORT_CATALOG } from '../catalog';
import { setExpenseReportLook } from '../../ledger/expenses/screens/reportLook';

export const CASH_DENOMINATIONS = [5000, 1000, 500, 100, 50, 20, 10] as const;
const CASH_ROWS = [CASH_DENOMINATIONS.slice(0, 3), CASH_DENOMINATIONS.slice(3)] as const;

export function hasAmountsToCollect(result: CustomerLedgerReport | null | undefined): boolean {
  return Boolean(result?.regions.some((r) => r.customers.some((c) => c.outstanding_cents > 0)));
}

export interface CollectionRegion {
  key: string;
  name: string;
  customers: CustomerLedgerRow[];
  total_cents: number;
}

/** The regions in their order, each with its customers who owe (in their order) and their sum; regions with nobody owing are left out. */
export function collectionRegions(result: CustomerLedgerReport): CollectionRegion[] {
  const out: CollectionRegion[] = [];
  for (const r of result.regions) {
    const customers = r.customers.filter((c) => c.outstanding_cents > 0);
    if (customers.length === 0) continue;
    out.push({
      key: r.region_id ?? NO_REGION,
      name: r.region_name ?? translate('reports.filters.noRegion'),
      customers,
      total_cents: customers.reduce((sum, c) => sum + c.outstanding_cents, 0),
    });
  }
  return out;
}

/** The cash-count block prints only for a business in Pakistan whose user asked for it. */
export function cashCountShown(country: string | null | undefined, wanted: boolean): boolean {
  return country === 'PK' && wanted;
}

/** Banknotes to count by hand: the value, "×" and a line to write on. */
export function CashCountBlock() {
  const { t, locale } = useI18n();
  const number = new Intl.NumberFormat(locale.startsWith('ar') ? 'ar-u-nu-latn' : locale.startsWith('ur') ? 'ur-u-nu-latn' : 'en');
  return (
    <section className="mt-4 break-inside-avoid rounded-md border-2 border-dashed border-muted-foreground/60 p-3" data-cash-count>
      <h3 className="font-semibold">{t('reports.collectionSheet.cashCountTitle')}</h3>
      <p className="mb-2 text-xs text-muted-foreground">{t('reports.collectionSheet.cashCountHint')}</p>
      {CASH_ROWS.map((row, i) => (
        <div key={i} className={i === 0 ? 'grid grid-cols-3 gap-4' : 'mt-3 grid grid-cols-4 gap-4'}>
          {row.map((d) => (
            <div key={d} className="flex items-end gap-2 text-sm" data-denomination={d}>
              <span className="font-medium tabular-nums">{number.format(d)}</span>
              <span>×</span>
              <span className="mb-1 flex-1 border-b border-dotted border-muted-foreground/60" />
            </div>
          ))}
        </div>
      ))}
    </section>
  );
}

export function CollectionSheet({ data, generatedAt, showCashCount }: { data: CustomerLedgerReport; generatedAt: Date; showCashCount: boolean }) {
  const { t } = useI18n();
  const regions = collectionRegions(data);
  const grand = regions.reduce((sum, r) => sum + r.total_cents, 0);
  return (
    <ReportPrintDocument title={t('reports.collectionSheet.title')} description={t('reports.collectionSheet.description')} generatedAt={generatedAt} showCards={false}>
      <div data-collection-sheet>
        {regions.length === 0 && <p>{t('reports.collectionSheet.empty')}</p>}
        {regions.map((r) => (
          <section key={r.key} className="mb-4 break-inside-avoid" data-sheet-region={r.key}>
            <h2 className="flex justify-between border-b border-muted-foreground/60 pb-1 font-semibold">
              <span>{r.name.toLocaleUpperCase()}</span>
              <span data-region-total>{`${t('reports.collectionSheet.totalLabel')}: ${formatMoney(r.total_cents)}`}</span>
            </h2>
            <table className="w-full text-sm">
              <thead>
                <tr>
                  <th className="w-10 text-start">#</th>
                  <th className="text-start">{t('reports.collectionSheet.colCustomer')}</th>
                  <th className="text-end">{t('reports.collectionSheet.colAmountOwed')}</th>
                  <th className="w-40 text-start">{t('reports.collectionSheet.colPaymentReceived')}</th>
                </tr>
              </thead>
              <tbody>
                {r.customers.map((c, i) => (
                  <tr key={c.customer_id} data-sheet-customer={c.customer_id}>
                    <td className="py-1">{`${String(i + 1)}.`}</td>
                    <td className="py-1">
                      {c.customer_name}
                      {c.phone ? ` • ${c.phone}` : ''}
                    </td>
                    <td className="py-1 text-end tabular-nums" data-owed>
                      {formatMoney(c.outstanding_cents)}
                    </td>
                    <td className="border-b border-dashed border-muted-foreground/60 py-1" />
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        ))}
        {regions.length > 1 && (
          <p className="mt-2 flex justify-between border-t-2 border-muted-foreground/60 pt-2 text-base font-bold" data-grand-total>
            <span>{t('reports.collectionSheet.totalToCollect')}</span>
            <span>{formatMoney(grand)}</span>
          </p>
        )}
        {showCashCount && <CashCountBlock />}
      </div>
    </ReportPrintDocument>
  );
}

/**
 * Prints the sheet of a customer ledger result; answers false, after an
 * information toast, when nobody owes anything.
 */
export async function printCollectionSheet(result: CustomerLedgerReport): Promise<boolean> {
  if (!hasAmountsToCollect(result)) {
    useToastStore.getState().show(translate('reports.collectionSheet.empty'), 'info');
    return false;
  }
  const showCashCount = cashCountShown(getBusinessSettingsCountry(), getUiPref('reports.cashCount', 'customer-ledger'));
  const title = `${translate('reports.collectionSheet.title')} ${result.range.from}_${result.range.to}`;
  await printDocument(<CollectionSheet data={result} generatedAt={new Date()} showCashCount={showCashCount} />, title, { containerId: 'report-print-container' });
  return true;
}

/** The sheet's data: the customer ledger of the store's range, for every region or the given one. */
export function loadCollectionSheet(regionIds?: readonly string[]): Promise<CustomerLedgerReport> {
  const range = useReportStore.getState().dateRange;
  return getCustomerLedgerReport({ dateRange: { ...range }, ...(regionIds ? { regionIds: [...regionIds] } : {}) });
}

/** The region choices: every region, the regions by name, then customers without one. */
export function regionChoices(regions: readonly PickItem[]): SuggestionItem[] {
  return [
    { id: ALL_REGIONS, name: translate('reports.filters.allRegions') },
    ...regions.map((r) => ({ id: r.id, name: r.name })),
    { id: NO_REGION, name: translate('reports.filters.noRegion') },
  ];
}

/** "All Regions" stands alone: adding it leaves it alone, and any other change drops it. */
export function nextRegionValue(before: readonly string[], after: readonly string[]): string[] {
  const added = after.filter((id) => !before.includes(id));
  if (added.includes(ALL_REGIONS)) return [ALL_REGIONS];
  return after.filter((id) => id !== ALL_REGIONS);
}

export function RegionMultiPicker({ value, onChange }: { value: readonly string[]; onChange: (value: string[]) => void }) {
  const { t } = useI18n();
  const regions = useReportStore((s) => s.lists.regions);
  const [text, setText] = useState('');
  useEffect(() => {
    void useReportStore.getState().loadList('regions');
  }, []);
  const items = useMemo(() => regionChoices(regions), [regions]);
  const chosen = useMemo(() => items.filter((i) => value.includes(i.id)), [items, value]);
  return (
    <label className="flex min-w-56 flex-col gap-1 text-xs text-muted-foreground" data-report-filter="regions">
      <span>{t('reports.filters.byRegions')}</span>
      <SearchSelect
        multiple
        aria-label={t('reports.filters.byRegions')}
        items={items}
        values={chosen}
        onValuesChange={(next) => {
          onChange(nextRegionValue(value, next.map((i) => i.id)));
        }}
        inputValue={text}
        onInputChange={setText}
        openOnEmpty
        placeholder={t('reports.filters.byRegions')}
      />
    </label>
  );
}

export function CollectionSheetDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const regions = useReportStore((s) => s.lists.regions);
  const [text, setText] = useState('');
  const [chosen, setChosen] = useState<SuggestionItem | null>(null);
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    void useReportStore.getState().loadList('regions');
  }, []);
  const items = useMemo(() => regionChoices(regions), [regions]);

  const run = async (region: string | null) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const result = await loadCollectionSheet(region && region !== ALL_REGIONS ? [region] : undefined);
      if (!hasAmountsToCollect(result)) {
        useToastStore.getState().show(translate('reports.collectionSheet.empty'), 'info');
        return;
      }
      onClose();
      await printCollectionSheet(result);
    } catch (err) {
      console.error('[collection-sheet] load failed:', err);
      useToastStore.getState().show(translate('reports.loadFailed'), 'error');
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="max-w-md" data-collection-dialog>
        <DialogHeader>
          <DialogTitle>{t('reports.collectionSheet.title')}</DialogTitle>
          <DialogDescription>{t('reports.collectionSheet.pickRegionsHint')}</DialogDescription>
        </DialogHeader>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t('reports.filters.byRegions')}</span>
          <SearchSelect
            autoFocus
            aria-label={t('reports.filters.byRegions')}
            items={items}
            value={chosen}
            inputValue={text}
            onInputChange={(next) => {
              setText(next);
              if (chosen && next !== chosen.name) setChosen(null);
            }}
            onSelect={(item) => {
              setChosen(item);
              setText(item?.name ?? '');
              if (item) void run(item.id);
            }}
            onEnterNoMatch={(typed) => {
              if (typed.trim() === '') void run(null);
            }}
            openOnEmpty
            placeholder={t('reports.collectionSheet.regionPlaceholder')}
          />
        </label>
        <div className="flex justify-end">
          <Button disabled={busy} onClick={() => void run(chosen?.id ?? null)} data-collection-print>
            {t('reports.customerLedger.collectionSheetBtn')}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

/**
 * Plugs the region dialog into the "collection-sheet" address, and the
 * expenses report's card into the printed expenses report; answers the
 * function that unplugs both.
 */
export function registerReportDialogs(): () => void {
  setExpenseReportLook(REPORT_CATALOG.find((r) => r.slug === 'expenses'));
  const unplug = registerDialogRender(DIALOG_IDS.collectionSheet, (close) => <CollectionSheetDialog onClose={close} />);
  return () => {
    unplug();
    setExpenseReportLook();
  };
}
