import { afterEach, describe, expect, it, vi } from 'vitest';
import { handleTableChange } from '../data/changes';
import { useBrandStore } from './brandStores';
import { installCatalogueLiveRefresh } from './liveRefresh';
import { useInventoryStore, useProductStore, useVariantStore } from './stores';

afterEach(() => {
  vi.useRealTimers();
});

describe('live refresh', () => {
  it('coalesces notices into one reload of each store and stops when removed', async () => {
    vi.useFakeTimers();
    const fetchVariants = vi.fn(() => Promise.resolve());
    const fetchBrands = vi.fn(() => Promise.resolve());
    const sync = vi.fn();
    useVariantStore.setState({ fetchVariants });
    useBrandStore.setState({ fetchBrands });
    useInventoryStore.setState({ syncFromVariants: sync });
    useProductStore.setState({ lastFetchedAt: 123 });
    const remove = installCatalogueLiveRefresh(250);
    for (const table of ['stocks', 'variants', 'stock_movements', 'brands', 'brands', 'customers']) handleTableChange(table);
    await vi.advanceTimersByTimeAsync(249);
    expect(fetchVariants).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchVariants.mock.calls).toEqual([[true]]);
    expect(fetchBrands.mock.calls).toEqual([[true]]);
    expect(sync).toHaveBeenCalledOnce();
    expect(useProductStore.getState().lastFetchedAt).toBe(0);
    remove();
    handleTableChange('stocks');
    await vi.advanceTimersByTimeAsync(500);
    expect(fetchVariants).toHaveBeenCalledOnce();
  });
});
