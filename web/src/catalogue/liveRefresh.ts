/**
 * Refreshes the catalogue stores when their tables change: this page's
 * commits and other devices' notices (both reach `handleTableChange`).
 * Notices that arrive within a short window are coalesced into one
 * refresh. A change that names its rows has only those rows read again and
 * merged into the list; one that cannot say (another device's notice, a
 * sync pull, a restore, a brand or category changed) has the whole
 * catalogue read again. Answers the
 * function that removes it.
 */
import { onTableChange, type TableChange } from '../data/changes';
import { useBrandStore, useCategoryStore } from './brandStores';
import { useProductionStore, useRecipeStore } from './productionStores';
import { useInventoryStore, useProductStore, useVariantStore } from './stores';
import { dbSelectRaw } from '../data/database';
import { chunks } from '../lib/chunks';

export const LIVE_REFRESH_COALESCE_MS = 250;

/**
 * The tables a catalogue row is read from, and the key columns of each
 * whose values name the rows: an item's, a product's, or a stock row's
 * (its item looked up). Other tables (sales, transfers, price lists) change
 * a row only through these.
 */
const CATALOGUE_ROW_KEYS: Readonly<Record<string, readonly (readonly [column: string, names: 'item' | 'product' | 'stock'])[]>> = {
  products: [['id', 'product']],
  variants: [['id', 'item'], ['product_id', 'product']],
  stocks: [['variant_id', 'item'], ['id', 'stock']],
  productions: [['variant_id', 'item']],
};

/** What the notices of one window named; `whole` when one could not say. */
interface Named {
  whole: boolean;
  items: Set<string>;
  products: Set<string>;
  stocks: Set<string>;
}

const nothingNamed = (): Named => ({ whole: false, items: new Set(), products: new Set(), stocks: new Set() });

function noteChange(named: Named, change: TableChange | undefined): void {
  const keys = change ? CATALOGUE_ROW_KEYS[change.table] : undefined;
  const rows = change?.rows;
  const key = rows && keys?.find(([column]) => rows.has(column));
  const ids = key ? rows.get(key[0]) : undefined;
  if (!key || !ids) {
    named.whole = true;
    return;
  }
  const into = key[1] === 'item' ? named.items : key[1] === 'product' ? named.products : named.stocks;
  for (const id of ids) into.add(id);
}

/** The items of stock rows; undefined when one of them is gone (its item cannot be told). */
async function itemsOfStocks(stockIds: readonly string[]): Promise<string[] | undefined> {
  const out: string[] = [];
  let rows = 0;
  for (const part of chunks(stockIds)) {
    const found = await dbSelectRaw<{ id: string; variant_id: string }>(`SELECT id, variant_id FROM stocks WHERE id IN (${part.map(() => '?').join(', ')})`, part, ['id', 'variant_id']);
    rows += found.length;
    for (const r of found) out.push(r.variant_id);
  }
  return rows === stockIds.length ? out : undefined;
}

async function refreshCatalogue(named: Named): Promise<void> {
  const variants = useVariantStore.getState();
  useProductStore.getState().invalidate();
  const stockItems = named.whole || !named.stocks.size ? [] : await itemsOfStocks([...named.stocks]);
  if (named.whole || !stockItems) await variants.fetchVariants(true);
  else await variants.refreshRows({ variants: new Set([...named.items, ...stockItems]), products: named.products });
  useInventoryStore.getState().syncFromVariants();
}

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
  let named = nothingNamed();
  const catalogue = (change?: TableChange) => {
    noteChange(named, change);
    later('catalogue', () => {
      const window = named;
      named = nothingNamed();
      return refreshCatalogue(window);
    });
  };
  // Every item carries its brand's and its category's name (the counter's
  // cards, its brand filter, the product lists), and a change of either
  // names no item: the whole catalogue is read again beside the list.
  const brands = () => {
    later('brands', () => useBrandStore.getState().fetchBrands(true));
    catalogue();
  };
  const categories = () => {
    later('categories', async () => {
      await useCategoryStore.getState().fetchCategories(true);
      await useProductStore.getState().fetchProducts(true);
    });
    catalogue();
  };
  const recipes = () => {
    later('recipes', () => useRecipeStore.getState().fetchRecipes(true));
  };
  // The catalogue refresh that a run's table also starts brings the items.
  const productions = () => {
    later('productions', () => useProductionStore.getState().fetchProductions(true));
  };
  const removers = [
    onTableChange('recipes', recipes),
    onTableChange('recipe_items', recipes),
    onTableChange('productions', productions),
    ...Object.keys(CATALOGUE_ROW_KEYS).map((table) => onTableChange(table, catalogue)),
    onTableChange('brands', brands),
    onTableChange('product_categories', categories),
  ];
  return () => {
    for (const remove of removers) remove();
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };
}
