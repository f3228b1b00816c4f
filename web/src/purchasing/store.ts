/**
 * `usePurchaseStore`: the purchases of the chosen local-day range with the
 * range figures, the newest returns, and every write of the purchase
 * screens. A fetch without force is skipped while one runs, or when the
 * list is non-empty and younger than 30 s. Each write refetches the
 * purchases (and the returns after a return) and marks the inventory and
 * variant stores stale, so stock figures are read again. Failures of
 * fetches are logged with "[PurchaseStore]" and leave the previous rows;
 * look-ups answer null or an empty list on failure. Writes pass their
 * service's error on unchanged.
 */
import { create } from 'zustand';
import { useInventoryStore, useVariantStore } from '../catalogue/stores';
import { getCurrentDate } from '../lib/dates';
import { fixedDocumentId, type KeptId, type WriteOnceAnswer } from '../data/writeOnce';
import type { DateRange } from '../ui/dateRangePresets';
import { cancelPurchase, type CancelPurchaseRequest } from './cancel';
import { createPurchase, receivePurchase, type PurchaseResult } from './create';
import { updatePurchase, type EditPurchaseRequest } from './edit';
import { recordSupplierPayment } from './payments';
import { getPurchaseAdvanceAllowance } from './postings';
import {
  getPurchaseById,
  getPurchaseIdByNo,
  getPurchaseRangeStats,
  getPurchasesByIds,
  getPurchaseReturns,
  getPurchases,
  type PurchaseListRow,
  type PurchaseRangeStats,
  type PurchaseReturnListRow,
} from './queries';
import { createPurchaseReturn, getReturnablePurchaseItems, type PurchaseReturnRequest, type PurchaseReturnResult, type ReturnablePurchaseItem } from './returns';
import type { PurchaseInput } from './rules';
import type { SupplierPaymentInput } from '../parties/suppliers';

export const PURCHASES_FRESH_MS = 30_000;
/** Page size of the purchase list; "Load more" fetches the next page. */
export const PURCHASE_PAGE = 500;
export const PURCHASE_RETURNS_PAGE = 50;
/** The return picker before anything is typed: the received ones among the newest 60, at most 20. */
export const RETURN_PICKER_SCAN = 60;
export const RETURN_PICKER_NEWEST = 20;
export const RETURN_PICKER_SEARCH = 25;

export interface ReturnablePurchaseRef {
  id: string;
  invoice_no: string | null;
  supplier_name: string | null;
  total_cents: number;
  created_at: string;
}

export interface PurchaseState {
  purchases: PurchaseListRow[];
  loading: boolean;
  loadingMore: boolean;
  lastFetchedAt: number;
  dateRange: DateRange;
  rangeStats: PurchaseRangeStats | null;
  purchaseReturns: PurchaseReturnListRow[];
  returnsLoading: boolean;
  returnsLastFetchedAt: number;

  setDateRange: (range: DateRange) => Promise<void>;
  /** From either list, without a read. */
  getPurchase: (id: string) => PurchaseListRow | null;
  ensurePurchaseLoaded: (id: string) => Promise<PurchaseListRow | null>;
  fetchPurchases: (force?: boolean) => Promise<void>;
  loadMorePurchases: () => Promise<void>;
  fetchPurchaseReturns: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  /**
   * Creates the purchase. With `keptId` its id is the one kept there (fixed
   * and kept before the first attempt, see data/writeOnce): a purchase
   * already stored under it is answered, marked, instead of a second one.
   */
  addPurchase: (input: PurchaseInput, keptId?: KeptId) => Promise<WriteOnceAnswer<PurchaseResult>>;
  editPurchase: (request: EditPurchaseRequest) => Promise<PurchaseResult>;
  removePurchase: (request: CancelPurchaseRequest) => Promise<void>;
  confirmReceived: (purchaseId: string, userId?: string | null) => Promise<void>;
  addPurchaseReturn: (request: PurchaseReturnRequest) => Promise<PurchaseReturnResult>;
  paySupplier: (input: SupplierPaymentInput) => Promise<string>;
  fetchAdvanceAllowance: (supplierId: string, purchaseId?: string | null) => Promise<number>;
  fetchReturnablePurchaseItems: (purchaseId: string) => Promise<ReturnablePurchaseItem[]>;
  /** A purchase by its number (upper-cased) or id; null when none or on failure. */
  lookupPurchase: (text: string) => Promise<PurchaseListRow | null>;
  searchReturnablePurchases: (text: string) => Promise<ReturnablePurchaseRef[]>;
}

/** The first day of the month two months back, to today (local dates). */
export function defaultPurchaseRange(today = getCurrentDate()): DateRange {
  const [y = 0, m = 1] = today.split('-').map(Number);
  const index = y * 12 + (m - 1) - 2;
  const from = `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}-01`;
  return { from, to: today };
}

/**
 * The global search of purchases (kind "purchase"): the ids it finds, best
 * first. Wired at start-up so this service does not import the shell; until
 * then the picker looks numbers up.
 */
export type PurchaseSearch = (text: string, limit: number) => Promise<string[]>;
let purchaseSearch: PurchaseSearch | null = null;
export function setPurchaseSearch(search: PurchaseSearch | null): void {
  purchaseSearch = search;
}

const refOf = (p: PurchaseListRow): ReturnablePurchaseRef => ({
  id: p.id,
  invoice_no: p.invoice_no,
  supplier_name: p.supplier_name,
  total_cents: p.total_cents,
  created_at: p.created_at,
});

const returnable = (p: PurchaseListRow | null): p is PurchaseListRow => !!p && p.type === 'invoice' && p.status === 'received';

const now = () => Date.now();

export const usePurchaseStore = create<PurchaseState>()((set, get) => {
  const afterWrite = async (withReturns: boolean) => {
    get().invalidate();
    await Promise.all([get().fetchPurchases(true), withReturns || get().purchaseReturns.length ? get().fetchPurchaseReturns(true) : undefined]);
    useInventoryStore.getState().invalidate();
    useVariantStore.getState().invalidate();
  };
  return {
    purchases: [],
    loading: false,
    loadingMore: false,
    lastFetchedAt: 0,
    dateRange: defaultPurchaseRange(),
    rangeStats: null,
    purchaseReturns: [],
    returnsLoading: false,
    returnsLastFetchedAt: 0,

    setDateRange: async (range) => {
      set({ dateRange: range, lastFetchedAt: 0 });
      await get().fetchPurchases(true);
    },
    getPurchase: (id) => get().purchases.find((r) => r.id === id) ?? get().purchaseReturns.find((r) => r.id === id) ?? null,
    ensurePurchaseLoaded: async (id) => {
      const found = get().getPurchase(id);
      if (found) return found;
      try {
        const row = await getPurchaseById(id);
        if (!row) return null;
        if (row.type === 'invoice') set({ purchases: [row, ...get().purchases.filter((r) => r.id !== id)] });
        else set({ purchaseReturns: [row, ...get().purchaseReturns.filter((r) => r.id !== id)] });
        return row;
      } catch (err) {
        console.error('[PurchaseStore] Purchase lookup failed:', err);
        return null;
      }
    },
    fetchPurchases: async (force = false) => {
      const s = get();
      if (s.loading) return;
      if (!force && s.purchases.length > 0 && now() - s.lastFetchedAt < PURCHASES_FRESH_MS) return;
      if (force || !s.purchases.length) set({ loading: true });
      const range = s.dateRange;
      try {
        const [rows, stats] = await Promise.all([getPurchases({ ...range, limit: PURCHASE_PAGE }), getPurchaseRangeStats(range)]);
        // A range changed meanwhile: its own fetch answers.
        if (get().dateRange === range) set({ purchases: rows, rangeStats: stats, lastFetchedAt: now() });
      } catch (err) {
        console.error('[PurchaseStore] Failed to load purchases:', err);
      } finally {
        set({ loading: false });
      }
      if (get().dateRange !== range) await get().fetchPurchases(true);
    },
    loadMorePurchases: async () => {
      const s = get();
      if (s.loadingMore || s.loading) return;
      set({ loadingMore: true });
      try {
        const more = await getPurchases({ ...s.dateRange, limit: PURCHASE_PAGE, offset: s.purchases.length });
        const seen = new Set(get().purchases.map((r) => r.id));
        set({ purchases: [...get().purchases, ...more.filter((r) => !seen.has(r.id))] });
      } catch (err) {
        console.error('[PurchaseStore] Failed to load more purchases:', err);
      } finally {
        set({ loadingMore: false });
      }
    },
    fetchPurchaseReturns: async (force = false) => {
      const s = get();
      if (s.returnsLoading) return;
      if (!force && s.purchaseReturns.length > 0 && now() - s.returnsLastFetchedAt < PURCHASES_FRESH_MS) return;
      if (force || !s.purchaseReturns.length) set({ returnsLoading: true });
      try {
        set({ purchaseReturns: await getPurchaseReturns(PURCHASE_RETURNS_PAGE), returnsLastFetchedAt: now() });
      } catch (err) {
        console.error('[PurchaseStore] Failed to load purchase returns:', err);
      } finally {
        set({ returnsLoading: false });
      }
    },
    invalidate: () => {
      set({ lastFetchedAt: 0, returnsLastFetchedAt: 0 });
    },
    addPurchase: async (input, keptId) => {
      const result = await createPurchase(keptId ? { ...input, id: await fixedDocumentId(keptId) } : input);
      await afterWrite(false);
      return result;
    },
    editPurchase: async (request) => {
      const result = await updatePurchase(request);
      await afterWrite(false);
      return result;
    },
    removePurchase: async (request) => {
      await cancelPurchase(request);
      await afterWrite(false);
    },
    confirmReceived: async (purchaseId, userId) => {
      await receivePurchase(purchaseId, userId);
      await afterWrite(false);
    },
    addPurchaseReturn: async (request) => {
      const result = await createPurchaseReturn(request);
      await afterWrite(true);
      return result;
    },
    paySupplier: async (input) => {
      const id = await recordSupplierPayment(input);
      await afterWrite(false);
      return id;
    },
    fetchAdvanceAllowance: (supplierId, purchaseId) => getPurchaseAdvanceAllowance(supplierId, purchaseId),
    fetchReturnablePurchaseItems: (purchaseId) => getReturnablePurchaseItems(purchaseId),
    lookupPurchase: async (text) => {
      const typed = text.trim();
      if (!typed) return null;
      try {
        const id = (await getPurchaseIdByNo(typed.toUpperCase())) ?? typed;
        return await getPurchaseById(id);
      } catch (err) {
        console.error('[PurchaseStore] Purchase lookup failed:', err);
        return null;
      }
    },
    searchReturnablePurchases: async (text) => {
      const typed = text.trim();
      try {
        if (!typed) {
          const rows = await getPurchases({ limit: RETURN_PICKER_SCAN });
          return rows.filter(returnable).slice(0, RETURN_PICKER_NEWEST).map(refOf);
        }
        // Returns and drafts are found too; only received purchases can send goods back.
        const ids = purchaseSearch ? await purchaseSearch(typed, RETURN_PICKER_SEARCH) : [];
        const found = ids.length ? (await getPurchasesByIds(ids)).filter(returnable) : [];
        if (found.length) return found.map(refOf);
        const doc = await get().lookupPurchase(typed);
        return returnable(doc) ? [refOf(doc)] : [];
      } catch (err) {
        console.error('[PurchaseStore] Purchase picker search failed:', err);
        return [];
      }
    },
  };
});
