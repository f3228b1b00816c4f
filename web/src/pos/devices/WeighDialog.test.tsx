// @vitest-environment jsdom
/**
 * The weighing pad as the cashier sees it: following the scale, typing
 * and keying in, the stock cap, amount mode and a scanner typing into it.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { en } from '../../messages';
import { useScaleStore } from './scale';
import { pageBurst, setScannerClocks, useBarcodeScanner } from './scanner';
import { WeighDialog, type WeighRequest } from './WeighDialog';

afterEach(() => {
  cleanup();
  setScannerClocks();
  act(() => {
    useScaleStore.setState({ connected: false, reading: null });
  });
});

function weigh(patch: Partial<WeighRequest> = {}) {
  const apply = vi.fn<(qty: number) => void>();
  const onClose = vi.fn();
  const request: WeighRequest = {
    title: 'Loose sugar',
    sku: 'SUGAR',
    baseUnit: 'gm',
    priceCents: 2,
    inCartQty: 0,
    mode: 'add',
    apply,
    ...patch,
  };
  function Counter() {
    // The counter's own detector feeds the page's burst tracker.
    useBarcodeScanner({ onScan: () => undefined });
    return <WeighDialog request={request} onClose={onClose} />;
  }
  render(<Counter />);
  return { apply, onClose };
}

const field = () => screen.getByRole<HTMLInputElement>('textbox');
const key = (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
};
const confirmButton = () => screen.getByRole<HTMLButtonElement>('button', { name: new RegExp(`^(${en.pos.weigh.add}|${en.common.save}) ·`) });
const reading = (weight: number, unit: string, stable: boolean) => {
  act(() => {
    useScaleStore.setState({ connected: true, reading: { weight, unit, stable, raw: '' } });
  });
};

describe('following the scale', () => {
  it('takes a kg reading for a gm item and confirms it in grams', () => {
    const { apply, onClose } = weigh();
    reading(1.25, 'kg', false);
    expect(field().value).toBe('1.25');
    expect(screen.getByText('KG')).toBeTruthy();
    expect(screen.getByTestId('weigh-scale-badge').textContent).toBe(en.pos.weigh.settling);
    reading(1.5, 'kg', true);
    expect(field().value).toBe('1.5');
    expect(screen.getByTestId('weigh-scale-badge').textContent).toBe(en.pos.weigh.live);
    // 1,500 gm at 2 cents a gram.
    expect(screen.getByTestId('weigh-result').textContent).toContain('30');
    expect(confirmButton().textContent).toBe(`${en.pos.weigh.add} · 1,500 GM`);
    fireEvent.click(confirmButton());
    expect(apply).toHaveBeenCalledWith(1500);
    expect(onClose).toHaveBeenCalled();
  });

  it('stops following at the first key and follows again on request', () => {
    weigh();
    reading(0.5, 'kg', true);
    key('5');
    expect(field().value).toBe('0.55');
    reading(0.9, 'kg', true);
    expect(field().value).toBe('0.55');
    expect(screen.queryByTestId('weigh-scale-badge')).toBeNull();
    // The unit chips and presets are back while the scale is not followed.
    expect(screen.getByRole('button', { name: 'OZ' })).toBeTruthy();
    key(en.pos.weigh.followScale);
    expect(field().value).toBe('0.9');
  });

  it('ignores a reading of another family and leaves the pad in the base unit', () => {
    weigh();
    reading(2, 'ml', true);
    expect(field().value).toBe('');
    expect(screen.queryByTestId('weigh-scale-badge')).toBeNull();
    expect(screen.queryByRole('button', { name: en.pos.weigh.followScale })).toBeNull();
  });
});

describe('typing and the stock cap', () => {
  it('caps what is left in stock and says so', () => {
    const { apply } = weigh({ baseUnit: 'kg', priceCents: 20_000, maxQty: 2, inCartQty: 1.5 });
    fireEvent.change(field(), { target: { value: '1' } });
    expect(screen.getByRole('alert').textContent).toBe('Only 0.5 KG left in stock.');
    expect(confirmButton().textContent).toBe(`${en.pos.weigh.add} · 0.5 KG`);
    const figures = screen.getByText(en.pos.weigh.lineBecomes).nextElementSibling;
    expect(figures?.textContent).toBe('2 KG');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(apply).toHaveBeenCalledWith(0.5);
  });

  it('keys in with unit chips and presets, keeping one dot', () => {
    const { apply } = weigh({ baseUnit: 'kg', priceCents: 1_000 });
    key('GM');
    key('250 GM');
    expect(field().value).toBe('250');
    fireEvent.change(field(), { target: { value: '12a.5.0' } });
    expect(field().value).toBe('12.50');
    key(en.common.delete);
    fireEvent.click(confirmButton());
    expect(apply).toHaveBeenCalledWith(0.013);
  });

  it('cannot confirm nothing', () => {
    const { apply, onClose } = weigh();
    expect(confirmButton().disabled).toBe(true);
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(apply).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('amount mode', () => {
  it('opens on a given amount and shows the quantity it buys', () => {
    const { apply } = weigh({ baseUnit: 'kg', priceCents: 40_000, initialAmountCents: 15_000, mode: 'edit', inCartQty: 1 });
    expect(field().value).toBe('150');
    expect(screen.getByTestId('weigh-result').textContent).toBe('0.375 KG');
    expect(confirmButton().textContent).toBe(`${en.common.save} · 0.375 KG`);
    fireEvent.click(confirmButton());
    expect(apply).toHaveBeenCalledWith(0.375);
  });

  it('clears the text on switching, and offers no amount without a price', () => {
    weigh({ baseUnit: 'kg', priceCents: 40_000, initialAmountCents: 15_000 });
    key(en.pos.weigh.byQty);
    expect(field().value).toBe('');
    cleanup();
    weigh({ priceCents: 0 });
    expect(screen.getByRole<HTMLButtonElement>('button', { name: en.pos.weigh.byAmount }).disabled).toBe(true);
  });
});

describe('a scanner typing into the pad', () => {
  let now = 0;
  beforeEach(() => {
    now = 100_000;
    setScannerClocks(
      () => now,
      () => now,
    );
    pageBurst.reset();
  });

  it('keeps the opening text and refuses the Enter that ends the scan', () => {
    const { apply } = weigh({ mode: 'edit', inCartQty: 2 });
    expect(field().value).toBe('2');
    for (const ch of '8964123') {
      now += 10;
      fireEvent.keyDown(field(), { key: ch });
      fireEvent.change(field(), { target: { value: `${field().value}${ch}` } });
    }
    expect(field().value).toBe('2');
    now += 10;
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(field().value).toBe('2');
    expect(apply).not.toHaveBeenCalled();
  });

  it.each([50, 100, 200, 400])('keeps every key the cashier types %i ms after the scan that opened the pad', (after) => {
    // The loose item's label scanned at a scanner's speed (the counter's tracker saw its keys), its Enter opening the pad.
    for (const key of [...'2000456'.split(''), 'Enter']) {
      now += 7;
      pageBurst.see({ key }, now);
    }
    const { apply } = weigh({ baseUnit: 'kg' });
    now += after;
    for (const ch of '1.25') {
      fireEvent.keyDown(field(), { key: ch });
      fireEvent.change(field(), { target: { value: `${field().value}${ch}` } });
      now += 60;
    }
    expect(field().value).toBe('1.25');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(apply).toHaveBeenCalledWith(1.25);
  });

  it('still confirms with Enter after slow typing', () => {
    const { apply } = weigh({ baseUnit: 'kg' });
    for (const ch of '0.5') {
      now += 300;
      fireEvent.keyDown(field(), { key: ch });
      fireEvent.change(field(), { target: { value: `${field().value}${ch}` } });
    }
    now += 300;
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(apply).toHaveBeenCalledWith(0.5);
  });
});
