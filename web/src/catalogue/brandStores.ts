/**
 * The brand and category lists as the screens hold them. A fetch reuses a
 * list younger than 10 s; every write awaits its service and then forces a
 * reload; service errors reach the caller.
 */
import { create } from 'zustand';
import {
  createBrand,
  createCategory,
  deleteBrand,
  deleteCategory,
  getBrands,
  getCategories,
  toggleBrand,
  toggleCategory,
  updateBrand,
  updateCategory,
  type Brand,
  type BrandInput,
  type BrandPatch,
  type Category,
  type CategoryPatch,
} from './brands';
import { catalogueNow } from './seams';

const FRESH_MS = 10_000;

interface ListState<T> {
  loading: boolean;
  lastFetchedAt: number;
  invalidate: () => void;
  items: () => T[];
}

/** A reload guard shared by both stores: no second load while one runs. */
function loader<T>(
  get: () => ListState<T>,
  set: (partial: Partial<ListState<T>> & Record<string, unknown>) => void,
  key: string,
  load: () => Promise<T[]>,
  failure: string,
) {
  let running: Promise<void> | null = null;
  const fetch = (force = false): Promise<void> => {
    const state = get();
    if (running) return running;
    if (!force && state.items().length && catalogueNow().getTime() - state.lastFetchedAt < FRESH_MS) return Promise.resolve();
    if (!state.items().length) set({ loading: true });
    running = load()
      .then((rows) => { set({ [key]: rows, lastFetchedAt: catalogueNow().getTime(), loading: false }); })
      .catch((err: unknown) => {
        console.error(failure, err);
        set({ loading: false });
      })
      .finally(() => {
        running = null;
      });
    return running;
  };
  // After a write: a load already running may predate it, so one more runs.
  const reload = async (): Promise<void> => {
    if (running) await running;
    await fetch(true);
  };
  return { fetch, reload };
}

export interface CategoryStore {
  categories: Category[];
  loading: boolean;
  lastFetchedAt: number;
  fetchCategories: (force?: boolean) => Promise<void>;
  createCategory: (name: string, icon?: string | null) => Promise<string>;
  updateCategory: (id: string, patch: CategoryPatch) => Promise<void>;
  toggleCategory: (id: string) => Promise<void>;
  deleteCategory: (id: string) => Promise<void>;
  invalidate: () => void;
}

export const useCategoryStore = create<CategoryStore>()((set, get) => {
  const { fetch: fetchCategories, reload } = loader<Category>(
    () => ({ ...get(), items: () => get().categories }),
    (partial) => { set(partial as Partial<CategoryStore>); },
    'categories',
    () => getCategories(true),
    'Failed to load categories:',
  );
  const afterWrite = async <T,>(work: Promise<T>): Promise<T> => {
    const out = await work;
    await reload();
    return out;
  };
  return {
    categories: [],
    loading: false,
    lastFetchedAt: 0,
    fetchCategories,
    createCategory: (name, icon) => afterWrite(createCategory({ name, icon: icon ?? null })),
    updateCategory: (id, patch) => afterWrite(updateCategory(id, patch)),
    toggleCategory: (id) => afterWrite(toggleCategory(id)),
    deleteCategory: (id) => afterWrite(deleteCategory(id)),
    invalidate: () => { set({ lastFetchedAt: 0 }); },
  };
});

export interface BrandStore {
  brands: Brand[];
  loading: boolean;
  lastFetchedAt: number;
  fetchBrands: (force?: boolean) => Promise<void>;
  createBrand: (input: BrandInput) => Promise<string>;
  updateBrand: (id: string, patch: BrandPatch) => Promise<void>;
  toggleBrand: (id: string) => Promise<void>;
  deleteBrand: (id: string) => Promise<void>;
  invalidate: () => void;
}

export const useBrandStore = create<BrandStore>()((set, get) => {
  const { fetch: fetchBrands, reload } = loader<Brand>(
    () => ({ ...get(), items: () => get().brands }),
    (partial) => { set(partial as Partial<BrandStore>); },
    'brands',
    () => getBrands(true),
    'Failed to load brands:',
  );
  const afterWrite = async <T,>(work: Promise<T>): Promise<T> => {
    const out = await work;
    await reload();
    return out;
  };
  return {
    brands: [],
    loading: false,
    lastFetchedAt: 0,
    fetchBrands,
    createBrand: (input) => afterWrite(createBrand(input)),
    updateBrand: (id, patch) => afterWrite(updateBrand(id, patch)),
    toggleBrand: (id) => afterWrite(toggleBrand(id)),
    deleteBrand: (id) => afterWrite(deleteBrand(id)),
    invalidate: () => { set({ lastFetchedAt: 0 }); },
  };
});
