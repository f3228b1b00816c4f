/**
 * The search texts of a list's rows in one string: a needle is looked for
 * with the engine's own string search over the whole list, and only the rows
 * holding it are visited, so a keystroke costs what its hits cost rather than
 * a pass over every row.
 */

/** Between two rows' texts; a needle holding it is looked for row by row. */
const SEPARATOR = '\u0000';

export class RowTexts {
  private readonly texts: readonly string[];
  private readonly all: string;
  /** Where each row's text starts in `all`; one more entry, past the end. */
  private readonly starts: Int32Array;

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
    const n = this.texts.length;
    if (needle === '' || needle.includes(SEPARATOR)) {
      for (let r = 0; r < n; r += 1) if (this.text(r).includes(needle)) found(r);
      return;
    }
    let from = 0;
    for (;;) {
      const at = this.all.indexOf(needle, from);
      if (at < 0) return;
      const row = this.rowAt(at);
      found(row);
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
