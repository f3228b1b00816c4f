/**
 * `useExchangeStore`: the exchanges of the chosen local-day range and every
 * write of the exchange screens. A fetch without force is skipped while one
 * runs, or when the list is non-empty and younger than 30 s. After adding or
 * cancelling, the list is refetched, the inventory, variant and ledger
 * account stores are marked stale and customers and suppliers refetched.
 * Failures of fetches are logged and leave the previous rows; look-ups
 * answer null on failure. Other devices' changes reach it through
 * `installExchangeLiveRefresh`.
 */
import { create } from 'zustand';
import { getBusinessInfo, type BusinessInfo } from '../access/businessSettings';
import { getSerialUnitBySerial, type SerialUnit } from '../catalogue/serials';
import { useInventoryStore, useVariantStore } from '../catalogue/stores';
import { onTableChange } from '../data/changes';
import { useLedgerAccountStore } from '../ledger/accountStore';
import { getCurrentDate } from '../lib/dates';
import { useCustomerStore } from '../parties/customerStore';
import { useSupplierStore } from '../parties/supplierStore';
import type { DateRange } from '../ui/dateRangePresets';
import { cancelExchange, type CancelExchangeRequest } from './exchangeCancel';
import { fixedDocumentId, type KeptId, type WriteOnceAnswer } from '../data/writeOnce';
import { createExchange, type ExchangeRequest, type ExchangeResult } from './exchangeCreate';
import { getExchangeById, getExchanges, type ExchangeListRow } from './exchangeQueries';
import type { ExchangeRecord } from './exchanges';

export const EXCHANGES_FRESH_MS = 30_000;
export const EXCHANGE_REFRESH_COALESCE_MS = 250;

/** The first day of the month two months back, to today; local dates. */
export function exchangeDefaultRange(today = getCurrentDate()): DateRange {
  const [y, m] = today.split('-').map(Number);
  const index = (y ?? 1970) * 12 + ((m ?? 1) - 1) - 2;
  const from = `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}-01`;
  return { from, to: today };
}

export interface ExchangeStore {
  exchanges: ExchangeListRow[];
  loading: boolean;
  lastFetchedAt: number;
  dateRange: DateRange;
  setDateRange: (range: DateRange) => Promise<void>;
  fetchExchanges: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  loadExchange: (id: string) => Promise<ExchangeRecord | null>;
  loadBusinessInfo: () => Promise<BusinessInfo | null>;
  /** A unit that may be given away, by its serial number; null when there is none. */
  findSellableUnit: (serial: string) => Promise<SerialUnit | null>;
  /**
   * Creates the exchange. With `keptId` its id is the one kept there (fixed
   * and kept before the first attempt, see data/writeOnce): an exchange
   * already stored under it is answered, marked, instead of a second one.
   */
  addExchange: (request: ExchangeRequest, keptId?: KeptId) => Promise<WriteOnceAnswer<ExchangeResult>>;
  cancel: (request: CancelExchangeRequest) => Promise<void>;
}

export const useExchangeStore = create<ExchangeStore>()((set, get) => {
  const afterWrite = async () => {
    get().invalidate();
    await get().fetchExchanges(true);
    useInventoryStore.getState().invalidate();
    useVariantStore.getState().invalidate();
    useLedgerAccountStore.getState().invalidate();
    await Promise.allSettled([useCustomerStore.getState().fetchCustomers(true), useSupplierStore.getState().fetchSuppliers(true)]);
  };
  return {
    exchanges: [],
    loading: false,
    lastFetchedAt: 0,
    dateRange: exchangeDefaultRange(),
    setDateRange: async (range) => {
      set({ dateRange: range, lastFetchedAt: 0 });
      await get().fetchExchanges(true);
    },
    fetchExchanges: async (force = false) => {
      const s = get();
      if (s.loading) return;
      if (!force && s.exchanges.length > 0 && Date.now() - s.lastFetchedAt < EXCHANGES_FRESH_MS) return;
      set({ loading: true });
      const range = s.dateRange;
      try {
        const rows = await getExchanges({ ...range });
        if (get().dateRange === range) set({ exchanges: rows, lastFetchedAt: Date.now() });
      } catch (err) {
        console.error('[ExchangeStore] Failed to load exchanges:', err);
      } finally {
        set({ loading: false });
      }
      if (get().dateRange !== range) await get().fetchExchanges(true);
    },
    invalidate: () => {
      set({ lastFetchedAt: 0 });
    },
    loadExchange: async (id) => {
      try {
        return await getExchangeById(id);
      } catch (err) {
        console.error('[ExchangeStore] Failed to load exchange:', err);
        return null;
      }
    },
    loadBusinessInfo: async () => {
      try {
        return await getBusinessInfo();
      } catch (err) {
        console.error('[ExchangeStore] Failed to load the business profile:', err);
        return null;
      }
    },
    findSellableUnit: async (serial) => {
      try {
        return await getSerialUnitBySerial(serial, { sellableOnly: true });
      } catch (err) {
        console.error('[ExchangeStore] Failed to look up a unit:', err);
        return null;
      }
    },
    addExchange: async (request, keptId) => {
      const result = await createExchange(keptId ? { ...request, id: await fixedDocumentId(keptId) } : request);
      await afterWrite();
      return result;
    },
    cancel: async (request) => {
      await cancelExchange(request);
      await afterWrite();
    },
  };
});

/** Reloads the exchange list when another device changes exchanges; notices in a short window make one fetch. Answers the remover. */
export function installExchangeLiveRefresh(delayMs = EXCHANGE_REFRESH_COALESCE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const later = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      const s = useExchangeStore.getState();
      s.invalidate();
      if (s.lastFetchedAt || s.exchanges.length) {
        s.fetchExchanges(true).catch((err: unknown) => {
          console.warn('[ExchangeStore] live refresh failed:', err);
        });
      }
    }, delayMs);
  };
  const removers = [onTableChange('exchanges', later), onTableChange('exchange_items', later)];
  return () => {
    for (const remove of removers) remove();
    if (timer) clearTimeout(timer);
    timer = null;
  };
}
