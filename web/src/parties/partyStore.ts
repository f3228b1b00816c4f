/**
 * What the customer and supplier stores share: the cached list, the recent
 * feed and the ledger of the one party on screen, and the writes that keep
 * them fresh. Loads never throw (failures are logged and the previous state
 * stays); writes throw the service's error to the form that made them, and
 * every write invalidates the cache. Each store keeps its own names for the
 * list and its reads and writes (`customers`, `addCustomer`), shares the
 * names of the rest, and may add its own data to the feed and the ledger.
 */
import type { StoreApi } from 'zustand';
import { OPENING_BALANCE_REFERENCE, type PartyKind } from '../ledger/partyLedger';
import { listCache } from '../ledger/listCache';
import type { PartyTransactionChanges, PartyTransactionInput } from './partyTransactions';
import type { KeptId, WriteOnceAnswer } from '../data/writeOnce';

export interface PartyStoreState<T> {
  loading: boolean;
  lastFetchedAt: number;
  recentTransactions: T[];
  loadingRecent: boolean;
  ledgerTransactions: T[];
  loadingLedger: boolean;
}

/** What every party store holds and offers under the same names. */
export interface PartyStoreShared<P, T, TI> extends PartyStoreState<T> {
  invalidate: () => void;
  searchByName: (text: string, limit?: number) => Promise<P[]>;
  findOrCreate: (name: string) => Promise<string>;
  addOpeningBalance: (partyId: string, cents: number, userId?: string | null) => Promise<string>;

  /** The newest rows; the limit sticks for later reloads (100 at first). */
  fetchRecentTransactions: (limit?: number) => Promise<void>;
  fetchLedger: (partyId: string) => Promise<void>;
  clearLedger: () => void;
  /**
   * Posts a row by hand. With `keptId` its id is the one kept there from the
   * first attempt on: a row already stored under it is answered, marked,
   * instead of a second one.
   */
  addTransaction: (input: TI, keptId?: KeptId) => Promise<WriteOnceAnswer<{ id: string }>>;
  updateTransaction: (id: string, changes: PartyTransactionChanges) => Promise<void>;
  reverseTransaction: (id: string, userId?: string | null) => Promise<string>;
}

/** What a store's service offers (the party service of its kind). */
export interface PartyStoreService<P, I, C> {
  list(): Promise<P[]>;
  byId(id: string): Promise<P | null>;
  create(input: I): Promise<string>;
  update(id: string, changes: C, options: { userId?: string | null }): Promise<void>;
  remove(id: string, options: { userId?: string | null }): Promise<void>;
  search(text: string, limit?: number): Promise<P[]>;
  findOrCreate(name: string): Promise<string>;
}

/** What a store's ledger offers (the party ledger service of its kind). */
export interface PartyLedgerService<T, TI> {
  transactions(partyId: string): Promise<T[]>;
  recent(limit: number): Promise<T[]>;
  create(input: TI): Promise<string>;
  createOnce(input: TI, keptId: KeptId): Promise<WriteOnceAnswer<{ id: string }>>;
  /** A row for the party named apart from the row. */
  post(partyId: string, row: PartyTransactionInput): Promise<string>;
  update(id: string, changes: PartyTransactionChanges): Promise<void>;
  reverse(id: string, userId?: string | null): Promise<string>;
}

/** The store's fields that hold the list and the id of the party whose ledger is on screen. */
type ListKey<S, P> = { [F in keyof S]: S[F] extends P[] ? F : never }[keyof S];
type LedgerKey<S> = { [F in keyof S]: S[F] extends string | null ? (string | null extends S[F] ? F : never) : never }[keyof S];

export interface PartyStoreOptions<S, P extends { id: string }, I, C, T, TI> {
  /** What the store logs as: "[CustomerStore] Failed to load customers:". */
  kind: PartyKind;
  freshMs: number;
  service: PartyStoreService<P, I, C>;
  ledger: PartyLedgerService<T, TI>;
  listKey: ListKey<S, P>;
  ledgerKey: LedgerKey<S>;
  /** What the store keeps beside the feed's rows (read with them), and beside the ledger's. */
  recentExtras?(rows: T[]): Promise<Partial<S>>;
  ledgerExtras?: { load(partyId: string): Promise<Partial<S>>; empty: Partial<S> };
}

const STORE_NAMES: Readonly<Record<PartyKind, string>> = { customer: 'CustomerStore', supplier: 'SupplierStore' };

/** The shared part of a party store: `shared` goes into the store as it is; the rest, under neutral names, the store maps onto its own. */
export function partyStoreActions<S extends PartyStoreState<T>, P extends { id: string }, I, C, T, TI>(
  set: StoreApi<S>['setState'],
  get: () => S,
  options: PartyStoreOptions<S, P, I, C, T, TI>,
) {
  const { service, ledger } = options;
  const logName = STORE_NAMES[options.kind];
  const plural = `${options.kind}s`;
  // The keys pick fields of the store's own type (see ListKey and LedgerKey).
  const items = (state: S) => state[options.listKey] as P[];
  const itemsPatch = (list: P[]) => ({ [options.listKey]: list }) as Partial<S>;
  const ledgerPartyId = (state: S) => state[options.ledgerKey] as string | null;
  const ledgerPartyPatch = (partyId: string | null) => ({ [options.ledgerKey]: partyId }) as Partial<S>;
  // The shared fields are the store's own (S extends the shared state).
  const patch = (p: Partial<PartyStoreState<T>> | Partial<S>) => {
    set(p as Partial<S>);
  };
  const cache = listCache<P>({
    freshMs: options.freshMs,
    read: () => ({ items: items(get()), lastFetchedAt: get().lastFetchedAt }),
    load: () => service.list(),
    setLoading: (loading) => { patch({ loading }); },
    store: (list, lastFetchedAt) => { patch({ ...itemsPatch(list), lastFetchedAt }); },
    forget: () => { patch({ lastFetchedAt: 0 }); },
    failure: `[${logName}] Failed to load ${plural}:`,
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
      console.error(`[${logName}] Failed to load recent transactions:`, err);
    } finally {
      patch({ loadingRecent: false });
    }
  };

  const fetchLedger = async (partyId: string) => {
    const request = ++ledgerRequest;
    if (ledgerPartyId(get()) !== partyId) {
      patch({ ...ledgerPartyPatch(partyId), ledgerTransactions: [], ...ledgerEmpty });
    }
    patch({ loadingLedger: true });
    try {
      const [rows, extras] = await Promise.all([ledger.transactions(partyId), options.ledgerExtras?.load(partyId) ?? {}]);
      // A late answer for a party no longer on screen is dropped.
      if (request !== ledgerRequest || ledgerPartyId(get()) !== partyId) return;
      patch({ ledgerTransactions: rows, ...extras });
    } catch (err) {
      console.error(`[${logName}] Failed to load the ledger:`, err);
    } finally {
      if (request === ledgerRequest) patch({ loadingLedger: false });
    }
  };

  /** After a ledger write: the list, the feed and the open ledger, together. */
  const refreshAfterLedgerWrite = async () => {
    cache.invalidate();
    const open = ledgerPartyId(get());
    await Promise.all([cache.fetch(true), fetchRecentTransactions(recentLimit), open ? fetchLedger(open) : undefined]);
  };

  const find = (id: string) => items(get()).find((p) => p.id === id);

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

  const shared: PartyStoreShared<P, T, TI> = {
    loading: false,
    lastFetchedAt: 0,
    recentTransactions: [],
    loadingRecent: false,
    ledgerTransactions: [],
    loadingLedger: false,
    invalidate: () => { cache.invalidate(); },
    searchByName: async (text, limit) => {
      try {
        return await service.search(text, limit);
      } catch (err) {
        console.error(`[${logName}] Failed to search ${plural}:`, err);
        return [];
      }
    },
    findOrCreate: async (name) => {
      const id = await service.findOrCreate(name);
      cache.invalidate();
      return id;
    },
    // What the party already owes (or is owed), posted as a balance increase that moves no money.
    addOpeningBalance: async (partyId, cents, userId) => {
      const id = await ledger.post(partyId, {
        type: 'debit_adjustment',
        amount_cents: cents,
        reference: OPENING_BALANCE_REFERENCE,
        no_account: true,
        user_id: userId ?? null,
      });
      await refetch();
      return id;
    },
    fetchRecentTransactions,
    fetchLedger,
    clearLedger: () => {
      ledgerRequest++;
      patch({ ...ledgerPartyPatch(null), ledgerTransactions: [], ...ledgerEmpty, loadingLedger: false });
    },
    addTransaction: async (input, keptId) => {
      const answer = keptId ? await ledger.createOnce(input, keptId) : { id: await ledger.create(input) };
      await refreshAfterLedgerWrite();
      return answer;
    },
    updateTransaction: async (id, changes) => {
      await ledger.update(id, changes);
      await refreshAfterLedgerWrite();
    },
    reverseTransaction: async (id, userId) => {
      const newId = await ledger.reverse(id, userId);
      await refreshAfterLedgerWrite();
      return newId;
    },
  };

  return {
    /** The state and actions every party store has under the same names. */
    shared,
    fetchList: (force = false) => cache.fetch(force),
    find,
    /** Reads one party and puts it into (or replaces it in) the list; null when it does not exist. */
    ensureLoaded: async (id: string): Promise<P | null> => {
      try {
        const party = await service.byId(id);
        if (!party) return null;
        const list = items(get());
        const at = list.findIndex((p) => p.id === id);
        patch(itemsPatch(at < 0 ? [party, ...list] : list.map((p, i) => (i === at ? party : p))));
        return party;
      } catch (err) {
        console.error(`[${logName}] Failed to load ${options.kind}:`, err);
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
      patch(itemsPatch(items(get()).filter((p) => p.id !== id)));
    },
  };
}
