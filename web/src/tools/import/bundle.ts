/**
 * Reading a catalogue bundle (plain JSON) and turning it into an
 * `ImportInput`, so a bundle goes through the same plan and run as a
 * spreadsheet. Values of the wrong type read as null, like an unreadable
 * cell: a price must be a whole number of cents ≥ 0, a name must be text.
 * A file that is not a readable bundle raises `BundleFormatError`: its
 * message is the English text, its `code` names the catalogue text that a
 * screen shows in the reader's language.
 */
import { lookupMessage, substitute, type MessageParams } from '../../i18n';
import { emptyInput, type ImportInput, type PartyImportRow, type ProductImportRow } from './types';

export const CATALOG_BUNDLE_FORMAT = 'quillmer.catalog-bundle';
export const CATALOG_BUNDLE_VERSION = 2;
export const CATALOG_BUNDLE_EXTENSION = 'qlmx';
/** A bundle file above this is refused before it is parsed. */
export const MAX_BUNDLE_BYTES = 64 * 1024 * 1024;

/** Why a file is not a readable bundle; each is a text of "settings.dataTools". */
export type BundleFormatCode = 'unreadable' | 'notABundle' | 'notQuillmerBundle' | 'newerVersion' | 'noData';

export class BundleFormatError extends Error {
  readonly code: BundleFormatCode;
  readonly params: MessageParams | undefined;
  constructor(code: BundleFormatCode, params?: MessageParams) {
    super(substitute(lookupMessage(`settings.dataTools.${code}`), params));
    this.name = 'BundleFormatError';
    this.code = code;
    this.params = params;
  }
}

export interface CatalogBundle {
  format: string;
  version: number;
  exportedAt?: string;
  source?: { businessId?: unknown; businessName?: unknown; deviceId?: unknown; schemaVersion?: unknown };
  includes?: Record<string, unknown>;
  data: Record<string, unknown>;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function validateCatalogBundle(value: unknown): asserts value is CatalogBundle {
  if (!isObject(value)) throw new BundleFormatError('notABundle');
  if (value.format !== CATALOG_BUNDLE_FORMAT) throw new BundleFormatError('notQuillmerBundle');
  if (typeof value.version !== 'number' || value.version > CATALOG_BUNDLE_VERSION) {
    throw new BundleFormatError('newerVersion', { version: String(value.version) });
  }
  if (!isObject(value.data)) throw new BundleFormatError('noData');
}

export async function readCatalogBundle(file: Blob): Promise<CatalogBundle> {
  if (file.size > MAX_BUNDLE_BYTES) throw new BundleFormatError('unreadable');
  let value: unknown;
  try {
    value = JSON.parse(await file.text());
  } catch {
    throw new BundleFormatError('unreadable');
  }
  validateCatalogBundle(value);
  return value;
}

const LISTS = ['brands', 'categories', 'products', 'variants', 'customers', 'suppliers', 'expenseCategories'] as const;
export type BundleCounts = Record<(typeof LISTS)[number], number>;

/** A list of the bundle's data; a missing list or one of the wrong shape is not a bundle. */
function list(bundle: CatalogBundle, name: (typeof LISTS)[number]): unknown[] {
  const value = bundle.data[name];
  if (!Array.isArray(value)) throw new BundleFormatError('notABundle');
  if (name === 'expenseCategories') return value;
  if (!value.every(isObject)) throw new BundleFormatError('notABundle');
  return value;
}

export function countBundle(bundle: CatalogBundle): BundleCounts {
  const out = {} as BundleCounts;
  for (const name of LISTS) out[name] = list(bundle, name).length;
  return out;
}

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const cents = (v: unknown): number | null => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : null);
const bool = (v: unknown): boolean | undefined => (typeof v === 'boolean' ? v : undefined);

export function bundleToImportInput(bundle: CatalogBundle): ImportInput {
  const input = emptyInput();
  const source = isObject(bundle.source) ? bundle.source : {};
  input.sourceBusinessId = text(source.businessId);
  const brands = list(bundle, 'brands') as Record<string, unknown>[];
  const categories = list(bundle, 'categories') as Record<string, unknown>[];
  const brandNames = new Map(brands.map((b) => [text(b.id), text(b.name)]));
  const categoryNames = new Map(categories.map((c) => [text(c.id), text(c.name)]));
  input.brands = brands.map((b) => text(b.name)).filter((n): n is string => n !== null);
  input.categories = categories.map((c) => text(c.name)).filter((n): n is string => n !== null);
  input.expenseCategories = list(bundle, 'expenseCategories').map(text).filter((n): n is string => n !== null);
  const productsById = new Map((list(bundle, 'products') as Record<string, unknown>[]).map((p) => [text(p.id), p]));
  (list(bundle, 'variants') as Record<string, unknown>[]).forEach((v, i) => {
    const product = productsById.get(text(v.productId));
    if (!product || text(v.productId) === null) return;
    const row: ProductImportRow = {
      rowNo: i + 1,
      variantSourceId: text(v.id),
      productSourceId: text(product.id),
      productName: text(product.name) ?? '',
      description: text(product.description),
      sku: text(v.sku),
      barcode: text(v.barcode),
      unit: text(v.unit),
      baseUnit: text(v.baseUnit),
      altUnits: text(v.altUnits),
      priceCents: cents(v.priceCents),
      wholesalePriceCents: cents(v.wholesalePriceCents),
      costPriceCents: cents(v.costPriceCents),
      taxRateBps: cents(v.taxRateBps),
      openingQty: null,
      minQty: null,
      tags: Array.isArray(v.tags) ? v.tags.filter((t): t is string => typeof t === 'string') : null,
    };
    if (Object.hasOwn(product, 'categoryId')) row.category = product.categoryId === null ? null : (categoryNames.get(text(product.categoryId)) ?? null);
    if (Object.hasOwn(product, 'brandId')) row.brand = product.brandId === null ? null : (brandNames.get(text(product.brandId)) ?? null);
    for (const key of ['trackBatches', 'trackExpiry', 'isFractional'] as const) {
      const b = bool(v[key]);
      if (b !== undefined) row[key] = b;
    }
    input.products.push(row);
  });
  const party = (p: Record<string, unknown>, i: number): PartyImportRow => ({
    rowNo: i + 1,
    sourceId: text(p.id),
    name: text(p.name) ?? '',
    phone: text(p.phone),
    email: text(p.email),
    address: text(p.address),
    region: text(p.region),
    notes: text(p.notes),
    category: text(p.category),
    customerGroup: text(p.customerGroup),
    taxNumber: text(p.taxNumber),
    salesTaxNumber: text(p.salesTaxNumber),
    creditLimitCents: cents(p.creditLimitCents),
    openingBalanceCents: null,
  });
  input.customers = (list(bundle, 'customers') as Record<string, unknown>[]).map(party);
  input.suppliers = (list(bundle, 'suppliers') as Record<string, unknown>[]).map(party);
  return input;
}
