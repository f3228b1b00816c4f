import { afterEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../settings/store';
import { listedItemName, productsWithSeveralItems, variantDisplayName } from './itemNames';

const item = (id: string, name: string, sku: string | null) => ({ id, name, product_name: name, sku });
const shirtSmall = item('p-shirt', 'Cotton T-Shirt', 'SM RED');
const shirtLarge = item('p-shirt', 'Cotton T-Shirt', 'LG BLUE');
const tea = item('p-tea', 'Green Tea', 'TEA-1');
const salt = item('p-salt', 'loose salt', null);

afterEach(() => {
  useSettingsStore.setState({ textDisplayFormat: 'raw' });
});

describe('item names', () => {
  it('finds the products that hold more than one item', () => {
    expect([...productsWithSeveralItems([shirtSmall, tea, shirtLarge, salt])]).toEqual(['p-shirt']);
    expect(productsWithSeveralItems([tea, salt]).size).toBe(0);
  });

  it.each([
    ['an item of a product with several', shirtSmall, 'Cotton T-Shirt SM RED'],
    ['its sibling', shirtLarge, 'Cotton T-Shirt LG BLUE'],
    ['the only item of its product, SKU in its own column', tea, 'Green Tea'],
    ['an item without SKU', salt, 'loose salt'],
  ])('lists %s by name', (_what, v, expected) => {
    useSettingsStore.setState({ textDisplayFormat: 'raw' });
    expect(listedItemName(v, productsWithSeveralItems([shirtSmall, shirtLarge, tea, salt]))).toBe(expected);
  });

  it('names an item in the display format, the SKU after the product', () => {
    useSettingsStore.setState({ textDisplayFormat: 'pascal' });
    expect(variantDisplayName({ product_name: 'cotton t-shirt', sku: 'sm red' })).toBe('Cotton T-shirt Sm Red');
    expect(variantDisplayName({ product_name: '', name: 'loose salt', sku: '  ' })).toBe('Loose Salt');
  });
});
