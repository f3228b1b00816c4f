/**
 * Staff performance: sales per person net of returns, their product, region
 * and customer mixes and the payments they collected, against the previous
 * period of the same length. A return is charged back to the sale it
 * reverses and so to whoever made that sale. Each period's lines are summed
 * in one statement per staff member and the rest (document discounts spread
 * over lines with window functions), so no line crosses to the page.
 * Read-only; money in cents, quantities scaled by 10,000 until the result.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, flag, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { fromFixedQty, roundHalfUp, sqlBaseQty } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { creditNoteLinesFrom, emptyPromoTotals, looseReturnLinesFrom, RETURN_REVENUE, returnedFreeQtySql, SALE_REVENUE_OF, saleReturnLinesFrom, sharedSaleLinesSql, type PromoTotals } from '../lines';
import {
  growthPct,
  localDaySql,
  localRangeCondition,
  normalizeReportRange,
  percentOf,
  previousPeriod,
  type ReportArgs,
  type ReportDateRange,
  type ReportSource,
} from '../query';
import { and, byRevenue, docConditions, isZero, kindSql, MIX_TOP, regionCustomerCondition, variantInfo, type Kind } from './performanceDocuments';
import { byFirstLine, creditNoteMatchSql } from './profit';

interface StaffRowOptions {
  source: ReportSource;
  credit: 'salesman' | 'creator';
  userId?: string;
  regionId?: string;
  brandId?: string;
}

/**
 * The sales lines of one period as rows of a statement, credited to their
 * staff, with returns charged back to the sale's staff, day and customer
 * (a counter return naming no sale to nobody, on its own day, and only
 * while no user or region narrows the report): channel, document, staff,
 * day, customer, variant and brand, base quantity, revenue net of tax and
 * of the line's share of its document's discount (returns: what they gave
 * back), discount, tax, the line's unit cost, free quantity, scheme
 * discount, and `first`, the key that orders entries as lines come.
 */
function staffLineRows(businessId: string, range: ReportDateRange, options: StaffRowOptions): SQL | null {
  const where = docConditions(businessId, range, { source: options.source, regionId: options.regionId, userId: options.userId, credit: options.credit });
  const invoiceStaff = options.credit === 'creator' ? `NULLIF(d.user_id, '')` : `COALESCE(NULLIF(d.salesman_id, ''), NULLIF(d.user_id, ''))`;
  const day = (alias: string) => localDaySql(sql.raw(`${alias}.created_at`));
  const first = (rank: number, doc: string, created: string, line: string) => sql.raw(`'${rank}' || char(31) || ${doc} || char(31) || ${created} || char(31) || ${line}`);
  const parts: SQL[] = [];
  const sales = (kind: Kind, table: 'orders' | 'sales_invoices', docWhere: SQL, staff: string, salesman: string) => {
    const base = sqlBaseQty(sql.raw('s.qty'), sql.raw('s.unit_factor'));
    const lines = sharedSaleLinesSql(
      table,
      docWhere,
      sql`NULLIF(d.customer_id, '') AS customer_id, NULLIF(d.user_id, '') AS user_id, ${sql.raw(salesman)} AS salesman_id, ${day('d')} AS day`,
    );
    const staffOf = staff.replace(/d\./g, 's.');
    return sql`SELECT ${kindSql(kind)} AS kind, s.doc_id, ${sql.raw(staffOf)} AS staff_id, s.day, s.customer_id, s.variant_id, COALESCE(p.brand_id, '') AS brand_id,
        ${base} AS qty, ${SALE_REVENUE_OF('s')} AS revenue, s.discount_cents + s.discount_share AS discount, s.tax_cents AS tax,
        s.cost_cents AS cost, 0 AS is_return, CASE WHEN s.is_free THEN ${base} ELSE 0 END AS free,
        CASE WHEN s.is_free THEN 0 ELSE MAX(0, s.promo_discount_cents) END + s.scheme_share AS promo,
        ${first(kind === 'pos' ? 0 : 1, 's.doc_id', 's.line_created', 's.line_id')} AS first
      FROM (${lines}) s LEFT JOIN variants v ON v.id = s.variant_id LEFT JOIN products p ON p.id = v.product_id`;
  };
  const returned = (kind: Kind, rank: number, doc: SQL, staff: SQL, dayOf: SQL, customer: SQL, factor: SQL, cost: SQL, items: 'order_items' | 'sales_invoice_items') => {
    const base = sqlBaseQty(sql.raw('i.qty'), factor);
    return sql`SELECT ${kindSql(kind)}, ${doc}, ${staff}, ${dayOf}, ${customer}, i.variant_id, COALESCE(p.brand_id, ''), -${base}, -(${RETURN_REVENUE}), -i.discount_cents,
        -i.tax_cents, ${cost}, 1, -${returnedFreeQtySql(items, base)}, 0,
        ${first(rank, 'd.id', `COALESCE(i.created_at, '')`, 'i.id')}`;
  };
  const customer = sql.raw(`NULLIF(d.customer_id, '')`);
  if (where.pos) {
    parts.push(sales('pos', 'orders', where.pos, `NULLIF(d.user_id, '')`, 'NULL'));
    parts.push(
      sql`${returned('pos', 3, sql.raw('d.id'), sql.raw(`NULLIF(d.user_id, '')`), day('d'), customer, sql.raw('i.unit_factor'), sql.raw('i.cost_cents'), 'order_items')}
        ${saleReturnLinesFrom(businessId, where.pos)}`,
    );
    if (!options.userId && !options.regionId) {
      parts.push(
        sql`SELECT 'pos', '', NULL, ${day('r')}, NULL, i.variant_id, COALESCE(p.brand_id, ''), -${sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'))}, -(${RETURN_REVENUE}),
            -i.discount_cents, -i.tax_cents, i.cost_cents, 1, 0, 0, ${first(3, `''`, `COALESCE(i.created_at, '')`, 'i.id')}
          ${looseReturnLinesFrom(businessId, range)}`,
      );
    }
  }
  if (where.invoice) {
    parts.push(sales('invoice', 'sales_invoices', where.invoice, invoiceStaff, 'd.salesman_id'));
    const match = creditNoteMatchSql();
    parts.push(
      sql`${returned('invoice', 2, sql.raw('d.id'), sql.raw(invoiceStaff), day('d'), customer, match.factor, match.cost, 'sales_invoice_items')}
        ${creditNoteLinesFrom(businessId, where.invoice)}`,
    );
  }
  if (!parts.length) return null;
  const lines = sql.join(parts, sql` UNION ALL `);
  return options.brandId ? sql`SELECT * FROM (${lines}) WHERE brand_id = ${options.brandId}` : lines;
}

const STAFF_SUM_COLUMNS = [
  'part',
  'key',
  'sub',
  'revenue',
  'pos_revenue',
  'invoice_revenue',
  'returns',
  'discount',
  'tax',
  'qty',
  'promo',
  'free',
  'free_lines',
  'free_cost',
  'costed',
  'cogs',
  'uncosted',
  'pos_docs',
  'invoice_docs',
  'customers',
  'days',
  'first',
  'name',
] as const;
type StaffSum = Record<Exclude<(typeof STAFF_SUM_COLUMNS)[number], 'part' | 'key' | 'sub' | 'first' | 'name'>, number> & {
  part: string;
  /** The staff member; null for sales nobody is credited with. */
  key: string | null;
  sub: string;
  first: string;
  name: string;
};

/**
 * One period's lines summed in one statement: per staff member (null for
 * none), per staff member and day, per brand, and per staff member and
 * brand, variant and customer (with the brand's and customer's names). A
 * line's cost of goods is round(unit cost × base quantity ÷ 10,000), only
 * where its cost is known.
 */
async function staffSums(businessId: string, range: ReportDateRange, options: StaffRowOptions): Promise<StaffSum[]> {
  const lines = staffLineRows(businessId, range, options);
  if (!lines) return [];
  const docs = sql.raw(`COUNT(DISTINCT CASE WHEN doc_id <> '' THEN kind || ':' || doc_id END)`);
  const zeros = (n: number) => sql.raw(Array.from({ length: n }, () => '0').join(', '));
  const rows = await rowsOf<Record<(typeof STAFF_SUM_COLUMNS)[number], unknown>>(
    db,
    sql`WITH lines (kind, doc_id, staff_id, day, customer_id, variant_id, brand_id, qty, revenue, discount, tax, cost, is_return, free, promo, first) AS (${lines}),
        keyed AS (SELECT l.*, CASE WHEN l.cost > 0 THEN ${sqlBaseQty(sql.raw('l.cost'), sql.raw('l.qty'))} ELSE 0 END AS cogs FROM lines l)
      SELECT 'staff' AS part, k.staff_id AS key, '' AS sub, SUM(k.revenue) AS revenue, SUM(CASE WHEN k.kind = 'pos' THEN k.revenue ELSE 0 END) AS pos_revenue,
          SUM(CASE WHEN k.kind = 'invoice' THEN k.revenue ELSE 0 END) AS invoice_revenue, SUM(CASE WHEN k.is_return THEN -k.revenue ELSE 0 END) AS returns,
          SUM(k.discount) AS discount, SUM(k.tax) AS tax, SUM(k.qty) AS qty, SUM(k.promo) AS promo, SUM(k.free) AS free,
          SUM(CASE WHEN k.free > 0 THEN 1 WHEN k.free < 0 THEN -1 ELSE 0 END) AS free_lines, SUM(CASE WHEN k.free = 0 THEN 0 WHEN k.free = k.qty THEN k.cogs WHEN k.cost > 0 THEN ${sqlBaseQty(sql.raw('k.cost'), sql.raw('k.free'))} ELSE 0 END) AS free_cost,
          SUM(CASE WHEN k.cost > 0 THEN k.revenue ELSE 0 END) AS costed, SUM(k.cogs) AS cogs, SUM(CASE WHEN k.cost > 0 THEN 0 ELSE k.revenue END) AS uncosted,
          COUNT(DISTINCT CASE WHEN k.kind = 'pos' AND k.doc_id <> '' THEN k.doc_id END) AS pos_docs,
          COUNT(DISTINCT CASE WHEN k.kind = 'invoice' AND k.doc_id <> '' THEN k.doc_id END) AS invoice_docs, COUNT(DISTINCT k.customer_id) AS customers,
          COUNT(DISTINCT CASE WHEN NOT k.is_return THEN k.day END) AS days, MIN(k.first) AS first, '' AS name
        FROM keyed k GROUP BY k.staff_id
      UNION ALL SELECT 'daily', k.staff_id, k.day, SUM(k.revenue), ${zeros(17)}, '', '' FROM keyed k WHERE k.staff_id IS NOT NULL GROUP BY k.staff_id, k.day
      UNION ALL SELECT 'brand', '', k.brand_id, SUM(k.revenue), ${zeros(5)}, SUM(k.qty), ${zeros(7)}, ${docs}, 0, 0, 0, MIN(k.first), COALESCE(b.name, '')
        FROM keyed k LEFT JOIN brands b ON b.id = k.brand_id GROUP BY k.brand_id
      UNION ALL SELECT 'staff-brand', k.staff_id, k.brand_id, SUM(k.revenue), ${zeros(5)}, SUM(k.qty), ${zeros(7)}, ${docs}, 0, 0, 0, MIN(k.first), COALESCE(b.name, '')
        FROM keyed k LEFT JOIN brands b ON b.id = k.brand_id WHERE k.staff_id IS NOT NULL GROUP BY k.staff_id, k.brand_id
      UNION ALL SELECT 'staff-variant', k.staff_id, k.variant_id, SUM(k.revenue), ${zeros(5)}, SUM(k.qty), ${zeros(7)}, ${docs}, 0, 0, 0, MIN(k.first), ''
        FROM keyed k WHERE k.staff_id IS NOT NULL GROUP BY k.staff_id, k.variant_id
      UNION ALL SELECT 'staff-customer', k.staff_id, k.customer_id, SUM(k.revenue), ${zeros(5)}, SUM(k.qty), ${zeros(7)}, ${docs}, 0, 0, 0, MIN(k.first), COALESCE(c.name, '')
        FROM keyed k LEFT JOIN customers c ON c.id = k.customer_id WHERE k.staff_id IS NOT NULL AND k.customer_id IS NOT NULL GROUP BY k.staff_id, k.customer_id`,
    STAFF_SUM_COLUMNS,
  );
  return rows.map((r) => {
    const out = { part: str(r.part), key: textOrNull(r.key), sub: str(r.sub), first: str(r.first), name: str(r.name) } as StaffSum;
    for (const c of STAFF_SUM_COLUMNS) if (!(c in out)) (out as unknown as Record<string, number>)[c] = num(r[c]);
    return out;
  });
}

/** Customer payments of the range summed per user who took them; those on cancelled invoices or exchanges are left out. */
export async function loadStaffCollections(range: ReportDateRange, options: { userId?: string; regionId?: string }): Promise<Map<string, { amount: number; count: number }>> {
  const businessId = await currentBusinessId();
  const where = and([
    sql`t.business_id = ${businessId}`,
    sql`t.deleted_at IS NULL`,
    sql`t.type = 'payment'`,
    sql`t.user_id IS NOT NULL AND t.user_id <> ''`,
    localRangeCondition(sql.raw('t.created_at'), range.from, range.to),
    options.userId ? sql`t.user_id = ${options.userId}` : undefined,
    regionCustomerCondition(businessId, sql.raw('t.customer_id'), options.regionId),
    sql`(si.id IS NULL OR si.status <> 'cancelled')`,
    sql`(ex.id IS NULL OR ex.status <> 'cancelled')`,
  ]);
  const rows = await rowsOf<{ user_id: unknown; amount: unknown; n: unknown }>(
    db,
    sql`SELECT t.user_id, COALESCE(SUM(t.amount_cents), 0) AS amount, COUNT(*) AS n
        FROM customer_transactions t LEFT JOIN sales_invoices si ON si.id = t.invoice_id LEFT JOIN exchanges ex ON ex.id = t.exchange_id
        WHERE ${where} GROUP BY t.user_id`,
    ['user_id', 'amount', 'n'],
  );
  return new Map(rows.map((r) => [str(r.user_id), { amount: num(r.amount), count: num(r.n) }]));
}

export interface MixEntry {
  id: string;
  name: string;
  sub: string | null;
  qty: number;
  revenue_cents: number;
  doc_count: number;
  share_pct: number;
}

export interface StaffEntry {
  user_id: string;
  user_name: string;
  role: string;
  active: boolean;
  pos_order_count: number;
  invoice_count: number;
  doc_count: number;
  qty: number;
  pos_revenue_cents: number;
  invoice_revenue_cents: number;
  revenue_cents: number;
  returns_cents: number;
  discount_cents: number;
  promo: PromoTotals;
  tax_cents: number;
  costed_revenue_cents: number;
  cogs_cents: number;
  gross_profit_cents: number;
  margin_pct: number;
  uncosted_revenue_cents: number;
  collections_cents: number;
  collection_count: number;
  customer_count: number;
  active_days: number;
  avg_sale_cents: number;
  share_pct: number;
  prev_revenue_cents: number;
  change_pct: number | null;
  brands: MixEntry[];
  products: MixEntry[];
  product_count: number;
  customers: MixEntry[];
  daily: { date: string; revenue_cents: number }[];
}

export interface StaffPerformance {
  range: ReportDateRange;
  prev_range: ReportDateRange;
  credit: 'salesman' | 'creator';
  staff: StaffEntry[];
  brands: MixEntry[];
  total_revenue_cents: number;
  total_qty: number;
  total_doc_count: number;
  total_returns_cents: number;
  total_gross_profit_cents: number;
  total_costed_revenue_cents: number;
  total_collections_cents: number;
  total_promo: PromoTotals;
  prev_total_revenue_cents: number;
  total_change_pct: number | null;
  staff_count: number;
  unattributed_revenue_cents: number;
  unattributed_returns_cents: number;
  generated_at: string;
}

/** A mix of one staff member (or of all): entries with their names, quantity, revenue and documents, in the order lines came. */
function mixOf(sums: readonly StaffSum[]) {
  const entries = [...sums].sort(byFirstLine);
  const live = entries.filter((e) => !isZero(e.qty, e.revenue));
  return {
    list(base: number, top?: number, sub: (e: StaffSum) => string | null = () => null, name: (e: StaffSum) => string = (e) => (e.name ? applyTextDisplayFormat(e.name) : '')): MixEntry[] {
      const all = live
        .map((e) => ({ id: e.sub, name: name(e), sub: sub(e), qty: fromFixedQty(e.qty), revenue_cents: e.revenue, doc_count: e.pos_docs, share_pct: percentOf(e.revenue, base) }))
        .filter((e) => !isZero(e.qty, e.revenue_cents))
        .sort(byRevenue);
      return top === undefined ? all : all.slice(0, top);
    },
    size: live.length,
  };
}

/** Sales per staff member net of returns, with mixes, collections and the previous period's revenue. */
export async function getStaffPerformance(args: Partial<ReportArgs> = {}, now?: Clock): Promise<StaffPerformance> {
  const { dateRange: range, source = 'both', credit = 'salesman', userId, regionId, brandId } = normalizeReportRange(args, now);
  const prevRange = previousPeriod(range);
  const businessId = await currentBusinessId();
  const options = { source, credit, userId, regionId, brandId };
  const [current, previous, collections, users] = await Promise.all([
    staffSums(businessId, range, options),
    staffSums(businessId, prevRange, options),
    loadStaffCollections(range, { userId, regionId }),
    rowsOf<{ id: unknown; name: unknown; role: unknown; can_login: unknown; active: unknown }>(
      db,
      sql`SELECT id, name, role, can_login, active FROM users WHERE business_id = ${businessId}`,
      ['id', 'name', 'role', 'can_login', 'active'],
    ),
  ]);
  const info = await variantInfo(current.filter((s) => s.part === 'staff-variant').map((s) => s.sub));
  const userOf = new Map(users.map((u) => [str(u.id), u]));
  const byStaff = (part: string) => {
    const out = new Map<string, StaffSum[]>();
    for (const s of current) if (s.part === part && s.key !== null) out.set(s.key, [...(out.get(s.key) ?? []), s]);
    return out;
  };
  const [daily, brands, products, customers] = [byStaff('daily'), byStaff('staff-brand'), byStaff('staff-variant'), byStaff('staff-customer')];

  const prevStaff = previous.filter((s) => s.part === 'staff');
  const prevByStaff = new Map(prevStaff.flatMap((s) => (s.key === null ? [] : [[s.key, s.revenue] as const])));
  const prevTotal = prevStaff.reduce((sum, s) => sum + s.revenue, 0);

  const staffRows = current.filter((s) => s.part === 'staff').sort(byFirstLine);
  const totals = { revenue: 0, qty: 0, returns: 0, costed: 0, cogs: 0, promo: emptyPromoTotals(), docs: 0, unattributed: 0, unattributedReturns: 0 };
  for (const s of staffRows) {
    totals.revenue += s.revenue;
    totals.qty += s.qty;
    totals.returns += s.returns;
    totals.costed += s.costed;
    totals.cogs += s.cogs;
    totals.promo.scheme_discount_cents += s.promo;
    totals.promo.free_qty_units += s.free;
    totals.promo.free_line_count += s.free_lines;
    totals.promo.free_cost_cents += s.free_cost;
    totals.docs += s.pos_docs + s.invoice_docs;
    if (s.key === null) {
      totals.unattributed += s.revenue;
      totals.unattributedReturns += s.returns;
    }
  }

  const entryOf = (id: string, s: StaffSum | undefined): StaffEntry => {
    const u = userOf.get(id);
    const revenue = s?.revenue ?? 0;
    const docCount = (s?.pos_docs ?? 0) + (s?.invoice_docs ?? 0);
    const costed = s?.costed ?? 0;
    const gross = costed - (s?.cogs ?? 0);
    const prev = prevByStaff.get(id) ?? 0;
    const productMix = mixOf(products.get(id) ?? []);
    return {
      user_id: id,
      user_name: applyTextDisplayFormat(str(u?.name)),
      role: u && !flag(u.can_login) ? '' : str(u?.role) || 'cashier',
      active: u ? flag(u.active) : false,
      pos_order_count: s?.pos_docs ?? 0,
      invoice_count: s?.invoice_docs ?? 0,
      doc_count: docCount,
      qty: fromFixedQty(s?.qty ?? 0),
      pos_revenue_cents: s?.pos_revenue ?? 0,
      invoice_revenue_cents: s?.invoice_revenue ?? 0,
      revenue_cents: revenue,
      returns_cents: s?.returns ?? 0,
      discount_cents: s?.discount ?? 0,
      promo: { free_qty_units: s?.free ?? 0, free_cost_cents: s?.free_cost ?? 0, free_line_count: s?.free_lines ?? 0, scheme_discount_cents: s?.promo ?? 0 },
      tax_cents: s?.tax ?? 0,
      costed_revenue_cents: costed,
      cogs_cents: s?.cogs ?? 0,
      gross_profit_cents: gross,
      margin_pct: percentOf(gross, costed),
      uncosted_revenue_cents: s?.uncosted ?? 0,
      collections_cents: collections.get(id)?.amount ?? 0,
      collection_count: collections.get(id)?.count ?? 0,
      customer_count: s?.customers ?? 0,
      active_days: s?.days ?? 0,
      avg_sale_cents: docCount > 0 ? roundHalfUp(revenue / docCount) : 0,
      share_pct: percentOf(revenue, totals.revenue),
      prev_revenue_cents: prev,
      change_pct: growthPct(revenue, prev),
      brands: mixOf(brands.get(id) ?? []).list(revenue),
      products: productMix.list(revenue, MIX_TOP, (e) => info.get(e.sub)?.sku ?? null, (e) => info.get(e.sub)?.product_name ?? ''),
      product_count: productMix.size,
      customers: mixOf(customers.get(id) ?? []).list(revenue, MIX_TOP),
      daily: (daily.get(id) ?? []).map((d) => ({ date: d.sub, revenue_cents: d.revenue })).sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)),
    };
  };
  // Staff in the order their lines came, then those who only collected.
  const credited = staffRows.flatMap((s) => (s.key === null ? [] : [entryOf(s.key, s)]));
  const seen = new Set(credited.map((e) => e.user_id));
  const collectorsOnly = [...collections.keys()].filter((id) => !seen.has(id)).map((id) => entryOf(id, undefined));
  const staff = [...credited, ...collectorsOnly].filter((e) => e.revenue_cents !== 0 || e.collections_cents !== 0 || e.doc_count > 0).sort(byRevenue);

  return {
    range,
    prev_range: prevRange,
    credit,
    staff,
    brands: mixOf(current.filter((s) => s.part === 'brand')).list(totals.revenue),
    total_revenue_cents: totals.revenue,
    total_qty: fromFixedQty(totals.qty),
    total_doc_count: totals.docs,
    total_returns_cents: totals.returns,
    total_gross_profit_cents: totals.costed - totals.cogs,
    total_costed_revenue_cents: totals.costed,
    total_collections_cents: [...collections.values()].reduce((s, c) => s + c.amount, 0),
    total_promo: totals.promo,
    prev_total_revenue_cents: prevTotal,
    total_change_pct: growthPct(totals.revenue, prevTotal),
    staff_count: staff.length,
    unattributed_revenue_cents: totals.unattributed,
    unattributed_returns_cents: totals.unattributedReturns,
    generated_at: getCurrentDateTime(now),
  };
}
