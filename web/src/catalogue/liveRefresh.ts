/**
 * Refreshes the catalogue stores when other devices change their tables
 * (change notices reach `handleTableChange`). Notices that arrive within
 * a short window are coalesced into one reload. The shell installs it
 * where notices come from elsewhere (a local-network client or server,
 * applied sync changes); it answers the function that removes it.
 */
import { onTableChange } from '../data/changes';
import { useBrandStore, useCategoryStore } from './brandStores';
import { useProductionStore, useRecipeStore } from './productionStores';
import { useInventoryStore, useProductStore, useVariantStore } from './stores';

export const LIVE_REFRESH_COALESCE_MS = 250;

const CATALOGUE_TABLES = [
  'products',
  'variants',
  'price_lists',
  'price_list_items',
  'stocks',
  'stock_movements',
  'stock_transfers',
  'stock_transfer_items',
  'serial_units',
  'orders',
  'order_items',
  'productions',
  'exchanges',
];

export function installCatalogueLiveRefresh(delayMs = LIVE_REFRESH_COALESCE_MS): () => void {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const later = (key: string, work: () => Promise<unknown>) => {
    if (timers.has(key)) return;
    timers.set(
      key,
      setTimeout(() => {
        timers.delete(key);
        work().catch((err: unknown) => {
          console.warn('[catalogue] live refresh failed:', err);
        });
      }, delayMs),
    );
  };
  const catalogue = () => {
    later('catalogue', async () => {
      useProductStore.getState().invalidate();
      await useVariantStore.getState().fetchVariants(true);
      useInventoryStore.getState().syncFromVariants();
    });
  };
  const brands = () => {
    later('brands', () => useBrandStore.getState().fetchBrands(true));
  };
  const categories = () => {
    later('categories', () => useCategoryStore.getState().fetchCategories(true));
  };
  const recipes = () => {
    later('recipes', () => useRecipeStore.getState().fetchRecipes(true));
  };
  // The catalogue reload that a run's table also starts brings the variants.
  const productions = () => {
    later('productions', () => useProductionStore.getState().fetchProductions(true));
  };
  const removers = [
    onTableChange('recipes', recipes),
    onTableChange('recipe_items', recipes),
    onTableChange('productions', productions),
    ...CATALOGUE_TABLES.map((table) => onTableChange(table, catalogue)),
    onTableChange('brands', brands),
    onTableChange('product_categories', categories),
  ];
  return () => {
    for (const remove of removers) remove();
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };
}
