/**
 * `useSalesInvoiceStore`: the invoices of the chosen local-day range and
 * their range figures, the newest credit notes, and every write of the
 * invoice screens. A fetch without force is skipped while one runs, or
 * when the list is non-empty and younger than 30 s; each write refetches
 * and marks the inventory stale. Failures of fetches are logged and leave
 * the previous rows; look-ups answer null on failure.
 */
import { create } from 'zustand';
import { useInventoryStore, useVariantStore } from '../catalogue/stores';
import { getCurrentDate } from '../lib/dates';
import { runGlobalSearch } from '../search/runtime';
import { fixedDocumentId, type KeptId, type WriteOnceAnswer } from '../data/writeOnce';
import type { DateRange } from '../ui/dateRangePresets';
import { deleteInvoice, type CancelRequest } from './cancel';
import { createInvoice, type InvoiceInput, type InvoiceResult } from './create';
import { updateInvoice, type EditRequest, type EditResult } from './edit';
import { recordCustomerPayment, type CustomerPaymentInput } from './payments';
import {
  getInvoiceAdvanceAllowance,
  getInvoiceById,
  getInvoiceIdByNo,
  getInvoiceRangeStats,
  getInvoices,
  getReturns,
  type InvoiceListRow,
  type ReturnListRow,
} from './queries';
import { getReturnableItems, getReturnExtraTax, type ReturnableItem, type ReturnExtraTax } from './returnable';
import { createReturn, type ReturnRequest, type ReturnResult } from './returns';

export const INVOICES_FRESH_MS = 30_000;
/** The newest invoices offered by the return picker before anything is typed. */
export const RETURN_PICKER_NEWEST = 20;

export type StoredDocument = InvoiceListRow | ReturnListRow;

export interface ReturnableInvoiceRef {
  id: string;
  invoice_no: string;
  customer_name: string | null;
  total_cents: number;
  created_at: string;
}

export interface SalesInvoiceState {
  invoices: InvoiceListRow[];
  loading: boolean;
  loadingMore: boolean;
  lastFetchedAt: number;
  dateRange: DateRange;
  rangeStats: { count: number; total_cents: number; returns_total_cents: number } | null;
  returns: ReturnListRow[];
  returnsLoading: boolean;
  returnsLastFetchedAt: number;

  setDateRange: (range: DateRange) => Promise<void>;
  getInvoice: (id: string) => StoredDocument | null;
  ensureInvoiceLoaded: (id: string) => Promise<StoredDocument | null>;
  lookupInvoice: (text: string) => Promise<StoredDocument | null>;
  searchReturnableInvoices: (text: string) => Promise<ReturnableInvoiceRef[]>;
  fetchInvoices: (force?: boolean) => Promise<void>;
  loadMoreInvoices: () => Promise<void>;
  fetchReturns: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  /**
   * Creates the invoice. With `keptId` its id is the one kept there (fixed
   * and kept before the first attempt, see data/writeOnce): an invoice
   * already stored under it is answered, marked, instead of a second one.
   */
  addInvoice: (input: InvoiceInput, keptId?: KeptId) => Promise<WriteOnceAnswer<InvoiceResult>>;
  editInvoice: (request: EditRequest) => Promise<EditResult>;
  removeInvoice: (request: CancelRequest) => Promise<void>;
  addReturn: (request: ReturnRequest) => Promise<ReturnResult>;
  fetchReturnableItems: (invoiceId: string) => Promise<ReturnableItem[]>;
  fetchReturnExtraTax: (invoiceId: string) => Promise<ReturnExtraTax | null>;
  fetchAdvanceAllowance: (customerId: string, invoiceId?: string | null) => Promise<number>;
  payCustomer: (input: CustomerPaymentInput) => Promise<string>;
}

/** The first day of the current month to today, local dates. */
export function monthToDate(today = getCurrentDate()): DateRange {
  return { from: `${today.slice(0, 7)}-01`, to: today };
}

/** Page size of the invoice list; "Load more" fetches the next page. */
export const INVOICE_PAGE = 500;

const now = () => Date.now();

/** A document row as the lists keep it, from a detail read. */
function asListRow(doc: NonNullable<Awaited<ReturnType<typeof getInvoiceById>>>): InvoiceListRow {
  const { items, ...header } = doc;
  return { ...header, items_count: items.length, returns_total_cents: 0 };
}

const refOf = (d: StoredDocument): ReturnableInvoiceRef => ({ id: d.id, invoice_no: d.invoice_no, customer_name: d.customer_name ?? null, total_cents: d.total_cents, created_at: d.created_at });

/** How many found invoices the return picker offers for a typed search. */
export const RETURN_PICKER_SEARCH = 25;

/**
 * The record search's invoices for a typed search (a number or part of one,
 * the customer's name or phone, the amount), best first; credit notes and
 * deleted invoices cannot take a return and are left out.
 */
async function searchInvoices(text: string): Promise<ReturnableInvoiceRef[]> {
  const hits = await runGlobalSearch(text, { kinds: ['invoice'], limit: RETURN_PICKER_SEARCH });
  return hits
    .filter((h) => h.status !== 'cancelled' && h.status !== 'credit_note')
    .map((h) => ({ id: h.id, invoice_no: h.code ?? h.title, customer_name: h.subtitle, total_cents: h.amountCents ?? 0, created_at: h.ts ?? '' }));
}

export const useSalesInvoiceStore = create<SalesInvoiceState>()((set, get) => {
  const afterWrite = async (withReturns: boolean) => {
    get().invalidate();
    useInventoryStore.getState().invalidate();
    useVariantStore.getState().invalidate();
    await Promise.all([get().fetchInvoices(true), withReturns || get().returns.length ? get().fetchReturns(true) : undefined]);
  };
  return {
    invoices: [],
    loading: false,
    loadingMore: false,
    lastFetchedAt: 0,
    dateRange: monthToDate(),
    rangeStats: null,
    returns: [],
    returnsLoading: false,
    returnsLastFetchedAt: 0,

    setDateRange: async (range) => {
      set({ dateRange: range, lastFetchedAt: 0 });
      await get().fetchInvoices(true);
    },
    getInvoice: (id) => get().invoices.find((r) => r.id === id) ?? get().returns.find((r) => r.id === id) ?? null,
    ensureInvoiceLoaded: async (id) => {
      const found = get().getInvoice(id);
      if (found) return found;
      try {
        const doc = await getInvoiceById(id);
        if (!doc) return null;
        const row = asListRow(doc);
        set({ invoices: [row, ...get().invoices.filter((r) => r.id !== id)] });
        return row;
      } catch (err) {
        console.error('[SalesInvoiceStore] Failed to load invoice:', err);
        return null;
      }
    },
    lookupInvoice: async (text) => {
      const typed = text.trim();
      if (!typed) return null;
      try {
        const id = (await getInvoiceIdByNo(typed.toUpperCase())) ?? typed;
        const doc = await getInvoiceById(id);
        return doc ? asListRow(doc) : null;
      } catch (err) {
        console.error('[SalesInvoiceStore] Failed to look up invoice:', err);
        return null;
      }
    },
    searchReturnableInvoices: async (text) => {
      const typed = text.trim();
      try {
        if (!typed) {
          const rows = await getInvoices({ limit: RETURN_PICKER_NEWEST * 2 });
          return rows.filter((r) => r.status !== 'cancelled').slice(0, RETURN_PICKER_NEWEST).map(refOf);
        }
        const found = await searchInvoices(typed);
        if (found.length) return found;
        const doc = await get().lookupInvoice(typed);
        return doc?.type === 'invoice' && doc.status !== 'cancelled' ? [refOf(doc)] : [];
      } catch (err) {
        console.error('[SalesInvoiceStore] Failed to search invoices:', err);
        return [];
      }
    },
    fetchInvoices: async (force = false) => {
      const s = get();
      if (s.loading) return;
      if (!force && s.invoices.length > 0 && now() - s.lastFetchedAt < INVOICES_FRESH_MS) return;
      set({ loading: true });
      const range = s.dateRange;
      try {
        const [rows, stats] = await Promise.all([getInvoices({ ...range, limit: INVOICE_PAGE }), getInvoiceRangeStats(range)]);
        // A range changed meanwhile: its own fetch answers.
        if (get().dateRange === range) set({ invoices: rows, rangeStats: stats, lastFetchedAt: now() });
      } catch (err) {
        console.error('[SalesInvoiceStore] Failed to load invoices:', err);
      } finally {
        set({ loading: false });
      }
      if (get().dateRange !== range) await get().fetchInvoices(true);
    },
    loadMoreInvoices: async () => {
      const s = get();
      if (s.loadingMore || s.loading) return;
      set({ loadingMore: true });
      try {
        const more = await getInvoices({ ...s.dateRange, limit: INVOICE_PAGE, offset: s.invoices.length });
        const seen = new Set(get().invoices.map((r) => r.id));
        set({ invoices: [...get().invoices, ...more.filter((r) => !seen.has(r.id))] });
      } catch (err) {
        console.error('[SalesInvoiceStore] Failed to load more invoices:', err);
      } finally {
        set({ loadingMore: false });
      }
    },
    fetchReturns: async (force = false) => {
      const s = get();
      if (s.returnsLoading) return;
      if (!force && s.returns.length > 0 && now() - s.returnsLastFetchedAt < INVOICES_FRESH_MS) return;
      set({ returnsLoading: true });
      try {
        set({ returns: await getReturns(50), returnsLastFetchedAt: now() });
      } catch (err) {
        console.error('[SalesInvoiceStore] Failed to load returns:', err);
      } finally {
        set({ returnsLoading: false });
      }
    },
    invalidate: () => {
      set({ lastFetchedAt: 0, returnsLastFetchedAt: 0 });
    },
    addInvoice: async (input, keptId) => {
      const result = await createInvoice(keptId ? { ...input, id: await fixedDocumentId(keptId) } : input);
      await afterWrite(false);
      return result;
    },
    editInvoice: async (request) => {
      const result = await updateInvoice(request);
      await afterWrite(false);
      return result;
    },
    removeInvoice: async (request) => {
      await deleteInvoice(request);
      await afterWrite(false);
    },
    addReturn: async (request) => {
      const result = await createReturn(request);
      await afterWrite(true);
      return result;
    },
    fetchReturnableItems: (invoiceId) => getReturnableItems(invoiceId),
    fetchReturnExtraTax: (invoiceId) => getReturnExtraTax(invoiceId),
    fetchAdvanceAllowance: (customerId, invoiceId) => getInvoiceAdvanceAllowance(customerId, invoiceId),
    payCustomer: async (input) => {
      const id = await recordCustomerPayment(input);
      await afterWrite(false);
      return id;
    },
  };
});
