/**
 * The report store: filter setters (no-op on the same value, dependent
 * filters cleared with the report's data), the arguments a run sends, the
 * error texts a failed run leaves, and late answers of older runs dropped.
 * Queries are stand-ins here; the store itself touches no database.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { resetLocaleSource, setMemoryLocale } from '../i18n/locale';
import { lookupIn } from '../i18n';
import { MESSAGE_CATALOGUES } from '../messages/all';
import type { ReportArgs } from './query';
import { FILTER_RULES, reportArgs, reportFilterSetters as set, useReportStore, type FilterField, type ReportKey } from './store';

installMemoryStorage();

const initial = useReportStore.getState();
const RANGE = { from: '2024-03-01', to: '2024-03-07' };

beforeEach(() => {
  useReportStore.setState(initial, true);
  useReportStore.getState().setDateRange(RANGE);
});
afterEach(() => {
  resetLocaleSource();
});

/** A query whose answer the test hands over when it likes. */
function deferredQuery<T>() {
  const calls: { args: ReportArgs; resolve: (v: T) => void; reject: (e: unknown) => void }[] = [];
  const query = (args: ReportArgs) =>
    new Promise<T>((resolve, reject) => {
      calls.push({ args, resolve, reject });
    });
  return { query, calls };
}

const slot = (key: ReportKey) => useReportStore.getState().slots[key];

async function loaded(key: ReportKey, data: unknown): Promise<void> {
  await useReportStore.getState().runReport(key, () => Promise.resolve(data));
}

describe('filter setters', () => {
  it.each<[string, () => void, FilterField, ReportKey]>([
    ['a sales-invoices region clears its customer', () => { set.setInvoiceRegionFilter('r1'); }, 'invoiceCustomerFilter', 'salesInvoices'],
    ['the ledger regions clear the ledger customer', () => { set.setRegionFilters(['r1']); }, 'customerFilter', 'customerLedger'],
    ['a brand clears the chosen products', () => { set.setBrandFilter('b1'); }, 'brandProductFilters', 'brandSales'],
    ['a performance category clears the variant', () => { set.setPerfCategoryFilter('c1'); }, 'perfVariantFilter', 'productPerf'],
    ['the type "invoice" clears a payment method', () => { set.setTxnTypeFilter('invoice'); }, 'txnMethodFilter', 'transactions'],
  ])('%s and the report data', async (_what, change, dependent, report) => {
    const chosen = FILTER_RULES[dependent].initial === null ? 'picked' : ['picked'];
    useReportStore.setState({ [dependent]: chosen });
    await loaded(report, { rows: 1 });
    change();
    expect(useReportStore.getState()[dependent]).toEqual(FILTER_RULES[dependent].initial);
    expect(slot(report).data).toBeNull();
  });

  it('changes nothing when the value is the same, lists compared element by element', async () => {
    set.setInvoiceRegionFilter('r1');
    set.setInvoiceCustomerFilter('c1');
    await loaded('salesInvoices', { rows: 2 });
    const before = useReportStore.getState();
    set.setInvoiceRegionFilter('r1');
    set.setStockCategoryFilters([]);
    expect(useReportStore.getState()).toBe(before);
    set.setRegionFilters(['a', 'b']);
    const withList = useReportStore.getState();
    set.setRegionFilters(['a', 'b']);
    expect(useReportStore.getState()).toBe(withList);
    set.setRegionFilters(['b', 'a']);
    expect(useReportStore.getState().regionFilters).toEqual(['b', 'a']);
  });

  it.each([
    ['payment', 'cash'],
    [null, 'cash'],
    ['invoice', null],
  ])('the transaction type %j leaves the method %j', (type, method) => {
    set.setTxnMethodFilter('cash');
    set.setTxnTypeFilter(type);
    expect(useReportStore.getState().txnMethodFilter).toBe(method);
  });

  it.each([
    ['supplier', 'customer:c1', null],
    ['customer', 'customer:c1', 'customer:c1'],
    [null, 'customer:c1', 'customer:c1'],
  ])('the exchange party type %j leaves the party %j as %j', (type, party, kept) => {
    set.setExchPartyFilter(party);
    set.setExchPartyTypeFilter(type);
    expect(useReportStore.getState().exchPartyFilter).toBe(kept);
  });
});

describe('the arguments of a run', () => {
  it('runs no customer-ledger query without a region, and drops "__all__" from the regions sent', async () => {
    const { query, calls } = deferredQuery<unknown>();
    await loaded('customerLedger', { stale: true });
    useReportStore.setState({ slots: { ...useReportStore.getState().slots, customerLedger: { data: { stale: true }, loading: false, error: 'old' } } });
    await useReportStore.getState().runReport('customerLedger', query);
    expect(calls).toHaveLength(0);
    expect(slot('customerLedger')).toEqual({ data: null, loading: false, error: null });
    set.setRegionFilters(['__all__']);
    expect(reportArgs('customerLedger', useReportStore.getState())).toEqual({ dateRange: RANGE });
  });

  it.each<[string, () => void, ReportKey, ReportArgs | null]>([
    ['brand sales waits for a brand', () => { set.setBrandRegionFilter('r1'); }, 'brandSales', null],
    ['brand sales sends its brand, region and products', () => { set.setBrandFilter('b1'); set.setBrandProductFilters(['p1']); }, 'brandSales', { dateRange: RANGE, brandId: 'b1', productIds: ['p1'] }],
    ['a search is trimmed, and absent when blank', () => { set.setTxnSearch('   '); set.setTxnUserFilter('u1'); }, 'transactions', { dateRange: RANGE, userId: 'u1' }],
    ['a search keeps its words', () => { set.setTxnSearch('  INV-7 '); }, 'transactions', { dateRange: RANGE, search: 'INV-7' }],
    ['performance sends its source', () => { set.setPerfSourceFilter('pos'); }, 'productPerf', { dateRange: RANGE, source: 'pos' }],
    ['staff sends source and credit', () => { set.setStaffCreditFilter('creator'); }, 'staffPerf', { dateRange: RANGE, source: 'both', credit: 'creator' }],
  ])('%s', (_what, change, key, args) => {
    change();
    expect(reportArgs(key, useReportStore.getState())).toEqual(args);
  });

  it.each([
    ['a known party gives its own type and id', 'supplier:s1', null, { partyType: 'supplier', partyId: 's1' }],
    ['an unknown key gives its prefix and the rest', 'customer:c9', null, { partyType: 'customer', partyId: 'c9' }],
    ['the type filter wins over the key', 'customer:c9', 'customer', { partyType: 'customer', partyId: 'c9' }],
  ])('exchanges: %s', (_what, key, type, expected) => {
    useReportStore.setState({
      exchPartyFilter: key,
      exchPartyTypeFilter: type,
      lists: { ...useReportStore.getState().lists, exchParties: [{ key: 'supplier:s1', type: 'supplier', id: 's1', name: 'Ahmed' }] },
    });
    expect(reportArgs('exchangesReport', useReportStore.getState())).toEqual({ dateRange: RANGE, ...expected });
  });
});

describe('runs', () => {
  it('keeps an error object\'s own words, and gives a thrown text the catalogue\'s words in the current language', async () => {
    const failWith = (value: unknown) => useReportStore.getState().runReport('salesSummary', () => Promise.reject(value as Error));
    await loaded('salesSummary', { kept: true });
    await failWith(new Error('database is locked'));
    expect(slot('salesSummary')).toEqual({ data: { kept: true }, loading: false, error: 'database is locked' });
    const texts = [];
    for (const code of ['en', 'ur', 'ar'] as const) {
      setMemoryLocale(code);
      await failWith('boom');
      expect(slot('salesSummary').error).toBe(lookupIn(MESSAGE_CATALOGUES, 'reports.loadFailed', code));
      texts.push(slot('salesSummary').error);
    }
    expect(texts[0]).toBe("Couldn't load this report. Please try again.");
    expect(new Set(texts).size).toBe(3);
  });

  it('stores only the answer of the latest run: a late answer of an older run, or of filters since changed, is dropped', async () => {
    const { query, calls } = deferredQuery<{ run: number }>();
    const store = useReportStore.getState();
    const first = store.runReport('supplierLedger', query);
    const second = store.runReport('supplierLedger', query);
    calls[1]?.resolve({ run: 2 });
    await second;
    calls[0]?.resolve({ run: 1 });
    await first;
    expect(slot('supplierLedger')).toEqual({ data: { run: 2 }, loading: false, error: null });

    const third = store.runReport('supplierLedger', query);
    expect(slot('supplierLedger').loading).toBe(true);
    set.setSupplierFilter('s1');
    calls[2]?.reject(new Error('late failure'));
    await third;
    expect(slot('supplierLedger')).toEqual({ data: null, loading: false, error: null });
    expect(calls.map((c) => c.args.supplierId)).toEqual([undefined, undefined, undefined]);
  });

  it('shares one date range: a new range keeps the answers already loaded', async () => {
    await loaded('profitLoss', { old: true });
    useReportStore.getState().setDateRange({ from: '2024-02-01', to: '2024-02-29' });
    expect(slot('profitLoss').data).toEqual({ old: true });
    expect(reportArgs('salesSummary', useReportStore.getState())).toEqual({ dateRange: { from: '2024-02-01', to: '2024-02-29' } });
  });
});
