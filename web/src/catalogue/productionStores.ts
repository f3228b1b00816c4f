/**
 * Recipes and production runs as the screens hold them. Both stores reuse
 * what they loaded for a minute unless a reload is forced, and a forced
 * reload asked for during a load runs when that load ends. Changes made
 * here reload the catalogue stores whose figures they move: a run or a
 * reversal changes stock, prices and costs.
 */
import { create } from 'zustand';
import {
  createRecipe,
  deleteRecipe,
  listProductions,
  listRecipes,
  reverseProduction,
  updateRecipe,
  type ProductionListItem,
  type RecipeInput,
  type RecipeListItem,
  type RecipePatch,
  type ReverseInput,
} from './production';
import { catalogueNow } from './seams';
import { serialLoader, useInventoryStore } from './stores';

export const RECIPES_FRESH_MS = 60_000;
export const PRODUCTIONS_FRESH_MS = 60_000;

const nowMs = () => catalogueNow().getTime();

export interface RecipeStore {
  /** Every recipe not deleted, inactive ones included, newest first. */
  recipes: RecipeListItem[];
  loading: boolean;
  lastFetchedAt: number;
  getRecipe: (id: string) => RecipeListItem | null;
  /** The active recipe that makes this variant, if any. */
  getRecipeForVariant: (variantId: string) => RecipeListItem | null;
  fetchRecipes: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  addRecipe: (input: RecipeInput) => Promise<string>;
  editRecipe: (id: string, patch: RecipePatch) => Promise<void>;
  /** Deletes the recipe and drops it from the list without a reload. */
  removeRecipe: (id: string) => Promise<void>;
}

export const useRecipeStore = create<RecipeStore>()((set, get) => ({
  recipes: [],
  loading: false,
  lastFetchedAt: 0,
  getRecipe: (id) => get().recipes.find((r) => r.id === id) ?? null,
  getRecipeForVariant: (variantId) => get().recipes.find((r) => r.variant_id === variantId && r.active) ?? null,
  fetchRecipes: serialLoader(
    () => get().lastFetchedAt > 0 && nowMs() - get().lastFetchedAt < RECIPES_FRESH_MS,
    async () => {
      set({ loading: true });
      try {
        set({ recipes: await listRecipes(true), lastFetchedAt: nowMs(), loading: false });
      } catch (err) {
        console.error('[RecipeStore] Failed to load recipes:', err);
        set({ loading: false });
      }
    },
  ),
  invalidate: () => { set({ lastFetchedAt: 0 }); },
  addRecipe: async (input) => {
    const id = await createRecipe(input);
    await get().fetchRecipes(true);
    return id;
  },
  editRecipe: async (id, patch) => {
    await updateRecipe(id, patch);
    await get().fetchRecipes(true);
    // The output's batch and expiry flags may have changed with the recipe.
    useInventoryStore.getState().invalidate();
  },
  removeRecipe: async (id) => {
    await deleteRecipe(id);
    set({ recipes: get().recipes.filter((r) => r.id !== id) });
  },
}));

export interface ProductionStore {
  productions: ProductionListItem[];
  loading: boolean;
  lastFetchedAt: number;
  fetchProductions: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  /** Reverses a run, reloads the runs, then the stock and the variants. */
  reverse: (input: ReverseInput) => Promise<{ reversed_units: number; fully_reversed: boolean }>;
}

export const useProductionStore = create<ProductionStore>()((set, get) => ({
  productions: [],
  loading: false,
  lastFetchedAt: 0,
  fetchProductions: serialLoader(
    () => get().lastFetchedAt > 0 && nowMs() - get().lastFetchedAt < PRODUCTIONS_FRESH_MS,
    async () => {
      set({ loading: true });
      try {
        set({ productions: await listProductions(), lastFetchedAt: nowMs(), loading: false });
      } catch (err) {
        console.error('[ProductionStore] Failed to load productions:', err);
        set({ loading: false });
      }
    },
  ),
  invalidate: () => { set({ lastFetchedAt: 0 }); },
  reverse: async (input) => {
    const result = await reverseProduction(input);
    await get().fetchProductions(true);
    // A forced inventory load forces the variant store's load too, so both hold the new stock.
    await useInventoryStore.getState().fetchItems(true);
    return result;
  },
}));
