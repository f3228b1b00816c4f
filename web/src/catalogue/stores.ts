/**
 * The catalogue as the screens hold it: every variant (`useVariantStore`),
 * the sellable ones the counter reads (`useProductStore`), and the tracked
 * items with their batches and history (`useInventoryStore`). Each reuses
 * what it loaded for a while; a forced reload asked for during a load runs
 * when that load ends.
 */
import { useMemo } from 'react';
import { create } from 'zustand';
import { generateAltUnitBarcode, generateMissingBarcodes } from './barcodeService';
import { useBrandStore, useCategoryStore } from './brandStores';
import { productsWithSeveralItems } from './itemNames';
import { mergeCatalog, undoProductMerge, undoSkuMerge, type MergeResult, type ProductMerge, type ProductMergeLog, type SkuMergeLog, type VariantMerge } from './merge';
import { getStockMovements, logStockMovement, type MovementRecord } from './movements';
import {
  createBareProduct,
  createProduct,
  deleteVariant,
  getCatalogVariant,
  getCatalogVariants,
  getCatalogVariantsByIds,
  updateProduct,
  updateVariant,
  type CatalogVariant,
  type CreatedProduct,
  type ProductInput,
  type ProductPatch,
  type VariantPatch,
} from './products';
import { catalogueNow } from './seams';
import {
  createBatch,
  getVariantBatches,
  isVariantSerialized,
  setBatchQty,
  setMinQty,
  setStockQty,
  updateBatch,
  type BatchPatch,
  type BatchRecord,
  type NewBatch,
} from './stock';
import { asOneWriteRun, changesHeardCount } from '../data/changes';
import { db } from '../data/database';
import { serviceError } from './context';

export const VARIANTS_FRESH_MS = 60_000;
export const PRODUCTS_FRESH_MS = 10_000;
export const INVENTORY_FRESH_MS = 15_000;
export const BATCHES_FRESH_MS = 10_000;

const nowMs = () => catalogueNow().getTime();

/**
 * One load at a time; a forced call during a load is owed and runs when it
 * ends. Every call resolves when the loads it waits for are done.
 */
export function serialLoader(isFresh: () => boolean, loadOnce: (force: boolean) => Promise<void>) {
  let running: Promise<void> | null = null;
  const debt = { owed: false };
  // Read through a call: the flag changes while the load is awaited.
  const isOwed = () => debt.owed;
  return (force = false): Promise<void> => {
    if (running) {
      if (force) debt.owed = true;
      return running;
    }
    if (!force && isFresh()) return Promise.resolve();
    running = (async () => {
      let forced = force;
      for (;;) {
        debt.owed = false;
        await loadOnce(forced);
        if (!isOwed()) break;
        forced = true;
      }
    })().finally(() => {
      running = null;
    });
    return running;
  };
}

/**
 * Whether a row read again holds what the held one does (every field is a
 * plain value). An unchanged row keeps its object, and with it what the
 * screens built from it: the counter's search texts, its cards.
 */
function sameRow(a: CatalogVariant, b: CatalogVariant): boolean {
  for (const key in b) if (a[key as keyof CatalogVariant] !== b[key as keyof CatalogVariant]) return false;
  return Object.keys(a).length === Object.keys(b).length;
}

function upsert(list: readonly CatalogVariant[], rows: readonly CatalogVariant[]): CatalogVariant[] {
  const byId = new Map(rows.map((r) => [r.variant_id, r]));
  const out = list.map((r) => byId.get(r.variant_id) ?? r);
  const present = new Set(list.map((r) => r.variant_id));
  for (const r of rows) if (!present.has(r.variant_id)) out.push(r);
  return out;
}

// ---- products (what the counter sells)

export interface ProductStore {
  products: CatalogVariant[];
  loading: boolean;
  lastFetchedAt: number;
  fetchProducts: (force?: boolean) => Promise<void>;
  invalidate: () => void;
}

export const useProductStore = create<ProductStore>()((set, get) => ({
  products: [],
  loading: false,
  lastFetchedAt: 0,
  fetchProducts: serialLoader(
    () => get().products.length > 0 && nowMs() - get().lastFetchedAt < PRODUCTS_FRESH_MS,
    async () => {
      if (!get().products.length) set({ loading: true });
      try {
        const rows = await getCatalogVariants(false);
        set({ products: rows.filter((r) => r.is_sellable), lastFetchedAt: nowMs(), loading: false });
      } catch (err) {
        console.error('Failed to load products:', err);
        set({ loading: false });
      }
    },
  ),
  invalidate: () => { set({ lastFetchedAt: 0 }); },
}));

// ---- inventory (tracked items, their batches and history)

export interface BatchEntry {
  data: BatchRecord[];
  loading: boolean;
  fetchedAt: number;
}

export interface StockAdjustment {
  variantId: string;
  /** Decimal quantity the row or the variant should hold. */
  newQty: number;
  /** Decimal change the dialog computed from what it showed. */
  delta: number;
  minQty?: number | null;
  stockId?: string | null;
  batchNo?: string | null;
  reason?: string | null;
  userId?: string | null;
  cost_cents?: number | null;
}

export interface InventoryStore {
  items: CatalogVariant[];
  loading: boolean;
  lastFetchedAt: number;
  batches: Record<string, BatchEntry | undefined>;
  movements: MovementRecord[];
  movementsLoading: boolean;
  fetchItems: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  syncFromVariants: () => void;
  patchItem: (variantId: string) => Promise<void>;
  fetchBatches: (variantId: string, force?: boolean) => Promise<void>;
  invalidateBatches: (variantId: string) => void;
  addBatch: (batch: NewBatch, userId: string | null) => Promise<string>;
  saveBatch: (stockId: string, variantId: string, patch: BatchPatch, userId: string | null) => Promise<void>;
  adjustStock: (adjustment: StockAdjustment) => Promise<void>;
  fetchMovements: (variantId: string) => Promise<void>;
  clearMovements: () => void;
}

const tracked = (rows: readonly CatalogVariant[]) => rows.filter((r) => r.track_quantity && r.variant_active);

async function refuseSerialized(variantId: string): Promise<void> {
  if (await isVariantSerialized(db, variantId)) throw serviceError('stocks.serializedNoPoolEdit');
}

export const useInventoryStore = create<InventoryStore>()((set, get) => ({
  items: [],
  loading: false,
  lastFetchedAt: 0,
  batches: {},
  movements: [],
  movementsLoading: false,
  fetchItems: serialLoader(
    () => get().items.length > 0 && nowMs() - get().lastFetchedAt < INVENTORY_FRESH_MS,
    async (force) => {
      if (!get().items.length) set({ loading: true });
      try {
        await useVariantStore.getState().fetchVariants(force);
        set({ items: tracked(useVariantStore.getState().variants), lastFetchedAt: nowMs(), loading: false });
      } catch (err) {
        console.error('[InventoryStore] Failed to load items:', err);
        set({ loading: false });
      }
    },
  ),
  invalidate: () => { set({ lastFetchedAt: 0 }); },
  syncFromVariants: () => { set({ items: tracked(useVariantStore.getState().variants) }); },
  patchItem: async (variantId) => {
    // Through the item list, so the counter and a later reload of this page see the same figure.
    await useVariantStore.getState().patchVariant(variantId);
    const row = useVariantStore.getState().getVariant(variantId);
    const items = get().items.filter((r) => r.variant_id !== variantId || (row?.track_quantity && row.variant_active));
    if (!row || !row.track_quantity || !row.variant_active) {
      set({ items });
      return;
    }
    set({ items: upsert(items, [row]) });
  },
  fetchBatches: async (variantId, force = false) => {
    const entry = get().batches[variantId];
    if (!force && entry && !entry.loading && nowMs() - entry.fetchedAt < BATCHES_FRESH_MS) return;
    const setEntry = (e: BatchEntry) => {
      set({ batches: { ...get().batches, [variantId]: e } });
    };
    setEntry({ data: entry?.data ?? [], loading: true, fetchedAt: entry?.fetchedAt ?? 0 });
    try {
      setEntry({ data: await getVariantBatches(variantId), loading: false, fetchedAt: nowMs() });
    } catch (err) {
      console.error('[InventoryStore] fetchBatches failed:', err);
      setEntry({ data: get().batches[variantId]?.data ?? [], loading: false, fetchedAt: 0 });
    }
  },
  invalidateBatches: (variantId) => {
    const entry = get().batches[variantId];
    if (entry) set({ batches: { ...get().batches, [variantId]: { ...entry, fetchedAt: 0 } } });
  },
  addBatch: async (batch, userId) => {
    const id = await createBatch({ ...batch, qty: 0 }, userId);
    if (batch.qty > 0) {
      await logStockMovement({
        variant_id: batch.variant_id,
        type: 'restock',
        qty_delta: batch.qty,
        batch_no: batch.batch_no.trim(),
        reason: `New batch ${batch.batch_no.trim()}`,
        user_id: userId,
      });
    }
    await get().fetchBatches(batch.variant_id, true);
    await get().patchItem(batch.variant_id);
    return id;
  },
  saveBatch: async (stockId, variantId, patch, userId) => {
    await refuseSerialized(variantId);
    const { qty, ...rest } = patch;
    if (qty !== undefined) {
      await setBatchQty(stockId, variantId, qty, {
        userId,
        fallbackReason: (batchNo) => `Batch ${batchNo} adjusted to ${qty}`.trim(),
      });
    }
    if (Object.keys(rest).length) await updateBatch(stockId, variantId, rest, userId);
    await get().fetchBatches(variantId, true);
    await get().patchItem(variantId);
  },
  adjustStock: async (a) => {
    await refuseSerialized(a.variantId);
    const reason = a.reason?.trim() ? a.reason.trim() : null;
    const cost = a.cost_cents ?? null;
    if (a.stockId) {
      if (a.delta !== 0) {
        await setBatchQty(a.stockId, a.variantId, a.newQty, { reason, userId: a.userId ?? null, costCents: cost });
      } else if (cost !== null) {
        await updateBatch(a.stockId, a.variantId, { cost_cents: cost }, a.userId ?? null);
      }
      await get().fetchBatches(a.variantId, true);
    } else if (a.delta !== 0 || cost !== null) {
      await setStockQty(a.variantId, a.newQty, cost, reason, a.userId ?? null);
      await get().fetchBatches(a.variantId, true);
    }
    if (a.minQty !== undefined && a.minQty !== null) await setMinQty(a.variantId, a.minQty, a.userId ?? null);
    await get().patchItem(a.variantId);
  },
  fetchMovements: async (variantId) => {
    set({ movementsLoading: true });
    try {
      set({ movements: await getStockMovements(variantId, 50), movementsLoading: false });
    } catch (err) {
      console.error('[InventoryStore] fetchMovements failed:', err);
      set({ movementsLoading: false });
    }
  },
  clearMovements: () => { set({ movements: [] }); },
}));

// ---- variants (the whole catalogue)

export interface BulkResult {
  productId: string | null;
  savedCount: number;
  error: string | null;
}

export interface VariantStore {
  variants: CatalogVariant[];
  loading: boolean;
  lastFetchedAt: number;
  pendingMergeUndo: MergeResult | null;
  getVariant: (variantId: string) => CatalogVariant | null;
  ensureVariantLoaded: (variantId: string) => Promise<CatalogVariant | null>;
  fetchVariants: (force?: boolean) => Promise<void>;
  invalidate: () => void;
  patchVariant: (variantId: string) => Promise<void>;
  patchVariants: (variantIds: readonly string[]) => Promise<void>;
  addVariant: (input: ProductInput, productId?: string | null) => Promise<CreatedProduct>;
  addVariantsBulk: (inputs: readonly ProductInput[], productId?: string | null) => Promise<BulkResult>;
  editVariant: (variantId: string, patch: VariantPatch) => Promise<void>;
  createProductShell: (name: string) => Promise<string>;
  removeVariant: (variantId: string) => Promise<void>;
  toggleSellable: (variantId: string, current: boolean) => Promise<void>;
  updateProductInfo: (productId: string, patch: ProductPatch) => Promise<void>;
  batchMergeAll: (productMerges: readonly ProductMerge[], variantMerges: readonly VariantMerge[]) => Promise<MergeResult>;
  undoMerge: (log: ProductMergeLog) => Promise<void>;
  undoSkuMerge: (log: SkuMergeLog) => Promise<void>;
  setPendingMergeUndo: (result: MergeResult | null) => void;
  generateMissingBarcodes: (symbology?: string, length?: number, variantIds?: readonly string[]) => Promise<number>;
  generateAltUnitBarcode: (variantId: string, unit: string, symbology?: string, length?: number) => Promise<string>;
}

const invalidateDependents = () => {
  useProductStore.getState().invalidate();
  useInventoryStore.getState().invalidate();
};

/** The optimistic copy of a row under an edit; the stored row replaces it after the save. */
function optimistic(row: CatalogVariant, patch: VariantPatch): CatalogVariant {
  const next = { ...row };
  const copy = (key: keyof VariantPatch & keyof CatalogVariant) => {
    if (patch[key] !== undefined) (next as Record<string, unknown>)[key] = patch[key];
  };
  for (const key of ['sku', 'barcode', 'unit', 'price_cents', 'wholesale_price_cents', 'cost_price_cents', 'is_sellable', 'track_quantity', 'track_batches', 'track_expiry', 'min_qty', 'category_id'] as const) copy(key);
  return next;
}

export const useVariantStore = create<VariantStore>()((set, get) => {
  // Each held row with the count of changes heard when the read that brought
  // it was issued; an answer never replaces a row read at a higher count. A
  // whole load that was out while a row was read back, or a read-back issued
  // before another, may answer last: the order of the answers decides nothing.
  const readAt = new Map<string, number>();
  const fresher = (seen: number, variantId: string) => seen >= (readAt.get(variantId) ?? -1);
  const loadOnce = async () => {
    if (!get().variants.length) set({ loading: true });
    const seen = changesHeardCount();
    try {
      const loaded = await getCatalogVariants(true);
      const before = get().variants;
      const held = new Map(before.map((r) => [r.variant_id, r]));
      const rows = loaded.map((r) => {
        const h = held.get(r.variant_id);
        return h && (!fresher(seen, r.variant_id) || sameRow(h, r)) ? h : r;
      });
      const present = new Set(loaded.map((r) => r.variant_id));
      // Rows the load did not bring: gone, unless read back after it was issued.
      for (const r of held.values()) if (!present.has(r.variant_id) && !fresher(seen, r.variant_id)) rows.push(r);
      for (const r of rows) if (fresher(seen, r.variant_id)) readAt.set(r.variant_id, seen);
      for (const id of [...readAt.keys()]) if (!present.has(id) && fresher(seen, id)) readAt.delete(id);
      // Nothing changed: the same list, so nothing built from it is built again.
      const unchanged = rows.length === before.length && rows.every((r, i) => r === before[i]);
      set({ variants: unchanged ? before : rows, lastFetchedAt: nowMs(), loading: false });
    } catch (err) {
      console.error('[VariantStore] Failed to load variants:', err);
      set({ loading: false });
    }
  };
  const fetchVariants = serialLoader(() => get().variants.length > 0 && nowMs() - get().lastFetchedAt < VARIANTS_FRESH_MS, loadOnce);
  /** Puts read rows in place of the held ones, each unless a later-issued read already brought it. */
  const take = (ids: readonly string[], seen: number, rows: readonly CatalogVariant[]) => {
    const current = ids.filter((id) => fresher(seen, id));
    if (!current.length) return;
    const found = new Map(rows.map((r) => [r.variant_id, r]));
    for (const id of current) readAt.set(id, seen);
    const held = get().variants;
    const wanted = new Set(current);
    const heldById = new Map(held.filter((r) => wanted.has(r.variant_id)).map((r) => [r.variant_id, r]));
    const changed = current.filter((id) => {
      const h = heldById.get(id);
      const r = found.get(id);
      return !h || !r || !sameRow(h, r);
    });
    if (!changed.length) return;
    const kept = held.filter((r) => !changed.includes(r.variant_id) || found.has(r.variant_id));
    set({ variants: upsert(kept, changed.flatMap((id) => found.get(id) ?? [])) });
  };
  const patchVariants = async (variantIds: readonly string[]) => {
    const ids = [...new Set(variantIds)];
    if (!ids.length) return;
    const seen = changesHeardCount();
    take(ids, seen, await getCatalogVariantsByIds(ids));
  };
  return {
    variants: [],
    loading: false,
    lastFetchedAt: 0,
    pendingMergeUndo: null,
    getVariant: (variantId) => get().variants.find((r) => r.variant_id === variantId) ?? null,
    ensureVariantLoaded: async (variantId) => {
      const cached = get().getVariant(variantId);
      if (cached) return cached;
      const seen = changesHeardCount();
      const row = await getCatalogVariant(variantId);
      if (row) take([variantId], seen, [row]);
      return get().getVariant(variantId) ?? row;
    },
    fetchVariants,
    invalidate: () => { set({ lastFetchedAt: 0 }); },
    patchVariant: (variantId) => patchVariants([variantId]),
    patchVariants,
    addVariant: async (input, productId) => {
      const ids = await createProduct(input, productId ?? undefined);
      // Written: a failed read-back must not report the item as not made.
      await patchVariants([ids.variantId]).catch((err: unknown) => {
        console.warn('[catalogue] the new item is saved but the list did not refresh:', err);
      });
      invalidateDependents();
      return ids;
    },
    addVariantsBulk: async (inputs, productId) => {
      let pid = productId ?? null;
      const saved: string[] = [];
      let error: string | null = null;
      // One run: the rows' commits are told once, at its end.
      await asOneWriteRun(async () => {
        for (const input of inputs) {
          try {
            const ids = await createProduct(input, pid ?? undefined);
            pid ??= ids.productId;
            saved.push(ids.variantId);
          } catch (err) {
            error = err instanceof Error ? err.message : String(err);
            break;
          }
        }
      });
      if (saved.length) {
        await patchVariants(saved);
        invalidateDependents();
      }
      return { productId: pid, savedCount: saved.length, error };
    },
    editVariant: async (variantId, patch) => {
      const previous = get().variants;
      set({ variants: previous.map((r) => (r.variant_id === variantId ? optimistic(r, patch) : r)) });
      try {
        await updateVariant(variantId, patch);
      } catch (err) {
        set({ variants: previous });
        throw err;
      }
      await patchVariants([variantId]).catch(() => undefined);
      invalidateDependents();
    },
    createProductShell: (name) => createBareProduct({ name }),
    removeVariant: async (variantId) => {
      await deleteVariant(variantId);
      set({ variants: get().variants.filter((r) => r.variant_id !== variantId) });
      invalidateDependents();
    },
    toggleSellable: async (variantId, current) => {
      const flip = (value: boolean) => {
        set({ variants: get().variants.map((r) => (r.variant_id === variantId ? { ...r, is_sellable: value } : r)) });
      };
      flip(!current);
      try {
        await updateVariant(variantId, { is_sellable: !current });
      } catch (err) {
        flip(current);
        throw err;
      }
      useProductStore.getState().invalidate();
    },
    updateProductInfo: async (productId, patch) => {
      await updateProduct(productId, patch);
      const categories = useCategoryStore.getState().categories;
      const brands = useBrandStore.getState().brands;
      set({
        variants: get().variants.map((r) => {
          if (r.id !== productId) return r;
          const next = { ...r };
          if (patch.name !== undefined) next.name = next.product_name = patch.name.trim();
          if (Object.hasOwn(patch, 'category_id')) {
            const category = categories.find((c) => c.id === patch.category_id);
            next.category_id = patch.category_id ?? null;
            next.category_name = category?.name ?? null;
            next.category_icon = category?.icon ?? null;
          }
          if (Object.hasOwn(patch, 'brand_id')) {
            next.brand_id = patch.brand_id ?? null;
            next.brand_name = brands.find((b) => b.id === patch.brand_id)?.name ?? null;
          }
          return next;
        }),
      });
      useProductStore.getState().invalidate();
    },
    batchMergeAll: async (productMerges, variantMerges) => {
      const result = await mergeCatalog(productMerges, variantMerges);
      await fetchVariants(true);
      invalidateDependents();
      return result;
    },
    undoMerge: async (log) => {
      await undoProductMerge(log);
      await fetchVariants(true);
      invalidateDependents();
    },
    undoSkuMerge: async (log) => {
      await undoSkuMerge(log);
      await fetchVariants(true);
      invalidateDependents();
    },
    setPendingMergeUndo: (result) => { set({ pendingMergeUndo: result }); },
    generateMissingBarcodes: async (symbology, length, variantIds) => {
      const { updated, ids } = await generateMissingBarcodes(symbology, length, variantIds);
      await patchVariants(ids);
      return updated;
    },
    generateAltUnitBarcode: async (variantId, unit, symbology, length) => {
      const code = await generateAltUnitBarcode(variantId, unit, symbology, length);
      await patchVariants([variantId]);
      return code;
    },
  };
});

/** The products with several items, over the whole catalogue: a filtered list would hide a product's other items. */
export function useProductsWithSeveralItems(): ReadonlySet<string> {
  const variants = useVariantStore((s) => s.variants);
  return useMemo(() => productsWithSeveralItems(variants), [variants]);
}
