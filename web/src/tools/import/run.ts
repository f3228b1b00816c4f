/**
 * `applyImportPlan`: writes a plan's input against the database as it is
 * now. Named records first (one transaction per kind), then product rows
 * in chunks of 40, each chunk one transaction whose independent writes go
 * in one batch, then customers and suppliers through their services.
 * Opening stock and balances are written only for records the run
 * creates, so the same file twice adds nothing twice. A chunk that fails
 * is rolled back whole: its rows become failures, the result counts only
 * committed chunks, and the in-memory index and known serials return to
 * their state before the chunk.
 */
import { eq } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import { asOneWriteRun } from '../../data/changes';
import { insertItem } from '../../data/inserts';
import { db, dbTransaction, dbTransactionEndingWith, type Db } from '../../data/database';
import { brands, customers, expense_categories, product_categories, products, regions, stock_movements, stocks, suppliers, variants } from '../../data/schema';
import { logAuditAction } from '../../access/audit';
import { translate } from '../../i18n';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { newId, writeScope } from '../../catalogue/context';
import { nowDbTime } from '../../catalogue/seams';
import { createSerialUnits, isOneSerial, normalizeSerial } from '../../catalogue/serials';
import { DEFAULT_BATCH_NO } from '../../catalogue/stock';
import { toFixedQty } from '../../catalogue/quantity';
import { serializeTags } from '../../catalogue/tags';
import { barcodeKey, searchKey, skuKey, slugify } from '../../catalogue/textKeys';
import { isMeasurableUnit } from '../../catalogue/units';
import { createCustomer } from '../../parties/customers';
import { createSupplier } from '../../parties/suppliers';
import { diffParty, diffProduct } from './diff';
import { addPartyToIndex, loadImportIndex, loadKnownSerials, variantKey, type ImportIndex, type IndexParty, type IndexProduct, type IndexVariant } from './importIndex';
import {
  IMPORT_CHUNK_SIZE,
  PLAN_STEP_ROWS,
  isRoundTrip,
  isStockTracked,
  keysOnBothSheets,
  openingBalanceProblem,
  partyLabel,
  partyRenameConflict,
  problem,
  productLabel,
  productRenameConflict,
  resolvePartyRow,
  resolveProductRow,
  rowKey,
  translateServiceError,
  yieldToPage,
} from './plan';
import type { ImportPlan, ImportProgress, ImportResult, PartyImportRow, ProductImportRow } from './types';

export interface ApplyOptions {
  applyChanges?: boolean;
  onProgress?: (progress: ImportProgress) => void;
}

export const OPENING_STOCK_REASON = 'Opening stock (import)';

function emptyResult(): ImportResult {
  return {
    productsCreated: 0, variantsCreated: 0, productsFilled: 0, productsChanged: 0,
    customersCreated: 0, customersFilled: 0, customersChanged: 0,
    suppliersCreated: 0, suppliersFilled: 0, suppliersChanged: 0,
    brandsCreated: 0, categoriesCreated: 0, regionsCreated: 0, expenseCategoriesCreated: 0,
    openingStockLines: 0, openingBalanceLines: 0, serialUnitsCreated: 0, failures: [],
  };
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** Undo records for the in-memory state a chunk touches, replayed backwards after a rollback. */
class Journal {
  private readonly undo: (() => void)[] = [];
  set<K, V>(map: Map<K, V>, key: K, value: V): void {
    const had = map.has(key);
    const before = map.get(key);
    this.undo.push(() => (had ? map.set(key, before as V) : map.delete(key)));
    map.set(key, value);
  }
  add<V>(set: Set<V>, value: V): void {
    if (set.has(value)) return;
    this.undo.push(() => set.delete(value));
    set.add(value);
  }
  /** Mutations of an object's fields. */
  assign<T extends object>(target: T, patch: Partial<T>): void {
    const before: Partial<T> = {};
    for (const k of Object.keys(patch) as (keyof T)[]) before[k] = target[k];
    this.undo.push(() => Object.assign(target, before));
    Object.assign(target, patch);
  }
  rollback(): void {
    for (const step of this.undo.reverse()) step();
    this.undo.length = 0;
  }
}

interface RunState {
  index: ImportIndex;
  roundTrip: boolean;
  applyChanges: boolean;
  businessId: string;
  deviceId: string;
  now: string;
  known: Set<string>;
  handledPairs: Set<string>;
  handledVariants: Set<string>;
  usedBarcodes: Set<string>;
  both: Set<string>;
}

interface ChunkOutcome {
  writes: BatchItem<'sqlite'>[];
  serialIntakes: { variantId: string; row: ProductImportRow; entries: Parameters<typeof createSerialUnits>[1] }[];
  counts: Pick<ImportResult, 'productsCreated' | 'variantsCreated' | 'productsFilled' | 'productsChanged' | 'openingStockLines' | 'serialUnitsCreated'>;
  failures: ImportResult['failures'];
}

/** Plans one product row's writes into the chunk; a problem becomes a failure. */
function productRowWrites(row: ProductImportRow, s: RunState, out: ChunkOutcome, j: Journal, tx: Db): void {
  const label = productLabel(row);
  const fail = (message: string): void => {
    out.failures.push({ rowNo: row.rowNo, label, message });
  };
  if (s.both.size > 0 && s.both.has(rowKey(row))) {
    fail(problem('bothSheets'));
    return;
  }
  const found = resolveProductRow(row, s.index, s.roundTrip);
  const nameToken = searchKey(row.productName);
  const skuToken = skuKey(row.sku);
  let product: IndexProduct | undefined = found.product;
  if (!product) {
    const id = s.index.products.get(nameToken);
    product = id ? s.index.productsById.get(id) : undefined;
  }
  const variant: IndexVariant | undefined = found.variant ?? (product ? s.index.variantsByProductSku.get(variantKey(product.id, skuToken)) : undefined);
  if (variant && row.isSerialized !== undefined && variant.is_serialized !== row.isSerialized) {
    {
    fail(problem(variant.is_serialized ? 'alreadySerialized' : 'alreadyCounted'));
    return;
  }
  }
  const pair = `${nameToken}::${skuToken}`;
  if (s.handledPairs.has(pair) || (variant && s.handledVariants.has(variant.id))) {
    fail(problem('duplicateRow'));
    return;
  }
  const code = barcodeKey(row.barcode);
  if (code && s.usedBarcodes.has(code)) {
    fail(problem('barcodeEarlier'));
    return;
  }
  const owner = code ? s.index.variantsByBarcode.get(code) : undefined;
  if (owner && owner.id !== variant?.id) {
    fail(problem('barcodeTaken'));
    return;
  }
  j.add(s.handledPairs, pair);
  if (code) j.add(s.usedBarcodes, code);
  const { businessId, deviceId, now } = s;
  let variantId: string;
  if (variant) {
    const conflict = productRenameConflict(row, { product, variant, byId: found.byId }, s.index);
    if (conflict) {
    fail(conflict);
    return;
  }
    j.add(s.handledVariants, variant.id);
    const owning = product ?? s.index.productsById.get(variant.product_id);
    const d = diffProduct(row, owning ?? { id: variant.product_id, name: row.productName, search_name: nameToken, description: null, brand_id: null, category_id: null }, variant, s.index, s.roundTrip);
    const vSet: Record<string, unknown> = { ...d.fillSet, ...(s.applyChanges ? d.changeSet : {}) };
    const pSet: Record<string, unknown> = { ...d.productFillSet, ...(s.applyChanges ? d.productChangeSet : {}) };
    const newName = typeof pSet.name === 'string' ? pSet.name : (owning?.name ?? row.productName);
    if ('sku' in vSet) {
      vSet.search_sku = skuKey(vSet.sku);
      vSet.search_name = searchKey(`${newName} ${typeof vSet.sku === 'string' ? vSet.sku : ''}`);
    }
    if ('barcode' in vSet) vSet.search_barcode = barcodeKey(vSet.barcode);
    if (Object.keys(vSet).length) {
      out.writes.push(tx.update(variants).set({ ...vSet, updated_at: now }).where(eq(variants.id, variant.id)));
      const before = { search_sku: variant.search_sku, search_barcode: variant.search_barcode };
      j.assign(variant, {
        ...('sku' in vSet ? { sku: (vSet.sku as string | null) ?? null, search_sku: String(vSet.search_sku) } : {}),
        ...('barcode' in vSet ? { barcode: (vSet.barcode as string | null) ?? null, search_barcode: String(vSet.search_barcode) } : {}),
        ...('unit' in vSet ? { unit: vSet.unit as string | null } : {}),
        ...('alt_units' in vSet ? { alt_units: vSet.alt_units as string | null } : {}),
        ...('price_cents' in vSet ? { price_cents: vSet.price_cents as number } : {}),
        ...('wholesale_price_cents' in vSet ? { wholesale_price_cents: vSet.wholesale_price_cents as number } : {}),
        ...('cost_price_cents' in vSet ? { cost_price_cents: vSet.cost_price_cents as number } : {}),
        ...('tax_rate_bps' in vSet ? { tax_rate_bps: vSet.tax_rate_bps as number } : {}),
      });
      if (before.search_sku !== variant.search_sku) {
        j.set(s.index.variantsByProductSku, variantKey(variant.product_id, variant.search_sku), variant);
      }
      if (variant.search_barcode && before.search_barcode !== variant.search_barcode) j.set(s.index.variantsByBarcode, variant.search_barcode, variant);
    }
    if (owning && Object.keys(pSet).length) {
      if (typeof pSet.name === 'string') {
        pSet.slug = slugify(pSet.name);
        pSet.search_name = searchKey(pSet.name);
        for (const other of s.index.variantsById.values()) {
          if (other.product_id !== owning.id || other.id === variant.id) continue;
          out.writes.push(tx.update(variants).set({ search_name: searchKey(`${pSet.name} ${other.sku ?? ''}`), updated_at: now }).where(eq(variants.id, other.id)));
        }
        if (!('sku' in vSet)) {
          out.writes.push(tx.update(variants).set({ search_name: searchKey(`${pSet.name} ${variant.sku ?? ''}`), updated_at: now }).where(eq(variants.id, variant.id)));
        }
        j.set(s.index.products, String(pSet.search_name), owning.id);
      }
      out.writes.push(tx.update(products).set({ ...pSet, updated_at: now }).where(eq(products.id, owning.id)));
      j.assign(owning, {
        ...(typeof pSet.name === 'string' ? { name: pSet.name, search_name: String(pSet.search_name) } : {}),
        ...('description' in pSet ? { description: pSet.description as string | null } : {}),
        ...('brand_id' in pSet ? { brand_id: pSet.brand_id as string | null } : {}),
        ...('category_id' in pSet ? { category_id: pSet.category_id as string | null } : {}),
      });
    }
    const changed = s.applyChanges && (Object.keys(d.changeSet).length > 0 || Object.keys(d.productChangeSet).length > 0);
    if (changed) out.counts.productsChanged++;
    else if (Object.keys(d.fillSet).length || Object.keys(d.productFillSet).length) out.counts.productsFilled++;
    variantId = variant.id;
  } else {
    if (!product) {
      const id = newId();
      const name = row.productName.trim();
      product = {
        id,
        name,
        search_name: nameToken,
        description: row.description ?? null,
        brand_id: row.brand ? (s.index.brands.get(searchKey(row.brand)) ?? null) : null,
        category_id: row.category ? (s.index.categories.get(searchKey(row.category)) ?? null) : null,
      };
      out.writes.push(
        insertItem(tx, products, {
          id, business_id: businessId, device_id: deviceId, name, slug: slugify(name), search_name: nameToken, description: product.description,
          category_id: product.category_id, brand_id: product.brand_id, active: true, created_at: now,
        }),
      );
      j.set(s.index.productsById, id, product);
      j.set(s.index.products, nameToken, id);
      out.counts.productsCreated++;
    } else if (!product.brand_id || !product.category_id) {
      const set: Record<string, string> = {};
      const brandId = !product.brand_id && row.brand ? s.index.brands.get(searchKey(row.brand)) : undefined;
      const categoryId = !product.category_id && row.category ? s.index.categories.get(searchKey(row.category)) : undefined;
      if (brandId) set.brand_id = brandId;
      if (categoryId) set.category_id = categoryId;
      if (Object.keys(set).length) {
        out.writes.push(tx.update(products).set({ ...set, updated_at: now }).where(eq(products.id, product.id)));
        j.assign(product, set);
      }
    }
    const serialized = row.isSerialized === true;
    const tracked = serialized || isStockTracked(row);
    const baseUnit = serialized ? 'pcs' : (row.baseUnit ?? '') || 'pcs';
    const fractional = serialized ? false : (row.isFractional ?? isMeasurableUnit(baseUnit));
    const batches = serialized ? false : row.trackBatches === true;
    const sku = row.sku?.trim() ? row.sku.trim() : null;
    const barcode = row.barcode?.trim() ? row.barcode.trim() : null;
    variantId = newId();
    out.writes.push(
      insertItem(tx, variants, {
        id: variantId, business_id: businessId, device_id: deviceId, product_id: product.id,
        price_cents: row.priceCents ?? 0, wholesale_price_cents: row.wholesalePriceCents ?? 0, cost_price_cents: row.costPriceCents ?? null,
        tax_rate_bps: row.taxRateBps ?? null, sku, barcode, unit: row.unit ?? null,
        search_name: searchKey(`${product.name} ${sku ?? ''}`), search_sku: skuToken, search_barcode: code,
        is_sellable: true, track_quantity: tracked, track_batches: batches, track_expiry: serialized ? false : row.trackExpiry === true,
        is_serialized: serialized, tags: serializeTags(row.tags ?? []), base_unit: baseUnit, is_fractional: fractional,
        alt_units: serialized ? null : row.altUnits, active: true, created_at: now,
      }),
    );
    const created: IndexVariant = {
      id: variantId, product_id: product.id, sku, search_sku: skuToken, barcode, search_barcode: code, unit: row.unit ?? null,
      alt_units: serialized ? null : row.altUnits, price_cents: row.priceCents ?? 0, wholesale_price_cents: row.wholesalePriceCents ?? 0,
      cost_price_cents: row.costPriceCents ?? null, tax_rate_bps: row.taxRateBps ?? null, is_serialized: serialized,
    };
    j.set(s.index.variantsById, variantId, created);
    j.set(s.index.variantsByProductSku, variantKey(product.id, skuToken), created);
    if (code) j.set(s.index.variantsByBarcode, code, created);
    j.add(s.handledVariants, variantId);
    out.counts.variantsCreated++;
    if (tracked) {
      const opening = batches || serialized ? 0 : toFixedQty(Math.max(0, row.openingQty ?? 0));
      out.writes.push(
        insertItem(tx, stocks, {
          id: newId(), business_id: businessId, device_id: deviceId, variant_id: variantId, batch_no: DEFAULT_BATCH_NO, qty: opening,
          min_qty: toFixedQty(Math.max(0, row.minQty ?? 0)), cost_cents: row.costPriceCents ?? 0, last_updated: now, created_at: now,
        }),
      );
      if (opening > 0) {
        out.writes.push(
          insertItem(tx, stock_movements, {
            id: newId(), business_id: businessId, device_id: deviceId, variant_id: variantId, batch_no: DEFAULT_BATCH_NO, type: 'restock',
            qty_delta: opening, reason: OPENING_STOCK_REASON, ref_type: 'import', created_at: now,
          }),
        );
        out.counts.openingStockLines++;
      }
    }
  }
  if (row.isSerialized) {
    const entries: ChunkOutcome['serialIntakes'][number]['entries'][number][] = [];
    const inRow = new Set<string>();
    for (const unit of row.serials ?? []) {
      const token = normalizeSerial(unit.serialNo);
      if (!token) continue;
      // A run of more digits than an IMEI's is codes run together: that unit is refused, the row's others go in.
      if (!isOneSerial(unit.serialNo)) {
        out.failures.push({ rowNo: unit.rowNo, label: `${label} · ${unit.serialNo}`, message: `${translate('serial.errors.imeiTooLong')} (${unit.serialNo})` });
        continue;
      }
      if (s.known.has(token) || inRow.has(token)) {
        out.failures.push({ rowNo: unit.rowNo, label: `${label} · ${unit.serialNo}`, message: `${problem('serialTaken')} (${unit.serialNo})` });
        continue;
      }
      inRow.add(token);
      entries.push({
        serial_no: unit.serialNo,
        condition: unit.condition ?? 'new',
        cost_cents: unit.costCents ?? row.costPriceCents ?? 0,
        compliance_status: unit.compliance,
        note: unit.note,
        warranty_months: unit.warrantyMonths,
      });
    }
    if (entries.length) out.serialIntakes.push({ variantId, row, entries });
  }
}

async function runProductChunk(rows: readonly ProductImportRow[], s: RunState, result: ImportResult): Promise<void> {
  const journal = new Journal();
  const knownBefore = new Set(s.known);
  const out: ChunkOutcome = {
    writes: [],
    serialIntakes: [],
    counts: { productsCreated: 0, variantsCreated: 0, productsFilled: 0, productsChanged: 0, openingStockLines: 0, serialUnitsCreated: 0 },
    failures: [],
  };
  try {
    // The chunk's writes go with its BEGIN and its COMMIT in one call, unless serial units follow them.
    await dbTransactionEndingWith(async (tx) => {
      for (const row of rows) productRowWrites(row, s, out, journal, tx);
      if (!out.serialIntakes.length) return out.writes;
      const [first, ...rest] = out.writes;
      if (first) await tx.batch([first, ...rest]);
      for (const intake of out.serialIntakes) {
        // createSerialUnits adds the new serials to the known set itself.
        await createSerialUnits(intake.variantId, intake.entries, { tx, knownSerials: s.known, ref: { id: null, type: 'import' } });
        out.counts.serialUnitsCreated += intake.entries.length;
      }
      return [];
    });
  } catch (err) {
    console.error('[import] product chunk failed:', err);
    journal.rollback();
    s.known.clear();
    knownBefore.forEach((k) => s.known.add(k));
    for (const failure of out.failures) result.failures.push(failure);
    const message = errorText(err);
    for (const row of rows) result.failures.push({ rowNo: row.rowNo, label: productLabel(row), message });
    return;
  }
  for (const failure of out.failures) result.failures.push(failure);
  for (const [k, v] of Object.entries(out.counts) as [keyof ChunkOutcome['counts'], number][]) result[k] += v;
}

/** How long a step of the run's own work may hold the page. */
const STEP_MS = 8;

/** Creates the names that are new (one transaction for the kind); answers how many. */
async function createNames(
  names: readonly (string | null | undefined)[],
  known: Map<string, string>,
  display: Map<string, string> | null,
  insert: (tx: Db, id: string, name: string, token: string) => BatchItem<'sqlite'>,
  phase: ImportProgress['phase'],
  onProgress?: (p: ImportProgress) => void,
): Promise<number> {
  const fresh: { id: string; name: string; token: string }[] = [];
  const seen = new Set<string>();
  let read = 0;
  let since = performance.now();
  for (const raw of names) {
    // A sheet of many rows names many: the page paints when a step has run for most of a frame.
    if (++read % PLAN_STEP_ROWS === 0 && performance.now() - since > STEP_MS) {
      await yieldToPage();
      since = performance.now();
    }
    const name = (raw ?? '').trim();
    const token = searchKey(name);
    if (!token || known.has(token) || seen.has(token)) continue;
    seen.add(token);
    fresh.push({ id: newId(), name, token });
  }
  onProgress?.({ phase, done: 0, total: fresh.length });
  if (fresh.length) {
    await dbTransaction(async (tx) => {
      const [first, ...rest] = fresh.map((f) => insert(tx, f.id, f.name, f.token));
      if (first) await tx.batch([first, ...rest]);
    });
    for (const f of fresh) {
      known.set(f.token, f.id);
      display?.set(f.id, f.name);
    }
  }
  onProgress?.({ phase, done: fresh.length, total: fresh.length });
  return fresh.length;
}

async function runParties(kind: 'customer' | 'supplier', rows: readonly PartyImportRow[], s: RunState, result: ImportResult, onProgress?: (p: ImportProgress) => void): Promise<void> {
  const customer = kind === 'customer';
  const phase = customer ? 'customers' : 'suppliers';
  const byName = customer ? s.index.customers : s.index.suppliers;
  const byId = customer ? s.index.customersById : s.index.suppliersById;
  const names = new Set<string>();
  const records = new Set<string>();
  const total = rows.length;
  for (const [i, row] of rows.entries()) {
    if (i % 10 === 0) onProgress?.({ phase, done: i, total });
    const token = searchKey(row.name);
    if (!token || names.has(token)) continue;
    const { record, byId: foundById } = resolvePartyRow(row, byName, byId, s.roundTrip);
    if (record && records.has(record.id)) continue;
    names.add(token);
    const label = partyLabel(row);
    const regionId = row.region ? (s.index.regions.get(searchKey(row.region)) ?? null) : null;
    try {
      if (!record) {
        const balanceProblem = openingBalanceProblem(row, customer);
        if (balanceProblem && (row.openingBalanceCents ?? 0) < 0) throw new Error(balanceProblem);
        const opening = (row.openingBalanceCents ?? 0) > 0 ? row.openingBalanceCents : null;
        const common = { name: row.name, phone: row.phone, email: row.email, address: row.address, region_id: regionId, notes: row.notes, initial_balance_cents: opening };
        const id = customer
          ? await createCustomer({ ...common, credit_limit_cents: row.creditLimitCents, tax_number: row.taxNumber, sales_tax_number: row.salesTaxNumber, category: row.category })
          : await createSupplier(common);
        if (opening) result.openingBalanceLines++;
        result[customer ? 'customersCreated' : 'suppliersCreated']++;
        const created: IndexParty = { id, name: row.name.trim(), search_name: token, phone: row.phone, email: row.email, address: row.address, region_id: regionId, notes: row.notes };
        if (customer) Object.assign(created, { category: row.category, credit_limit_cents: row.creditLimitCents, tax_number: row.taxNumber, sales_tax_number: row.salesTaxNumber });
        addPartyToIndex(s.index, kind, created);
        records.add(id);
        continue;
      }
      records.add(record.id);
      if (s.roundTrip && foundById) {
        const conflict = partyRenameConflict(row, record, byName);
        if (conflict) throw new Error(conflict);
      }
      const d = diffParty(row, record, customer, s.index, s.roundTrip, (t) => s.index.regions.has(t));
      const set = { ...d.fillSet, ...(s.applyChanges ? d.changeSet : {}) };
      if (!Object.keys(set).length) continue;
      const table = customer ? customers : suppliers;
      await db.update(table).set({ ...set, updated_at: s.now }).where(eq(table.id, record.id));
      Object.assign(record, set);
      if (typeof set.search_name === 'string') byName.set(set.search_name, record);
      const changed = s.applyChanges && Object.keys(d.changeSet).length > 0;
      const counter = customer ? (changed ? 'customersChanged' : 'customersFilled') : changed ? 'suppliersChanged' : 'suppliersFilled';
      result[counter]++;
    } catch (err) {
      const message = errorText(err);
      result.failures.push({ rowNo: row.rowNo, label, message: translateServiceError(message) ?? message });
    }
  }
  onProgress?.({ phase, done: total, total });
}

/** The run is one write run: the screens hear of its many chunks once, when it ends. */
export function applyImportPlan(plan: ImportPlan, options: ApplyOptions = {}): Promise<ImportResult> {
  return asOneWriteRun(() => applyPlan(plan, options));
}

async function applyPlan(plan: ImportPlan, options: ApplyOptions): Promise<ImportResult> {
  const { applyChanges = false, onProgress } = options;
  const input = plan.input;
  const result = emptyResult();
  const { businessId, deviceId } = await writeScope();
  const serialized = input.products.some((r) => r.isSerialized);
  const [index, known] = await Promise.all([loadImportIndex(db, businessId), serialized ? loadKnownSerials(db, businessId) : Promise.resolve(new Set<string>())]);
  const now = nowDbTime();
  const s: RunState = {
    index, roundTrip: isRoundTrip(input, businessId), applyChanges, businessId, deviceId, now, known,
    handledPairs: new Set(), handledVariants: new Set(), usedBarcodes: new Set(), both: keysOnBothSheets(input.products),
  };
  const scope = { business_id: businessId, device_id: deviceId, created_at: now };

  result.brandsCreated = await createNames([...input.brands, ...input.products.map((r) => r.brand)], index.brands, index.brandNames,
    (tx, id, name, token) => tx.insert(brands).values({ id, ...scope, name, slug: slugify(name), search_name: token, sort_order: 0, active: true }), 'brands', onProgress);
  result.categoriesCreated = await createNames([...input.categories, ...input.products.map((r) => r.category)], index.categories, index.categoryNames,
    (tx, id, name, token) => tx.insert(product_categories).values({ id, ...scope, name, slug: slugify(name), search_name: token, icon: 'LibraryBig', sort_order: 0, active: true }), 'categories', onProgress);
  result.regionsCreated = await createNames([...input.customers, ...input.suppliers].map((r) => r.region), index.regions, index.regionNames,
    (tx, id, name) => tx.insert(regions).values({ id, ...scope, name }), 'regions', onProgress);
  result.expenseCategoriesCreated = await createNames(input.expenseCategories, index.expenseCategories, null,
    (tx, id, name) => tx.insert(expense_categories).values({ id, ...scope, name, sort_order: 0, active: true }), 'expenses', onProgress);

  // What the preview refused is listed, never saved, whatever the database says now.
  for (const failure of plan.refused.values()) result.failures.push(failure);
  const accepted = <T extends ProductImportRow | PartyImportRow>(rows: readonly T[]) => rows.filter((r) => !plan.refused.has(r));
  const productRows = accepted(input.products);
  await yieldToPage();
  for (let at = 0; at < productRows.length; at += IMPORT_CHUNK_SIZE) {
    onProgress?.({ phase: 'products', done: at, total: productRows.length });
    await runProductChunk(productRows.slice(at, at + IMPORT_CHUNK_SIZE), s, result);
  }
  onProgress?.({ phase: 'products', done: productRows.length, total: productRows.length });

  await runParties('customer', accepted(input.customers), s, result, onProgress);
  await runParties('supplier', accepted(input.suppliers), s, result, onProgress);

  try {
    await logAuditAction('import_catalog', 'import', {
      entityId: newId(),
      payload: {
        products: result.productsCreated, variants: result.variantsCreated, filled: result.productsFilled, overwrite: applyChanges,
        changed: result.productsChanged + result.customersChanged + result.suppliersChanged, customers: result.customersCreated,
        suppliers: result.suppliersCreated, openingStockLines: result.openingStockLines, openingBalanceLines: result.openingBalanceLines,
        failures: result.failures.length,
      },
    });
  } catch {
    // The import itself is done; a lost audit entry does not undo it.
  }
  if (result.serialUnitsCreated > 0) {
    const settings = useBusinessSettingsStore.getState();
    if (!settings.features.serializedInventory.enabled) settings.setSerializedInventory({ enabled: true });
  }
  return result;
}
