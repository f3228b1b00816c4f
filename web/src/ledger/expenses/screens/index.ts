/** The expense screens: the "/expenses" page with its two tabs, the expense and category dialogs, and the printed report. */
export { ExpensesLayout, EXPENSE_TABS, expenseTabOf } from './ExpensesLayout';
export { ExpenseListPage } from './ExpenseListPage';
export { ExpenseCategoryListPage } from './ExpenseCategoryListPage';
export { ExpenseFormDialog, methodForAccount } from './ExpenseFormDialog';
export type { ExpenseFormDialogProps } from './ExpenseFormDialog';
export { ExpenseCategoryFormDialog } from './ExpenseCategoryFormDialog';
export type { ExpenseCategoryFormDialogProps } from './ExpenseCategoryFormDialog';
export { ExpenseReportDialog } from './ExpenseReportDialog';
export { CategoryIcon } from './categoryIcons';
export { registerExpenseDialogs } from './expenseDialogs';
