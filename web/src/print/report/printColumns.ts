/**
 * The rules behind the report tables: which columns each table leaves off
 * the paper and how it is sorted (both remembered on the device under
 * "print-columns", by table key), the key of a table without an id (a hash
 * of its header text), the sort value of a cell's text, and the order of
 * a body's rows. Rows that are pinned, cannot be read, or have another
 * cell count than most rows (subtotals, notes) keep their places; the
 * others are sorted among the places they hold.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { getCurrentLocale } from '../../i18n/locale';
import { lookupMessage } from '../../i18n/lookup';

export type SortDir = 'asc' | 'desc';

export interface TableSort {
  col: number;
  dir: SortDir;
}

interface PrintColumnsState {
  /** Table key → ascending hidden column numbers (1-based). */
  hidden: Record<string, number[]>;
  sort: Record<string, TableSort>;
  toggle(key: string, col: number): void;
  clear(key: string): void;
  cycleSort(key: string, col: number): void;
}

const without = <T>(map: Record<string, T>, key: string): Record<string, T> =>
  Object.fromEntries(Object.entries(map).filter(([k]) => k !== key));

export const usePrintColumnsStore = create<PrintColumnsState>()(
  persist(
    (set) => ({
      hidden: {},
      sort: {},
      toggle: (key, col) => {
        set((s) => {
          const list = s.hidden[key] ?? [];
          const next = list.includes(col) ? list.filter((c) => c !== col) : [...list, col].sort((a, b) => a - b);
          return { hidden: next.length ? { ...s.hidden, [key]: next } : without(s.hidden, key) };
        });
      },
      clear: (key) => {
        set((s) => ({ hidden: without(s.hidden, key) }));
      },
      cycleSort: (key, col) => {
        set((s) => {
          const current = s.sort[key];
          if (current?.col !== col) return { sort: { ...s.sort, [key]: { col, dir: 'asc' } } };
          if (current.dir === 'asc') return { sort: { ...s.sort, [key]: { col, dir: 'desc' } } };
          return { sort: without(s.sort, key) };
        });
      },
    }),
    {
      name: 'print-columns',
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ hidden: s.hidden, sort: s.sort }),
    },
  ),
);

/** djb2 over UTF-16 code units, as unsigned 32-bit in base 36, behind "h:". */
export function headerKey(headerText: string): string {
  let h = 5381;
  for (let i = 0; i < headerText.length; i++) h = (Math.imul(h, 33) + headerText.charCodeAt(i)) | 0;
  return `h:${(h >>> 0).toString(36)}`;
}

export type SortValue = number | string | null;

const DATE_TIME = /^(\d{2})\/(\d{2})\/(\d{4})(?: (\d{1,2}):(\d{2}) (\S+(?: \S+)?))?$/;
const NUMBER_TEXT = /^([+-]?)(\d{1,3}(?:,\d{3})+|\d+)(\.\d+)?%?(?: .*)?$/s;

/**
 * A cell's text as a sort value: empty → null; dd/mm/yyyy (with an
 * optional 12-hour time) → a number ordered by date and time; an amount
 * (the currency symbol removed once, thousands commas, decimals, a
 * percent sign, trailing words) → its number; else the lower-cased text.
 */
export function sortValueOf(text: string, currencySymbol = ''): SortValue {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const date = DATE_TIME.exec(trimmed);
  const period = date?.[6];
  // The day period as the times are written: in English or in the interface's language.
  const locale = getCurrentLocale();
  const pm = period !== undefined && (period.toUpperCase() === 'PM' || period === lookupMessage('common.time.pm', locale));
  if (date && (period === undefined || pm || period.toUpperCase() === 'AM' || period === lookupMessage('common.time.am', locale))) {
    const [, dd, mm, yyyy, hh, min] = date;
    let hour = hh ? Number(hh) % 12 : 0;
    if (pm) hour += 12;
    return Number(yyyy) * 100_000_000 + Number(mm) * 1_000_000 + Number(dd) * 10_000 + hour * 100 + Number(min ?? 0);
  }
  const symbol = currencySymbol.trim();
  const bare = (symbol && trimmed.includes(symbol) ? trimmed.replace(symbol, '') : trimmed).trim();
  const number = NUMBER_TEXT.exec(bare);
  if (number) {
    const [, sign, digits = '', decimals = ''] = number;
    return Number(`${sign}${digits.replace(/,/g, '')}${decimals}`);
  }
  return trimmed.toLowerCase();
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function compareSortValues(a: SortValue, b: SortValue): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(a === null ? '' : String(a), b === null ? '' : String(b));
}

/** One body row as read for sorting: its cells' texts, or null when it could not be read. */
export interface RowForSort {
  cells: string[] | null;
  pinned?: boolean;
}

/** The most frequent cell count; the first count to reach the top frequency wins a tie. */
function usualCellCount(rows: readonly RowForSort[]): number | undefined {
  const counts = new Map<number, number>();
  let best: number | undefined;
  let bestCount = 0;
  for (const row of rows) {
    if (!row.cells) continue;
    const n = (counts.get(row.cells.length) ?? 0) + 1;
    counts.set(row.cells.length, n);
    if (n > bestCount) {
      best = row.cells.length;
      bestCount = n;
    }
  }
  return best;
}

/** The order in which to show the rows (indexes into `rows`); a stable sort of the movable rows within their own places. */
export function sortedRowOrder(rows: readonly RowForSort[], sort: TableSort | undefined, currencySymbol = ''): number[] {
  const order = rows.map((_, i) => i);
  if (!sort) return order;
  const usual = usualCellCount(rows);
  const movable = order.filter((i) => {
    const row = rows[i];
    return row && !row.pinned && row.cells !== null && row.cells.length === usual;
  });
  const value = (i: number) => sortValueOf(rows[i]?.cells?.[sort.col - 1] ?? '', currencySymbol);
  const sign = sort.dir === 'desc' ? -1 : 1;
  const sorted = movable
    .map((i) => ({ i, v: value(i) }))
    .sort((a, b) => sign * compareSortValues(a.v, b.v) || a.i - b.i)
    .map((x) => x.i);
  movable.forEach((place, n) => {
    order[place] = sorted[n] ?? place;
  });
  return order;
}
