/**
 * What the purchase editor does before the purchase itself is saved: the
 * supplier typed by name is found or created (with its opening payable when
 * it is new), products typed on lines are created, and the sale prices typed
 * on lines of existing products are written back to the catalogue.
 *
 * These steps are not part of the purchase's transaction: when the purchase
 * then fails they stay. Each one is therefore reported through `onSupplier`
 * and `onLine` as soon as it is done, so the editor keeps the new ids on the
 * form and a second attempt reuses them instead of creating them again (and
 * never posts the opening payable twice). Two lines of the same new product
 * in one save create it once.
 */
import type { CatalogVariant, CreatedProduct, ProductInput, VariantPatch } from '../../catalogue/products';
import { skuKey, searchKey } from '../../catalogue/textKeys';
import { findUnit, parseAltUnits, serializeAltUnits } from '../../catalogue/units';
import { typedCents } from './editorMoney';
import { readTypedExpiry } from '../../catalogue/screens/expiryText';

/** The parts of an editor line these steps read. */
export interface SaveLine {
  key: string;
  variant_id: string | null;
  product_id: string | null;
  product_name: string;
  sku: string;
  unit: string | null;
  price: string;
  /** Wholesale price of a base line; blank leaves the catalogue's. Older drafts lack it. */
  wholesale?: string;
  /** Sale price of ONE base unit, typed on a line in an alternate unit; blank leaves the catalogue's. */
  basePrice?: string;
  expiry: string;
  /** A scanned code that matched nothing: the new product's barcode. */
  barcode: string | null;
}

/** The supplier as typed: chosen (`id`), or a name to find or create with an opening payable. */
export interface SaveSupplier {
  id: string | null;
  name: string;
  /** Typed text of the opening payable; only a new supplier takes it. */
  opening: string;
  /** The supplier `id` was created by an earlier attempt whose opening payable did not get posted. */
  openingPending: boolean;
}

export interface SaveDeps {
  /** The supplier of exactly this name (any state), or null. */
  findSupplier: (name: string) => Promise<{ id: string; active: boolean } | null>;
  findOrCreateSupplier: (name: string) => Promise<string>;
  addOpeningBalance: (supplierId: string, cents: number) => Promise<unknown>;
  addVariant: (input: ProductInput, productId: string | null) => Promise<CreatedProduct>;
  editVariant: (variantId: string, patch: VariantPatch) => Promise<void>;
}

export interface SaveCallbacks {
  /** The supplier now exists: keep its id; `openingPending` while its opening payable is still to post. */
  onSupplier: (supplierId: string, openingPending: boolean) => void;
  /** The line's product now exists: keep its ids on the line. */
  onLine: (lineKey: string, ids: CreatedProduct) => void;
}

/** Thrown when the typed supplier exists but is deactivated; the editor shows it at the supplier box. */
export const SUPPLIER_DEACTIVATED = 'SUPPLIER_DEACTIVATED';

/**
 * The identity of a line for duplicate checks and for creating a new
 * product once: the variant when chosen; else the product (its id, or its
 * name in search form) with the SKU in search form; null without a SKU.
 */
export function lineIdentity(line: Pick<SaveLine, 'variant_id' | 'product_id' | 'product_name' | 'sku'>): string | null {
  if (line.variant_id) return `v:${line.variant_id}`;
  const sku = skuKey(line.sku);
  if (!sku) return null;
  const product = line.product_id ? `p:${line.product_id}` : `n:${searchKey(line.product_name)}`;
  return `${product}|${sku}`;
}

/** The catalogue entry a new line creates. */
export function newProductInput(line: SaveLine): ProductInput {
  const price = typedCents(line.price || '0');
  const wholesale = typedPrice(line.wholesale);
  const expiry = readTypedExpiry(line.expiry);
  const sku = line.sku.trim().replace(/\s+/g, ' ').toUpperCase();
  // "RICE 5 KG" is counted in kilograms; a SKU without a unit word counts pieces.
  const unit = findUnit(/\s(\p{L}+)$/u.exec(sku)?.[1])?.value ?? '';
  return {
    name: line.product_name.trim(),
    sku,
    barcode: line.barcode,
    price_cents: Number.isFinite(price) ? price : 0,
    ...(wholesale !== null ? { wholesale_price_cents: wholesale } : {}),
    ...(unit ? { unit } : {}),
    track_quantity: true,
    track_batches: Boolean(expiry),
    track_expiry: Boolean(expiry),
    is_sellable: true,
    initial_qty: 0,
    min_qty: 0,
  };
}

/** A typed price box: its cents, or null when blank or unreadable (the editor refuses those at the box). */
function typedPrice(text: string | undefined): number | null {
  if (!text?.trim()) return null;
  const cents = typedCents(text);
  return Number.isFinite(cents) && cents >= 0 ? cents : null;
}

/**
 * The price writes for lines of existing products: a base line's sale and
 * wholesale prices go to the variant; an alternate unit line's sale price to
 * that unit, and the price of one base unit typed beside it to the variant.
 * Only prices that differ from the catalogue are written; a later line of
 * the same variant and unit wins.
 */
export function priceWrites(lines: readonly SaveLine[], variants: ReadonlyMap<string, CatalogVariant>): { variantId: string; patch: VariantPatch }[] {
  const next = new Map<string, { base?: number; wholesale?: number; units: Map<string, number> }>();
  for (const line of lines) {
    if (!line.variant_id) continue;
    const entry = next.get(line.variant_id) ?? { units: new Map<string, number>() };
    const cents = typedPrice(line.price);
    if (line.unit) {
      if (cents !== null) entry.units.set(line.unit, cents);
      const base = typedPrice(line.basePrice);
      if (base !== null) entry.base = base;
    } else {
      if (cents !== null) entry.base = cents;
      const wholesale = typedPrice(line.wholesale);
      if (wholesale !== null) entry.wholesale = wholesale;
    }
    next.set(line.variant_id, entry);
  }
  const writes: { variantId: string; patch: VariantPatch }[] = [];
  for (const [variantId, entry] of next) {
    const v = variants.get(variantId);
    if (!v) continue;
    const patch: VariantPatch = {};
    if (entry.base !== undefined && entry.base !== v.price_cents) patch.price_cents = entry.base;
    if (entry.wholesale !== undefined && entry.wholesale !== v.wholesale_price_cents) patch.wholesale_price_cents = entry.wholesale;
    if (entry.units.size) {
      const units = parseAltUnits(v.alt_units);
      const updated = units.map((u) => {
        const cents = entry.units.get(u.unit);
        return cents === undefined || cents === u.price_cents ? u : { ...u, price_cents: cents };
      });
      if (updated.some((u, k) => u !== units[k])) patch.alt_units = serializeAltUnits(updated);
    }
    if (Object.keys(patch).length) writes.push({ variantId, patch });
  }
  return writes;
}

/**
 * Runs the steps above in order and answers the supplier id and the lines
 * with their variants filled in. A failure stops at the step that failed;
 * what was done before it has already been reported through the callbacks.
 */
export async function prepareSave(
  supplier: SaveSupplier,
  lines: readonly SaveLine[],
  variants: ReadonlyMap<string, CatalogVariant>,
  deps: SaveDeps,
  callbacks: SaveCallbacks,
): Promise<{ supplierId: string | null; lines: SaveLine[] }> {
  let supplierId = supplier.id;
  const name = supplier.name.trim();
  const opening = typedCents(supplier.opening || '0');
  const hasOpening = Number.isFinite(opening) && opening > 0;
  let postOpening = Boolean(supplierId) && supplier.openingPending && hasOpening;
  if (!supplierId && name) {
    const found = await deps.findSupplier(name);
    if (found && !found.active) throw new Error(SUPPLIER_DEACTIVATED);
    supplierId = found ? found.id : await deps.findOrCreateSupplier(name);
    postOpening = !found && hasOpening;
    callbacks.onSupplier(supplierId, postOpening);
  }
  if (supplierId && postOpening) {
    await deps.addOpeningBalance(supplierId, opening);
    callbacks.onSupplier(supplierId, false);
  }

  const created = new Map<string, CreatedProduct>();
  const out: SaveLine[] = [];
  for (const line of lines) {
    if (line.variant_id || !line.product_name.trim()) {
      out.push(line);
      continue;
    }
    const identity = lineIdentity(line);
    let ids = identity ? created.get(identity) : undefined;
    if (!ids) {
      ids = await deps.addVariant(newProductInput(line), line.product_id);
      if (identity) created.set(identity, ids);
    }
    callbacks.onLine(line.key, ids);
    out.push({ ...line, variant_id: ids.variantId, product_id: ids.productId });
  }

  for (const write of priceWrites(lines, variants)) await deps.editVariant(write.variantId, write.patch);
  return { supplierId, lines: out };
}
