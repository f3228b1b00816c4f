/**
 * Plugs the expense dialogs into the address dialogs ("expense-add",
 * "expense-edit", "salary-pay", "expense-category-add",
 * "expense-category-edit"); the dialog host checks the permission before it
 * shows one. Answers the function that unplugs them.
 */
import { getDialogParam, registerDialogRender, DIALOG_IDS } from '../../../dialogs';
import { ExpenseCategoryFormDialog } from './ExpenseCategoryFormDialog';
import { ExpenseFormDialog } from './ExpenseFormDialog';

export function registerExpenseDialogs(): () => void {
  const removers = [
    registerDialogRender(DIALOG_IDS.expenseAdd, (close) => <ExpenseFormDialog mode="add" onClose={close} />),
    registerDialogRender(DIALOG_IDS.expenseEdit, (close, params) => <ExpenseFormDialog mode="edit" expenseId={getDialogParam(params, 'id')} onClose={close} />),
    registerDialogRender(DIALOG_IDS.salaryPay, (close, params) => <ExpenseFormDialog mode="add" staffUserId={getDialogParam(params, 'id')} onClose={close} />),
    registerDialogRender(DIALOG_IDS.expenseCategoryAdd, (close) => <ExpenseCategoryFormDialog mode="add" onClose={close} />),
    registerDialogRender(DIALOG_IDS.expenseCategoryEdit, (close, params) => (
      <ExpenseCategoryFormDialog mode="edit" categoryId={getDialogParam(params, 'id')} onClose={close} />
    )),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
