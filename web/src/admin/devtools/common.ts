/**
 * What every generator of the developer tools shares: the random source and
 * clock they are given (tests inject both), the choices drawn from them, the
 * database texts of local times, and writing rows in groups of 100 inside
 * the caller's transaction.
 *
 * Only development builds reach this folder: the settings screen imports it
 * behind the build's developer-tools switch, so a release bundle holds none
 * of it.
 */
import type { SQLiteTable } from 'drizzle-orm/sqlite-core';
import type { BatchItem } from 'drizzle-orm/batch';
import type { Db } from '../../data/database';

export interface GeneratorOptions {
  /** A number in [0, 1); Math.random when absent. */
  random?: () => number;
  /** The current time; the system clock when absent. */
  now?: () => Date;
}

export interface Dice {
  random: () => number;
  now: () => Date;
  /** A whole number from lo to hi, both included. */
  int: (lo: number, hi: number) => number;
  pick: <T>(list: readonly T[]) => T;
  chance: (p: number) => boolean;
  digits: (n: number) => string;
}

export function dice(options: GeneratorOptions = {}): Dice {
  const random = options.random ?? Math.random;
  const now = options.now ?? (() => new Date());
  const int = (lo: number, hi: number) => lo + Math.floor(random() * (hi - lo + 1));
  return {
    random,
    now,
    int,
    pick: <T>(list: readonly T[]): T => {
      if (!list.length) throw new Error('[devtools] nothing to pick from');
      return list[int(0, list.length - 1)] as T;
    },
    chance: (p) => random() < p,
    digits: (n) => Array.from({ length: n }, () => String(int(0, 9))).join(''),
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** A Date as the database's UTC text, YYYY-MM-DD HH:MM:SS. */
export function dbTime(date: Date): string {
  return date.toISOString().slice(0, 19).replace('T', ' ');
}

/** The local day `daysBack` days before `now`, at the given local time, as database text. */
export function localTimeDaysBack(now: Date, daysBack: number, hour: number, minute: number, second = 0): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack, hour, minute, second);
  return dbTime(d);
}

/** The UTC date some days from `now` (negative: back), YYYY-MM-DD. */
export function utcDateFrom(now: Date, days: number): string {
  return new Date(now.getTime() + days * 86_400_000).toISOString().slice(0, 10);
}

/** The local date of a moment written yyyymmdd. */
export function compactLocalDate(date: Date): string {
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
}

export const GROUP_SIZE = 100;

/**
 * Inserts the rows into one table, 100 to a statement, all statements of
 * the table in one batch of the running transaction `tx`. A failing group
 * fails the batch and with it the caller's transaction.
 */
export async function insertInGroups<T extends SQLiteTable>(tx: Db, table: T, rows: readonly T['$inferInsert'][]): Promise<void> {
  if (!rows.length) return;
  const statements: BatchItem<'sqlite'>[] = [];
  for (let i = 0; i < rows.length; i += GROUP_SIZE) {
    statements.push(tx.insert(table).values(rows.slice(i, i + GROUP_SIZE) as never));
  }
  const [first, ...rest] = statements;
  if (first) await tx.batch([first, ...rest]);
}

/** The 10% tax the quick seeders charge on a line or a bill. */
export const seedTax = (cents: number): number => Math.round(cents * 0.1);

/** Random lines of random variants, each of 1 to `maxUnits` units at the variant's price, with their 10% tax. */
export function taxedLines<V extends { price: number }>(d: Dice, sellable: readonly V[], maxLines: number, maxUnits: number) {
  return Array.from({ length: d.int(1, maxLines) }, () => {
    const variant = d.pick(sellable);
    const units = d.int(1, maxUnits);
    const gross = variant.price * units;
    return { variant, units, gross, tax: seedTax(gross) };
  });
}
