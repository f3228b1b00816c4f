/**
 * The expenses page's state: the expenses of the chosen local date range
 * and every category of the business (inactive ones included). Lists
 * younger than 30 s are reused unless forced; a failed load is logged and
 * keeps the previous list (the parties' load rule, `listCache`).
 */
import { create } from 'zustand';
import { listCache } from '../listCache';
import { ledgerToday } from '../clock';
import {
  createExpenseCategory,
  deleteExpenseCategory,
  getExpenseCategories,
  updateExpenseCategory,
  type ExpenseCategory,
  type ExpenseCategoryChanges,
  type ExpenseCategoryInput,
} from './categories';
import { createExpense, deleteExpense, getExpenseById, getExpenses, updateExpense, type Expense, type ExpenseChanges, type ExpenseInput } from './expenses';

export const EXPENSE_CACHE_MS = 30_000;

export interface ExpenseDateRange {
  from: string;
  to: string;
}

/** The first day of the current month to today. */
export function thisMonthRange(today = ledgerToday()): ExpenseDateRange {
  return { from: `${today.slice(0, 8)}01`, to: today };
}

export interface ExpenseStore {
  expenses: Expense[];
  categories: ExpenseCategory[];
  dateRange: ExpenseDateRange;
  loading: boolean;
  loadingCategories: boolean;
  lastFetchedAt: number;
  lastCategoriesFetchedAt: number;
  fetchExpenses: (force?: boolean) => Promise<void>;
  fetchCategories: (force?: boolean) => Promise<void>;
  setDateRange: (range: ExpenseDateRange) => Promise<void>;
  getExpense: (id: string) => Expense | undefined;
  ensureExpenseLoaded: (id: string) => Promise<Expense | null>;
  invalidate: () => void;
  invalidateCategories: () => void;
  addExpense: (input: ExpenseInput) => Promise<string>;
  editExpense: (id: string, changes: ExpenseChanges) => Promise<void>;
  removeExpense: (id: string) => Promise<void>;
  addCategory: (input: ExpenseCategoryInput) => Promise<string>;
  editCategory: (id: string, changes: ExpenseCategoryChanges) => Promise<void>;
  removeCategory: (id: string) => Promise<void>;
}

export const useExpenseStore = create<ExpenseStore>()((set, get) => {
  const list = listCache<Expense>({
    freshMs: EXPENSE_CACHE_MS,
    read: () => ({ items: get().expenses, lastFetchedAt: get().lastFetchedAt }),
    load: () => getExpenses(get().dateRange),
    setLoading: (loading) => { set({ loading }); },
    store: (expenses, lastFetchedAt) => { set({ expenses, lastFetchedAt }); },
    forget: () => { set({ lastFetchedAt: 0 }); },
    failure: '[ExpenseStore] Failed to load expenses:',
  });
  const categories = listCache<ExpenseCategory>({
    freshMs: EXPENSE_CACHE_MS,
    read: () => ({ items: get().categories, lastFetchedAt: get().lastCategoriesFetchedAt }),
    load: () => getExpenseCategories(true),
    setLoading: (loadingCategories) => { set({ loadingCategories }); },
    store: (list, lastCategoriesFetchedAt) => { set({ categories: list, lastCategoriesFetchedAt }); },
    forget: () => { set({ lastCategoriesFetchedAt: 0 }); },
    failure: '[ExpenseStore] Failed to load categories:',
  });
  const reloadExpenses = async () => {
    list.invalidate();
    await list.fetch(true);
  };
  const reloadCategories = async () => {
    categories.invalidate();
    await categories.fetch(true);
  };
  return {
    expenses: [],
    categories: [],
    dateRange: thisMonthRange(),
    loading: false,
    loadingCategories: false,
    lastFetchedAt: 0,
    lastCategoriesFetchedAt: 0,
    fetchExpenses: (force = false) => list.fetch(force),
    fetchCategories: (force = false) => categories.fetch(force),
    setDateRange: async (range) => {
      set({ dateRange: range });
      await reloadExpenses();
    },
    getExpense: (id) => get().expenses.find((e) => e.id === id),
    ensureExpenseLoaded: async (id) => {
      const listed = get().getExpense(id);
      if (listed) return listed;
      const found = await getExpenseById(id);
      if (found) set((s) => ({ expenses: [found, ...s.expenses.filter((e) => e.id !== id)] }));
      return found;
    },
    invalidate: () => { list.invalidate(); },
    invalidateCategories: () => { categories.invalidate(); },
    addExpense: async (input) => {
      const id = await createExpense(input);
      await reloadExpenses();
      return id;
    },
    editExpense: async (id, changes) => {
      await updateExpense(id, changes);
      await reloadExpenses();
    },
    removeExpense: async (id) => {
      await deleteExpense(id);
      set((s) => ({ expenses: s.expenses.filter((e) => e.id !== id) }));
    },
    addCategory: async (input) => {
      const id = await createExpenseCategory(input);
      await reloadCategories();
      return id;
    },
    editCategory: async (id, changes) => {
      await updateExpenseCategory(id, changes);
      await reloadCategories();
    },
    removeCategory: async (id) => {
      await deleteExpenseCategory(id);
      set((s) => ({ categories: s.categories.filter((c) => c.id !== id) }));
    },
  };
});
