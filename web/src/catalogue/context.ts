/**
 * Small helpers every catalogue service shares: who writes (business and
 * device), new ids, translated service errors, the money rule for what a
 * document stores, and the conversions of raw rows (flags come back from
 * SQL as 0 and 1).
 */
import { sql } from 'drizzle-orm';
import { db, dbTransaction, type Db } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { translate, type MessageParams } from '../i18n';
import { newRowId } from '../lib/rowIds';
import { PRICE_PROBLEM_KEYS, storedCentsProblem, type StoredCentsProblem } from '../lib/money';
import { readKey } from '../workspace/storage';

export interface WriteScope {
  /** The current business, or "local" when none is known yet. */
  businessId: string;
  deviceId: string;
}

export async function writeScope(): Promise<WriteScope> {
  const [businessId, deviceId] = await Promise.all([getBusinessId(), getDeviceId()]);
  return { businessId: businessId || 'local', deviceId };
}

export async function currentBusinessId(): Promise<string> {
  return (await getBusinessId()) || 'local';
}

/** A new row's id: ids sort in the order this device made them (see `newRowId`). */
export const newId = (): string => newRowId();

/** An error whose message is the translated text of a key. */
export function serviceError(key: string, params?: MessageParams): Error {
  return new Error(translate(key, params));
}

const STORED_AMOUNT_KEYS: Readonly<Record<StoredCentsProblem, string>> = {
  notANumber: 'serviceErrors.amountInvalid',
  negative: 'serviceErrors.amountNegative',
  tooLarge: 'serviceErrors.amountTooLarge',
};
// A price is refused in the words its box uses ("Price too large").
const STORED_PRICE_KEYS: Readonly<Record<StoredCentsProblem, string>> = {
  ...STORED_AMOUNT_KEYS,
  negative: PRICE_PROBLEM_KEYS.negative,
  tooLarge: PRICE_PROBLEM_KEYS.tooLarge,
};

/**
 * Throws the translated refusal of the first price, then the first other
 * amount (a discount, a line's or a document's total), then the first
 * signed amount (a voucher line, which may be below zero), that the money
 * rule does not let be stored; an absent amount (undefined or null) is
 * none. Called before anything is written, so a refused document leaves
 * nothing.
 */
export function refuseUnstorableMoney(money: { prices?: readonly unknown[]; amounts?: readonly unknown[]; signed?: readonly unknown[] }): void {
  for (const [values, keys, allowNegative] of [
    [money.prices ?? [], STORED_PRICE_KEYS, false],
    [money.amounts ?? [], STORED_AMOUNT_KEYS, false],
    [money.signed ?? [], STORED_AMOUNT_KEYS, true],
  ] as const) {
    for (const cents of values) {
      if (cents === undefined || cents === null) continue;
      const why = storedCentsProblem(cents, allowNegative);
      if (why) throw serviceError(keys[why]);
    }
  }
}

/**
 * A key that the message catalogue may not carry yet: its text when it
 * does, the English given here otherwise (a key never reaches the user).
 */
export function serviceErrorOr(key: string, english: string, params?: MessageParams): Error {
  const text = translate(key, params);
  if (text !== key) return new Error(text);
  let out = english;
  for (const [name, value] of Object.entries(params ?? {})) out = out.split(`{${name}}`).join(String(value));
  return new Error(out);
}

export const flag = (v: unknown): boolean => v === true || v === 1 || v === '1';

export const num = (v: unknown): number => {
  if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
  if (typeof v === 'bigint') return Number(v);
  const n = Number(v ?? 0);
  return Number.isFinite(n) ? n : 0;
};

export const textOrNull = (v: unknown): string | null =>
  typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'bigint' ? String(v) : null;

/** A raw value as text; "" for none. */
export const str = (v: unknown): string => textOrNull(v) ?? '';

/** True on a device that works through another's local-network server. */
export function isLanClient(): boolean {
  return readKey('quillmer-lan-mode') === 'client';
}

/**
 * Runs work in the caller's transaction when `conn` is one, else in a new
 * transaction of its own.
 */
export function inTransaction<T>(conn: Db | undefined, work: (tx: Db) => Promise<T>): Promise<T> {
  return dbTransaction(work, conn ?? db);
}

/** The user id when such a user row exists, else null: a deleted user never makes a write fail. */
export async function existingUserId(conn: Db, userId: string | null | undefined): Promise<string | null> {
  if (!userId) return null;
  const rows = await conn.all<unknown[]>(sql`SELECT id FROM users WHERE id = ${userId} LIMIT 1`);
  return rows.length ? userId : null;
}

/** Rows of a raw statement as objects keyed by the given column names, through any handle. */
export async function rowsOf<T>(conn: Db, query: ReturnType<typeof sql>, columns: readonly (keyof T & string)[]): Promise<T[]> {
  const rows = await conn.all<unknown[]>(query);
  return rows.map((values) => {
    const out: Record<string, unknown> = {};
    columns.forEach((c, i) => (out[c] = values[i]));
    return out as T;
  });
}

