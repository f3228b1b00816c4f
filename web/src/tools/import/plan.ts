/**
 * `buildImportPlan`: what an import would do, row by row, without writing
 * anything. Rows match stored records by name and SKU tokens (or, for a
 * business's own bundle coming back, by record id); each row creates,
 * fills blanks, differs, changes nothing, or has a problem. Problems are
 * plan rows, never exceptions.
 */
import { db } from '../../data/database';
import { translate } from '../../i18n';
import { barcodeKey, searchKey, skuKey } from '../../catalogue/textKeys';
import { isOneSerial, normalizeSerial } from '../../catalogue/serials';
import { PARTY_ERRORS } from '../../ledger/errors';
import { currentBusinessId } from '../../catalogue/context';
import { diffParty, diffProduct, type RowDiff } from './diff';
import { loadImportIndex, loadKnownSerials, variantKey, type ImportIndex, type IndexParty, type IndexProduct, type IndexVariant } from './importIndex';
import type { EntityPlan, ImportFailure, ImportInput, ImportPlan, PartyImportRow, PlanRow, ProductImportRow, SerialGroupPreview } from './types';

export const IMPORT_CHUNK_SIZE = 40;

export const problem = (key: string) => translate(`importData.problems.${key}`);

export function productLabel(row: ProductImportRow): string {
  const name = row.productName.trim() || problem('noName');
  return row.sku ? `${name} · ${row.sku}` : name;
}

export const partyLabel = (row: PartyImportRow) => row.name.trim() || problem('noName');

export const rowKey = (row: ProductImportRow) => `${searchKey(row.productName)}::${skuKey(row.sku)}`;

export function isRoundTrip(input: ImportInput, businessId: string): boolean {
  if (!input.sourceBusinessId || input.sourceBusinessId !== (businessId || 'local')) return false;
  return input.products.some((r) => !!(r.variantSourceId ?? r.productSourceId)) || [...input.customers, ...input.suppliers].some((r) => !!r.sourceId);
}

/** Stock-tracked: the switch when the file says, else an opening or minimum quantity is given (0 counts). */
export function isStockTracked(row: ProductImportRow): boolean {
  if (row.trackQuantity !== undefined) return row.trackQuantity;
  return row.openingQty !== null || row.minQty !== null;
}

/** Keys written both as serial items and as counted products: such rows are refused. */
export function keysOnBothSheets(rows: readonly ProductImportRow[]): Set<string> {
  const serial = new Set<string>();
  for (const r of rows) if (r.isSerialized === true) serial.add(rowKey(r));
  const both = new Set<string>();
  // A file with no serial items (most) needs no key of its many counted rows.
  if (serial.size === 0) return both;
  for (const r of rows) {
    if (r.isSerialized !== false) continue;
    const key = rowKey(r);
    if (serial.has(key)) both.add(key);
  }
  return both;
}

export interface ResolvedProduct {
  product?: IndexProduct;
  variant?: IndexVariant;
  byId: boolean;
}

/** Finds a row's product and variant: by id in a round trip, else by name and SKU tokens. */
export function resolveProductRow(row: ProductImportRow, index: ImportIndex, roundTrip: boolean): ResolvedProduct {
  const skuToken = skuKey(row.sku);
  if (roundTrip && row.variantSourceId) {
    const variant = index.variantsById.get(row.variantSourceId);
    if (variant) return { variant, product: index.productsById.get(variant.product_id), byId: true };
  }
  if (roundTrip && row.productSourceId) {
    const product = index.productsById.get(row.productSourceId);
    if (product) return { product, variant: index.variantsByProductSku.get(variantKey(product.id, skuToken)), byId: true };
  }
  const id = index.products.get(searchKey(row.productName));
  const product = id ? index.productsById.get(id) : undefined;
  return { product, variant: product ? index.variantsByProductSku.get(variantKey(product.id, skuToken)) : undefined, byId: false };
}

/** The rename problem of a row found by id, if any. */
export function productRenameConflict(row: ProductImportRow, found: ResolvedProduct, index: ImportIndex): string | null {
  if (!found.byId || !found.product) return null;
  const skuToken = skuKey(row.sku);
  if (found.variant && skuToken !== found.variant.search_sku) {
    const other = index.variantsByProductSku.get(variantKey(found.product.id, skuToken));
    if (other && other.id !== found.variant.id) return problem('skuCodeTaken');
  }
  const nameToken = searchKey(row.productName);
  if (nameToken && nameToken !== found.product.search_name) {
    const other = index.products.get(nameToken);
    if (other && other !== found.product.id) return problem('productNameTaken');
  }
  return null;
}

export function resolvePartyRow(row: PartyImportRow, byName: Map<string, IndexParty>, byId: Map<string, IndexParty>, roundTrip: boolean): { record?: IndexParty; byId: boolean } {
  if (roundTrip && row.sourceId) {
    const record = byId.get(row.sourceId);
    if (record) return { record, byId: true };
  }
  return { record: byName.get(searchKey(row.name)), byId: false };
}

export function partyRenameConflict(row: PartyImportRow, record: IndexParty, byName: Map<string, IndexParty>): string | null {
  const token = searchKey(row.name);
  if (token && token !== record.search_name) {
    const other = byName.get(token);
    if (other && other.id !== record.id) return problem('recordNameTaken');
  }
  return null;
}

/** An opening balance a new record cannot start with: below zero (an advance) or above the row's own credit limit. */
export function openingBalanceProblem(row: PartyImportRow, customer: boolean): string | null {
  const opening = row.openingBalanceCents;
  if (opening === null) return null;
  if (opening < 0) return problem('negativeBalance');
  if (customer && row.creditLimitCents !== null && opening > row.creditLimitCents) return problem('overCreditLimit');
  return null;
}

const emptyEntity = (): EntityPlan => ({ create: 0, fill: 0, change: 0, skip: 0, error: 0, rows: [] });

function push(plan: EntityPlan, row: PlanRow): void {
  plan[row.action] += 1;
  plan.rows.push(row);
}

function diffRow(rowNo: number, label: string, d: RowDiff): PlanRow {
  const detail = d.fillLabels.length ? `Fills: ${d.fillLabels.join(', ')}` : undefined;
  if (d.changes.length) return { rowNo, label, action: 'change', changes: d.changes, ...(detail ? { detail } : {}) };
  if (d.fillLabels.length) return { rowNo, label, action: 'fill', detail: detail ?? '' };
  return { rowNo, label, action: 'skip', detail: 'Already up to date' };
}

/** New names, first spelling kept, each once; stored names are not new. */
class NewNames {
  private readonly seen = new Map<string, string>();
  private readonly stored: Map<string, string>;
  constructor(stored: Map<string, string>) {
    this.stored = stored;
  }
  add(name: string | null | undefined): void {
    const text = (name ?? '').trim();
    const token = searchKey(text);
    if (!token || this.stored.has(token) || this.seen.has(token)) return;
    this.seen.set(token, text);
  }
  has(token: string): boolean {
    return this.seen.has(token);
  }
  list(): string[] {
    return [...this.seen.values()];
  }
}

/** Rows planned between two pauses: about a frame's worth of work. */
export const PLAN_STEP_ROWS = 1_000;

/** Hands the thread back to the page for a moment, so it can paint between steps of a long plan. */
export const yieldToPage = (): Promise<void> => new Promise((resolve) => { setTimeout(resolve, 0); });

/**
 * The plan of an input against a loaded index; pure but for `pause`, which
 * it awaits every `PLAN_STEP_ROWS` rows so a sheet of thousands of rows
 * never holds the page for long.
 */
export async function planFromIndex(
  input: ImportInput,
  index: ImportIndex,
  roundTrip: boolean,
  knownSerials: ReadonlySet<string>,
  pause: () => Promise<void> = yieldToPage,
): Promise<ImportPlan> {
  let done = 0;
  const step = async () => {
    if (++done % PLAN_STEP_ROWS === 0) await pause();
  };
  const products = emptyEntity();
  const serialGroups: SerialGroupPreview[] = [];
  let serialUnits = 0;
  let openingStockLines = 0;
  let openingBalanceLines = 0;
  const brands = new NewNames(index.brands);
  const categories = new NewNames(index.categories);
  const regions = new NewNames(index.regions);
  const expenses = new NewNames(index.expenseCategories);
  for (const n of input.brands) brands.add(n);
  for (const n of input.categories) categories.add(n);
  for (const n of input.expenseCategories) expenses.add(n);
  const both = keysOnBothSheets(input.products);
  await pause();
  const taken = new Set<string>();
  const pairs = new Set<string>();
  const barcodes = new Set<string>();
  const serials = new Set(knownSerials);
  const refused = new Map<ProductImportRow | PartyImportRow, ImportFailure>();
  const refuse = (plan: EntityPlan, row: ProductImportRow | PartyImportRow, label: string, detail: string): void => {
    push(plan, { rowNo: row.rowNo, label, action: 'error', detail });
    refused.set(row, { rowNo: row.rowNo, label, message: detail });
  };

  for (const row of input.products) {
    await step();
    const label = productLabel(row);
    const fail = (key: string): void => {
      refuse(products, row, label, problem(key));
    };
    if (!row.productName.trim()) {
      fail('productNameRequired');
      continue;
    }
    if (row.moneyProblem) {
      fail(row.moneyProblem);
      continue;
    }
    if (both.size > 0 && both.has(rowKey(row))) {
      fail('bothSheets');
      continue;
    }
    const found = resolveProductRow(row, index, roundTrip);
    if (found.variant && row.isSerialized !== undefined && found.variant.is_serialized !== row.isSerialized) {
      fail(found.variant.is_serialized ? 'alreadySerialized' : 'alreadyCounted');
      continue;
    }
    if (found.variant && taken.has(found.variant.id)) {
      fail('sameSkuEarlier');
      continue;
    }
    const pair = rowKey(row);
    if (pairs.has(pair)) {
      fail(skuKey(row.sku) ? 'skuEarlier' : 'noSkuTwice');
      continue;
    }
    pairs.add(pair);
    const code = barcodeKey(row.barcode);
    if (code && barcodes.has(code)) {
      fail('barcodeEarlier');
      continue;
    }
    const owner = code ? index.variantsByBarcode.get(code) : undefined;
    if (owner && owner.id !== found.variant?.id) {
      fail('barcodeTaken');
      continue;
    }
    if (code) barcodes.add(code);
    brands.add(row.brand);
    categories.add(row.category);
    if (row.isSerialized) {
      const accepted: string[] = [];
      const conditions = new Map<string, number>();
      const inRow = new Set<string>();
      for (const unit of row.serials ?? []) {
        const token = normalizeSerial(unit.serialNo);
        if (!token) continue;
        if (!isOneSerial(unit.serialNo)) {
          push(products, { rowNo: unit.rowNo, label: `${label} · ${unit.serialNo}`, action: 'error', detail: translate('serial.errors.imeiTooLong') });
          continue;
        }
        if (serials.has(token) || inRow.has(token)) {
          push(products, { rowNo: unit.rowNo, label: `${label} · ${unit.serialNo}`, action: 'error', detail: problem('serialTaken') });
          continue;
        }
        inRow.add(token);
        accepted.push(token);
        const condition = unit.condition ?? 'new';
        conditions.set(condition, (conditions.get(condition) ?? 0) + 1);
      }
      for (const t of accepted) serials.add(t);
      if (accepted.length) {
        serialGroups.push({ label, units: accepted.length, conditions: [...conditions].map(([condition, count]) => ({ condition, count })), existing: !!found.variant });
        serialUnits += accepted.length;
      }
    }
    if (!found.variant) {
      if ((row.openingQty ?? 0) > 0 && isStockTracked(row) && !row.trackBatches && !row.isSerialized) openingStockLines++;
      push(products, { rowNo: row.rowNo, label, action: 'create' });
      continue;
    }
    taken.add(found.variant.id);
    const conflict = productRenameConflict(row, found, index);
    if (conflict) {
      refuse(products, row, label, conflict);
      continue;
    }
    push(products, diffRow(row.rowNo, label, diffProduct(row, found.product ?? missingProduct(found.variant), found.variant, index, roundTrip)));
  }

  const planParties = async (rows: readonly PartyImportRow[], customer: boolean): Promise<EntityPlan> => {
    const plan = emptyEntity();
    const byName = customer ? index.customers : index.suppliers;
    const byId = customer ? index.customersById : index.suppliersById;
    const names = new Set<string>();
    const records = new Set<string>();
    for (const row of rows) {
      await step();
      const label = partyLabel(row);
      const fail = (text: string): void => {
        refuse(plan, row, label, text);
      };
      if (!row.name.trim()) {
        fail(problem('nameRequired'));
        continue;
      }
      if (row.moneyProblem) {
        fail(problem(row.moneyProblem));
        continue;
      }
      const { record, byId: foundById } = resolvePartyRow(row, byName, byId, roundTrip);
      if (record && records.has(record.id)) {
        fail(problem('sameRecordEarlier'));
        continue;
      }
      const token = searchKey(row.name);
      if (names.has(token)) {
        fail(problem('nameEarlier'));
        continue;
      }
      names.add(token);
      regions.add(row.region);
      if (!record) {
        const balance = openingBalanceProblem(row, customer);
        if (balance) {
          fail(balance);
          continue;
        }
        if ((row.openingBalanceCents ?? 0) > 0) openingBalanceLines++;
        push(plan, { rowNo: row.rowNo, label, action: 'create' });
        continue;
      }
      records.add(record.id);
      const conflict = foundById ? partyRenameConflict(row, record, byName) : null;
      if (conflict) {
        fail(conflict);
        continue;
      }
      const regionKnown = (t: string) => index.regions.has(t) || regions.has(t);
      push(plan, diffRow(row.rowNo, label, diffParty(row, record, customer, index, roundTrip, regionKnown)));
    }
    return plan;
  };
  const customers = await planParties(input.customers, true);
  const suppliers = await planParties(input.suppliers, false);

  return {
    products,
    customers,
    suppliers,
    serialGroups,
    serialUnits,
    newBrands: brands.list(),
    newCategories: categories.list(),
    newRegions: regions.list(),
    newExpenseCategories: expenses.list(),
    openingStockLines,
    openingBalanceLines,
    matchedById: roundTrip,
    input,
    refused,
  };
}

/** A variant whose product row is gone from the index still needs a product to compare with. */
function missingProduct(variant: IndexVariant): IndexProduct {
  return { id: variant.product_id, name: '', search_name: '', description: null, brand_id: null, category_id: null };
}

/** Reads the business's master data once and plans the input against it. */
export async function buildImportPlan(input: ImportInput): Promise<ImportPlan> {
  const businessId = await currentBusinessId();
  const serialized = input.products.some((r) => r.isSerialized);
  const [index, known] = await Promise.all([loadImportIndex(db, businessId), serialized ? loadKnownSerials(db, businessId) : Promise.resolve(new Set<string>())]);
  return planFromIndex(input, index, isRoundTrip(input, businessId), known);
}

export function isPlanEmpty(plan: ImportPlan, applyChanges = false): boolean {
  const entities = [plan.products, plan.customers, plan.suppliers];
  if (entities.some((e) => e.create > 0 || e.fill > 0)) return false;
  if (plan.newBrands.length || plan.newCategories.length || plan.newExpenseCategories.length || plan.serialUnits > 0) return false;
  return !(applyChanges && entities.some((e) => e.change > 0));
}

export function countPlanChanges(plan: ImportPlan): number {
  return plan.products.change + plan.customers.change + plan.suppliers.change;
}

const SERVICE_ERROR_KEYS: Record<string, string> = {
  [PARTY_ERRORS.duplicateName]: 'nameExists',
  [PARTY_ERRORS.creditLimitExceeded]: 'overCreditLimit',
  [PARTY_ERRORS.adjustmentReasonRequired]: 'balanceNotRecorded',
  [PARTY_ERRORS.customerNotFound]: 'recordVanished',
};

/** The problem text of a party service's error code; null when the code is not one of the import's own. */
export function translateServiceError(code: string): string | null {
  const key = Object.hasOwn(SERVICE_ERROR_KEYS, code) ? SERVICE_ERROR_KEYS[code] : undefined;
  return key ? problem(key) : null;
}
