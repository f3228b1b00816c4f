/**
 * Reloads the expense store when expenses or their categories change on
 * another device (change notices reach `handleTableChange`). Notices within
 * a short window are coalesced; only a list that was loaded loads again.
 * Answers the remover.
 */
import { onTableChange } from '../../data/changes';
import { useExpenseStore } from './store';

export const EXPENSE_REFRESH_COALESCE_MS = 250;

export function installExpenseLiveRefresh(delayMs = EXPENSE_REFRESH_COALESCE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const later = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      const s = useExpenseStore.getState();
      Promise.all([
        s.lastFetchedAt || s.expenses.length ? s.fetchExpenses(true) : undefined,
        s.lastCategoriesFetchedAt || s.categories.length ? s.fetchCategories(true) : undefined,
      ]).catch((err: unknown) => {
        console.warn('[expenses] live refresh failed:', err);
      });
    }, delayMs);
  };
  const removers = [onTableChange('expenses', later), onTableChange('expense_categories', later)];
  return () => {
    for (const remove of removers) remove();
    if (timer) clearTimeout(timer);
    timer = null;
  };
}
