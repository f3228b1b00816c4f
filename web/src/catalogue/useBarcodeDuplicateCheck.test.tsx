// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isBarcodeTaken } from './products';
import type { CatalogVariant } from './products';
import { useVariantStore } from './stores';
import { BARCODE_CHECK_DELAY_MS, useBarcodeDuplicateCheck } from './useBarcodeDuplicateCheck';

vi.mock('./products', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./products')>()),
  isBarcodeTaken: vi.fn((code: string) => Promise.resolve(code === 'TAKEN')),
}));

const loaded = [
  { variant_id: 'v1', search_barcodes: '|555|', barcodes: '["555"]', alt_units: JSON.stringify([{ unit: 'BOX', factor: 12, barcode: '777' }]) },
] as unknown as CatalogVariant[];

beforeEach(() => {
  vi.useFakeTimers();
  useVariantStore.setState({ variants: loaded });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.mocked(isBarcodeTaken).mockClear();
});

describe('useBarcodeDuplicateCheck', () => {
  it('answers at once from the loaded catalogue', () => {
    expect(renderHook(() => useBarcodeDuplicateCheck('7-7-7', 'v2')).result.current).toEqual({ duplicate: true, checking: false });
    expect(renderHook(() => useBarcodeDuplicateCheck('555', 'v2')).result.current).toEqual({ duplicate: true, checking: false });
    // The unit being edited does not count against itself.
    const own = renderHook(() => useBarcodeDuplicateCheck('777', 'v1', 'BOX'));
    expect(own.result.current).toEqual({ duplicate: false, checking: true });
    expect(renderHook(() => useBarcodeDuplicateCheck('  ')).result.current).toEqual({ duplicate: false, checking: false });
  });

  it('asks the database 400 ms after the last change, and only for the latest value', async () => {
    const { result, rerender } = renderHook(({ code }) => useBarcodeDuplicateCheck(code, 'v1'), { initialProps: { code: 'FREE' } });
    expect(result.current.checking).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(BARCODE_CHECK_DELAY_MS - 100));
    rerender({ code: 'TAKEN' });
    await act(() => vi.advanceTimersByTimeAsync(BARCODE_CHECK_DELAY_MS));
    expect(vi.mocked(isBarcodeTaken).mock.calls.map((c) => c[0])).toEqual(['TAKEN']);
    expect(result.current).toEqual({ duplicate: true, checking: false });
  });
});
