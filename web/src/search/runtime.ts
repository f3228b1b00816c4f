/**
 * The global search runtime: one typed query becomes one read-only statement
 * (every arm of every wanted source joined with UNION ALL, one round trip),
 * whose rows are scored with the text matcher and ranked.
 *
 * Rules it keeps:
 * - Every value taken from the typed query (patterns, number ranges, amounts)
 *   is a bound parameter. Only the sources' own constants (columns, squash
 *   characters, index names) are statement text.
 * - Every arm is limited inside the union, so the database does the narrowing.
 * - INDEXED BY hints are used only when every index the sources name exists
 *   (checked once per page load): SQLite rejects a whole statement that names
 *   a missing index.
 * - It never fails: a failing statement is logged and gives no hits, and is
 *   not cached, so the next keystroke tries again.
 * - A cached answer holds only until the page hears of a change: each is kept
 *   with the count of changes heard when its read was issued, and answers only
 *   while no change has been heard since.
 */
import { changesHeardCount } from '../data/changes';
import { dbSelectRaw } from '../data/database';
import { getBusinessId } from '../data/identity';
import { ALL_SEARCH_SOURCES, DOCUMENT_SEARCH_KINDS, searchHintIndexes, searchSourceByKind, SQUASH, squashSql, type SearchSource } from '../data/search';
import { dbTimeToMs } from '../lib/dates';
import { toCents } from '../lib/money';
import { MATCH_GRADES, prepareQuery, scoreFields, scoreText, type PreparedQuery } from '../ui/match/textMatch';
import { searchKindInfo, type SearchKind } from './kinds';

export interface SearchHit {
  kind: SearchKind;
  id: string;
  title: string;
  subtitle: string | null;
  code: string | null;
  amountCents: number | null;
  ts: string | null;
  status: string | null;
  extra: Record<string, unknown> | null;
  score: number;
  exact: boolean;
}

export interface GlobalSearchOptions {
  kinds: readonly SearchKind[];
  weights?: Partial<Record<SearchKind, number>>;
  limit?: number;
  /** False leaves out supplier-side ledger entries (a user without view_suppliers). Default true. */
  supplierLedger?: boolean;
}

export const SEARCH_CACHE_SIZE = 24;
export const DEFAULT_SEARCH_LIMIT = 40;
const TEXT_LIMIT = 60;
const NUMBER_LIMIT = 40;
const PARTY_ID_LIMIT = 25;
const PHONE_DIGITS = 7;
const BARCODE_DIGITS = 8;
const AMOUNT_MAX_DIGITS = 9;
const RECENCY_DAYS = 90;
const RECENCY_BONUS = 0.12;
const DAY_MS = 86_400_000;
const HALVED_STATUSES = new Set(['cancelled', 'voided', 'inactive', 'paused']);
const COLUMNS = ['kind', 'entity_id', 'title', 'subtitle', 'code', 'amount_cents', 'ts', 'status', 'extra'] as const;

let clock: () => number = () => Date.now();

/** Replaces the clock the recency bonus reads; no argument puts the real one back. */
export function setSearchClock(source?: () => number): void {
  clock = source ?? (() => Date.now());
}

// ---- cache ---------------------------------------------------------------

interface Cached {
  hits: SearchHit[];
  /** The count of changes heard when the read was issued. */
  heard: number;
}

const cache = new Map<string, Cached>();

export function clearSearchCache(): void {
  cache.clear();
}

function cacheGet(key: string): SearchHit[] | undefined {
  const entry = cache.get(key);
  if (!entry) return undefined;
  cache.delete(key);
  // Read before a change this page has heard of: it may miss what that change wrote.
  if (entry.heard !== changesHeardCount()) return undefined;
  // Re-inserting makes it the most recently used: a Map keeps insertion order.
  cache.set(key, entry);
  return entry.hits;
}

function cachePut(key: string, hits: SearchHit[], heard: number): void {
  cache.set(key, { hits, heard });
  while (cache.size > SEARCH_CACHE_SIZE) {
    const oldest = cache.keys().next().value;
    if (oldest === undefined) break;
    cache.delete(oldest);
  }
}

// ---- index hints -----------------------------------------------------------

let hintsChecked: Promise<boolean> | null = null;

/** Whether every index the sources name exists; asked once per page load. */
function hintsUsable(): Promise<boolean> {
  hintsChecked ??= (async () => {
    const names = searchHintIndexes();
    try {
      const rows = await dbSelectRaw<{ n: number }>(
        `SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'index' AND name IN (${names.map(() => '?').join(', ')})`,
        names,
        ['n'],
      );
      if (Number(rows[0]?.n) === names.length) return true;
    } catch {
      // Treated like a missing index: the statement still runs, without hints.
    }
    console.warn('[search] some indexes missing — queries will not use hints');
    return false;
  })();
  return hintsChecked;
}

/** Forgets the index check, for tests that drop an index. */
export function resetSearchHints(): void {
  hintsChecked = null;
}

// ---- statement -------------------------------------------------------------

interface Arm {
  sql: string;
  params: unknown[];
}

interface Plan {
  text: string | null;
  number: string | null;
  party: string | null;
  upper: string;
  singleToken: boolean;
  isNumeric: boolean;
  amounts: number[];
}

function likePattern(pieces: readonly string[]): string | null {
  const kept = pieces.filter((p) => p.length > 0);
  return kept.length === 0 ? null : `%${kept.join('%')}%`;
}

function amountCandidates(numeric: string | null): number[] {
  if (!numeric || numeric.length > AMOUNT_MAX_DIGITS) return [];
  const n = Number(numeric);
  return [...new Set([n, toCents(n)])];
}

/** The patterns and ranges one prepared query gives; pure. */
export function planSearch(q: PreparedQuery): Plan {
  const many = q.compactTokens.length > 1;
  const text = likePattern(many ? q.compactTokens : q.segments.length > 1 ? q.segments : [q.compact]);
  const number = many ? likePattern(q.digitTokens.length > 0 ? q.digitTokens : q.compactTokens) : text;
  const party = many && q.alphaTokens.length > 0 ? likePattern(q.alphaTokens) : text;
  const isNumeric = /^[0-9]+$/.test(q.compact);
  return {
    text,
    number,
    party,
    upper: q.text.toUpperCase(),
    singleToken: q.compactTokens.length <= 1,
    isNumeric,
    amounts: amountCandidates(isNumeric ? q.compact : null),
  };
}

function textCondition(col: string, squash: readonly string[], partial: boolean | undefined): string {
  const like = `${squashSql(col, squash)} LIKE ?`;
  return partial ? `${col} IS NOT NULL AND ${like}` : like;
}

/** One limited subquery; wrapped so its ordering and limit hold inside the union. */
function arm(source: SearchSource, hint: string | null, condition: string, params: unknown[], limit: number, order = '', business: string): Arm {
  const from = hint ? `${source.from} INDEXED BY ${hint}` : source.from;
  const sql = `SELECT * FROM (SELECT ${source.select} FROM ${from} ${source.join ?? ''} WHERE ${source.where} AND (${condition}) ${order} LIMIT ${limit})`;
  return { sql, params: [business, ...params] };
}

/** The amount expression of an entity source's select list, or none when it is NULL. */
function amountExpression(source: SearchSource): string | null {
  const end = source.select.indexOf(' AS amount_cents');
  const start = source.select.lastIndexOf(' AS code, ', end);
  if (end < 0 || start < 0) return null;
  const expression = source.select.slice(start + ' AS code, '.length, end).trim();
  return expression === 'NULL' ? null : expression;
}

function partyArm(source: SearchSource, pattern: string, business: string): Arm | null {
  const party = source.partyKind && searchSourceByKind(source.partyKind);
  if (!party || !source.partyCol) return null;
  const matches = party.text.map((m) => `(${textCondition(m.col, m.squash, m.partial)})`).join(' OR ');
  const ids = `SELECT ${party.alias}.id FROM ${party.from} WHERE ${party.where} AND (${matches}) LIMIT ${PARTY_ID_LIMIT}`;
  const params = [business, ...party.text.map(() => pattern)];
  return arm(source, null, `${source.partyCol} IN (${ids})`, params, NUMBER_LIMIT, `ORDER BY ${source.alias}.created_at DESC`, business);
}

function armsOf(source: SearchSource, q: PreparedQuery, plan: Plan, hints: boolean, business: string): Arm[] {
  const out: Arm[] = [];
  const hint = (index: string | null | undefined) => (hints && index ? index : null);
  if (plan.text) {
    for (const m of source.text) {
      out.push(arm(source, hint(m.index), textCondition(m.col, m.squash, m.partial), [plan.text], TEXT_LIMIT, '', business));
    }
  }
  if (DOCUMENT_SEARCH_KINDS.has(source.kind) && source.numberCol) {
    const col = source.numberCol;
    if (q.compact !== '' && plan.singleToken) {
      out.push(arm(source, hint(source.numberIndex), `${col} >= ? AND ${col} < ?`, [plan.upper, `${plan.upper}\uffff`], NUMBER_LIMIT, '', business));
      // Purchase numbers are the suppliers' bill numbers and may be stored in lower case.
      if (source.kind === 'purchase' && q.text !== plan.upper) {
        out.push(arm(source, hint(source.numberIndex), `${col} >= ? AND ${col} < ?`, [q.text, `${q.text}\uffff`], NUMBER_LIMIT, '', business));
      }
    }
    const prefixes = source.numberPrefixes ?? [];
    const numberish = /[0-9]/.test(q.compact) || prefixes.some((p) => p.startsWith(q.compact) || q.compact.startsWith(p));
    if (plan.number && q.compact.length >= 2 && numberish) {
      const order = source.numberIndex ? `ORDER BY ${col} DESC` : '';
      out.push(arm(source, hint(source.numberIndex), `${col} IS NOT NULL AND ${squashSql(col, SQUASH.number)} LIKE ?`, [plan.number], NUMBER_LIMIT, order, business));
    }
    if (plan.party && source.partyCol && !(plan.isNumeric && q.compact.length < PHONE_DIGITS)) {
      const party = partyArm(source, plan.party, business);
      if (party) out.push(party);
    }
  } else if (plan.amounts.length > 0) {
    const amount = amountExpression(source);
    if (amount) {
      out.push(arm(source, null, `${amount} IN (${plan.amounts.map(() => '?').join(', ')})`, plan.amounts, NUMBER_LIMIT, '', business));
    }
  }
  return out;
}

/** The statement for a query over some sources, or none when no arm applies. */
export function buildSearchStatement(
  q: PreparedQuery,
  sources: readonly SearchSource[],
  hints: boolean,
  business: string,
): { sql: string; params: unknown[] } | null {
  const plan = planSearch(q);
  const arms = sources.flatMap((source) => armsOf(source, q, plan, hints, business));
  if (arms.length === 0) return null;
  return { sql: arms.map((a) => a.sql).join(' UNION ALL '), params: arms.flatMap((a) => a.params) };
}

// ---- scoring ---------------------------------------------------------------

type RawRow = Record<(typeof COLUMNS)[number], unknown>;

function textOrNull(value: unknown): string | null {
  if (typeof value === 'string') return value;
  return typeof value === 'number' || typeof value === 'bigint' ? String(value) : null;
}

function parseExtra(value: unknown): Record<string, unknown> | null {
  if (typeof value !== 'string' || value === '') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The score of one row: its text match, halved for dead records, by kind weight, plus recency. */
export function scoreRow(row: { title: string; code: string | null; subtitle: string | null; status: string | null; ts: string | null }, q: PreparedQuery, weight: number, now: number): number {
  let s = scoreFields(
    [
      { value: row.title, weight: 1 },
      { value: row.code, weight: 1.06 },
      { value: row.subtitle, weight: 0.78 },
    ],
    q,
  );
  // A row found by its number, party or amount, not by its words.
  if (s === 0) s = MATCH_GRADES.SUBSEQUENCE / 2;
  if (row.status && HALVED_STATUSES.has(row.status)) s /= 2;
  let score = s * weight;
  if (row.ts) {
    const days = (now - dbTimeToMs(row.ts)) / DAY_MS;
    if (days >= 0 && days < RECENCY_DAYS) score += RECENCY_BONUS * (1 - days / RECENCY_DAYS);
  }
  return score;
}

// ---- the search ------------------------------------------------------------

/** Hits for a query, best first, at most limit; never fails. */
export async function runGlobalSearch(query: string, options: GlobalSearchOptions): Promise<SearchHit[]> {
  const limit = options.limit ?? DEFAULT_SEARCH_LIMIT;
  const q = prepareQuery(query);
  if (q.text === '' || options.kinds.length === 0) return [];
  const supplierLedger = options.supplierLedger ?? true;
  const key = `${limit}|${[...options.kinds].sort().join(',')}|${supplierLedger ? '' : 'no-supplier-ledger|'}${q.text}`;
  const cached = cacheGet(key);
  if (cached) return cached;

  const wanted = new Set(options.kinds.filter((k) => searchKindInfo(k)));
  if (wanted.size === 0) return [];
  const sources = ALL_SEARCH_SOURCES.filter(
    (s) => wanted.has(s.kind) && (supplierLedger || !(s.kind === 'ledger' && s.partyKind === 'supplier')),
  );

  let rows: RawRow[];
  const heard = changesHeardCount();
  try {
    const business = (await getBusinessId()) || 'local';
    const statement = buildSearchStatement(q, sources, await hintsUsable(), business);
    if (!statement) return [];
    rows = await dbSelectRaw<RawRow>(statement.sql, statement.params, COLUMNS);
  } catch (err) {
    console.error('[search] query failed:', err);
    return [];
  }

  const now = clock();
  const seen = new Set<string>();
  const hits: SearchHit[] = [];
  for (const row of rows) {
    const kind = String(row.kind) as SearchKind;
    const info = searchKindInfo(kind);
    if (!info) continue;
    const id = String(row.entity_id);
    if (seen.has(`${kind}:${id}`)) continue;
    seen.add(`${kind}:${id}`);
    const hit = {
      kind,
      id,
      title: textOrNull(row.title) ?? '',
      subtitle: textOrNull(row.subtitle),
      code: textOrNull(row.code),
      amountCents: row.amount_cents === null || row.amount_cents === undefined ? null : Number(row.amount_cents),
      ts: textOrNull(row.ts),
      status: textOrNull(row.status),
      extra: parseExtra(row.extra),
    };
    const weight = options.weights?.[kind] ?? 1;
    hits.push({ ...hit, score: scoreRow(hit, q, weight, now), exact: scoreText(hit.code, q) >= MATCH_GRADES.COMPACT_EXACT });
  }
  hits.sort((a, b) => b.score - a.score);
  const first = hits[0];
  // A scanned barcode that found exactly one record is that record.
  if (first && hits.length === 1 && planSearch(q).isNumeric && q.compact.length >= BARCODE_DIGITS) first.exact = true;
  const kept = hits.slice(0, limit);
  cachePut(key, kept, heard);
  return kept;
}
