/**
 * The one in-memory store behind the report pages: the date range all of
 * them share, each report's last answer with its loading flag and error
 * text, each report's filters, and the picker lists. Nothing is persisted:
 * a restart (or a workspace switch, which reloads the page) starts afresh.
 *
 * Runs: every run of a report takes a new run number, and so does every
 * filter change of that report; an answer is stored only when its run is
 * still the report's latest, so a late answer of an older run (or of
 * filters no longer shown) is dropped rather than shown under the wrong
 * filters. A changed filter clears the report's data, so the page waits for
 * the next run; a changed date range keeps the data until the page runs.
 */
import { create } from 'zustand';
import { translate } from '../i18n';
import {
  getCustomersByRegion,
  getReportBrandProducts,
  getReportBrands,
  getReportCategories,
  getReportCustomers,
  getReportRegions,
  getReportSuppliers,
  getReportUsers,
  searchReportVariants,
  type PickItem,
  type RegionCustomer,
  type VariantHit,
} from './filters';
import { ALL_REGIONS, defaultReportRange, type ReportArgs, type ReportDateRange } from './query';

/** Each report's answer; the queries' own result types take these places as they are built. */
export interface ReportResults {
  salesSummary: unknown;
  customerLedger: unknown;
  supplierLedger: unknown;
  salesInvoices: unknown;
  purchasesSummary: unknown;
  stockTracking: unknown;
  profitLoss: unknown;
  customerPurchases: unknown;
  brandSales: unknown;
  special: unknown;
  transactions: unknown;
  productPerf: unknown;
  staffPerf: unknown;
  exchangesReport: unknown;
}

export type ReportKey = keyof ReportResults;

export const REPORT_KEYS: readonly ReportKey[] = [
  'salesSummary',
  'customerLedger',
  'supplierLedger',
  'salesInvoices',
  'purchasesSummary',
  'stockTracking',
  'profitLoss',
  'customerPurchases',
  'brandSales',
  'special',
  'transactions',
  'productPerf',
  'staffPerf',
  'exchangesReport',
];

type Id = string | null;

export interface ReportFilters {
  regionFilters: string[];
  customerFilter: Id;
  supplierFilter: Id;
  invoiceRegionFilter: Id;
  invoiceCustomerFilter: Id;
  invoiceStatusFilter: Id;
  purchasesSupplierFilter: Id;
  purchasesStatusFilter: Id;
  stockBrandFilter: Id;
  stockCategoryFilters: string[];
  stockStatusFilter: Id;
  purchaseRegionFilter: Id;
  purchaseCustomerFilter: Id;
  brandFilter: Id;
  brandRegionFilter: Id;
  brandCustomerFilter: Id;
  brandProductFilters: string[];
  srBrandFilter: Id;
  srRegionFilter: Id;
  srCustomerFilter: Id;
  txnRegionFilter: Id;
  txnCustomerFilter: Id;
  txnTypeFilter: Id;
  txnMethodFilter: Id;
  txnUserFilter: Id;
  txnSearch: string;
  perfBrandFilter: Id;
  perfCategoryFilter: Id;
  perfRegionFilter: Id;
  perfCustomerFilter: Id;
  perfVariantFilter: Id;
  perfSourceFilter: 'pos' | 'invoices' | 'both';
  staffUserFilter: Id;
  staffBrandFilter: Id;
  staffRegionFilter: Id;
  staffSourceFilter: 'pos' | 'invoices' | 'both';
  staffCreditFilter: 'salesman' | 'creator';
  exchPartyTypeFilter: Id;
  exchPartyFilter: Id;
  exchStatusFilter: Id;
}

export type FilterField = keyof ReportFilters;

interface FilterRule {
  report: ReportKey;
  initial: ReportFilters[FilterField];
  /** Filters cleared with it (to their initial values), given the new value and the state before. */
  clears?: (value: never, before: ReportFilters) => FilterField[];
}

const always = (...fields: FilterField[]) => () => fields;

/** Every filter: the report it narrows, its initial value, and what a change of it clears. */
export const FILTER_RULES: Readonly<Record<FilterField, FilterRule>> = {
  regionFilters: { report: 'customerLedger', initial: [], clears: always('customerFilter') },
  customerFilter: { report: 'customerLedger', initial: null },
  supplierFilter: { report: 'supplierLedger', initial: null },
  invoiceRegionFilter: { report: 'salesInvoices', initial: null, clears: always('invoiceCustomerFilter') },
  invoiceCustomerFilter: { report: 'salesInvoices', initial: null },
  invoiceStatusFilter: { report: 'salesInvoices', initial: null },
  purchasesSupplierFilter: { report: 'purchasesSummary', initial: null },
  purchasesStatusFilter: { report: 'purchasesSummary', initial: null },
  stockBrandFilter: { report: 'stockTracking', initial: null },
  stockCategoryFilters: { report: 'stockTracking', initial: [] },
  stockStatusFilter: { report: 'stockTracking', initial: null },
  purchaseRegionFilter: { report: 'customerPurchases', initial: null, clears: always('purchaseCustomerFilter') },
  purchaseCustomerFilter: { report: 'customerPurchases', initial: null },
  brandFilter: { report: 'brandSales', initial: null, clears: always('brandProductFilters') },
  brandRegionFilter: { report: 'brandSales', initial: null, clears: always('brandCustomerFilter') },
  brandCustomerFilter: { report: 'brandSales', initial: null },
  brandProductFilters: { report: 'brandSales', initial: [] },
  srBrandFilter: { report: 'special', initial: null },
  srRegionFilter: { report: 'special', initial: null, clears: always('srCustomerFilter') },
  srCustomerFilter: { report: 'special', initial: null },
  txnRegionFilter: { report: 'transactions', initial: null, clears: always('txnCustomerFilter') },
  txnCustomerFilter: { report: 'transactions', initial: null },
  txnTypeFilter: {
    report: 'transactions',
    initial: null,
    // Only payments have a method: another type drops it, no type keeps it.
    clears: (type: Id) => (type && type !== 'payment' ? ['txnMethodFilter'] : []),
  },
  txnMethodFilter: { report: 'transactions', initial: null },
  txnUserFilter: { report: 'transactions', initial: null },
  txnSearch: { report: 'transactions', initial: '' },
  perfBrandFilter: { report: 'productPerf', initial: null, clears: always('perfVariantFilter') },
  perfCategoryFilter: { report: 'productPerf', initial: null, clears: always('perfVariantFilter') },
  perfRegionFilter: { report: 'productPerf', initial: null, clears: always('perfCustomerFilter') },
  perfCustomerFilter: { report: 'productPerf', initial: null },
  perfVariantFilter: { report: 'productPerf', initial: null },
  perfSourceFilter: { report: 'productPerf', initial: 'both' },
  staffUserFilter: { report: 'staffPerf', initial: null },
  staffBrandFilter: { report: 'staffPerf', initial: null },
  staffRegionFilter: { report: 'staffPerf', initial: null },
  staffSourceFilter: { report: 'staffPerf', initial: 'both' },
  staffCreditFilter: { report: 'staffPerf', initial: 'salesman' },
  exchPartyTypeFilter: {
    report: 'exchangesReport',
    initial: null,
    // A chosen party of the new type stays chosen.
    clears: (type: Id, before) => {
      const party = before.exchPartyFilter;
      if (!type || !party || party.startsWith(`${type}:`)) return [];
      return ['exchPartyFilter'];
    },
  },
  exchPartyFilter: { report: 'exchangesReport', initial: null },
  exchStatusFilter: { report: 'exchangesReport', initial: null },
};

const FILTER_FIELDS = Object.keys(FILTER_RULES) as FilterField[];

function initialFilters(): ReportFilters {
  return Object.fromEntries(FILTER_FIELDS.map((f) => [f, structuredClone(FILTER_RULES[f].initial)])) as unknown as ReportFilters;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => v === b[i]);
  return a === b;
}

export interface ExchangeParty {
  /** "customer:" or "supplier:" followed by the id. */
  key: string;
  type: 'customer' | 'supplier';
  id: string;
  name: string;
}

export interface ReportLists {
  regions: PickItem[];
  customers: PickItem[];
  suppliers: PickItem[];
  categories: PickItem[];
  brands: PickItem[];
  users: PickItem[];
  invoiceCustomers: RegionCustomer[];
  purchaseCustomers: RegionCustomer[];
  brandCustomers: RegionCustomer[];
  srCustomers: RegionCustomer[];
  txnCustomers: RegionCustomer[];
  perfCustomers: RegionCustomer[];
  brandProducts: PickItem[];
  exchParties: ExchangeParty[];
}

export type ListName = keyof ReportLists;

/** Customer lists that follow a report's region filter. */
const REGION_CUSTOMER_LISTS = {
  invoiceCustomers: 'invoiceRegionFilter',
  purchaseCustomers: 'purchaseRegionFilter',
  brandCustomers: 'brandRegionFilter',
  srCustomers: 'srRegionFilter',
  txnCustomers: 'txnRegionFilter',
  perfCustomers: 'perfRegionFilter',
} as const satisfies Partial<Record<ListName, FilterField>>;

type Slots = {
  [K in ReportKey]: { data: ReportResults[K] | null; loading: boolean; error: string | null };
};

export interface ReportStoreState extends ReportFilters {
  dateRange: ReportDateRange;
  /** Each report's answer, loading flag and error text. */
  slots: Slots;
  lists: ReportLists;
  listLoading: Partial<Record<ListName, boolean>>;
  setDateRange(range: ReportDateRange): void;
  /** Stores a filter, clears what depends on it and the report's data; nothing when the value is the same. */
  setFilter<F extends FilterField>(field: F, value: ReportFilters[F]): void;
  /** Runs a report's query with the current range and filters (see `reportArgs`). */
  runReport<K extends ReportKey>(key: K, query: (args: ReportArgs) => Promise<ReportResults[K]>): Promise<void>;
  loadList(name: Exclude<ListName, 'exchParties'>): Promise<void>;
  /** The exchange parties come from the exchanges queries; their loader is handed in. */
  loadExchParties(load: () => Promise<ExchangeParty[]>): Promise<void>;
  searchPerfVariants(term: string): Promise<VariantHit[]>;
}

const emptySlots = (): Slots =>
  Object.fromEntries(REPORT_KEYS.map((k) => [k, { data: null, loading: false, error: null }])) as unknown as Slots;

const emptyLists = (): ReportLists => ({
  regions: [],
  customers: [],
  suppliers: [],
  categories: [],
  brands: [],
  users: [],
  invoiceCustomers: [],
  purchaseCustomers: [],
  brandCustomers: [],
  srCustomers: [],
  txnCustomers: [],
  perfCustomers: [],
  brandProducts: [],
  exchParties: [],
});

const present = <T>(v: T | null | undefined): T | undefined => (v === null || v === undefined || v === '' ? undefined : v);
const presentList = (v: readonly string[]): string[] | undefined => (v.length ? [...v] : undefined);
const withoutAll = (v: readonly string[]): string[] | undefined => (v.includes(ALL_REGIONS) ? undefined : presentList(v));

function strip(args: Record<string, unknown>): Partial<ReportArgs> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined));
}

/**
 * The arguments of a report's query from the store, or null when the
 * report cannot run yet: the customer ledger without a region, brand sales
 * and the distributor exports without a brand.
 */
export function reportArgs(key: ReportKey, s: ReportFilters & { dateRange: ReportDateRange; lists: ReportLists }): ReportArgs | null {
  const dateRange = { ...s.dateRange };
  const build = (args: Record<string, unknown>): ReportArgs => ({ dateRange, ...strip(args) });
  switch (key) {
    case 'salesSummary':
    case 'profitLoss':
      return { dateRange };
    case 'customerLedger':
      if (s.regionFilters.length === 0) return null;
      return build({ regionIds: withoutAll(s.regionFilters), customerId: present(s.customerFilter) });
    case 'supplierLedger':
      return build({ supplierId: present(s.supplierFilter) });
    case 'salesInvoices':
      return build({ regionId: present(s.invoiceRegionFilter), customerId: present(s.invoiceCustomerFilter), status: present(s.invoiceStatusFilter) });
    case 'purchasesSummary':
      return build({ supplierId: present(s.purchasesSupplierFilter), status: present(s.purchasesStatusFilter) });
    case 'stockTracking':
      return build({ brandId: present(s.stockBrandFilter), categoryIds: presentList(s.stockCategoryFilters), statusFilter: present(s.stockStatusFilter) });
    case 'customerPurchases':
      return build({ regionId: present(s.purchaseRegionFilter), customerId: present(s.purchaseCustomerFilter) });
    case 'brandSales':
      if (!s.brandFilter) return null;
      return build({
        brandId: s.brandFilter,
        regionId: present(s.brandRegionFilter),
        customerId: present(s.brandCustomerFilter),
        productIds: presentList(s.brandProductFilters),
      });
    case 'special':
      if (!s.srBrandFilter) return null;
      return build({ brandId: s.srBrandFilter, regionId: present(s.srRegionFilter), customerId: present(s.srCustomerFilter) });
    case 'transactions':
      return build({
        regionId: present(s.txnRegionFilter),
        customerId: present(s.txnCustomerFilter),
        type: present(s.txnTypeFilter),
        method: present(s.txnMethodFilter),
        userId: present(s.txnUserFilter),
        search: present(s.txnSearch.trim()),
      });
    case 'productPerf':
      return build({
        brandId: present(s.perfBrandFilter),
        categoryId: present(s.perfCategoryFilter),
        regionId: present(s.perfRegionFilter),
        customerId: present(s.perfCustomerFilter),
        variantId: present(s.perfVariantFilter),
        source: s.perfSourceFilter,
      });
    case 'staffPerf':
      return build({
        userId: present(s.staffUserFilter),
        brandId: present(s.staffBrandFilter),
        regionId: present(s.staffRegionFilter),
        source: s.staffSourceFilter,
        credit: s.staffCreditFilter,
      });
    case 'exchangesReport': {
      const key = s.exchPartyFilter;
      const found = key ? s.lists.exchParties.find((p) => p.key === key) : undefined;
      const [prefix, ...rest] = key ? key.split(':') : [];
      const prefixType = prefix === 'customer' || prefix === 'supplier' ? prefix : undefined;
      return build({
        partyType: present(s.exchPartyTypeFilter) ?? found?.type ?? prefixType,
        partyId: key ? (found?.id ?? (rest.length ? rest.join(':') : undefined)) : undefined,
        status: present(s.exchStatusFilter),
      });
    }
  }
}

/** The error text a page shows: an error's own message, else the catalogue's "could not load". */
export function reportErrorText(err: unknown): string {
  return err instanceof Error && err.message ? err.message : translate('reports.loadFailed');
}

const runNumbers = new Map<ReportKey, number>();
const nextRun = (key: ReportKey): number => {
  const n = (runNumbers.get(key) ?? 0) + 1;
  runNumbers.set(key, n);
  return n;
};

export const useReportStore = create<ReportStoreState>()((set, get) => {
  const patchSlot = (key: ReportKey, patch: { data?: unknown; loading?: boolean; error?: string | null }) => {
    set((s) => ({ slots: { ...s.slots, [key]: { ...s.slots[key], ...patch } } }));
  };

  const listLoad = async <N extends ListName>(name: N, load: () => Promise<ReportLists[N]>) => {
    set((s) => ({ listLoading: { ...s.listLoading, [name]: true } }));
    try {
      const list = await load();
      set((s) => ({ lists: { ...s.lists, [name]: list }, listLoading: { ...s.listLoading, [name]: false } }));
    } catch {
      // The picker keeps its last list; the next opening asks again.
      set((s) => ({ listLoading: { ...s.listLoading, [name]: false } }));
    }
  };

  return {
    dateRange: defaultReportRange(),
    ...initialFilters(),
    slots: emptySlots(),
    lists: emptyLists(),
    listLoading: {},

    setDateRange: (range) => {
      set({ dateRange: { from: range.from, to: range.to } });
    },

    setFilter: (field, value) => {
      const before = get();
      if (sameValue(before[field], value)) return;
      const rule = FILTER_RULES[field];
      const patch: Partial<ReportFilters> = { [field]: value };
      for (const cleared of rule.clears?.(value as never, before) ?? []) {
        (patch as Record<string, unknown>)[cleared] = structuredClone(FILTER_RULES[cleared].initial);
      }
      // A run still under way was asked with the old filters: its answer must not land.
      nextRun(rule.report);
      set((s) => ({ ...patch, slots: { ...s.slots, [rule.report]: { ...s.slots[rule.report], data: null, loading: false } } }));
    },

    runReport: async (key, query) => {
      const args = reportArgs(key, get());
      const run = nextRun(key);
      if (!args) {
        patchSlot(key, { data: null, loading: false, error: null });
        return;
      }
      patchSlot(key, { loading: true, error: null });
      try {
        const data = await query(args);
        if (runNumbers.get(key) === run) patchSlot(key, { data, loading: false });
      } catch (err) {
        if (runNumbers.get(key) === run) patchSlot(key, { loading: false, error: reportErrorText(err) });
      }
    },

    loadList: (name) => {
      const s = get();
      switch (name) {
        case 'regions':
          return listLoad(name, getReportRegions);
        case 'customers':
          return listLoad(name, () => getReportCustomers(withoutAll(s.regionFilters)));
        case 'suppliers':
          return listLoad(name, getReportSuppliers);
        case 'categories':
          return listLoad(name, getReportCategories);
        case 'brands':
          return listLoad(name, getReportBrands);
        case 'users':
          return listLoad(name, getReportUsers);
        case 'brandProducts':
          return listLoad(name, () => (s.brandFilter ? getReportBrandProducts(s.brandFilter) : Promise.resolve([])));
        default:
          return listLoad(name, () => getCustomersByRegion(s[REGION_CUSTOMER_LISTS[name]]));
      }
    },

    loadExchParties: (load) => listLoad('exchParties', load),

    searchPerfVariants: async (term) => {
      const s = get();
      try {
        return await searchReportVariants(term, { brandId: s.perfBrandFilter, categoryId: s.perfCategoryFilter });
      } catch {
        return [];
      }
    },
  };
});

/** The named setters of the report pages ("setRegionFilters", "setTxnTypeFilter", …), each `setFilter` of its field. */
export type FilterSetters = { readonly [F in FilterField as `set${Capitalize<F>}`]: (value: ReportFilters[F]) => void };

export const reportFilterSetters: FilterSetters = Object.fromEntries(
  FILTER_FIELDS.map((f) => [`set${f.charAt(0).toUpperCase()}${f.slice(1)}`, (value: never) => { useReportStore.getState().setFilter(f, value); }]),
) as unknown as FilterSetters;
