// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { en } from '../../../messages';
import { setUiPref } from '../../../settings/uiPrefs';
import { cashDifference, CASH_NOTES, noteForAltDigit, noteLabel, useCashCounterStore, type CashCount } from '../cashCounter';
import { CashCounterBox, CashCounterPanel } from './CashCounterPanel';
import { usePosCartTabsStore } from '../cartTabs';

const settings = useBusinessSettingsStore.getState();

function element(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}

beforeEach(() => {
  useCashCounterStore.setState({ byCart: {}, focusTick: 0 });
  usePosCartTabsStore.setState({ activeId: 'cart-1' });
  setUiPref('pos.cashCounter.expanded', false);
});

afterEach(() => {
  cleanup();
  useBusinessSettingsStore.setState(settings, true);
  localStorage.clear();
});

describe('counting notes', () => {
  const entry = (counts: Record<number, number>, manualInput = ''): CashCount => ({ counts, manualInput });
  it.each([
    ['two 1k and a 100 against 2,050.00', entry({ 1000: 2, 100: 1 }), 205_000, 210_000, 5_000],
    ['the typed 10 added', entry({ 1000: 2, 100: 1 }, '10'), 205_000, 211_000, 6_000],
    ['typed cents count exactly', entry({}, '12.35'), 1_000, 1_235, 235],
    ['short of the bill', entry({ 500: 1, 50: 3 }), 80_000, 65_000, -15_000],
    ['a negative or unreadable typed amount counts as nothing', entry({ 10: 1 }, '-5'), 1_000, 1_000, 0],
    ['every note once', entry(Object.fromEntries(CASH_NOTES.map((n) => [n, 1]))), 0, 668_000, 668_000],
  ])('%s', (_label, counted, payable, received, difference) => {
    expect(cashDifference(counted, payable)).toEqual({ receivedCents: received, differenceCents: difference });
  });

  it('labels notes and binds Alt+1 to Alt+7 in order', () => {
    expect(CASH_NOTES.map(noteLabel)).toEqual(['5k', '1k', '500', '100', '50', '20', '10']);
    expect(['1', '7', '8', '0', 'x'].map(noteForAltDigit)).toEqual([5000, 10, undefined, undefined, undefined]);
  });

  it('keeps one count per cart tab', () => {
    const store = useCashCounterStore.getState();
    store.addNote('a', 500);
    store.addNote('a', 500);
    store.addNote('b', 100);
    store.clearNote('a', 100);
    expect(useCashCounterStore.getState().byCart).toEqual({ a: { counts: { 500: 2 }, manualInput: '' }, b: { counts: { 100: 1 }, manualInput: '' } });
    store.clearAll('a');
    expect(Object.keys(useCashCounterStore.getState().byCart)).toEqual(['b']);
  });
});

describe('the cash counter panel', () => {
  const badge = () => document.querySelector('[data-cash-result]');

  it('shows the change due, the shortfall, and clears a note from its badge', () => {
    render(<CashCounterBox totalCents={205_000} cartEmpty={false} />);
    fireEvent.click(screen.getByText(en.pos.cashCounter.title));
    const note = (value: number) => element(`[data-note="${String(value)}"]`);
    fireEvent.click(note(1000));
    expect(badge()?.getAttribute('data-cash-result')).toBe('short');
    expect(badge()?.textContent).toContain(`${en.pos.cashCounter.shortBy} 1,050`);
    fireEvent.click(note(1000));
    fireEvent.click(note(100));
    expect(badge()?.textContent).toBe(`${en.pos.cashCounter.received} 2,100·${en.pos.cashCounter.changeDue} 50`);
    fireEvent.change(screen.getByLabelText(en.pos.cashCounter.manualPlaceholder), { target: { value: '10' } });
    expect(badge()?.textContent).toContain(`${en.pos.cashCounter.changeDue} 60`);
    fireEvent.click(element('[data-note-count="1000"]'));
    expect(badge()?.textContent).toContain(`${en.pos.cashCounter.shortBy} 1,940`);
    fireEvent.keyDown(window, { key: '2', code: 'Digit2', altKey: true });
    expect(useCashCounterStore.getState().byCart['cart-1']?.counts[1000]).toBe(1);
  });

  it('follows the active tab and starts over when the cart empties', () => {
    useCashCounterStore.getState().addNote('cart-2', 5000);
    const { rerender } = render(<CashCounterBox totalCents={100_000} cartEmpty={false} />);
    fireEvent.click(screen.getByText(en.pos.cashCounter.title));
    expect(badge()).toBeNull();
    act(() => {
      usePosCartTabsStore.setState({ activeId: 'cart-2' });
    });
    expect(badge()?.textContent).toContain(`${en.pos.cashCounter.changeDue} 4,000`);
    rerender(<CashCounterBox totalCents={100_000} cartEmpty />);
    expect(badge()).toBeNull();
    expect(useCashCounterStore.getState().byCart['cart-2']).toBeUndefined();
  });

  it('focuses the amount on request, and is shown only for Pakistani businesses with it switched on', () => {
    const base = useBusinessSettingsStore.getState();
    const setUp = (enabled: boolean, country: string | null) => {
      act(() => {
        useBusinessSettingsStore.setState({
          features: { ...base.features, cashCounter: { enabled } },
          business: country ? { ...(base.business ?? ({} as NonNullable<typeof base.business>)), country } : null,
        });
      });
    };
    setUp(true, 'AE');
    const { container } = render(<CashCounterPanel totalCents={1_000} cartEmpty={false} />);
    expect(container.textContent).toBe('');
    setUp(false, 'PK');
    expect(container.textContent).toBe('');
    setUp(true, 'PK');
    fireEvent.click(screen.getByText(en.pos.cashCounter.title));
    act(() => {
      useCashCounterStore.getState().requestFocus();
    });
    expect(document.activeElement).toBe(screen.getByLabelText(en.pos.cashCounter.manualPlaceholder));
  });
});
