/**
 * The search texts of a list's rows in one string: a needle is looked for
 * with the engine's own string search over the whole list, and only the rows
 * holding it are visited, so a keystroke costs what its hits cost rather than
 * a pass over every row.
 *
 * The rows of the last needles looked for are kept: a text holding a needle
 * holds every part of it, so a needle holding one looked for before (the next
 * key typed, a letter deleted back to an earlier text) is looked for only in
 * that one's rows. The answer is the same as a look over every row.
 */

/** Between two rows' texts; a needle holding it is looked for row by row. */
const SEPARATOR = '\u0000';
/** How many needles' rows are kept. */
const KEPT_NEEDLES = 12;

export class RowTexts {
  private readonly texts: readonly string[];
  private readonly all: string;
  /** Where each row's text starts in `all`; one more entry, past the end. */
  private readonly starts: Int32Array;
  /** The rows holding each needle looked for lately, in row order; the most recent last. */
  private readonly kept = new Map<string, Int32Array>();

  constructor(texts: readonly string[]) {
    this.texts = texts;
    const starts = new Int32Array(texts.length + 1);
    let at = 0;
    for (let r = 0; r < texts.length; r += 1) {
      starts[r] = at;
      at += (texts[r] ?? '').length + SEPARATOR.length;
    }
    starts[texts.length] = at;
    this.starts = starts;
    this.all = texts.join(SEPARATOR) + SEPARATOR;
  }

  /**
   * The texts of a new list: `previous` itself when they are the same texts
   * (a list replaced for its stock or prices keeps its search texts), else
   * new ones.
   */
  static of(texts: readonly string[], previous?: RowTexts): RowTexts {
    if (previous) {
      const old = previous.texts;
      if (old.length === texts.length && texts.every((text, r) => text === old[r])) return previous;
    }
    return new RowTexts(texts);
  }

  get size(): number {
    return this.texts.length;
  }

  text(row: number): string {
    return this.texts[row] ?? '';
  }

  /** Calls `found` once for each row whose text holds `needle`, in row order. */
  forEachHolding(needle: string, found: (row: number) => void): void {
    for (const row of this.rowsHolding(needle)) found(row);
  }

  /** The rows whose text holds `needle`, in row order. Shared with later calls: never changed by the caller. */
  rowsHolding(needle: string): Int32Array {
    const kept = this.kept.get(needle);
    if (kept) {
      this.kept.delete(needle);
      this.kept.set(needle, kept);
      return kept;
    }
    if (needle === '') return this.allRows();
    // The fewest rows of a needle this one holds: the only rows that can hold this one.
    let among: Int32Array | undefined;
    for (const [held, rows] of this.kept) if ((!among || rows.length < among.length) && needle.includes(held)) among = rows;
    const rows = among ? this.holdingAmong(needle, among) : this.holdingAnywhere(needle);
    if (this.kept.size >= KEPT_NEEDLES) {
      const oldest = this.kept.keys().next().value;
      if (oldest !== undefined) this.kept.delete(oldest);
    }
    this.kept.set(needle, rows);
    return rows;
  }

  private allRows(): Int32Array {
    const rows = new Int32Array(this.texts.length);
    for (let r = 0; r < rows.length; r += 1) rows[r] = r;
    return rows;
  }

  private holdingAmong(needle: string, among: Int32Array): Int32Array {
    const rows = new Int32Array(among.length);
    let count = 0;
    for (const r of among) if (this.text(r).includes(needle)) rows[count++] = r;
    return rows.slice(0, count);
  }

  private holdingAnywhere(needle: string): Int32Array {
    const n = this.texts.length;
    const rows: number[] = [];
    if (needle.includes(SEPARATOR)) {
      for (let r = 0; r < n; r += 1) if (this.text(r).includes(needle)) rows.push(r);
      return Int32Array.from(rows);
    }
    let from = 0;
    for (;;) {
      const at = this.all.indexOf(needle, from);
      if (at < 0) return Int32Array.from(rows);
      const row = this.rowAt(at);
      rows.push(row);
      from = this.starts[row + 1] ?? this.all.length;
    }
  }

  /** The row whose text holds the position `at`. */
  private rowAt(at: number): number {
    let low = 0;
    let high = this.texts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if ((this.starts[mid] ?? 0) <= at) low = mid;
      else high = mid - 1;
    }
    return low;
  }
}
