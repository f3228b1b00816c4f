/**
 * What the customer and supplier stores share: the cached list, the recent
 * feed and the ledger of the one party on screen, and the writes that keep
 * them fresh. Loads never throw (failures are logged and the previous state
 * stays); writes throw the service's error to the form that made them, and
 * every write invalidates the cache. Each store keeps its own names for the
 * party-specific parts and may add its own data to the feed and the ledger.
 */
import type { StoreApi } from 'zustand';
import { OPENING_BALANCE_REFERENCE } from '../ledger/partyLedger';
import { listCache } from './listCache';
import type { PartyTransactionChanges, PartyTransactionInput } from './partyTransactions';

export interface PartyStoreState<T> {
  loading: boolean;
  lastFetchedAt: number;
  recentTransactions: T[];
  loadingRecent: boolean;
  ledgerTransactions: T[];
  loadingLedger: boolean;
}

/** What a store's service offers; the names are the service's own. */
export interface PartyStoreService<P, I, C, TI> {
  list(): Promise<P[]>;
  byId(id: string): Promise<P | null>;
  create(input: I): Promise<string>;
  update(id: string, changes: C, options: { userId?: string | null }): Promise<void>;
  remove(id: string, options: { userId?: string | null }): Promise<void>;
  search(text: string, limit?: number): Promise<P[]>;
  findOrCreate(name: string): Promise<string>;
  /** A ledger row for the party; the store adds the party's id under its own key. */
  ledgerRow(partyId: string, row: PartyTransactionInput<'debit_adjustment'>): TI;
}

export interface PartyLedgerService<T, TI> {
  transactions(partyId: string): Promise<T[]>;
  recent(limit: number): Promise<T[]>;
  create(input: TI): Promise<string>;
  update(id: string, changes: PartyTransactionChanges): Promise<void>;
  reverse(id: string, userId?: string | null): Promise<string>;
}

export interface PartyStoreOptions<S, P extends { id: string }, I, C, T, TI> {
  /** The store's name in the log. */
  name: string;
  /** What the failures are logged as loading ("customers", "customer"). */
  plural: string;
  singular: string;
  freshMs: number;
  service: PartyStoreService<P, I, C, TI>;
  ledger: PartyLedgerService<T, TI>;
  items(state: S): P[];
  itemsPatch(items: P[]): Partial<S>;
  ledgerPartyId(state: S): string | null;
  ledgerPartyPatch(partyId: string | null): Partial<S>;
  /** What the store keeps beside the feed's rows (read with them), and beside the ledger's. */
  recentExtras?(rows: T[]): Promise<Partial<S>>;
  ledgerExtras?: { load(partyId: string): Promise<Partial<S>>; empty: Partial<S> };
}

/** The shared part of a party store, under neutral names the store maps onto its own. */
export function partyStoreActions<S extends PartyStoreState<T>, P extends { id: string }, I, C, T, TI>(
  set: StoreApi<S>['setState'],
  get: () => S,
  options: PartyStoreOptions<S, P, I, C, T, TI>,
) {
  const { service, ledger } = options;
  // The shared fields are the store's own (S extends the shared state).
  const patch = (p: Partial<PartyStoreState<T>> | Partial<S>) => {
    set(p as Partial<S>);
  };
  const cache = listCache<P>({
    freshMs: options.freshMs,
    read: () => ({ items: options.items(get()), lastFetchedAt: get().lastFetchedAt }),
    load: () => service.list(),
    setLoading: (loading) => { patch({ loading }); },
    store: (items, lastFetchedAt) => { patch({ ...options.itemsPatch(items), lastFetchedAt }); },
    forget: () => { patch({ lastFetchedAt: 0 }); },
    failure: `[${options.name}] Failed to load ${options.plural}:`,
  });
  const ledgerEmpty = options.ledgerExtras?.empty ?? {};
  let recentLimit = 100;
  let ledgerRequest = 0;

  const refetch = async () => {
    cache.invalidate();
    await cache.fetch(true);
  };

  const fetchRecentTransactions = async (limit?: number) => {
    if (limit !== undefined) recentLimit = limit;
    patch({ loadingRecent: true });
    try {
      const rows = await ledger.recent(recentLimit);
      const extras = options.recentExtras ? await options.recentExtras(rows) : {};
      patch({ recentTransactions: rows, ...extras });
    } catch (err) {
      console.error(`[${options.name}] Failed to load recent transactions:`, err);
    } finally {
      patch({ loadingRecent: false });
    }
  };

  const fetchLedger = async (partyId: string) => {
    const request = ++ledgerRequest;
    if (options.ledgerPartyId(get()) !== partyId) {
      patch({ ...options.ledgerPartyPatch(partyId), ledgerTransactions: [], ...ledgerEmpty });
    }
    patch({ loadingLedger: true });
    try {
      const [rows, extras] = await Promise.all([ledger.transactions(partyId), options.ledgerExtras?.load(partyId) ?? {}]);
      // A late answer for a party no longer on screen is dropped.
      if (request !== ledgerRequest || options.ledgerPartyId(get()) !== partyId) return;
      patch({ ledgerTransactions: rows, ...extras });
    } catch (err) {
      console.error(`[${options.name}] Failed to load the ledger:`, err);
    } finally {
      if (request === ledgerRequest) patch({ loadingLedger: false });
    }
  };

  /** After a ledger write: the list, the feed and the open ledger, together. */
  const refreshAfterLedgerWrite = async () => {
    cache.invalidate();
    const open = options.ledgerPartyId(get());
    await Promise.all([cache.fetch(true), fetchRecentTransactions(recentLimit), open ? fetchLedger(open) : undefined]);
  };

  const find = (id: string) => options.items(get()).find((p) => p.id === id);

  /**
   * A change that fails may have met a party changed or deleted on another
   * device: the list is read again, so it shows what is stored, and the
   * failure goes on to the screen.
   */
  const refreshedOnFailure = async (work: () => Promise<unknown>) => {
    try {
      await work();
    } catch (err) {
      await refetch().catch(() => undefined);
      throw err;
    }
  };

  return {
    initial: {
      loading: false,
      lastFetchedAt: 0,
      recentTransactions: [],
      loadingRecent: false,
      ledgerTransactions: [],
      loadingLedger: false,
    } satisfies PartyStoreState<T>,
    fetchList: (force = false) => cache.fetch(force),
    invalidate: () => { cache.invalidate(); },
    find,
    /** Reads one party and puts it into (or replaces it in) the list; null when it does not exist. */
    ensureLoaded: async (id: string): Promise<P | null> => {
      try {
        const party = await service.byId(id);
        if (!party) return null;
        const items = options.items(get());
        const at = items.findIndex((p) => p.id === id);
        patch(options.itemsPatch(at < 0 ? [party, ...items] : items.map((p, i) => (i === at ? party : p))));
        return party;
      } catch (err) {
        console.error(`[${options.name}] Failed to load ${options.singular}:`, err);
        return find(id) ?? null;
      }
    },
    add: async (input: I) => {
      const id = await service.create(input);
      await refetch();
      return id;
    },
    edit: async (id: string, changes: C, userId?: string | null) => {
      await refreshedOnFailure(() => service.update(id, changes, { userId }));
      await refetch();
    },
    remove: async (id: string, userId?: string | null) => {
      await refreshedOnFailure(() => service.remove(id, { userId }));
      cache.invalidate();
      patch(options.itemsPatch(options.items(get()).filter((p) => p.id !== id)));
    },
    searchByName: async (text: string, limit?: number) => {
      try {
        return await service.search(text, limit);
      } catch (err) {
        console.error(`[${options.name}] Failed to search ${options.plural}:`, err);
        return [];
      }
    },
    findOrCreate: async (name: string) => {
      const id = await service.findOrCreate(name);
      cache.invalidate();
      return id;
    },
    /** Posts what the party already owes (or is owed) as a balance increase that moves no money. */
    addOpeningBalance: async (partyId: string, cents: number, userId?: string | null) => {
      const id = await ledger.create(
        service.ledgerRow(partyId, {
          type: 'debit_adjustment',
          amount_cents: cents,
          reference: OPENING_BALANCE_REFERENCE,
          no_account: true,
          user_id: userId ?? null,
        }),
      );
      await refetch();
      return id;
    },
    fetchRecentTransactions,
    fetchLedger,
    clearLedger: () => {
      ledgerRequest++;
      patch({ ...options.ledgerPartyPatch(null), ledgerTransactions: [], ...ledgerEmpty, loadingLedger: false });
    },
    addTransaction: async (input: TI) => {
      const id = await ledger.create(input);
      await refreshAfterLedgerWrite();
      return id;
    },
    updateTransaction: async (id: string, changes: PartyTransactionChanges) => {
      await ledger.update(id, changes);
      await refreshAfterLedgerWrite();
    },
    reverseTransaction: async (id: string, userId?: string | null) => {
      const newId = await ledger.reverse(id, userId);
      await refreshAfterLedgerWrite();
      return newId;
    },
  };
}
