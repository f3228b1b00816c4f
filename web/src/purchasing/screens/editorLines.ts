/**
 * The purchase editor's rules across lines: repeated lines (the same item
 * twice, by `lineIdentity`) and, when a received purchase is edited, the
 * quantities already sold off it, below which the lines may not go.
 * Rows are numbered from 1 in what they answer, as the screen shows them.
 */
import { parseDecimal } from '../../lib/digits';
import { lineIdentity, type SaveLine } from './editorSave';
import { readTypedExpiry } from '../../catalogue/screens/expiryText';

export interface RepeatLine extends Pick<SaveLine, 'variant_id' | 'product_id' | 'product_name' | 'sku'> {
  batch: string;
  expiry: string;
}

/**
 * What a repeated line says. The two refusals block the save; the two notes
 * only tell how it will be received.
 */
export type RepeatNote =
  | { kind: 'batchTaken'; batch: string; row: number }
  | { kind: 'expiryClash'; row: number }
  | { kind: 'merged'; rows: number[] }
  | { kind: 'separate'; rows: number[] };

/** The batch as it is keyed: upper case, no blanks. */
export const batchKey = (batch: string): string => batch.replace(/\s+/g, '').toUpperCase();

/**
 * One note per line (null for a line that is not repeated). A line is
 * refused when an earlier line of the same item has the same non-empty
 * batch, or when both have no batch but different expiry dates (they would
 * land in one batch with two dates). Otherwise a repeated line lists the
 * other rows of the item: merged into one batch when the batch keys are
 * all equal, else received as its own batch.
 */
export function repeatNotes(lines: readonly RepeatLine[]): (RepeatNote | null)[] {
  const ids = lines.map((l) => lineIdentity(l));
  const expiry = (l: RepeatLine) => readTypedExpiry(l.expiry) ?? l.expiry.trim();
  return lines.map((line, i) => {
    const id = ids[i];
    if (!id) return null;
    const others = ids.flatMap((other, j) => (j !== i && other === id ? [j] : []));
    if (!others.length) return null;
    const key = batchKey(line.batch);
    for (const j of others) {
      if (j > i) break;
      const earlier = lines[j];
      if (!earlier) continue;
      if (key && batchKey(earlier.batch) === key) return { kind: 'batchTaken', batch: key, row: j + 1 };
      if (!key && !batchKey(earlier.batch) && expiry(earlier) !== expiry(line)) return { kind: 'expiryClash', row: j + 1 };
    }
    const rows = others.map((j) => j + 1);
    return others.every((j) => batchKey(lines[j]?.batch ?? '') === key) ? { kind: 'merged', rows } : { kind: 'separate', rows };
  });
}

export const isRefusal = (note: RepeatNote | null): boolean => note?.kind === 'batchTaken' || note?.kind === 'expiryClash';

export interface SoldQuantity {
  variant_id: string;
  /** Units received on the purchase and units gone from it, in base units. */
  received: number;
  sold: number;
}

export interface CountedLine {
  variant_id: string | null;
  qty: string;
  factor: number;
  /** Units of a serialized line; its quantity is their count. */
  serials?: readonly unknown[] | null;
}

export interface SoldShort {
  variant_id: string;
  sold: number;
  entered: number;
}

/** Base units a line enters: its units' count when serialized, else quantity × factor (0 when unreadable). */
export function enteredUnits(line: CountedLine): number {
  if (line.serials?.length) return line.serials.length;
  const q = parseDecimal(line.qty);
  return Number.isFinite(q) && q > 0 ? Math.round(q * (line.factor > 0 ? line.factor : 1) * 1000) / 1000 : 0;
}

/** The sold variants of which the lines now enter less than was sold (a removed line enters 0). */
export function soldShort(lines: readonly CountedLine[], sold: readonly SoldQuantity[]): SoldShort[] {
  const entered = new Map<string, number>();
  for (const l of lines) if (l.variant_id) entered.set(l.variant_id, (entered.get(l.variant_id) ?? 0) + enteredUnits(l));
  return sold
    .filter((s) => s.sold > 0)
    .map((s) => ({ variant_id: s.variant_id, sold: s.sold, entered: entered.get(s.variant_id) ?? 0 }))
    .filter((s) => s.entered + 1e-9 < s.sold);
}

/** True when removing line `index` would drop a variant every unit of which is sold. */
export function lineLocked(lines: readonly CountedLine[], index: number, sold: readonly SoldQuantity[]): boolean {
  const v = lines[index]?.variant_id;
  if (!v) return false;
  const s = sold.find((x) => x.variant_id === v);
  return Boolean(s && s.received > 0 && s.sold >= s.received);
}

/**
 * How the cost typed now compares with the supplier's last cost of one line
 * unit: null until a cost is typed or when there is no last cost.
 */
export function lastCostChange(lastCents: number | null | undefined, typedCents: number | null | undefined): { kind: 'up' | 'down' | 'same'; cents: number } | null {
  if (lastCents === null || lastCents === undefined || typedCents === null || typedCents === undefined || !Number.isFinite(typedCents)) return null;
  const diff = typedCents - lastCents;
  return { kind: diff > 0 ? 'up' : diff < 0 ? 'down' : 'same', cents: Math.abs(diff) };
}

/** A draft line as an older editor stored it: one row listing its batches. */
interface OlderDraftLine {
  key: string;
  batch: string;
  expiry: string;
  qty: string;
  total: string;
  batches?: unknown;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/**
 * A restored draft's lines with the older form spread out: a line carrying a
 * list `batches` becomes one line per batch (its batch number, expiry and
 * quantity; the first keeps the line's key). A total typed for the whole
 * line cannot be split between batches, so the spread lines are costed per
 * unit. Lines without the list come back as they were.
 */
export function spreadOlderBatches<L extends OlderDraftLine>(lines: readonly L[], newKey: () => string): Omit<L, 'batches'>[] {
  return lines.flatMap((line) => {
    const { batches, ...rest } = line;
    if (!Array.isArray(batches) || batches.length === 0) return [rest];
    return batches.map((b: unknown, k) => {
      const entry = (b && typeof b === 'object' ? b : {}) as Record<string, unknown>;
      return {
        ...rest,
        key: k === 0 ? line.key : newKey(),
        batch: batchKey(text(entry.batch_no ?? entry.batch)),
        expiry: text(entry.expiry_date ?? entry.expiry),
        qty: text(entry.qty),
        total: '',
      };
    });
  });
}
