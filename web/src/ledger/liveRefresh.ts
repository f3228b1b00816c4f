/**
 * Reloads the ledger account store when another device changes a table
 * that moves an account's balance (change notices reach
 * `handleTableChange`). Notices within a short window are coalesced. Only
 * a store that has loaded something reloads. Answers the remover.
 */
import { onTableChange } from '../data/changes';
import { useLedgerAccountStore } from './accountStore';

export const LEDGER_REFRESH_COALESCE_MS = 250;

export const BALANCE_TABLES = [
  'ledger_accounts',
  'journal_entries',
  'journal_lines',
  'payments',
  'orders',
  'customer_transactions',
  'supplier_transactions',
  'expenses',
];

export function installLedgerLiveRefresh(delayMs = LEDGER_REFRESH_COALESCE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      const store = useLedgerAccountStore.getState();
      store.invalidate();
      const work: Promise<void>[] = [];
      if (store.lastFetchedAt || store.accounts.length) work.push(store.fetchAccounts(true));
      if (store.paymentAccounts.length) work.push(store.fetchPaymentAccounts(true));
      Promise.all(work).catch((err: unknown) => {
        console.warn('[ledger] live refresh failed:', err);
      });
    }, delayMs);
  };
  const removers = BALANCE_TABLES.map((table) => onTableChange(table, schedule));
  return () => {
    for (const remove of removers) remove();
    if (timer) clearTimeout(timer);
    timer = null;
  };
}
