/**
 * How an item is named on the screens. Items of one product share the
 * product's name; the SKU after it tells them apart ("Cotton T-Shirt
 * SMALL / RED", "Cotton T-Shirt LARGE / BLUE"). The cart, the sale and
 * the receipt always name an item so; the lists, which show the SKU in a
 * column or badge of its own, add it to the name only where the product
 * has more than one item.
 */
import { applyTextDisplayFormat } from '../settings/store';
import type { CatalogVariant } from './products';
import { filled } from './textKeys';

export interface DisplayVariant {
  product_name?: string | null;
  name?: string | null;
  sku?: string | null;
}

/** The product name (or name) and, when there is one, the SKU, in the user's display format. */
export function variantDisplayName(variant: DisplayVariant): string {
  // An empty product name falls back on the variant's name.
  const title = applyTextDisplayFormat(filled(variant.product_name) ?? variant.name ?? '');
  const sku = variant.sku?.trim() ? applyTextDisplayFormat(variant.sku) : '';
  return sku ? `${title} ${sku}` : title;
}

/** The ids of the products that hold more than one of the listed items. */
export function productsWithSeveralItems(list: readonly Pick<CatalogVariant, 'id'>[]): ReadonlySet<string> {
  const seen = new Set<string>();
  const several = new Set<string>();
  for (const v of list) {
    if (seen.has(v.id)) several.add(v.id);
    else seen.add(v.id);
  }
  return several;
}

/** A list's name for an item: with its SKU where its product has several items, else the product's name as stored. */
export function listedItemName(v: Pick<CatalogVariant, 'id' | 'name' | 'product_name' | 'sku'>, several: ReadonlySet<string>): string {
  return several.has(v.id) ? variantDisplayName(v) : filled(v.product_name) ?? v.name;
}
