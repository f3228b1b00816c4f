import { describe, expect, it } from 'vitest';
import type { ItemPickerVariant } from '../../../catalogue/itemPicker';
import { invoiceProductOptions } from './productOptions';

function item(productId: string, productName: string, variantId: string, sku: string | null): ItemPickerVariant {
  return {
    id: productId,
    variant_id: variantId,
    product_name: productName,
    sku,
    search_name: productName.toLowerCase(),
    tags: null,
    is_serialized: false,
    track_quantity: true,
    track_batches: false,
    base_unit: 'pcs',
    alt_units: null,
    price_cents: 15000,
    qty: 4,
  };
}

const kinds = (text: string, list: ItemPickerVariant[]) => invoiceProductOptions(text, list, [], false).map((o) => `${o.kind}:${o.id}`);

describe('the invoice line\'s product search', () => {
  const surf = item('p-surf', 'Surf Excel', 'surf-1', null);
  const cola = item('p-cola', 'Cola', 'cola-1', 'CL-1');
  const cola2 = item('p-cola', 'Cola', 'cola-2', null);
  const colaNext = item('p-next', 'Cola Next', 'next-1', null);

  it.each([
    // The name typed whole, for an item without a SKU: the item, then the line that starts a new one.
    ['Surf Excel', [surf], ['variant:surf-1', 'product:product:p-surf']],
    ['surf', [surf], ['variant:surf-1', 'product:product:p-surf']],
    // With a SKU, and with several items, the same.
    ['cola', [cola], ['variant:cola-1', 'product:product:p-cola']],
    ['cola', [cola, cola2, colaNext], ['variant:cola-1', 'variant:cola-2', 'product:product:p-cola', 'variant:next-1', 'product:product:p-next']],
  ])('%j offers the existing items first', (text, list, expected) => {
    expect(kinds(text, list)).toEqual(expected);
  });

  it('still offers the product alone when its only item is already on another line', () => {
    expect(invoiceProductOptions('surf', [surf], ['surf-1'], false).map((o) => o.kind)).toEqual(['product']);
  });
});
