/**
 * The accounts money can move through, for the payment forms: the active
 * payment accounts ordered by kind, whether there is any (then the forms
 * pick accounts rather than methods), and every account with its balance.
 * Loads both lists (cached by the store) while the capability is on.
 */
import { useEffect, useMemo } from 'react';
import { useCapability } from '../../access/hooks';
import type { LedgerAccount, LedgerAccountRow } from '../accounts';
import { useLedgerAccountStore } from '../accountStore';
import { orderByKind } from '../pickers';

export interface TenderAccounts {
  /** There is at least one payment account to pick. */
  manual: boolean;
  options: LedgerAccountRow[];
  all: LedgerAccount[];
}

export function useTenderAccounts(): TenderAccounts {
  const withAccounts = useCapability('accounts');
  const paymentAccounts = useLedgerAccountStore((s) => s.paymentAccounts);
  const accounts = useLedgerAccountStore((s) => s.accounts);
  useEffect(() => {
    if (!withAccounts) return;
    const store = useLedgerAccountStore.getState();
    void store.fetchPaymentAccounts();
    void store.fetchAccounts();
  }, [withAccounts]);
  return useMemo(() => {
    const options = withAccounts ? orderByKind(paymentAccounts) : [];
    return { manual: options.length > 0, options, all: withAccounts ? accounts : [] };
  }, [withAccounts, paymentAccounts, accounts]);
}
