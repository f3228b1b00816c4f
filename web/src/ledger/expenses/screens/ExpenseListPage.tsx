/**
 * The list tab of "/expenses": the expenses of the store's date range with
 * their total, the changing actions for users who may manage expenses, and
 * the printed report of the loaded rows.
 */
import { PencilIcon, PlusIcon, PrinterIcon, Trash2Icon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../../access';
import { DIALOG_IDS, useOpenDialog } from '../../../dialogs';
import { useI18n } from '../../../i18n';
import { formatDisplayDate } from '../../../lib/dates';
import { formatMoney } from '../../../lib/money';
import { Button } from '../../../ui/Button';
import { DateRangePicker } from '../../../ui/DateRangePicker';
import type { DateRange } from '../../../ui/dateRangePresets';
import { ConfirmDialog } from '../../../ui/dialog';
import { Badge } from '../../../ui/display';
import { DataTable, listTableStore, RowActions, type BulkAction, type DataTableColumnDef } from '../../../ui/table';
import { expenseShownTime, type Expense } from '../expenses';
import { useExpenseStore } from '../store';
import { CategoryIcon } from './categoryIcons';
import { ExpenseReportDialog } from './ExpenseReportDialog';
import { expenseErrorText } from './expenseText';

type Row = Expense & { category_label: string; category_icon: string | null };

type Pending = { kind: 'one'; expense: Row } | { kind: 'many'; expenses: Row[]; clear: () => void } | null;

export function ExpenseListPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const canManage = usePermission('manage_expenses');
  const expenses = useExpenseStore((s) => s.expenses);
  const categories = useExpenseStore((s) => s.categories);
  const loading = useExpenseStore((s) => s.loading);
  const range = useExpenseStore((s) => s.dateRange);
  const [pending, setPending] = useState<Pending>(null);
  const [error, setError] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);

  useEffect(() => {
    const store = useExpenseStore.getState();
    void store.fetchCategories();
    void store.fetchExpenses();
  }, []);

  const onRange = useCallback((next: DateRange) => {
    void useExpenseStore.getState().setDateRange(next);
  }, []);

  const rows = useMemo<Row[]>(() => {
    const icons = new Map(categories.map((c) => [c.id, c.icon]));
    return expenses.map((e) => ({
      ...e,
      category_label: e.category_id ? (e.category_name ?? t('expenses.uncategorized')) : t('expenses.uncategorized'),
      category_icon: e.category_id ? (icons.get(e.category_id) ?? null) : null,
    }));
  }, [expenses, categories, t]);
  const total = useMemo(() => expenses.reduce((sum, e) => sum + e.amount_cents, 0), [expenses]);

  const edit = useCallback(
    (row: Row) => {
      if (canManage) openDialog(DIALOG_IDS.expenseEdit, { id: row.id });
    },
    [canManage, openDialog],
  );

  const columns = useMemo<DataTableColumnDef<Row>[]>(
    () => [
      {
        id: 'paid_at',
        accessorFn: (e) => expenseShownTime(e),
        header: t('expenses.col.date'),
        cell: ({ row }) => <span className="whitespace-nowrap">{formatDisplayDate(expenseShownTime(row.original))}</span>,
      },
      {
        id: 'category_label',
        accessorKey: 'category_label',
        header: t('expenses.col.category'),
        cell: ({ row }) => (
          <span className="flex items-center gap-2">
            <CategoryIcon icon={row.original.category_icon} />
            {row.original.category_label}
          </span>
        ),
      },
      { id: 'vendor_name', accessorFn: (e) => e.vendor_name ?? '', header: t('expenses.col.vendor') },
      { id: 'reference', accessorFn: (e) => e.reference ?? '', header: t('expenses.col.reference') },
      {
        id: 'amount_cents',
        accessorKey: 'amount_cents',
        header: t('expenses.col.amount'),
        sortingFn: (a, b) => a.amount_cents - b.amount_cents,
        cell: ({ row }) => (
          <span className="flex items-center justify-end gap-2 whitespace-nowrap" data-amount={row.original.amount_cents}>
            <Badge variant="outline" data-method={row.original.payment_method}>
              {t(`expenses.method.${row.original.payment_method}`)}
            </Badge>
            <span className="font-mono tabular-nums">{formatMoney(row.original.amount_cents)}</span>
          </span>
        ),
      },
      { id: 'note', accessorFn: (e) => e.note ?? '', header: t('expenses.col.note') },
      {
        id: 'actions',
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => (
          <RowActions
            actions={[
              { label: t('common.edit'), icon: <PencilIcon />, hidden: !canManage, onClick: () => { edit(row.original); } },
              { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', hidden: !canManage, onClick: () => { setPending({ kind: 'one', expense: row.original }); } },
            ]}
          />
        ),
      },
    ],
    [t, canManage, edit],
  );

  const bulkActions = useMemo<BulkAction<Row>[]>(
    () =>
      canManage
        ? [
            {
              label: t('expenses.deleteSelected'),
              icon: <Trash2Icon />,
              variant: 'destructive',
              onClick: (selected, clear) => { setPending({ kind: 'many', expenses: selected, clear }); },
            },
          ]
        : [],
    [canManage, t],
  );

  const confirm = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    setError(null);
    const store = useExpenseStore.getState();
    const work = p.kind === 'one' ? store.removeExpense(p.expense.id) : Promise.all(p.expenses.map((e) => store.removeExpense(e.id))).then(p.clear);
    work.catch((err: unknown) => {
      setError(expenseErrorText(err, t));
    });
  };

  return (
    <div className="flex flex-col gap-4" data-page="expense-list">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('expenses.title')}</h1>
          <p className="text-sm text-muted-foreground">
            {t('expenses.subtitle')}
            {rows.length ? (
              <span data-range-total={total}>
                {' · '}
                {t('expenses.rangeTotal')}: <span className="font-medium tabular-nums text-foreground">{formatMoney(total)}</span>
              </span>
            ) : null}
          </p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <DateRangePicker value={range} onChange={onRange} triggerProps={{ 'data-expense-range': '' }} />
          <Button variant="outline" disabled={!rows.length} onClick={() => { setPrinting(true); }} data-expense-print>
            <PrinterIcon /> {t('expenses.report.printReport')}
          </Button>
          {canManage && (
            <Button onClick={() => { openDialog(DIALOG_IDS.expenseAdd); }} data-new-expense>
              <PlusIcon /> {t('expenses.newExpense')}
            </Button>
          )}
        </div>
      </header>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={listTableStore('expenses')}
        searchFields={['category_label', 'vendor_name', 'reference', 'note']}
        loading={loading && rows.length === 0}
        bulkActions={bulkActions}
        onRowClick={canManage ? edit : undefined}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('expenses.empty')}</p>
            <p className="text-sm">{t('expenses.emptyDesc')}</p>
          </div>
        }
      />
      <ExpenseReportDialog open={printing} onClose={() => { setPrinting(false); }} expenses={expenses} from={range.from} to={range.to} />
      {pending && (
        <ConfirmDialog
          open
          onOpenChange={(open) => {
            if (!open) setPending(null);
          }}
          title={t(pending.kind === 'one' ? 'expenses.deleteTitle' : 'expenses.deleteSelectedTitle')}
          description={t(pending.kind === 'one' ? 'expenses.deleteDesc' : 'expenses.deleteSelectedDesc')}
          confirmText={t('common.delete')}
          onConfirm={confirm}
        />
      )}
    </div>
  );
}
