/**
 * The transactions report: every customer ledger entry of a period, with the
 * day-by-day rhythm of collections and charges and breakdowns by method,
 * staff member and type; and the two small transaction-number rules the
 * ledger screens share (`displayTxnNo`, `matchesTxnSearch`, kept in the
 * ledger). Read-only.
 * Each entry's sign comes from `partySignedAmountSql`, the rule the party
 * balances use. A typed search reaches SQL only as bound LIKE patterns;
 * REPLACE is applied to the stored columns, never to the term.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { db } from '../../data/database';
import { blankToNull } from './documents';
import { partySignedAmountSql, transactionDisplayCode } from '../../ledger/partyLedger';
import { lettersThenDigits, matchesTxnSearch, txnSearchTerms } from '../../ledger/txnSearch';
import { dbTimeToLocalYmd, getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { inList, likeContains, localRangeCondition, NO_REGION, normalizeReportRange, percentOf, selectInChunks, type ReportArgs, type ReportDateRange } from '../query';

/** The type filter's choices, in the order the picker shows them. */
export const TRANSACTION_TYPES = ['payment', 'invoice', 'order', 'credit_note', 'debit_adjustment', 'credit_adjustment'] as const;

/** A missing method or user in the breakdowns. */
export const UNSPECIFIED = '__unspecified__';

const CREDIT_TYPES = new Set(['credit_note', 'credit_adjustment']);

export interface TransactionRow {
  id: string;
  txn_no: string | null;
  created_at: string;
  customer_id: string;
  customer_name: string;
  region_id: string | null;
  region_name: string | null;
  type: string;
  method: string | null;
  reference: string | null;
  note: string | null;
  user_id: string | null;
  user_name: string | null;
  amount_cents: number;
  signed_cents: number;
}

export interface TransactionDay {
  date: string;
  collected_cents: number;
  charges_cents: number;
  credits_cents: number;
  net_cents: number;
  count: number;
}

export interface TransactionBreakdown {
  key: string;
  label: string;
  amount_cents: number;
  count: number;
  share_pct: number;
}

export interface TransactionsReport {
  range: ReportDateRange;
  rows: TransactionRow[];
  daily: TransactionDay[];
  by_method: TransactionBreakdown[];
  by_staff: TransactionBreakdown[];
  by_type: TransactionBreakdown[];
  collected_cents: number;
  charges_cents: number;
  credits_cents: number;
  net_cents: number;
  txn_count: number;
  customer_count: number;
  generated_at: string;
}

// ---- transaction numbers

/** The number a ledger entry shows: its own, else the first eight letters and digits of its id. */
export const displayTxnNo = transactionDisplayCode;
export { matchesTxnSearch };

/** The SQL twin of the ledger search, on the aliased ledger table; every piece of the term is a bound value. */
function searchCondition(term: string): SQL | undefined {
  const terms = txnSearchTerms(term);
  if (!terms) return undefined;
  const { token } = terms;
  const parts: SQL[] = [];
  if (token) {
    const compact = (column: string) => sql`REPLACE(REPLACE(COALESCE(${sql.raw(column)}, ''), '-', ''), ' ', '')`;
    const contains = `%${token}%`;
    parts.push(sql`${compact('t.txn_no')} LIKE ${contains}`);
    const split = lettersThenDigits(token);
    if (split) parts.push(sql`${compact('t.txn_no')} LIKE ${`${split.head}%${split.tail}`}`);
    parts.push(sql`${compact('t.id')} LIKE ${`${token}%`}`);
    parts.push(sql`${compact('t.reference')} LIKE ${contains}`);
  }
  parts.push(sql`t.note LIKE ${likeContains(terms.note)} ESCAPE '\\'`);
  return sql`(${sql.join(parts, sql` OR `)})`;
}

// ---- report

const ROW_COLUMNS = [
  'id',
  'txn_no',
  'created_at',
  'customer_id',
  'customer_name',
  'region_id',
  'region_name',
  'type',
  'method',
  'reference',
  'note',
  'user_id',
  'user_name',
  'amount_cents',
  'signed_cents',
] as const;

function emptyReport(range: ReportDateRange, now?: Clock): TransactionsReport {
  return {
    range,
    rows: [],
    daily: [],
    by_method: [],
    by_staff: [],
    by_type: [],
    collected_cents: 0,
    charges_cents: 0,
    credits_cents: 0,
    net_cents: 0,
    txn_count: 0,
    customer_count: 0,
    generated_at: getCurrentDateTime(now),
  };
}

/** The customers a region or customer filter allows; undefined when neither is given. */
async function allowedCustomers(businessId: string, regionId?: string, customerId?: string): Promise<string[] | undefined> {
  if (!regionId && !customerId) return undefined;
  const parts: SQL[] = [sql`business_id = ${businessId}`, sql`deleted_at IS NULL`];
  if (regionId === NO_REGION) parts.push(sql`region_id IS NULL`);
  else if (regionId) parts.push(sql`region_id = ${regionId}`);
  if (customerId) parts.push(sql`id = ${customerId}`);
  const rows = await rowsOf<{ id: unknown }>(db, sql`SELECT id FROM customers WHERE ${sql.join(parts, sql` AND `)}`, ['id']);
  return rows.map((r) => str(r.id));
}

class Breakdown {
  private readonly entries = new Map<string, TransactionBreakdown>();
  add(key: string, label: string, amount: number): void {
    const entry = this.entries.get(key) ?? { key, label, amount_cents: 0, count: 0, share_pct: 0 };
    entry.amount_cents += amount;
    entry.count += 1;
    this.entries.set(key, entry);
  }
  list(base: number): TransactionBreakdown[] {
    return [...this.entries.values()]
      .map((e) => ({ ...e, share_pct: percentOf(e.amount_cents, base) }))
      .sort((a, b) => b.amount_cents - a.amount_cents);
  }
}

/** Every customer ledger entry of the range, newest first, with days and breakdowns. */
export async function getTransactionsReport(args: Partial<ReportArgs> = {}, now?: Clock): Promise<TransactionsReport> {
  const { dateRange: range, regionId, customerId, type, method, userId, search } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const allowed = await allowedCustomers(businessId, regionId, customerId);
  if (allowed?.length === 0) return emptyReport(range, now);

  const parts: SQL[] = [
    sql`t.business_id = ${businessId}`,
    sql`t.deleted_at IS NULL`,
    localRangeCondition(sql.raw('t.created_at'), range.from, range.to),
  ];
  if (type) parts.push(sql`t.type = ${type}`);
  if (method) parts.push(sql`t.method = ${method}`);
  if (userId) parts.push(sql`t.user_id = ${userId}`);
  const searched = searchCondition(search ?? '');
  if (searched) parts.push(searched);
  const where = sql.join(parts, sql` AND `);
  const select = (extra: SQL) =>
    rowsOf<Record<(typeof ROW_COLUMNS)[number], unknown>>(
      db,
      sql`SELECT t.id, t.txn_no, t.created_at, t.customer_id, c.name AS customer_name, c.region_id, r.name AS region_name, t.type, t.method,
            t.reference, t.note, t.user_id, (SELECT u.name FROM users u WHERE u.id = t.user_id) AS user_name, t.amount_cents,
            ${partySignedAmountSql('customer', sql.raw('t.type'), sql.raw('t.amount_cents'))} AS signed_cents
          FROM customer_transactions t LEFT JOIN customers c ON c.id = t.customer_id LEFT JOIN regions r ON r.id = c.region_id
          WHERE ${where}${extra}`,
      ROW_COLUMNS,
    );
  const raw = allowed ? await selectInChunks(allowed, (piece) => select(sql` AND t.customer_id IN (${inList(piece)})`)) : await select(sql``);
  if (raw.length === 0) return emptyReport(range, now);

  const rows: TransactionRow[] = raw
    .map((r) => ({
      id: str(r.id),
      txn_no: textOrNull(r.txn_no),
      created_at: str(r.created_at),
      customer_id: str(r.customer_id),
      customer_name: applyTextDisplayFormat(str(r.customer_name)),
      region_id: textOrNull(r.region_id),
      region_name: r.region_name === null || r.region_name === undefined ? null : applyTextDisplayFormat(str(r.region_name)),
      type: str(r.type),
      method: blankToNull(r.method),
      reference: textOrNull(r.reference),
      note: textOrNull(r.note),
      user_id: blankToNull(r.user_id),
      user_name: r.user_name === null || r.user_name === undefined ? null : applyTextDisplayFormat(str(r.user_name)),
      amount_cents: num(r.amount_cents),
      signed_cents: num(r.signed_cents),
    }))
    .sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : a.id < b.id ? 1 : -1));

  const out = emptyReport(range, now);
  out.rows = rows;
  const days = new Map<string, TransactionDay>();
  const byMethod = new Breakdown();
  const byStaff = new Breakdown();
  const byType = new Breakdown();
  let allAmounts = 0;
  for (const row of rows) {
    const date = dbTimeToLocalYmd(row.created_at);
    const day = days.get(date) ?? { date, collected_cents: 0, charges_cents: 0, credits_cents: 0, net_cents: 0, count: 0 };
    days.set(date, day);
    day.count += 1;
    if (row.type === 'payment') {
      day.collected_cents += row.amount_cents;
      out.collected_cents += row.amount_cents;
      byMethod.add(row.method ?? UNSPECIFIED, row.method ?? '', row.amount_cents);
      byStaff.add(row.user_id ?? UNSPECIFIED, row.user_id ? (row.user_name ?? '') : '', row.amount_cents);
    } else if (row.signed_cents > 0) {
      day.charges_cents += row.amount_cents;
      out.charges_cents += row.amount_cents;
    } else if (CREDIT_TYPES.has(row.type)) {
      day.credits_cents += row.amount_cents;
      out.credits_cents += row.amount_cents;
    }
    byType.add(row.type, row.type, row.amount_cents);
    allAmounts += row.amount_cents;
  }
  out.daily = [...days.values()]
    .map((d) => ({ ...d, net_cents: d.charges_cents - d.collected_cents - d.credits_cents }))
    .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  out.by_method = byMethod.list(out.collected_cents);
  out.by_staff = byStaff.list(out.collected_cents);
  out.by_type = byType.list(allAmounts);
  out.net_cents = out.charges_cents - out.collected_cents - out.credits_cents;
  out.txn_count = rows.length;
  out.customer_count = new Set(rows.map((r) => r.customer_id)).size;
  return out;
}
