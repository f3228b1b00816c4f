// @vitest-environment jsdom
/**
 * Where a scanned code lands on the purchase lines: a wedge scanner's code
 * goes to the focused line while it is empty, else to the first empty one;
 * a camera's code goes to the line whose button asked, filled or not.
 */
import { act, cleanup, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CatalogVariant } from '../../catalogue/products';
import { emptyRow, type PurchaseForm } from './editorForm';
import { useLineScan } from './editorKeys';

// jsdom has no CSS.escape, which finding a line's box uses.
if (typeof globalThis.CSS === 'undefined') (globalThis as { CSS?: unknown }).CSS = { escape: (s: string) => s };

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const TEA = { variant_id: 'v-tea', barcode: '8964000111222', search_barcode: '8964000111222' } as unknown as CatalogVariant;

function setUp(focused: number | null) {
  const chooseVariant = vi.fn();
  const setRow = vi.fn();
  const filled = { ...emptyRow('a'), variant_id: 'v-salt', product_name: 'Salt' };
  const { result } = renderHook(() => {
    const [form, setForm] = useState<PurchaseForm>({ items: [filled, emptyRow('b')] } as unknown as PurchaseForm);
    const cameraScan = useLineScan({ variants: [TEA], form, setForm, focusedRow: { current: focused }, chooseVariant, setRow, enabled: true });
    return { cameraScan, form };
  });
  return { result, chooseVariant, setRow };
}

describe('a scanned code on the purchase lines', () => {
  it.each([
    { name: "the camera's code fills the line that asked, though it holds an item", focused: 1, line: 0, at: 0 },
    { name: "the camera's code fills the empty line that asked", focused: 0, line: 1, at: 1 },
  ])('$name', ({ focused, line, at }) => {
    vi.useFakeTimers();
    const { result, chooseVariant } = setUp(focused);
    act(() => {
      result.current.cameraScan(line, ' 8964000111222 ');
      vi.runAllTimers();
    });
    expect(chooseVariant).toHaveBeenCalledTimes(1);
    expect(chooseVariant.mock.calls[0]?.slice(0, 2)).toEqual([at, TEA]);
  });

  it("keeps an unknown camera code on the line that asked, for the product typed there", () => {
    vi.useFakeTimers();
    const { result, chooseVariant, setRow } = setUp(1);
    act(() => {
      result.current.cameraScan(0, 'NEW-CODE-1');
      vi.runAllTimers();
    });
    expect(chooseVariant).not.toHaveBeenCalled();
    expect(setRow.mock.calls[0]?.[0]).toBe(0);
  });

  it("sends a wedge scanner's code past a filled focused line to the first empty one", () => {
    vi.useFakeTimers();
    const { chooseVariant } = setUp(0);
    act(() => {
      for (const ch of '8964000111222') document.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true }));
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      vi.runAllTimers();
    });
    expect(chooseVariant.mock.calls[0]?.slice(0, 2)).toEqual([1, TEA]);
  });
});
