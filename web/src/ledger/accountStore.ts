/**
 * The ledger accounts as the screens hold them: every account with its
 * balance, and the payment accounts the pickers offer. A list younger than
 * 30 s is reused unless forced; each invalidation raises `staleTick`, which
 * views that show balances watch to reload.
 */
import { create } from 'zustand';
import { getAccountById, getAccounts, getPaymentAccounts, type LedgerAccount, type LedgerAccountRow } from './accounts';
import { createAccount, deleteAccount, setDefaultAccount, updateAccount, type AccountChanges, type AccountInput } from './accountWrites';
import { ledgerNowMs } from './clock';
import { createVoucher, reconcileAccount, reverseVoucher, type VoucherInput } from './vouchers';

export const ACCOUNT_CACHE_MS = 30_000;

export interface LedgerAccountStore {
  accounts: LedgerAccount[];
  paymentAccounts: LedgerAccountRow[];
  loading: boolean;
  lastFetchedAt: number;
  lastPaymentFetchedAt: number;
  staleTick: number;
  fetchAccounts: (force?: boolean) => Promise<void>;
  fetchPaymentAccounts: (force?: boolean) => Promise<void>;
  refreshAccount: (id: string) => Promise<void>;
  invalidate: () => void;
  getAccount: (id: string) => LedgerAccount | undefined;
  addAccount: (input: AccountInput) => Promise<string>;
  editAccount: (id: string, changes: AccountChanges) => Promise<void>;
  removeAccount: (id: string) => Promise<void>;
  setDefault: (id: string) => Promise<void>;
  /** Posts the difference to a counted balance (in the account's nature); null when nothing was posted. */
  reconcile: (id: string, actualCents: number, note?: string | null, userId?: string | null) => Promise<string | null>;
  postVoucher: (input: VoucherInput) => Promise<string>;
  undoVoucher: (entryId: string, reason?: string | null, userId?: string | null) => Promise<string>;
}

export const useLedgerAccountStore = create<LedgerAccountStore>()((set, get) => {
  let loadingAccounts: Promise<void> | null = null;
  let loadingPayments: Promise<void> | null = null;
  // Read through functions: a load may start or end while a caller awaits.
  const accountsLoad = () => loadingAccounts;
  const paymentsLoad = () => loadingPayments;

  const reloadBoth = async () => {
    get().invalidate();
    await Promise.all([get().fetchAccounts(true), get().fetchPaymentAccounts(true)]);
  };

  const reloadAccounts = async () => {
    get().invalidate();
    await get().fetchAccounts(true);
  };

  return {
    accounts: [],
    paymentAccounts: [],
    loading: false,
    lastFetchedAt: 0,
    lastPaymentFetchedAt: 0,
    staleTick: 0,

    fetchAccounts: async (force = false) => {
      // A forced load waits for a running one (it may predate a write), then loads again.
      if (loadingAccounts) {
        if (!force) return loadingAccounts;
        await loadingAccounts;
        const again = accountsLoad();
        if (again) return again;
      }
      const { accounts, lastFetchedAt } = get();
      if (!force && accounts.length && ledgerNowMs() - lastFetchedAt < ACCOUNT_CACHE_MS) return;
      if (force || !accounts.length) set({ loading: true });
      loadingAccounts = getAccounts(true)
        .then((list) => { set({ accounts: list, lastFetchedAt: ledgerNowMs() }); })
        .catch((err: unknown) => {
          console.error('[LedgerAccountStore] Failed to load accounts:', err);
        })
        .finally(() => {
          set({ loading: false });
          loadingAccounts = null;
        });
      return loadingAccounts;
    },
    fetchPaymentAccounts: async (force = false) => {
      if (loadingPayments) {
        if (!force) return loadingPayments;
        await loadingPayments;
        const again = paymentsLoad();
        if (again) return again;
      }
      const { paymentAccounts, lastPaymentFetchedAt } = get();
      if (!force && paymentAccounts.length && ledgerNowMs() - lastPaymentFetchedAt < ACCOUNT_CACHE_MS) return;
      loadingPayments = getPaymentAccounts()
        .then((list) => { set({ paymentAccounts: list, lastPaymentFetchedAt: ledgerNowMs() }); })
        .catch((err: unknown) => {
          console.error('[LedgerAccountStore] Failed to load payment accounts:', err);
        })
        .finally(() => {
          loadingPayments = null;
        });
      return loadingPayments;
    },
    refreshAccount: async (id) => {
      try {
        const fresh = await getAccountById(id);
        set((s) => ({
          accounts: fresh ? s.accounts.map((a) => (a.id === id ? fresh : a)) : s.accounts.filter((a) => a.id !== id),
        }));
      } catch (err) {
        console.error('[LedgerAccountStore] Failed to load accounts:', err);
      }
    },
    invalidate: () => { set((s) => ({ lastFetchedAt: 0, lastPaymentFetchedAt: 0, staleTick: s.staleTick + 1 })); },
    getAccount: (id) => get().accounts.find((a) => a.id === id),
    addAccount: async (input) => {
      const id = await createAccount(input);
      await reloadBoth();
      return id;
    },
    editAccount: async (id, changes) => {
      await updateAccount(id, changes);
      await reloadBoth();
    },
    removeAccount: async (id) => {
      await deleteAccount(id);
      set((s) => ({ accounts: s.accounts.filter((a) => a.id !== id), paymentAccounts: s.paymentAccounts.filter((a) => a.id !== id) }));
    },
    setDefault: async (id) => {
      await setDefaultAccount(id);
      await reloadBoth();
    },
    reconcile: async (id, actualCents, note, userId) => {
      const entryId = await reconcileAccount({ account_id: id, actual_balance_cents: actualCents, note, user_id: userId ?? null });
      await reloadAccounts();
      return entryId;
    },
    postVoucher: async (input) => {
      const id = await createVoucher(input);
      await reloadAccounts();
      return id;
    },
    undoVoucher: async (entryId, reason, userId) => {
      const id = await reverseVoucher(entryId, reason, userId);
      await reloadAccounts();
      return id;
    },
  };
});
