/** The party screens: the customer, region and supplier lists and their editors. */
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
