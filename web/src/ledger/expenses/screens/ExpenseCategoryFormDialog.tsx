/** Adds or edits an expense category: its name, with a preview of its icon, and a grid of the icons to choose from. */
import { useEffect, useState } from 'react';
import { useI18n } from '../../../i18n';
import { mergeClassNames } from '../../../lib/classNames';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Field, FieldError, FieldLabel, Input } from '../../../ui/form';
import { categoryIcon, DEFAULT_CATEGORY_ICON, EXPENSE_CATEGORY_ICONS, type ExpenseCategory } from '../categories';
import { useExpenseStore } from '../store';
import { CategoryIcon } from './categoryIcons';
import { expenseErrorText } from './expenseText';

export interface ExpenseCategoryFormDialogProps {
  mode: 'add' | 'edit';
  categoryId?: string | null;
  onClose: () => void;
}

export function ExpenseCategoryFormDialog({ mode, categoryId, onClose }: ExpenseCategoryFormDialogProps) {
  const category = useExpenseStore((s) => (categoryId ? s.categories.find((c) => c.id === categoryId) : undefined));
  useEffect(() => {
    void useExpenseStore.getState().fetchCategories();
  }, []);
  // The edit form opens once the category is in the store, filled from it.
  if (mode === 'edit' && !category) return null;
  return <CategoryForm mode={mode} category={category} onClose={onClose} />;
}

function CategoryForm({ mode, category, onClose }: { mode: 'add' | 'edit'; category: ExpenseCategory | undefined; onClose: () => void }) {
  const { t } = useI18n();
  const [name, setName] = useState(category?.name ?? '');
  const [icon, setIcon] = useState<string>(category ? categoryIcon(category.icon) : DEFAULT_CATEGORY_ICON);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const save = async () => {
    if (!name.trim()) {
      setError(t('expenses.categoryNameRequired'));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const store = useExpenseStore.getState();
      if (mode === 'add') await store.addCategory({ name, icon });
      else if (category) await store.editCategory(category.id, { name, icon });
      onClose();
    } catch (err) {
      setError(expenseErrorText(err, t));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-md" data-expense-category-form={mode}>
        <DialogHeader>
          <DialogTitle>{t(mode === 'add' ? 'expenses.categoryAddTitle' : 'expenses.categoryEditTitle')}</DialogTitle>
          <DialogDescription>{t(mode === 'add' ? 'expenses.categoryAddDesc' : 'expenses.categoryEditDesc')}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Field data-invalid={error ? true : undefined}>
            <FieldLabel htmlFor="expense-category-name">{t('expenses.categoryName')} *</FieldLabel>
            <div className="flex items-center gap-2">
              <span className="flex size-9 shrink-0 items-center justify-center rounded-md bg-muted" data-icon-preview>
                <CategoryIcon icon={icon} className="size-5" />
              </span>
              <Input
                id="expense-category-name"
                value={name}
                disabled={busy}
                autoFocus
                placeholder={t('expenses.categoryPlaceholder')}
                onChange={(e) => { setName(e.target.value); }}
              />
            </div>
            {error ? <FieldError>{error}</FieldError> : null}
          </Field>
          <fieldset className="flex flex-col gap-2">
            <legend className="mb-2 text-sm font-medium">{t('expenses.iconLabel')}</legend>
            <div className="grid grid-cols-6 gap-1.5 sm:grid-cols-8" role="radiogroup" aria-label={t('expenses.iconLabel')}>
              {EXPENSE_CATEGORY_ICONS.map((name) => (
                <button
                  key={name}
                  type="button"
                  role="radio"
                  aria-checked={icon === name}
                  aria-label={name}
                  title={name}
                  data-icon-choice={name}
                  disabled={busy}
                  onClick={() => { setIcon(name); }}
                  className={mergeClassNames(
                    'flex size-9 items-center justify-center rounded-md border',
                    icon === name ? 'border-primary bg-primary/10 text-primary' : 'border-transparent hover:bg-muted',
                  )}
                >
                  <CategoryIcon icon={name} />
                </button>
              ))}
            </div>
          </fieldset>
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy} data-category-save>
              {t('common.save')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
