/**
 * The categories tab of "/expenses": every category with how many of the
 * loaded expenses (the store's date range) use it, and the changing
 * actions for users who may manage expenses.
 */
import { EyeIcon, EyeOffIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../../access';
import { DIALOG_IDS, useOpenDialog } from '../../../dialogs';
import { useI18n } from '../../../i18n';
import { Button } from '../../../ui/Button';
import { ConfirmDialog } from '../../../ui/dialog';
import { Badge } from '../../../ui/display';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../../ui/table';
import type { ExpenseCategory } from '../categories';
import { useExpenseStore } from '../store';
import { CategoryIcon } from './categoryIcons';
import { expenseErrorText } from './expenseText';

type Row = ExpenseCategory & { usage: number };
type Pending = { kind: 'toggle' | 'delete'; category: Row } | null;

export function ExpenseCategoryListPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const canManage = usePermission('manage_expenses');
  const categories = useExpenseStore((s) => s.categories);
  const expenses = useExpenseStore((s) => s.expenses);
  const loading = useExpenseStore((s) => s.loadingCategories);
  const [pending, setPending] = useState<Pending>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const store = useExpenseStore.getState();
    void store.fetchCategories();
    void store.fetchExpenses();
  }, []);

  const rows = useMemo<Row[]>(() => {
    const used = new Map<string, number>();
    for (const e of expenses) if (e.category_id) used.set(e.category_id, (used.get(e.category_id) ?? 0) + 1);
    return categories.map((c) => ({ ...c, usage: used.get(c.id) ?? 0 }));
  }, [categories, expenses]);

  const columns = useMemo<DataTableColumnDef<Row>[]>(
    () => [
      {
        id: 'name',
        accessorKey: 'name',
        header: t('expenses.col.category'),
        cell: ({ row }) => (
          <span className="flex items-center gap-2 font-medium" data-category-row={row.original.id}>
            <CategoryIcon icon={row.original.icon} />
            {row.original.name}
          </span>
        ),
      },
      {
        id: 'usage',
        accessorKey: 'usage',
        header: t('expenses.col.usage'),
        cell: ({ row }) => <span data-usage>{row.original.usage ? row.original.usage : '-'}</span>,
      },
      {
        id: 'active',
        accessorFn: (c) => (c.active ? 1 : 0),
        header: t('common.status'),
        cell: ({ row }) => <Badge variant={row.original.active ? 'default' : 'outline'}>{row.original.active ? t('common.active') : t('common.inactive')}</Badge>,
      },
      {
        id: 'actions',
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const category = row.original;
          return (
            <RowActions
              actions={[
                { label: t('common.edit'), icon: <PencilIcon />, hidden: !canManage, onClick: () => { openDialog(DIALOG_IDS.expenseCategoryEdit, { id: category.id }); } },
                category.active
                  ? { label: t('common.inactive'), icon: <EyeOffIcon />, tone: 'off', hidden: !canManage, onClick: () => { setPending({ kind: 'toggle', category }); } }
                  : { label: t('common.active'), icon: <EyeIcon />, tone: 'on', hidden: !canManage, onClick: () => { setPending({ kind: 'toggle', category }); } },
                { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', hidden: !canManage, onClick: () => { setPending({ kind: 'delete', category }); } },
              ]}
            />
          );
        },
      },
    ],
    [t, canManage, openDialog],
  );

  const confirm = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    setError(null);
    const store = useExpenseStore.getState();
    const work = p.kind === 'toggle' ? store.editCategory(p.category.id, { active: !p.category.active }) : store.removeCategory(p.category.id);
    work.catch((err: unknown) => {
      setError(expenseErrorText(err, t));
    });
  };

  const dialogText = (p: NonNullable<Pending>) => {
    if (p.kind === 'delete') return { title: t('expenses.categoryDeleteTitle'), description: `${t('expenses.categoryDeletePrefix')}${p.category.name}`, confirm: t('common.delete') };
    if (p.category.active) return { title: t('expenses.categoryDeactivateTitle'), description: `${p.category.name}: ${t('expenses.categoryDeactivateDesc')}`, confirm: t('common.inactive') };
    return { title: t('expenses.categoryActivateTitle'), description: `${p.category.name}: ${t('expenses.categoryActivateDesc')}`, confirm: t('common.active') };
  };
  const shown = pending ? dialogText(pending) : null;

  return (
    <div className="flex flex-col gap-4" data-page="expense-categories">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('expenses.categoriesTitle')}</h1>
          <p className="text-sm text-muted-foreground">{t('expenses.categoriesSubtitle')}</p>
        </div>
        {canManage && (
          <Button onClick={() => { openDialog(DIALOG_IDS.expenseCategoryAdd); }} data-new-category>
            <PlusIcon /> {t('expenses.newCategory')}
          </Button>
        )}
      </header>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={listTableStore('expense-categories')}
        searchFields={['name']}
        loading={loading && rows.length === 0}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('expenses.noCategories')}</p>
            <p className="text-sm">{t('expenses.noCategoriesDesc')}</p>
          </div>
        }
      />
      {pending && shown && (
        <ConfirmDialog
          open
          onOpenChange={(open) => {
            if (!open) setPending(null);
          }}
          title={shown.title}
          description={shown.description}
          confirmText={shown.confirm}
          confirmVariant={pending.kind === 'delete' ? 'destructive' : 'default'}
          onConfirm={confirm}
        />
      )}
    </div>
  );
}
