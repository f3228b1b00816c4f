/**
 * The product side of the counter without the screen: which variants are
 * listed, the list filter of the search text, the line an item adds, and
 * the code a scan rings up.
 */
import { buildBarcodeIndex, lookupBarcode, type BarcodeIndex } from '../catalogue/barcodes';
import type { CatalogVariant } from '../catalogue/products';
import { roundQty3 } from '../catalogue/quantity';
import { isMeasurableUnit, parseAltUnits } from '../catalogue/units';
import { roundHalfUp } from '../lib/rounding';
import { cartLineName, type NewCartLine } from './cart';

export const isListed = (v: CatalogVariant): boolean => v.active && v.is_sellable && v.variant_active;

const skuForm = (q: string) =>
  q
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\p{L}\p{N}\-_ ]/gu, '')
    .replace(/ +/g, ' ');
const compact = (s: string) => s.replace(/[-_ ]/g, '');
const barcodeForm = (q: string) => q.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
const nameForm = (q: string) =>
  q
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\p{L}\p{N} ]/gu, ' ');

/** Variants matching the search text and the chosen category. */
export function filterVariants(list: readonly CatalogVariant[], text: string, categoryId: string | null): CatalogVariant[] {
  const q = text.trim();
  if (!q && !categoryId) return [...list];
  const sku = skuForm(q);
  const skuCompact = compact(q.toLowerCase());
  const code = barcodeForm(q);
  const words = nameForm(q).split(/\s+/).filter(Boolean);
  return list.filter((v) => {
    if (categoryId && v.category_id !== categoryId) return false;
    if (!q) return true;
    const searchSku = v.search_sku ?? '';
    if (sku && searchSku.includes(sku)) return true;
    if (skuCompact && compact(searchSku).includes(skuCompact)) return true;
    if (code && `${v.search_barcode ?? ''}${v.search_barcodes ?? ''}`.includes(code)) return true;
    const hay = `${v.search_name ?? ''} ${searchSku} ${compact(searchSku)} ${v.search_barcodes ?? ''}`;
    return words.length > 0 && words.every((w) => hay.includes(w));
  });
}

export interface ScanIndex {
  index: BarcodeIndex<CatalogVariant>;
}

export const scanIndexOf = (list: readonly CatalogVariant[]): ScanIndex => ({ index: buildBarcodeIndex(list) });

/** The variant (and alternate unit) a code rings up, or null. */
export function resolveCode(scan: ScanIndex, code: string): { variant: CatalogVariant; altUnit?: string } | null {
  return lookupBarcode(scan.index, code);
}

/** The cart line an item adds in its base unit or in one of its alternate units. */
export function lineForVariant(v: CatalogVariant, altUnit?: string | null): NewCartLine {
  const alt = altUnit ? parseAltUnits(v.alt_units).find((u) => u.unit === altUnit) : undefined;
  const line: NewCartLine = {
    variant_id: v.variant_id,
    name: cartLineName(v, alt?.unit, alt?.factor),
    price_cents: alt ? (alt.price_cents ?? roundHalfUp(v.price_cents * alt.factor)) : v.price_cents,
    is_fractional: alt ? false : v.is_fractional,
    tax_rate_bps: v.tax_rate_bps,
    tax_amount_cents: v.tax_amount_cents,
  };
  if (v.track_quantity) line.maxQty = alt ? roundQty3(v.qty / alt.factor) : v.qty;
  if (alt) {
    line.alt_unit = alt.unit;
    line.alt_factor = alt.factor;
  } else if (v.is_fractional && isMeasurableUnit(v.base_unit)) {
    line.base_unit = v.base_unit;
  }
  return line;
}
