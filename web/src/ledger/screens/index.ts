/** The ledger's screens: the accounts page, its dialogs, and the account pickers of every payment form. */
export { AccountsPage, orderAccounts } from './AccountsPage';
export { AccountPicker } from './AccountPicker';
export type { AccountPickerProps } from './AccountPicker';
export { MoneyAccountPicker } from './MoneyAccountPicker';
export type { MoneyAccountPickerProps } from './MoneyAccountPicker';
export { useTenderAccounts } from './useTenderAccounts';
export type { TenderAccounts } from './useTenderAccounts';
export { AccountStatement } from './AccountStatement';
export { AccountReconcileDialog } from './AccountReconcileDialog';
export { VoucherDialog } from './VoucherDialog';
export { LedgerAccountFormDialog } from './LedgerAccountFormDialog';
export { registerLedgerDialogs } from './ledgerDialogs';
