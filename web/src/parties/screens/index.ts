/** The party screens: the customer, region and supplier lists and their editors, and the payment desks. */
export { CustomersLayout, SuppliersPage, CUSTOMER_TABS, customerTabOf } from './CustomersLayout';
export type { CustomerTab } from './CustomersLayout';
export { PartyListPage, balanceLabel, limitExceeded } from './PartyListPage';
export { RegionListPage } from './RegionListPage';
export { CustomerFormDialog } from './CustomerFormDialog';
export type { CustomerFormDialogProps, PartyDialogMode } from './CustomerFormDialog';
export { SupplierFormDialog } from './SupplierFormDialog';
export type { SupplierFormDialogProps } from './SupplierFormDialog';
export { RegionFormDialog } from './RegionFormDialog';
export type { RegionFormDialogProps } from './RegionFormDialog';
export { registerPartyDialogs } from './partyDialogs';
export { PaymentsLayout, PaymentDesk, PAYMENT_TABS, partyBalanceHint } from './PartyPaymentsPages';
export { PartyLedgerPanel } from './PartyLedgerPanel';
export { PartyEntryDialog } from './PartyEntryDialog';
export type { PartyEntryDialogProps } from './PartyEntryDialog';
export { PartyLedgerReport } from './PartyLedgerReport';
