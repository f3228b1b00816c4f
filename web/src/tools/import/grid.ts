/**
 * A reader's grid of cells, heading row first, as a sheet of rows keyed by
 * heading. Blank and repeated headings get names that match no alias.
 */
import type { Cell } from './cells';
import type { RawSheet } from './sheets';

/** Blank and repeated headings get names that match no alias. */
function uniqueHeadings(cells: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return cells.map((cell, i) => {
    const text = cell.trim();
    if (!text) return `#col${i + 1}`;
    const count = seen.get(text) ?? 0;
    seen.set(text, count + 1);
    return count ? `#dup${count} ${text}` : text;
  });
}

/** A grid of (text, raw) cells, heading row first, to a sheet; all-blank rows are passed over. */
export function sheetFromGrid(name: string, grid: readonly (readonly [string, Cell][])[]): RawSheet {
  const [head = [], ...body] = grid;
  const headings = uniqueHeadings(head.map(([t]) => t));
  const sheet: RawSheet = { name, headings, rows: [], raw: [] };
  for (const cells of body) {
    if (!cells.some(([t]) => t.trim() !== '')) continue;
    const row = new Map<string, string>();
    const raw = new Map<string, Cell>();
    headings.forEach((h, i) => {
      const [t, r] = cells[i] ?? ['', null];
      row.set(h, t);
      raw.set(h, r);
    });
    sheet.rows.push(row);
    sheet.raw.push(raw);
  }
  return sheet;
}

