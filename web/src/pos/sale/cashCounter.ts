/**
 * The notes a customer hands over, counted per cart tab, and the change due
 * or the shortfall. Kept in memory only: it informs the cashier and writes
 * nothing.
 */
import { create } from 'zustand';
import { readAmount } from '../../parties/screens/formText';

/** Largest first, bound to Alt+1 … Alt+7 in this order. */
export const CASH_NOTES = [5000, 1000, 500, 100, 50, 20, 10] as const;
export type CashNote = (typeof CASH_NOTES)[number];

export interface CashCount {
  counts: Partial<Record<number, number>>;
  manualInput: string;
}

export const EMPTY_CASH_COUNT: Readonly<CashCount> = Object.freeze({ counts: Object.freeze({}), manualInput: '' });

export interface CashCounterState {
  byCart: Record<string, CashCount>;
  focusTick: number;
  addNote(tab: string, note: number): void;
  clearNote(tab: string, note: number): void;
  setManualInput(tab: string, text: string): void;
  clearAll(tab: string): void;
  requestFocus(): void;
}

export const useCashCounterStore = create<CashCounterState>()((set) => {
  const update = (tab: string, change: (entry: CashCount) => CashCount) => {
    set((s) => ({ byCart: { ...s.byCart, [tab]: change(s.byCart[tab] ?? EMPTY_CASH_COUNT) } }));
  };
  return {
    byCart: {},
    focusTick: 0,
    addNote: (tab, note) => {
      update(tab, (e) => ({ ...e, counts: { ...e.counts, [note]: (e.counts[note] ?? 0) + 1 } }));
    },
    clearNote: (tab, note) => {
      update(tab, (e) => ({ ...e, counts: Object.fromEntries(Object.entries(e.counts).filter(([k]) => Number(k) !== note)) }));
    },
    setManualInput: (tab, text) => {
      update(tab, (e) => ({ ...e, manualInput: text }));
    },
    clearAll: (tab) => {
      set((s) => ({ byCart: Object.fromEntries(Object.entries(s.byCart).filter(([k]) => k !== tab)) }));
    },
    requestFocus: () => {
      set((s) => ({ focusTick: s.focusTick + 1 }));
    },
  };
});

/** "5k" for 5,000, "1k" for 1,000, the value below that. */
export function noteLabel(note: number): string {
  return note >= 1000 ? `${note / 1000}k` : String(note);
}

/** Notes at their value in cents, plus the typed amount when it is positive. */
export function receivedCents(entry: CashCount): number {
  let total = 0;
  for (const note of CASH_NOTES) total += note * 100 * (entry.counts[note] ?? 0);
  const typed = readAmount(entry.manualInput).cents;
  return typed !== null && typed > 0 ? total + typed : total;
}

export interface CashDifference {
  receivedCents: number;
  /** Received less the payable: change due when ≥ 0, short by its size when < 0. */
  differenceCents: number;
}

export function cashDifference(entry: CashCount, payableCents: number): CashDifference {
  const received = receivedCents(entry);
  return { receivedCents: received, differenceCents: received - payableCents };
}

/** The note of Alt + a digit key (1 to 7), if any. */
export function noteForAltDigit(key: string): CashNote | undefined {
  const at = Number(key) - 1;
  return Number.isInteger(at) && at >= 0 && at < CASH_NOTES.length ? CASH_NOTES[at] : undefined;
}
