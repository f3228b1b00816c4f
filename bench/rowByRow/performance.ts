/**
 * Product and staff performance as they were summed before their sums
 * moved into SQL: lines per document (product) and per line (staff) read
 * through the bridge and summed in the page. The benchmark's baseline only.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, flag, num, rowsOf, str, textOrNull } from '../../web/src/catalogue/context';
import { fixedQtyInBaseUnits, fromFixedQty, roundHalfUp, sqlBaseQty } from '../../web/src/catalogue/quantity';
import { db } from '../../web/src/data/database';
import { getCurrentDateTime, type Clock } from '../../web/src/lib/dates';
import { applyTextDisplayFormat } from '../../web/src/settings/store';
import { emptyPromoTotals, getInvoiceReturnLines, getPosReturnLines, isReturnedFreeLine, loadFreeLineKeys } from '../../web/src/reports/lines';
import { growthPct, inList, localDaySql, normalizeReportRange, percentOf, previousPeriod, selectInChunks, type ReportArgs, type ReportDateRange, type ReportSource } from '../../web/src/reports/query';
import { blankToNull } from '../../web/src/reports/queries/documents';
import { and, byRevenue, docConditions, isZero, MIX_TOP, namesById, variantInfo, type Kind } from '../../web/src/reports/queries/performanceDocuments';
import { groupProducts, type ProductPerformance, type ProductPerformanceEntry, type RegionPerformance } from '../../web/src/reports/queries/productPerformance';
import { loadStaffCollections, type MixEntry, type StaffEntry, type StaffPerformance } from '../../web/src/reports/queries/staffPerformance';
import { freeLineSql } from '../../web/src/reports/queries/sales';
import { indexLines } from './profit';
import { allocatedLines, saleLines } from '../../web/src/reports/queries/profit';

interface PerfDoc {
  id: string;
  kind: Kind;
  customer_id: string | null;
  user_id: string | null;
  salesman_id: string | null;
  day: string;
  discount_cents: number;
  promo_discount_cents: number;
  promotion_id: string | null;
}

const DOC_COLUMNS = ['id', 'customer_id', 'user_id', 'salesman_id', 'day', 'discount_cents', 'promo_discount_cents', 'promotion_id'] as const;

async function loadDocs(kind: Kind, where: SQL | null): Promise<PerfDoc[]> {
  if (!where) return [];
  const table = kind === 'pos' ? 'orders' : 'sales_invoices';
  const salesman = kind === 'pos' ? sql.raw('NULL') : sql.raw('d.salesman_id');
  const rows = await rowsOf<Record<(typeof DOC_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT d.id, d.customer_id, d.user_id, ${salesman} AS salesman_id, ${localDaySql(sql.raw('d.created_at'))} AS day, d.discount_cents,
          d.promo_discount_cents, d.promotion_id
        FROM ${sql.raw(table)} d WHERE ${where} ORDER BY d.id`,
    DOC_COLUMNS,
  );
  return rows.map((r) => ({
    id: str(r.id),
    kind,
    customer_id: blankToNull(r.customer_id),
    user_id: blankToNull(r.user_id),
    salesman_id: blankToNull(r.salesman_id),
    day: str(r.day),
    discount_cents: num(r.discount_cents),
    promo_discount_cents: num(r.promo_discount_cents),
    promotion_id: blankToNull(r.promotion_id),
  }));
}

interface ProductSalesRow {
  kind: Kind;
  doc_id: string;
  variant_id: string;
  product_id: string;
  variant_sku: string | null;
  customer_id: string | null;
  qty_units: number;
  revenue_cents: number;
  free_qty_units: number;
}

interface ProductRowOptions {
  source: ReportSource;
  brandId?: string;
  categoryId?: string;
  customerId?: string;
  variantId?: string;
  regionId?: string;
}

/** Sales rows per document and variant of one period, returns as negative rows under the sale they reverse. */
async function loadProductSalesRows(range: ReportDateRange, options: ProductRowOptions): Promise<ProductSalesRow[]> {
  const businessId = await currentBusinessId();
  const where = docConditions(businessId, range, { source: options.source, customerId: options.customerId, regionId: options.regionId });
  const lineFilter = and([
    options.brandId ? sql`p.brand_id = ${options.brandId}` : undefined,
    options.categoryId ? sql`p.category_id = ${options.categoryId}` : undefined,
    options.variantId ? sql`i.variant_id = ${options.variantId}` : undefined,
    sql`i.deleted_at IS NULL`,
  ]);
  const sums = (kind: Kind, docWhere: SQL | null) => {
    if (!docWhere) return Promise.resolve([] as ProductSalesRow[]);
    const [table, items, column] = kind === 'pos' ? ['orders', 'order_items', 'order_id'] : ['sales_invoices', 'sales_invoice_items', 'invoice_id'];
    const base = sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'));
    return rowsOf<Record<'doc_id' | 'variant_id' | 'product_id' | 'sku' | 'customer_id' | 'qty' | 'revenue' | 'free', unknown>>(
      db,
      sql`SELECT d.id AS doc_id, i.variant_id, v.product_id, v.sku, d.customer_id, COALESCE(SUM(${base}), 0) AS qty,
            COALESCE(SUM(i.total_cents), 0) AS revenue, COALESCE(SUM(CASE WHEN ${freeLineSql('i')} THEN ${base} ELSE 0 END), 0) AS free
          FROM ${sql.raw(table)} d JOIN ${sql.raw(items)} i ON i.${sql.raw(column)} = d.id
          JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
          WHERE ${docWhere} AND ${lineFilter} GROUP BY d.id, i.variant_id`,
      ['doc_id', 'variant_id', 'product_id', 'sku', 'customer_id', 'qty', 'revenue', 'free'],
    ).then((rows) =>
      rows.map((r) => ({
        kind,
        doc_id: str(r.doc_id),
        variant_id: str(r.variant_id),
        product_id: str(r.product_id),
        variant_sku: textOrNull(r.sku),
        customer_id: blankToNull(r.customer_id),
        qty_units: num(r.qty),
        revenue_cents: num(r.revenue),
        free_qty_units: num(r.free),
      })),
    );
  };
  const [posDocs, invoiceDocs, posRows, invoiceRows] = await Promise.all([
    loadDocs('pos', where.pos),
    loadDocs('invoice', where.invoice),
    sums('pos', where.pos),
    sums('invoice', where.invoice),
  ]);
  const customerOf = new Map([...posDocs, ...invoiceDocs].map((d) => [d.id, d.customer_id]));
  const restricted = Boolean(options.customerId ?? options.regionId);
  const brand = options.brandId ? { brandId: options.brandId } : {};
  const [invoiceReturns, posReturns, categoryProducts] = await Promise.all([
    where.invoice ? getInvoiceReturnLines(invoiceDocs.map((d) => d.id), brand) : Promise.resolve([]),
    where.pos ? getPosReturnLines(posDocs.map((d) => d.id), range, brand) : Promise.resolve([]),
    options.categoryId
      ? rowsOf<{ id: unknown }>(db, sql`SELECT id FROM products WHERE business_id = ${businessId} AND deleted_at IS NULL AND category_id = ${options.categoryId}`, ['id']).then(
          (rows) => new Set(rows.map((r) => str(r.id))),
        )
      : Promise.resolve(null),
  ]);
  const passes = (line: { product_id: string; variant_id: string }) =>
    (!categoryProducts || categoryProducts.has(line.product_id)) && (!options.variantId || line.variant_id === options.variantId);
  const freeKeys = await loadFreeLineKeys(
    [...new Set(posReturns.filter((l) => l.price_cents === 0).flatMap((l) => (l.original_order_id ? [l.original_order_id] : [])))],
    [...new Set(invoiceReturns.filter((l) => l.price_cents === 0).map((l) => l.original_invoice_id))],
  );
  const out = [...posRows, ...invoiceRows];
  for (const l of invoiceReturns) {
    if (!passes(l)) continue;
    const qty = fixedQtyInBaseUnits(l.qty, l.unit_factor);
    out.push({
      kind: 'invoice',
      doc_id: l.original_invoice_id,
      variant_id: l.variant_id,
      product_id: l.product_id,
      variant_sku: l.variant_sku,
      customer_id: customerOf.get(l.original_invoice_id) ?? null,
      qty_units: -qty,
      revenue_cents: -l.total_cents,
      free_qty_units: isReturnedFreeLine(freeKeys, l.original_invoice_id, l) ? -qty : 0,
    });
  }
  for (const l of posReturns) {
    if (!passes(l)) continue;
    const sold = l.original_order_id !== null && customerOf.has(l.original_order_id);
    if (restricted && !sold) continue;
    const qty = fixedQtyInBaseUnits(l.qty, l.unit_factor);
    out.push({
      kind: 'pos',
      doc_id: sold ? (l.original_order_id ?? '') : '',
      variant_id: l.variant_id,
      product_id: l.product_id,
      variant_sku: l.variant_sku,
      customer_id: sold ? (customerOf.get(l.original_order_id ?? '') ?? null) : null,
      qty_units: -qty,
      revenue_cents: -l.total_cents,
      free_qty_units: isReturnedFreeLine(freeKeys, l.original_order_id, l) ? -qty : 0,
    });
  }
  return out;
}

function sumBy<K>(rows: readonly ProductSalesRow[], key: (r: ProductSalesRow) => K): Map<K, { qty: number; revenue: number }> {
  const out = new Map<K, { qty: number; revenue: number }>();
  for (const r of rows) {
    const k = key(r);
    const entry = out.get(k) ?? { qty: 0, revenue: 0 };
    entry.qty += r.qty_units;
    entry.revenue += r.revenue_cents;
    out.set(k, entry);
  }
  return out;
}

/** What sold in the range against the previous period of the same length, by product, brand, category and region. */
export async function getProductPerformanceRowByRow(args: Partial<ReportArgs> = {}, now?: Clock): Promise<ProductPerformance> {
  const { dateRange: range, source = 'both', brandId, categoryId, customerId, variantId, regionId } = normalizeReportRange(args, now);
  const prevRange = previousPeriod(range);
  const options = { source, brandId, categoryId, customerId, variantId, regionId };
  const [current, previous] = await Promise.all([loadProductSalesRows(range, options), loadProductSalesRows(prevRange, options)]);
  const info = await variantInfo([...current, ...previous].map((r) => r.variant_id));
  const [brandNames, categoryNames, customers] = await Promise.all([
    namesById('brands', [...info.values()].map((v) => v.brand_id), true),
    namesById('product_categories', [...info.values()].map((v) => v.category_id), true),
    selectInChunks([...new Set(current.flatMap((r) => (r.customer_id ? [r.customer_id] : [])))], (piece) =>
      rowsOf<{ id: unknown; region_id: unknown }>(db, sql`SELECT id, region_id FROM customers WHERE id IN (${inList(piece)})`, ['id', 'region_id']),
    ),
  ]);
  const regionOfCustomer = new Map(customers.map((c) => [str(c.id), str(c.region_id)]));
  const regionNames = await namesById('regions', [...regionOfCustomer.values()], false);
  const brandOf = (variant: string) => info.get(variant)?.brand_id ?? '';
  const categoryOf = (variant: string) => info.get(variant)?.category_id ?? '';
  const regionOf = (r: ProductSalesRow) => (r.customer_id ? (regionOfCustomer.get(r.customer_id) ?? '') : '');

  // Previous customers' regions are read from the same look-up; a customer only seen before has no region key.
  const prevCustomers = [...new Set(previous.flatMap((r) => (r.customer_id && !regionOfCustomer.has(r.customer_id) ? [r.customer_id] : [])))];
  const prevRegionRows = await selectInChunks(prevCustomers, (piece) =>
    rowsOf<{ id: unknown; region_id: unknown }>(db, sql`SELECT id, region_id FROM customers WHERE id IN (${inList(piece)})`, ['id', 'region_id']),
  );
  for (const c of prevRegionRows) regionOfCustomer.set(str(c.id), str(c.region_id));

  const prevVariant = sumBy(previous, (r) => r.variant_id);
  const prevBrand = sumBy(previous, (r) => brandOf(r.variant_id));
  const prevCategory = sumBy(previous, (r) => categoryOf(r.variant_id));
  const prevRegion = sumBy(previous, regionOf);
  const prevTotal = previous.reduce((s, r) => s + r.revenue_cents, 0);

  const totalRevenue = current.reduce((s, r) => s + r.revenue_cents, 0);
  const perVariant = new Map<string, { qty: number; revenue: number; free: number; customers: Set<string>; docs: Set<string> }>();
  for (const r of current) {
    const v = perVariant.get(r.variant_id) ?? { qty: 0, revenue: 0, free: 0, customers: new Set<string>(), docs: new Set<string>() };
    v.qty += r.qty_units;
    v.revenue += r.revenue_cents;
    v.free += r.free_qty_units;
    if (r.customer_id) v.customers.add(r.customer_id);
    if (r.doc_id) v.docs.add(`${r.kind}:${r.doc_id}`);
    perVariant.set(r.variant_id, v);
  }
  const products: ProductPerformanceEntry[] = [...perVariant.entries()]
    .filter(([, v]) => v.revenue !== 0 || v.qty !== 0)
    .map(([id, v]) => {
      const meta = info.get(id);
      const prev = prevVariant.get(id) ?? { qty: 0, revenue: 0 };
      const brand = meta?.brand_id ?? '';
      const category = meta?.category_id ?? '';
      return {
        variant_id: id,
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
        customer_count: v.customers.size,
        doc_count: v.docs.size,
        prev_qty: fromFixedQty(prev.qty),
        prev_revenue_cents: prev.revenue,
        change_pct: growthPct(v.revenue, prev.revenue),
        share_pct: percentOf(v.revenue, totalRevenue),
      };
    })
    .sort(byRevenue);

  const regionGroups = new Map<string, { qty: number; revenue: number; customers: Set<string>; variants: Map<string, { qty: number; revenue: number }> }>();
  for (const r of current) {
    const key = regionOf(r);
    const g = regionGroups.get(key) ?? { qty: 0, revenue: 0, customers: new Set<string>(), variants: new Map<string, { qty: number; revenue: number }>() };
    g.qty += r.qty_units;
    g.revenue += r.revenue_cents;
    if (r.customer_id) g.customers.add(r.customer_id);
    const v = g.variants.get(r.variant_id) ?? { qty: 0, revenue: 0 };
    v.qty += r.qty_units;
    v.revenue += r.revenue_cents;
    g.variants.set(r.variant_id, v);
    regionGroups.set(key, g);
  }
  const regions: RegionPerformance[] = [...regionGroups.entries()]
    .map(([key, g]) => {
      const listed = [...g.variants.entries()].filter(([, v]) => v.revenue !== 0 || v.qty !== 0);
      const prev = prevRegion.get(key)?.revenue ?? 0;
      return {
        region_id: key,
        region_name: regionNames.get(key) ?? '',
        qty: fromFixedQty(g.qty),
        revenue_cents: g.revenue,
        customer_count: g.customers.size,
        product_count: listed.length,
        prev_revenue_cents: prev,
        change_pct: growthPct(g.revenue, prev),
        share_pct: percentOf(g.revenue, totalRevenue),
        products: listed
          .map(([id, v]) => ({
            variant_id: id,
            product_name: info.get(id)?.product_name ?? '',
            variant_sku: info.get(id)?.sku ?? null,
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
    brands: groupProducts(products, totalRevenue, (p) => p.brand_id, (p) => p.brand_name, prevBrand),
    categories: groupProducts(products, totalRevenue, (p) => p.category_id, (p) => p.category_name, prevCategory),
    regions,
    total_qty: fromFixedQty(current.reduce((s, r) => s + r.qty_units, 0)),
    total_free_qty: fromFixedQty(current.reduce((s, r) => s + r.free_qty_units, 0)),
    total_revenue_cents: totalRevenue,
    prev_total_revenue_cents: prevTotal,
    total_change_pct: growthPct(totalRevenue, prevTotal),
    product_count: products.length,
    customer_count: new Set(current.flatMap((r) => (r.customer_id ? [r.customer_id] : []))).size,
    doc_count: new Set(current.flatMap((r) => (r.doc_id ? [`${r.kind}:${r.doc_id}`] : []))).size,
    has_pos: current.some((r) => r.kind === 'pos'),
    has_invoices: current.some((r) => r.kind === 'invoice'),
    generated_at: getCurrentDateTime(now),
  };
}

// ---- staff performance

interface StaffSalesRow {
  staff_id: string | null;
  doc_id: string;
  kind: Kind;
  day: string;
  customer_id: string | null;
  variant_id: string;
  product_id: string;
  variant_sku: string | null;
  qty_units: number;
  revenue_cents: number;
  discount_cents: number;
  tax_cents: number;
  cost_cents: number;
  is_return: boolean;
  free_qty_units: number;
  promo_discount_cents: number;
}

interface StaffRowOptions {
  source: ReportSource;
  credit: 'salesman' | 'creator';
  userId?: string;
  regionId?: string;
}

const staffOf = (doc: PerfDoc, credit: 'salesman' | 'creator'): string | null =>
  doc.kind === 'pos' || credit === 'creator' ? doc.user_id : (doc.salesman_id ?? doc.user_id);

/** Sales rows per line of one period, credited to their staff; returns charged back to the sale's staff, day and customer. */
async function loadStaffSalesRows(range: ReportDateRange, options: StaffRowOptions): Promise<StaffSalesRow[]> {
  const businessId = await currentBusinessId();
  const where = docConditions(businessId, range, { source: options.source, regionId: options.regionId, userId: options.userId, credit: options.credit });
  const [posDocs, invoiceDocs, posLines, invoiceLines] = await Promise.all([
    loadDocs('pos', where.pos),
    loadDocs('invoice', where.invoice),
    where.pos ? saleLines('orders', where.pos) : Promise.resolve([]),
    where.invoice ? saleLines('sales_invoices', where.invoice) : Promise.resolve([]),
  ]);
  const docs = new Map([...posDocs, ...invoiceDocs].map((d) => [`${d.kind}:${d.id}`, d]));
  const [invoiceReturns, posReturns] = await Promise.all([
    where.invoice ? getInvoiceReturnLines(invoiceDocs.map((d) => d.id)) : Promise.resolve([]),
    where.pos ? getPosReturnLines(posDocs.map((d) => d.id), range) : Promise.resolve([]),
  ]);
  const info = await variantInfo([...posLines, ...invoiceLines, ...invoiceReturns, ...posReturns].map((l) => l.variant_id));
  const meta = (variant: string) => ({ product_id: info.get(variant)?.product_id ?? '', variant_sku: info.get(variant)?.sku ?? null });

  const out: StaffSalesRow[] = [];
  const addSales = (kind: Kind, kindDocs: PerfDoc[], lines: typeof posLines) => {
    for (const line of allocatedLines(kind === 'pos' ? 'pos' : 'invoices', kindDocs, lines)) {
      const doc = docs.get(`${kind}:${line.doc_id}`);
      if (!doc) continue;
      const qty = fixedQtyInBaseUnits(line.qty, line.unit_factor);
      out.push({
        staff_id: staffOf(doc, options.credit),
        doc_id: doc.id,
        kind,
        day: doc.day,
        customer_id: doc.customer_id,
        variant_id: line.variant_id,
        ...meta(line.variant_id),
        qty_units: qty,
        revenue_cents: line.revenue_cents,
        discount_cents: line.discount_cents,
        tax_cents: line.tax_cents,
        cost_cents: line.cost_cents,
        is_return: false,
        free_qty_units: line.is_free ? qty : 0,
        promo_discount_cents: line.promo_discount_cents + line.doc_promo_discount_cents,
      });
    }
  };
  addSales('pos', posDocs, posLines);
  addSales('invoice', invoiceDocs, invoiceLines);

  const withUnit = indexLines(invoiceLines, true);
  const withoutUnit = indexLines(invoiceLines, false);
  for (const l of invoiceReturns) {
    const doc = docs.get(`invoice:${l.original_invoice_id}`);
    if (!doc) continue;
    const plain = withoutUnit.get(`${l.original_invoice_id}|${l.variant_id}|${l.batch_no}`);
    const match = withUnit.get(`${l.original_invoice_id}|${l.variant_id}|${l.batch_no}|${l.unit ?? ''}`) ?? plain;
    const qty = fixedQtyInBaseUnits(l.qty, l.unit ? l.unit_factor : (match?.unit_factor ?? l.unit_factor));
    const free = l.price_cents === 0 && (plain?.has_free ?? false);
    out.push({
      staff_id: staffOf(doc, options.credit),
      doc_id: doc.id,
      kind: 'invoice',
      day: doc.day,
      customer_id: doc.customer_id,
      variant_id: l.variant_id,
      ...meta(l.variant_id),
      qty_units: -qty,
      revenue_cents: -l.total_cents,
      discount_cents: -l.discount_cents,
      tax_cents: -l.tax_cents,
      cost_cents: match?.cost_cents ?? 0,
      is_return: true,
      free_qty_units: free ? -qty : 0,
      promo_discount_cents: 0,
    });
  }
  const posFree = indexLines(posLines, false);
  const filtered = Boolean(options.userId ?? options.regionId);
  for (const l of posReturns) {
    const doc = l.original_order_id ? docs.get(`pos:${l.original_order_id}`) : undefined;
    if (!doc && filtered) continue;
    const qty = fixedQtyInBaseUnits(l.qty, l.unit_factor);
    const free = Boolean(doc) && l.price_cents === 0 && (posFree.get(`${doc?.id ?? ''}|${l.variant_id}|${l.batch_no}`)?.has_free ?? false);
    out.push({
      staff_id: doc ? staffOf(doc, options.credit) : null,
      doc_id: doc?.id ?? '',
      kind: 'pos',
      day: doc?.day ?? l.return_day,
      customer_id: doc?.customer_id ?? null,
      variant_id: l.variant_id,
      ...meta(l.variant_id),
      qty_units: -qty,
      revenue_cents: -l.total_cents,
      discount_cents: -l.discount_cents,
      tax_cents: -l.tax_cents,
      cost_cents: l.cost_cents,
      is_return: true,
      free_qty_units: free ? -qty : 0,
      promo_discount_cents: 0,
    });
  }
  return out;
}

/** A mix being summed: per key its name, quantity, revenue and documents. */
class Mix {
  private readonly entries = new Map<string, { name: string; sub: string | null; qty: number; revenue: number; docs: Set<string> }>();
  add(id: string, name: string, sub: string | null, row: StaffSalesRow): void {
    const e = this.entries.get(id) ?? { name, sub, qty: 0, revenue: 0, docs: new Set<string>() };
    e.qty += row.qty_units;
    e.revenue += row.revenue_cents;
    if (row.doc_id) e.docs.add(`${row.kind}:${row.doc_id}`);
    this.entries.set(id, e);
  }
  list(base: number, top?: number): MixEntry[] {
    const all = [...this.entries.entries()]
      .map(([id, e]) => ({ id, name: e.name, sub: e.sub, qty: fromFixedQty(e.qty), revenue_cents: e.revenue, doc_count: e.docs.size, share_pct: percentOf(e.revenue, base) }))
      .filter((e) => !isZero(e.qty, e.revenue_cents))
      .sort(byRevenue);
    return top === undefined ? all : all.slice(0, top);
  }
  get size(): number {
    return [...this.entries.values()].filter((e) => !isZero(e.qty, e.revenue)).length;
  }
}

const rowCost = (row: StaffSalesRow) => (row.cost_cents > 0 ? roundHalfUp((row.cost_cents * row.qty_units) / 10_000) : 0);

/** Sales per staff member net of returns, with mixes, collections and the previous period's revenue. */
export async function getStaffPerformanceRowByRow(args: Partial<ReportArgs> = {}, now?: Clock): Promise<StaffPerformance> {
  const { dateRange: range, source = 'both', credit = 'salesman', userId, regionId, brandId } = normalizeReportRange(args, now);
  const prevRange = previousPeriod(range);
  const businessId = await currentBusinessId();
  const options = { source, credit, userId, regionId };
  const [currentAll, previousAll, collections, users] = await Promise.all([
    loadStaffSalesRows(range, options),
    loadStaffSalesRows(prevRange, options),
    loadStaffCollections(range, { userId, regionId }),
    rowsOf<{ id: unknown; name: unknown; role: unknown; can_login: unknown; active: unknown }>(
      db,
      sql`SELECT id, name, role, can_login, active FROM users WHERE business_id = ${businessId}`,
      ['id', 'name', 'role', 'can_login', 'active'],
    ),
  ]);
  const info = await variantInfo([...currentAll, ...previousAll].map((r) => r.variant_id));
  const keep = (r: StaffSalesRow) => !brandId || info.get(r.variant_id)?.brand_id === brandId;
  const current = currentAll.filter(keep);
  const previous = previousAll.filter(keep);
  const [brandNames, customerNames] = await Promise.all([
    namesById('brands', [...info.values()].map((v) => v.brand_id), false),
    namesById('customers', current.flatMap((r) => (r.customer_id ? [r.customer_id] : [])), false),
  ]);
  const userOf = new Map(users.map((u) => [str(u.id), u]));

  const prevByStaff = new Map<string, number>();
  for (const r of previous) if (r.staff_id) prevByStaff.set(r.staff_id, (prevByStaff.get(r.staff_id) ?? 0) + r.revenue_cents);
  const prevTotal = previous.reduce((s, r) => s + r.revenue_cents, 0);

  const totals = { revenue: 0, qty: 0, returns: 0, costed: 0, cogs: 0, promo: emptyPromoTotals(), docs: new Set<string>(), unattributed: 0, unattributedReturns: 0 };
  const allBrands = new Mix();
  interface Acc {
    entry: StaffEntry;
    docs: { pos: Set<string>; invoice: Set<string> };
    customers: Set<string>;
    days: Set<string>;
    daily: Map<string, number>;
    brands: Mix;
    products: Mix;
    customerMix: Mix;
  }
  const accs = new Map<string, Acc>();
  const accOf = (id: string): Acc => {
    let acc = accs.get(id);
    if (!acc) {
      const u = userOf.get(id);
      acc = {
        entry: {
          user_id: id,
          user_name: applyTextDisplayFormat(str(u?.name)),
          role: u && !flag(u.can_login) ? '' : str(u?.role) || 'cashier',
          active: u ? flag(u.active) : false,
          pos_order_count: 0,
          invoice_count: 0,
          doc_count: 0,
          qty: 0,
          pos_revenue_cents: 0,
          invoice_revenue_cents: 0,
          revenue_cents: 0,
          returns_cents: 0,
          discount_cents: 0,
          promo: emptyPromoTotals(),
          tax_cents: 0,
          costed_revenue_cents: 0,
          cogs_cents: 0,
          gross_profit_cents: 0,
          margin_pct: 0,
          uncosted_revenue_cents: 0,
          collections_cents: 0,
          collection_count: 0,
          customer_count: 0,
          active_days: 0,
          avg_sale_cents: 0,
          share_pct: 0,
          prev_revenue_cents: prevByStaff.get(id) ?? 0,
          change_pct: null,
          brands: [],
          products: [],
          product_count: 0,
          customers: [],
          daily: [],
        },
        docs: { pos: new Set<string>(), invoice: new Set<string>() },
        customers: new Set<string>(),
        days: new Set<string>(),
        daily: new Map<string, number>(),
        brands: new Mix(),
        products: new Mix(),
        customerMix: new Mix(),
      };
      accs.set(id, acc);
    }
    return acc;
  };

  for (const r of current) {
    const cost = rowCost(r);
    const freeLine = r.free_qty_units !== 0 ? Math.sign(r.free_qty_units) : 0;
    totals.revenue += r.revenue_cents;
    totals.qty += r.qty_units;
    totals.promo.scheme_discount_cents += r.promo_discount_cents;
    totals.promo.free_qty_units += r.free_qty_units;
    totals.promo.free_line_count += freeLine;
    if (r.is_return) totals.returns -= r.revenue_cents;
    if (r.doc_id) totals.docs.add(`${r.kind}:${r.doc_id}`);
    const brand = info.get(r.variant_id)?.brand_id ?? '';
    allBrands.add(brand, brandNames.get(brand) ?? '', null, r);
    if (r.cost_cents > 0) {
      totals.costed += r.revenue_cents;
      totals.cogs += cost;
      if (r.free_qty_units !== 0) totals.promo.free_cost_cents += cost;
    }
    if (!r.staff_id) {
      totals.unattributed += r.revenue_cents;
      if (r.is_return) totals.unattributedReturns -= r.revenue_cents;
      continue;
    }
    const acc = accOf(r.staff_id);
    const e = acc.entry;
    e.revenue_cents += r.revenue_cents;
    if (r.kind === 'pos') e.pos_revenue_cents += r.revenue_cents;
    else e.invoice_revenue_cents += r.revenue_cents;
    if (r.is_return) e.returns_cents -= r.revenue_cents;
    e.discount_cents += r.discount_cents;
    e.tax_cents += r.tax_cents;
    e.qty += r.qty_units;
    e.promo.scheme_discount_cents += r.promo_discount_cents;
    e.promo.free_qty_units += r.free_qty_units;
    e.promo.free_line_count += freeLine;
    if (r.cost_cents > 0) {
      e.costed_revenue_cents += r.revenue_cents;
      e.cogs_cents += cost;
      if (r.free_qty_units !== 0) e.promo.free_cost_cents += cost;
    } else e.uncosted_revenue_cents += r.revenue_cents;
    if (r.doc_id) acc.docs[r.kind].add(r.doc_id);
    if (r.customer_id) acc.customers.add(r.customer_id);
    if (!r.is_return) acc.days.add(r.day);
    acc.daily.set(r.day, (acc.daily.get(r.day) ?? 0) + r.revenue_cents);
    acc.brands.add(brand, brandNames.get(brand) ?? '', null, r);
    acc.products.add(r.variant_id, info.get(r.variant_id)?.product_name ?? '', r.variant_sku, r);
    if (r.customer_id) acc.customerMix.add(r.customer_id, customerNames.get(r.customer_id) ?? '', null, r);
  }
  for (const [id, c] of collections) {
    const e = accOf(id).entry;
    e.collections_cents = c.amount;
    e.collection_count = c.count;
  }

  const staff = [...accs.values()]
    .map(({ entry: e, docs, customers, days, daily, brands, products, customerMix }) => {
      const docCount = docs.pos.size + docs.invoice.size;
      const gross = e.costed_revenue_cents - e.cogs_cents;
      return {
        ...e,
        qty: fromFixedQty(e.qty),
        pos_order_count: docs.pos.size,
        invoice_count: docs.invoice.size,
        doc_count: docCount,
        gross_profit_cents: gross,
        margin_pct: percentOf(gross, e.costed_revenue_cents),
        customer_count: customers.size,
        active_days: days.size,
        avg_sale_cents: docCount > 0 ? roundHalfUp(e.revenue_cents / docCount) : 0,
        share_pct: percentOf(e.revenue_cents, totals.revenue),
        change_pct: growthPct(e.revenue_cents, e.prev_revenue_cents),
        brands: brands.list(e.revenue_cents),
        products: products.list(e.revenue_cents, MIX_TOP),
        product_count: products.size,
        customers: customerMix.list(e.revenue_cents, MIX_TOP),
        daily: [...daily.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([date, revenue_cents]) => ({ date, revenue_cents })),
      };
    })
    .filter((e) => e.revenue_cents !== 0 || e.collections_cents !== 0 || e.doc_count > 0)
    .sort(byRevenue);

  return {
    range,
    prev_range: prevRange,
    credit,
    staff,
    brands: allBrands.list(totals.revenue),
    total_revenue_cents: totals.revenue,
    total_qty: fromFixedQty(totals.qty),
    total_doc_count: totals.docs.size,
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
