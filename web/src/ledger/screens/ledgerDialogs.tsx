/**
 * Plugs the ledger's dialogs into the address dialogs ("account-add",
 * "account-edit", "account-statement", "account-reconcile", "voucher-add");
 * the dialog host checks the permission and the "accounts" capability
 * before it shows one. Answers the function that unplugs them.
 */
import { getDialogParam, registerDialogRender, DIALOG_IDS } from '../../dialogs';
import { AccountReconcileDialog } from './AccountReconcileDialog';
import { AccountStatement } from './AccountStatement';
import { LedgerAccountFormDialog } from './LedgerAccountFormDialog';
import { VoucherDialog } from './VoucherDialog';

export function registerLedgerDialogs(): () => void {
  const removers = [
    registerDialogRender(DIALOG_IDS.accountAdd, (close) => <LedgerAccountFormDialog mode="add" onClose={close} />),
    registerDialogRender(DIALOG_IDS.accountEdit, (close, params) => (
      <LedgerAccountFormDialog mode="edit" accountId={getDialogParam(params, 'id')} onClose={close} />
    )),
    registerDialogRender(DIALOG_IDS.accountStatement, (close, params) => <AccountStatement accountId={getDialogParam(params, 'id') ?? ''} onClose={close} />),
    registerDialogRender(DIALOG_IDS.accountReconcile, (close, params) => (
      <AccountReconcileDialog accountId={getDialogParam(params, 'id') ?? ''} onClose={close} />
    )),
    registerDialogRender(DIALOG_IDS.voucherAdd, (close) => <VoucherDialog onClose={close} />),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
