/**
 * Product performance: what sells and rises, by product, brand, category and
 * customer region, against the previous period of the same length. A return
 * is charged back to the sale it reverses. Each period's lines, returns
 * among them, are summed in one statement per variant, region, brand and the
 * rest (document discounts spread over lines with window functions), so no
 * line crosses to the page. Read-only; money in cents, quantities scaled by
 * 10,000 until the result.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str } from '../../catalogue/context';
import { fromFixedQty, sqlBaseQty } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { creditNoteLinesFrom, freeLineSql, looseReturnLinesFrom, RETURN_REVENUE, returnedFreeQtySql, SALE_REVENUE, saleReturnLinesFrom, sharedSaleLinesSql } from '../lines';
import { growthPct, normalizeReportRange, percentOf, previousPeriod, type ReportArgs, type ReportDateRange, type ReportSource } from '../query';
import { and, byRevenue, docConditions, kindSql, MIX_TOP, namesById, variantInfo, type Kind } from './performanceDocuments';
import { byFirstLine } from './profit';

interface ProductRowOptions {
  source: ReportSource;
  brandId?: string;
  categoryId?: string;
  customerId?: string;
  variantId?: string;
  regionId?: string;
}

/**
 * The sales lines of one period as rows of a statement, returns as negative
 * rows under the sale they reverse (a counter return naming no sale under
 * none, and only while no customer or region narrows the report): channel,
 * document, customer, variant with its brand and category, base quantity,
 * revenue and free quantity, and `first`, the key that orders variants and
 * regions as the lines come (counter sales, invoices, credit notes, counter
 * returns; each by document). Null when nothing is read.
 */
function productLineRows(businessId: string, range: ReportDateRange, options: ProductRowOptions): SQL | null {
  const where = docConditions(businessId, range, { source: options.source, customerId: options.customerId, regionId: options.regionId });
  const brand = options.brandId ? sql`p.brand_id = ${options.brandId}` : undefined;
  const variant = options.variantId ? sql`i.variant_id = ${options.variantId}` : undefined;
  const saleFilter = and([brand, options.categoryId ? sql`p.category_id = ${options.categoryId}` : undefined, variant, sql`1 = 1`]);
  // A returned line keeps to the category's live products.
  const returnFilter = and([
    brand,
    options.categoryId
      ? sql`p.id IN (SELECT cp.id FROM products cp WHERE cp.business_id = ${businessId} AND cp.deleted_at IS NULL AND cp.category_id = ${options.categoryId})`
      : undefined,
    variant,
    sql`1 = 1`,
  ]);
  const base = sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'));
  const row = (rank: number, kind: Kind, doc: SQL, customer: SQL, sign: '' | '-', free: SQL, revenue: SQL) => {
    const s = sql.raw(sign);
    return sql`SELECT ${kindSql(kind)} AS kind, ${doc} AS doc_id, ${customer} AS customer_id, i.variant_id AS variant_id,
        COALESCE(p.brand_id, '') AS brand_id, COALESCE(p.category_id, '') AS category_id, ${s}${base} AS qty, ${s}(${revenue}) AS revenue,
        ${s}(${free}) AS free, '${sql.raw(String(rank))}' || char(31) || ${doc} || char(31) || i.variant_id AS first`;
  };
  const customer = sql.raw(`NULLIF(d.customer_id, '')`);
  const parts: SQL[] = [];
  const filtered = (from: SQL, filter: SQL) => sql`${from} AND ${filter}`;
  // Sales count their lines as profit and loss does: tax apart, the document's discount shared by value.
  const saleFrom = (kind: Kind, docWhere: SQL) => {
    const table = kind === 'pos' ? 'orders' : 'sales_invoices';
    return sql`FROM (${sharedSaleLinesSql(table, docWhere, sql.raw(`NULLIF(d.customer_id, '') AS customer_id`))}) i JOIN variants v ON v.id = i.variant_id
      JOIN products p ON p.id = v.product_id WHERE ${saleFilter}`;
  };
  const saleDoc = sql.raw('i.doc_id');
  const soldFree = sql`CASE WHEN ${freeLineSql('i')} THEN ${base} ELSE 0 END`;
  const saleCustomer = sql.raw('i.customer_id');
  if (where.pos) {
    parts.push(
      sql`${row(0, 'pos', saleDoc, saleCustomer, '', soldFree, SALE_REVENUE)} ${saleFrom('pos', where.pos)}`,
      sql`${row(3, 'pos', sql.raw('d.id'), customer, '-', returnedFreeQtySql('order_items', base), RETURN_REVENUE)} ${filtered(saleReturnLinesFrom(businessId, where.pos), returnFilter)}`,
    );
    if (!options.customerId && !options.regionId) {
      parts.push(sql`${row(3, 'pos', sql.raw(`''`), sql.raw('NULL'), '-', sql.raw('0'), RETURN_REVENUE)} ${filtered(looseReturnLinesFrom(businessId, range), returnFilter)}`);
    }
  }
  if (where.invoice) {
    parts.push(
      sql`${row(1, 'invoice', saleDoc, saleCustomer, '', soldFree, SALE_REVENUE)} ${saleFrom('invoice', where.invoice)}`,
      sql`${row(2, 'invoice', sql.raw('d.id'), customer, '-', returnedFreeQtySql('sales_invoice_items', base), RETURN_REVENUE)} ${filtered(creditNoteLinesFrom(businessId, where.invoice), returnFilter)}`,
    );
  }
  return parts.length ? sql.join(parts, sql` UNION ALL `) : null;
}

interface ProductSum {
  part: string;
  key: string;
  sub: string;
  qty: number;
  revenue: number;
  free: number;
  customers: number;
  docs: number;
  first: string;
  name: string;
  extra: string;
}

const PRODUCT_SUM_COLUMNS = ['part', 'key', 'sub', 'qty', 'revenue', 'free', 'customers', 'docs', 'first', 'name', 'extra'] as const;

/**
 * One period's lines summed in one statement: per variant (with its
 * product, SKU, brand and category and their live names), per region of
 * the buyer (with its name), per region and variant, per brand and per
 * category, and in all (`extra` then says which channels had lines).
 */
async function productSums(businessId: string, range: ReportDateRange, options: ProductRowOptions): Promise<ProductSum[]> {
  const lines = productLineRows(businessId, range, options);
  if (!lines) return [];
  const docKey = sql.raw(`COUNT(DISTINCT CASE WHEN doc_id <> '' THEN kind || ':' || doc_id END)`);
  const rows = await rowsOf<Record<(typeof PRODUCT_SUM_COLUMNS)[number], unknown>>(
    db,
    sql`WITH lines AS (${lines}),
        keyed AS (SELECT l.*, COALESCE(c.region_id, '') AS region FROM lines l LEFT JOIN customers c ON c.id = l.customer_id)
      SELECT 'variant' AS part, k.variant_id AS key, '' AS sub, SUM(k.qty) AS qty, SUM(k.revenue) AS revenue, SUM(k.free) AS free,
          COUNT(DISTINCT k.customer_id) AS customers, ${docKey} AS docs, MIN(k.first) AS first, '' AS name, '' AS extra
        FROM keyed k GROUP BY k.variant_id
      UNION ALL SELECT 'region', k.region, '', SUM(k.qty), SUM(k.revenue), 0, COUNT(DISTINCT k.customer_id), 0, MIN(k.first), rg.name, ''
        FROM keyed k LEFT JOIN regions rg ON rg.id = k.region GROUP BY k.region
      UNION ALL SELECT 'region-variant', k.region, k.variant_id, SUM(k.qty), SUM(k.revenue), 0, 0, 0, MIN(k.first), '', ''
        FROM keyed k GROUP BY k.region, k.variant_id
      UNION ALL SELECT 'brand', k.brand_id, '', SUM(k.qty), SUM(k.revenue), 0, 0, 0, '', '', '' FROM keyed k GROUP BY k.brand_id
      UNION ALL SELECT 'category', k.category_id, '', SUM(k.qty), SUM(k.revenue), 0, 0, 0, '', '', '' FROM keyed k GROUP BY k.category_id
      UNION ALL SELECT 'total', '', '', SUM(k.qty), SUM(k.revenue), SUM(k.free), COUNT(DISTINCT k.customer_id), ${docKey}, '', '',
          COALESCE(MAX(k.kind = 'pos'), 0) || COALESCE(MAX(k.kind = 'invoice'), 0)
        FROM keyed k`,
    PRODUCT_SUM_COLUMNS,
  );
  return rows.map((r) => ({
    part: str(r.part),
    key: str(r.key),
    sub: str(r.sub),
    qty: num(r.qty),
    revenue: num(r.revenue),
    free: num(r.free),
    customers: num(r.customers),
    docs: num(r.docs),
    first: str(r.first),
    name: str(r.name),
    extra: str(r.extra),
  }));
}

export interface ProductPerformanceEntry {
  variant_id: string;
  product_id: string;
  product_name: string;
  variant_sku: string | null;
  brand_id: string;
  brand_name: string;
  category_id: string;
  category_name: string;
  qty: number;
  revenue_cents: number;
  free_qty: number;
  customer_count: number;
  doc_count: number;
  prev_qty: number;
  prev_revenue_cents: number;
  change_pct: number | null;
  share_pct: number;
}

export interface PerformanceGroup {
  id: string;
  name: string;
  qty: number;
  revenue_cents: number;
  product_count: number;
  prev_revenue_cents: number;
  change_pct: number | null;
  share_pct: number;
}

export interface RegionProduct {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  qty: number;
  revenue_cents: number;
  share_pct: number;
}

export interface RegionPerformance {
  region_id: string;
  region_name: string;
  qty: number;
  revenue_cents: number;
  customer_count: number;
  product_count: number;
  prev_revenue_cents: number;
  change_pct: number | null;
  share_pct: number;
  products: RegionProduct[];
}

export interface ProductPerformance {
  range: ReportDateRange;
  prev_range: ReportDateRange;
  products: ProductPerformanceEntry[];
  brands: PerformanceGroup[];
  categories: PerformanceGroup[];
  regions: RegionPerformance[];
  total_qty: number;
  total_free_qty: number;
  total_revenue_cents: number;
  prev_total_revenue_cents: number;
  total_change_pct: number | null;
  product_count: number;
  customer_count: number;
  doc_count: number;
  has_pos: boolean;
  has_invoices: boolean;
  generated_at: string;
}

/** The listed products summed per brand or category (named after its first product), against the previous period's revenue. */
export function groupProducts(
  products: readonly ProductPerformanceEntry[],
  totalRevenue: number,
  keyOf: (p: ProductPerformanceEntry) => string,
  nameOf: (p: ProductPerformanceEntry) => string,
  prev: Map<string, { revenue: number }>,
): PerformanceGroup[] {
  const groups = new Map<string, PerformanceGroup>();
  for (const p of products) {
    const id = keyOf(p);
    const g = groups.get(id) ?? { id, name: nameOf(p), qty: 0, revenue_cents: 0, product_count: 0, prev_revenue_cents: prev.get(id)?.revenue ?? 0, change_pct: null, share_pct: 0 };
    g.qty += p.qty;
    g.revenue_cents += p.revenue_cents;
    g.product_count += 1;
    groups.set(id, g);
  }
  return [...groups.values()]
    .map((g) => ({ ...g, qty: Math.round(g.qty * 10_000) / 10_000, change_pct: growthPct(g.revenue_cents, g.prev_revenue_cents), share_pct: percentOf(g.revenue_cents, totalRevenue) }))
    .sort(byRevenue);
}

/** The sums of one part, by key (and sub-key), in the order the lines first came. */
function partOf(sums: readonly ProductSum[], part: string): ProductSum[] {
  return sums.filter((s) => s.part === part).sort(byFirstLine);
}

/** What sold in the range against the previous period of the same length, by product, brand, category and region. */
export async function getProductPerformance(args: Partial<ReportArgs> = {}, now?: Clock): Promise<ProductPerformance> {
  const { dateRange: range, source = 'both', brandId, categoryId, customerId, variantId, regionId } = normalizeReportRange(args, now);
  const prevRange = previousPeriod(range);
  const businessId = await currentBusinessId();
  const options = { source, brandId, categoryId, customerId, variantId, regionId };
  const [current, previous] = await Promise.all([productSums(businessId, range, options), productSums(businessId, prevRange, options)]);
  const variants = partOf(current, 'variant');
  const info = await variantInfo(variants.map((v) => v.key));
  const [brandNames, categoryNames] = await Promise.all([
    namesById('brands', [...info.values()].map((v) => v.brand_id), true),
    namesById('product_categories', [...info.values()].map((v) => v.category_id), true),
  ]);
  const prevBy = (part: string) => new Map(previous.filter((s) => s.part === part).map((s) => [s.key, { qty: s.qty, revenue: s.revenue }]));
  const prevVariant = prevBy('variant');
  const prevRegion = prevBy('region');
  const total = current.find((s) => s.part === 'total');
  const prevTotal = previous.find((s) => s.part === 'total')?.revenue ?? 0;
  const totalRevenue = total?.revenue ?? 0;

  const products: ProductPerformanceEntry[] = variants
    .filter((v) => v.revenue !== 0 || v.qty !== 0)
    .map((v) => {
      const meta = info.get(v.key);
      const prev = prevVariant.get(v.key) ?? { qty: 0, revenue: 0 };
      const brand = meta?.brand_id ?? '';
      const category = meta?.category_id ?? '';
      return {
        variant_id: v.key,
        product_id: meta?.product_id ?? '',
        product_name: meta?.product_name ?? '',
        variant_sku: meta?.sku ?? null,
        brand_id: brand,
        brand_name: brandNames.get(brand) ?? '',
        category_id: category,
        category_name: categoryNames.get(category) ?? '',
        qty: fromFixedQty(v.qty),
        revenue_cents: v.revenue,
        free_qty: fromFixedQty(v.free),
        customer_count: v.customers,
        doc_count: v.docs,
        prev_qty: fromFixedQty(prev.qty),
        prev_revenue_cents: prev.revenue,
        change_pct: growthPct(v.revenue, prev.revenue),
        share_pct: percentOf(v.revenue, totalRevenue),
      };
    })
    .sort(byRevenue);

  const regionVariants = partOf(current, 'region-variant');
  const regions: RegionPerformance[] = partOf(current, 'region')
    .map((g) => {
      const listed = regionVariants.filter((v) => v.key === g.key && (v.revenue !== 0 || v.qty !== 0));
      const prev = prevRegion.get(g.key)?.revenue ?? 0;
      return {
        region_id: g.key,
        region_name: g.name ? applyTextDisplayFormat(g.name) : '',
        qty: fromFixedQty(g.qty),
        revenue_cents: g.revenue,
        customer_count: g.customers,
        product_count: listed.length,
        prev_revenue_cents: prev,
        change_pct: growthPct(g.revenue, prev),
        share_pct: percentOf(g.revenue, totalRevenue),
        products: listed
          .map((v) => ({
            variant_id: v.sub,
            product_name: info.get(v.sub)?.product_name ?? '',
            variant_sku: info.get(v.sub)?.sku ?? null,
            qty: fromFixedQty(v.qty),
            revenue_cents: v.revenue,
            share_pct: percentOf(v.revenue, g.revenue),
          }))
          .sort(byRevenue)
          .slice(0, MIX_TOP),
      };
    })
    .filter((r) => r.products.length > 0)
    .sort(byRevenue);

  return {
    range,
    prev_range: prevRange,
    products,
    brands: groupProducts(products, totalRevenue, (p) => p.brand_id, (p) => p.brand_name, prevBy('brand')),
    categories: groupProducts(products, totalRevenue, (p) => p.category_id, (p) => p.category_name, prevBy('category')),
    regions,
    total_qty: fromFixedQty(total?.qty ?? 0),
    total_free_qty: fromFixedQty(total?.free ?? 0),
    total_revenue_cents: totalRevenue,
    prev_total_revenue_cents: prevTotal,
    total_change_pct: growthPct(totalRevenue, prevTotal),
    product_count: products.length,
    customer_count: total?.customers ?? 0,
    doc_count: total?.docs ?? 0,
    has_pos: total?.extra[0] === '1',
    has_invoices: total?.extra[1] === '1',
    generated_at: getCurrentDateTime(now),
  };
}
