/**
 * Buyers read back from bills: the people served lately, the people a typed
 * name or number finds, and the one change of a bill's buyer after the sale
 * (audited with the old and new values). The buyers of a list of orders are
 * read in catalogue/orderBuyers.ts, which the serial units' page shares.
 */
import { sql, type SQL } from 'drizzle-orm';
import { logAudit } from '../../access/audit';
import { currentBusinessId, rowsOf, str } from '../../catalogue/context';
import { catalogueNow } from '../../catalogue/seams';
import { searchKey } from '../../catalogue/textKeys';
import { db } from '../../data/database';
import { addDaysToYmd, getCurrentDate, getCurrentDateTime, localDayStartUtc } from '../../lib/dates';
import { phoneSearchVariants } from '../../phone';
import { MATCH_GRADES, prepareQuery, scoreFields, type WeightedValue } from '../../ui/match/textMatch';
import { buyerFromOrder, buyerToOrderColumns, mergeBuyers, normaliseBuyer, type BuyerRecord, type SuggestedBuyer } from '../../catalogue/buyer';
import { BUYER_ROW_COLUMNS, SELECT_BUYER, type BuyerRow } from '../../catalogue/orderBuyers';


export const RECENT_BUYER_DAYS = 90;
/** The contains search looks at this many newest bills before it scans them all. */
export const RECENT_WINDOW = 3_000;
const PER_QUERY = 40;
// Sorts after every character a search key holds: the end of a prefix range.
const RANGE_END = '\uffff';

export async function getLatestBuyers(limit = 6): Promise<SuggestedBuyer[]> {
  const businessId = await currentBusinessId();
  const since = localDayStartUtc(addDaysToYmd(getCurrentDate(catalogueNow()), -RECENT_BUYER_DAYS));
  const rows = await rowsOf<BuyerRow>(
    db,
    sql`SELECT ${SELECT_BUYER} FROM orders
        WHERE business_id = ${businessId} AND deleted_at IS NULL AND search_buyer IS NOT NULL AND created_at >= ${since}
        ORDER BY created_at DESC LIMIT ${Math.max(limit * 5, 30)}`,
    BUYER_ROW_COLUMNS,
  );
  return mergeBuyers(rows, limit);
}

// ---- search

let indexCheck: Promise<boolean> | null = null;

/** Whether both indexes the search names exist; asked once per page. */
export function searchIndexesExist(): Promise<boolean> {
  indexCheck ??= db
    .all<unknown[]>(
      sql`SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('idx_orders_search_buyer', 'idx_orders_business_created_at')`,
    )
    .then((rows) => Number(rows[0]?.[0] ?? 0) === 2)
    .catch(() => {
      indexCheck = null;
      return false;
    });
  return indexCheck;
}

/** Forgets the index check (a test's fresh database). */
export function resetBuyerSearchIndexCheck(): void {
  indexCheck = null;
}

const digitsOf = (text: string) => text.replace(/\D/g, '');

function containsAny(terms: readonly string[]): SQL {
  return sql.join(
    terms.map((t) => sql`search_buyer LIKE ${`%${t}%`}`),
    sql` OR `,
  );
}

async function windowedRows(businessId: string, terms: readonly string[], indexed: boolean): Promise<BuyerRow[]> {
  const byRecency = indexed ? sql`INDEXED BY idx_orders_business_created_at` : sql``;
  const byKey = indexed ? sql`INDEXED BY idx_orders_search_buyer` : sql``;
  const recent = sql`SELECT * FROM (
      SELECT ${SELECT_BUYER}, search_buyer FROM orders ${byRecency}
      WHERE business_id = ${businessId} AND deleted_at IS NULL AND search_buyer IS NOT NULL
      ORDER BY created_at DESC LIMIT ${RECENT_WINDOW}
    ) WHERE ${containsAny(terms)} ORDER BY created_at DESC LIMIT ${PER_QUERY}`;
  const prefixes = terms.map(
    (t) => sql`SELECT * FROM (
      SELECT ${SELECT_BUYER}, search_buyer FROM orders ${byKey}
      WHERE business_id = ${businessId} AND search_buyer IS NOT NULL AND search_buyer >= ${t} AND search_buyer < ${t + RANGE_END}
        AND deleted_at IS NULL
      LIMIT ${PER_QUERY}
    )`,
  );
  const parts = [sql`SELECT * FROM (${recent})`, ...prefixes];
  return rowsOf<BuyerRow>(db, sql.join(parts, sql` UNION ALL `), [...BUYER_ROW_COLUMNS]);
}

async function fullScanRows(businessId: string, terms: readonly string[]): Promise<BuyerRow[]> {
  return rowsOf<BuyerRow>(
    db,
    sql`SELECT ${SELECT_BUYER} FROM orders
        WHERE business_id = ${businessId} AND deleted_at IS NULL AND search_buyer IS NOT NULL AND (${containsAny(terms)})
        ORDER BY created_at DESC LIMIT ${PER_QUERY}`,
    BUYER_ROW_COLUMNS,
  );
}

/** Each id once, newest first. */
function newestFirst(rows: readonly BuyerRow[]): BuyerRow[] {
  const seen = new Map<string, BuyerRow>();
  for (const row of rows) {
    const id = String(row.id);
    if (!seen.has(id)) seen.set(id, row);
  }
  return [...seen.values()].sort((a, b) => {
    const ca = str(a.created_at);
    const cb = str(b.created_at);
    return ca < cb ? 1 : ca > cb ? -1 : 0;
  });
}

const LEVELS = [
  MATCH_GRADES.EXACT,
  MATCH_GRADES.COMPACT_EXACT,
  MATCH_GRADES.PREFIX,
  MATCH_GRADES.COMPACT_PREFIX,
  MATCH_GRADES.WORD_PREFIX,
  MATCH_GRADES.CONTAINS,
  MATCH_GRADES.COMPACT_CONTAINS,
  MATCH_GRADES.SEGMENTS,
  MATCH_GRADES.ACRONYM,
  MATCH_GRADES.SUBSEQUENCE,
];
const LEVEL_SLACK = 0.04;
/** The band of a word-prefix match: the search is good enough from here up. */
export const WORD_PREFIX_BAND = LEVELS.length - LEVELS.indexOf(MATCH_GRADES.WORD_PREFIX);

/** 10 for an exact match down to 1 for a subsequence, 0 for none. */
export function matchBand(score: number): number {
  const at = LEVELS.findIndex((level) => score >= level - LEVEL_SLACK);
  return at < 0 ? 0 : LEVELS.length - at;
}

/** How well a person matches the query: name, then phone (in each of its search forms), then identity number. */
export function buyerBand(person: BuyerRecord, query: string): number {
  const prepared = prepareQuery(query);
  if (prepared.empty) return 0;
  const fields: WeightedValue[] = [
    { value: person.name, weight: 1 },
    ...(person.phone ? [person.phone, ...phoneSearchVariants(person.phone)] : []).map((value) => ({ value, weight: 0.95 })),
    { value: person.cnic ?? '', weight: 0.9 },
  ];
  return matchBand(scoreFields(fields, prepared));
}

/** Best match first, then the most recent, then the most frequent; `limit` kept. */
export function rankBuyers(people: readonly SuggestedBuyer[], query: string, limit: number): SuggestedBuyer[] {
  if (prepareQuery(query).empty) return people.slice(0, limit);
  return people
    .map((person) => ({ person, band: buyerBand(person, query) }))
    .sort((a, b) => b.band - a.band || (a.person.last_at < b.person.last_at ? 1 : a.person.last_at > b.person.last_at ? -1 : 0) || b.person.times - a.person.times)
    .slice(0, limit)
    .map((s) => s.person);
}

/** The search form and the digits of a query, each once; none under 2 characters. */
export function buyerQueryTerms(query: string): string[] {
  const trimmedQuery = query.trim();
  if (trimmedQuery.length < 2) return [];
  return [...new Set([searchKey(trimmedQuery), digitsOf(trimmedQuery)].filter(Boolean))];
}

export async function findRecentBuyers(query: string, limit = 8): Promise<SuggestedBuyer[]> {
  const terms = buyerQueryTerms(query);
  if (!terms.length) return [];
  const businessId = await currentBusinessId();
  const indexed = await searchIndexesExist();
  const found = newestFirst(await windowedRows(businessId, terms, indexed));
  let people = mergeBuyers(found, 3 * limit);
  if (people.length < limit && !people.some((p) => buyerBand(p, query) >= WORD_PREFIX_BAND)) {
    const more = await fullScanRows(businessId, terms);
    people = mergeBuyers(newestFirst([...found, ...more]), 3 * limit);
  }
  return rankBuyers(people, query, limit);
}

export async function updateOrderBuyer(orderId: string, buyer: Partial<BuyerRecord> | null, userId: string | null): Promise<void> {
  const businessId = await currentBusinessId();
  const [row] = await rowsOf<BuyerRow>(
    db,
    sql`SELECT ${SELECT_BUYER} FROM orders WHERE id = ${orderId} AND business_id = ${businessId} AND deleted_at IS NULL LIMIT 1`,
    BUYER_ROW_COLUMNS,
  );
  if (!row) throw new Error('ORDER_NOT_FOUND');
  const columns = buyerToOrderColumns(buyer);
  await db.run(
    sql`UPDATE orders SET buyer_name = ${columns.buyer_name}, buyer_phone = ${columns.buyer_phone}, buyer_cnic = ${columns.buyer_cnic},
        buyer_address = ${columns.buyer_address}, buyer_region_id = ${columns.buyer_region_id}, buyer_extra = ${columns.buyer_extra},
        search_buyer = ${columns.search_buyer}, updated_at = ${getCurrentDateTime(catalogueNow())}
        WHERE id = ${orderId} AND business_id = ${businessId}`,
  );
  await logAudit({
    user_id: userId,
    action: 'update_order_buyer',
    entity: 'order',
    entity_id: str(row.order_no),
    payload: JSON.stringify({ from: buyerFromOrder(row), to: normaliseBuyer(buyer) }),
  });
}
