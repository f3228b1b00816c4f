/**
 * Plugs the party editors into the address dialogs ("customer-add",
 * "customer-edit", "region-add", "region-edit", "supplier-add",
 * "supplier-edit") and the party ledgers ("customer-transactions",
 * "supplier-transactions"); the dialog host checks the permission before it shows
 * one; and registers how its ledger entries' numbers open. Answers the
 * function that unplugs them.
 */
import { getDialogParam, registerDialogRender, DIALOG_IDS } from '../../dialogs';
import { registerPartyNumbers } from '../documentNumbers';
import { CustomerFormDialog } from './CustomerFormDialog';
import { PartyLedgerDialog } from './PartyLedgerDialog';
import { RegionFormDialog } from './RegionFormDialog';
import { SupplierFormDialog } from './SupplierFormDialog';

export function registerPartyDialogs(): () => void {
  const removers = [
    registerDialogRender(DIALOG_IDS.customerAdd, (close) => <CustomerFormDialog mode="add" onClose={close} />),
    registerDialogRender(DIALOG_IDS.customerEdit, (close, params) => (
      <CustomerFormDialog mode="edit" customerId={getDialogParam(params, 'id')} onClose={close} />
    )),
    registerDialogRender(DIALOG_IDS.regionAdd, (close) => <RegionFormDialog mode="add" onClose={close} />),
    registerDialogRender(DIALOG_IDS.regionEdit, (close, params) => <RegionFormDialog mode="edit" regionId={getDialogParam(params, 'id')} onClose={close} />),
    registerDialogRender(DIALOG_IDS.supplierAdd, (close) => <SupplierFormDialog mode="add" onClose={close} />),
    registerDialogRender(DIALOG_IDS.supplierEdit, (close, params) => (
      <SupplierFormDialog mode="edit" supplierId={getDialogParam(params, 'id')} onClose={close} />
    )),
    registerDialogRender(DIALOG_IDS.customerTransactions, (close, params) => (
      <PartyLedgerDialog kind="customer" partyId={getDialogParam(params, 'id') ?? ''} onClose={close} />
    )),
    registerDialogRender(DIALOG_IDS.supplierTransactions, (close, params) => (
      <PartyLedgerDialog kind="supplier" partyId={getDialogParam(params, 'id') ?? ''} onClose={close} />
    )),
    registerPartyNumbers(),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
