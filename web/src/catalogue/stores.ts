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
  getCatalogVariantsOfProducts,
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

/** The first place in a list sorted newest product first where a product made at `createdAt` goes. */
function placeOfProduct(list: readonly CatalogVariant[], createdAt: string): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((list[mid]?.created_at ?? '') > createdAt) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The list with rows read again put in, in one pass: a held row the read
 * covers (`covered`) is replaced by its read copy, kept as it is when the
 * same, or dropped when the read did not bring it (deleted, or not of the
 * list); a read row not held goes where the full read puts it: after its
 * product's rows, or for a new product among the products by creation,
 * newest first. Answers the held list itself when nothing changed.
 */
export function mergeCatalogRows(
  held: readonly CatalogVariant[],
  covered: (row: CatalogVariant) => boolean,
  read: readonly CatalogVariant[],
): readonly CatalogVariant[] {
  const found = new Map(read.map((r) => [r.variant_id, r]));
  const kept: CatalogVariant[] = [];
  const isHeld = new Set<string>();
  let changed = false;
  for (const h of held) {
    const r = found.get(h.variant_id);
    if (r) isHeld.add(h.variant_id);
    if (!covered(h)) kept.push(h);
    else if (!r) changed = true;
    else if (sameRow(h, r)) kept.push(h);
    else {
      kept.push(r);
      changed = true;
    }
  }
  const fresh = read.filter((r) => !isHeld.has(r.variant_id));
  if (!fresh.length) return changed ? kept : held;
  const freshByProduct = new Map<string, CatalogVariant[]>();
  for (const r of fresh) {
    const group = freshByProduct.get(r.id);
    if (group) group.push(r);
    else freshByProduct.set(r.id, [r]);
  }
  const lastOfProduct = new Map<string, number>();
  for (const [i, r] of kept.entries()) if (freshByProduct.has(r.id)) lastOfProduct.set(r.id, i);
  // Each group goes before one index of the kept list; a held product's new items before a new product at the same place.
  const places: { at: number; order: number; rows: CatalogVariant[] }[] = [];
  for (const [productId, rows] of freshByProduct) {
    const last = lastOfProduct.get(productId);
    const first = rows[0];
    if (last !== undefined) places.push({ at: last + 1, order: places.length, rows });
    else if (first) places.push({ at: placeOfProduct(kept, first.created_at), order: places.length + fresh.length, rows });
  }
  places.sort((a, b) => a.at - b.at || a.order - b.order);
  const out: CatalogVariant[] = [];
  let next = 0;
  // Loops, not spreads: a list of 100,000 rows is past the arguments a call takes.
  const copyUpTo = (end: number) => {
    for (; next < end; next++) {
      const r = kept[next];
      if (r) out.push(r);
    }
  };
  for (const place of places) {
    copyUpTo(place.at);
    for (const r of place.rows) out.push(r);
  }
  copyUpTo(kept.length);
  return out;
}

/** Puts rows read again in place of held ones of the same id, and adds the others. */
function upsert(list: readonly CatalogVariant[], rows: readonly CatalogVariant[]): CatalogVariant[] {
  const ids = new Set(rows.map((r) => r.variant_id));
  return [...mergeCatalogRows(list, (r) => ids.has(r.variant_id), rows)];
}

/** The rows a change names: items by id, and every item of some products. */
export interface CatalogueRows {
  variants: ReadonlySet<string>;
  products: ReadonlySet<string>;
}

/**
 * Past this many named rows a change reads the whole catalogue instead. A
 * narrowed read costs about 1.6 to 1.8 times a full read's per row (its
 * chunks of ids, the merge): measured at 20,000 and 100,000 held rows, half
 * the list read narrowed took 0.77 to 0.79 of a full read, so the two meet
 * near three fifths; past half the list the full read is taken, with room
 * to spare. Below the floor a narrowed read is always the cheaper one.
 */
export function narrowedReadLimit(held: number): number {
  return Math.max(narrowedReadFloor, Math.floor(held * NARROWED_READ_SHARE));
}
export const NARROWED_READ_FLOOR = 2_000;
export const NARROWED_READ_SHARE = 0.5;
let narrowedReadFloor = NARROWED_READ_FLOOR;

/** For tests: a small catalogue's limit without thousands of rows. */
export function setNarrowedReadFloor(rows: number): void {
  narrowedReadFloor = rows;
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
  /** Reads again the rows a change named and merges them in; a full read when they are many. */
  refreshRows: (rows: CatalogueRows) => Promise<void>;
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
  /**
   * Puts rows read again in place of the held ones (items by id, and every
   * held item of the products), each unless a later-issued read already
   * brought it.
   */
  const take = (asked: CatalogueRows, seen: number, rows: readonly CatalogVariant[]) => {
    const covers = (r: CatalogVariant) => (asked.variants.has(r.variant_id) || asked.products.has(r.id)) && fresher(seen, r.variant_id);
    const current = rows.filter(covers);
    const held = get().variants;
    const next = mergeCatalogRows(held, covers, current);
    for (const r of current) readAt.set(r.variant_id, seen);
    for (const id of asked.variants) if (fresher(seen, id)) readAt.set(id, seen);
    if (asked.products.size) for (const r of held) if (asked.products.has(r.id) && fresher(seen, r.variant_id)) readAt.set(r.variant_id, seen);
    if (next !== held) set({ variants: [...next] });
  };
  const patchVariants = async (variantIds: readonly string[]) => {
    const ids = [...new Set(variantIds)];
    if (!ids.length) return;
    const seen = changesHeardCount();
    take({ variants: new Set(ids), products: new Set() }, seen, await getCatalogVariantsByIds(ids));
  };
  const refreshRows = async (asked: CatalogueRows) => {
    const named = asked.variants.size + asked.products.size;
    if (!named) return;
    const held = get().variants.length;
    if (!held || named > narrowedReadLimit(held)) {
      await get().fetchVariants(true);
      return;
    }
    const seen = changesHeardCount();
    const [ofItems, ofProducts] = await Promise.all([getCatalogVariantsByIds([...asked.variants]), getCatalogVariantsOfProducts([...asked.products])]);
    const read = new Map([...ofItems, ...ofProducts].map((r) => [r.variant_id, r]));
    take(asked, seen, [...read.values()]);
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
      if (row) take({ variants: new Set([variantId]), products: new Set() }, seen, [row]);
      return get().getVariant(variantId) ?? row;
    },
    fetchVariants,
    invalidate: () => { set({ lastFetchedAt: 0 }); },
    patchVariant: (variantId) => patchVariants([variantId]),
    patchVariants,
    refreshRows,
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
