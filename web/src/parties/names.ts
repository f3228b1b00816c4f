/**
 * How a party is found by its name. The search form of a name (accents
 * dropped, lower case, letters a–z, digits and single blanks) makes names
 * that differ only in case, accents, punctuation or spacing the same
 * party. A name written wholly in another script (Urdu, Arabic) has an
 * empty search form; such names are matched as typed, so two different
 * Urdu names are never taken for one party and can still be searched.
 */
import { eq, sql, type SQL } from 'drizzle-orm';
import type { SQLiteColumn } from 'drizzle-orm/sqlite-core';
import { searchKey } from '../catalogue/textKeys';

export { searchKey as partySearchName };

interface NamedColumns {
  name: SQLiteColumn;
  search_name: SQLiteColumn;
}

/** The condition "this row has that name" for lookups and the duplicate check. */
export function sameNameAs(table: NamedColumns, name: string): SQL {
  const key = searchKey(name);
  if (key) return eq(table.search_name, key);
  return sql`((${table.search_name} IS NULL OR ${table.search_name} = '') AND ${table.name} = ${name.trim()})`;
}

/** The condition "the row's name contains the text"; none when the text has nothing to search for. */
export function nameContains(table: NamedColumns, text: string): SQL | null {
  const key = searchKey(text);
  if (key) return sql`instr(${table.search_name}, ${key}) > 0`;
  const raw = text.trim();
  return raw ? sql`instr(${table.name}, ${raw}) > 0` : null;
}
