/**
 * Who bought what: each customer's purchases on account by variant, how one
 * brand sold by region, customer and product (wholesale invoices), and the
 * walk-in buyers named on counter bills, merged by identity number, phone
 * or name. Read-only. Sums per customer, document and variant are taken in
 * SQL with GROUP BY; returns are netted against the sale they reverse, a
 * return whose sale is not among the listed customers' documents is left
 * out. Drafts count as sales, as everywhere a sale is read.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str } from '../../catalogue/context';
import { fixedQtyInBaseUnits, fromFixedQty, roundHalfUp, sqlBaseQty } from '../../catalogue/quantity';
import { searchKey } from '../../catalogue/textKeys';
import { db } from '../../data/database';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { nationalPart } from '../../phone';
import { buyerFromOrder } from '../../catalogue/buyer';
import { applyTextDisplayFormat } from '../../settings/store';
import { getCustomersByRegion, type RegionCustomer } from '../filters';
import { freeLineSql, getInvoiceReturnLines, getPosReturnLines, loadFreeShares, returnedFreeQty, SALE_REVENUE, sharedSaleLinesSql, type FreeShare } from '../lines';
import { inList, localRangeCondition, NO_REGION, normalizeReportRange, SALE_ORDER_CONDITION, selectInChunks, type ReportArgs, type ReportDateRange } from '../query';
import { blankToNull, BUYER_COLUMNS, buyerColumnsSql, counterSaleWhere, invoiceSaleWhere } from './documents';

const isZero = (qty: number, revenue: number) => revenue === 0 && Math.abs(qty) <= 0.000001;
const byRevenue = <T extends { revenue_cents: number }>(a: T, b: T) => b.revenue_cents - a.revenue_cents;

type Kind = 'pos' | 'invoice';

interface DocVariantSum {
  kind: Kind;
  doc_id: string;
  customer_id: string;
  variant_id: string;
  product_id: string;
  product_name: string;
  sku: string | null;
  base_unit: string;
  qty: number;
  revenue: number;
  free: number;
}

/**
 * One channel's lines summed per document and variant, the documents'
 * conditions joined in; `lines` narrows the lines (on v and p). A line's
 * sales are counted as every report counts them (`SALE_REVENUE`: tax apart,
 * the document's discount shared by value).
 */
function docVariantSums(kind: Kind, docWhere: SQL, lines: SQL = sql``): Promise<DocVariantSum[]> {
  const table = kind === 'pos' ? 'orders' : 'sales_invoices';
  const base = sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'));
  return rowsOf<Record<Exclude<keyof DocVariantSum, 'kind'>, unknown>>(
    db,
    sql`SELECT i.doc_id AS doc_id, i.customer_id, i.variant_id, v.product_id, p.name AS product_name, v.sku, v.base_unit, COALESCE(SUM(${base}), 0) AS qty,
          COALESCE(SUM(${SALE_REVENUE}), 0) AS revenue, COALESCE(SUM(CASE WHEN ${freeLineSql('i')} THEN ${base} ELSE 0 END), 0) AS free
        FROM (${sharedSaleLinesSql(table, docWhere, sql.raw('d.customer_id AS customer_id'))}) i
        JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
        WHERE 1 = 1${lines} GROUP BY i.doc_id, i.variant_id`,
    ['doc_id', 'customer_id', 'variant_id', 'product_id', 'product_name', 'sku', 'base_unit', 'qty', 'revenue', 'free'],
  ).then((rows) =>
    rows.map((r) => ({
      kind,
      doc_id: str(r.doc_id),
      customer_id: str(r.customer_id),
      variant_id: str(r.variant_id),
      product_id: str(r.product_id),
      product_name: applyTextDisplayFormat(str(r.product_name)),
      sku: blankToNull(r.sku),
      base_unit: blankToNull(r.base_unit) ?? 'pcs',
      qty: num(r.qty),
      revenue: num(r.revenue),
      free: num(r.free),
    })),
  );
}

/** The documents of one channel with their customers. */
function docCustomers(table: 'orders' | 'sales_invoices', where: SQL): Promise<{ id: string; customer_id: string }[]> {
  return rowsOf<{ id: unknown; customer_id: unknown }>(db, sql`SELECT d.id, d.customer_id FROM ${sql.raw(table)} d WHERE ${where}`, ['id', 'customer_id']).then((rows) =>
    rows.map((r) => ({ id: str(r.id), customer_id: str(r.customer_id) })),
  );
}

/** A returned line as a negative sum under the document it reverses; the free goods it gives back lower the free quantity too. */
function negated(
  kind: Kind,
  line: {
    variant_id: string;
    product_id: string;
    product_name: string;
    variant_sku: string | null;
    base_unit: string | null;
    qty: number;
    unit: string | null;
    unit_factor: number;
    total_cents: number;
    tax_cents: number;
    price_cents: number;
    batch_no: string;
  },
  docId: string,
  customerId: string,
  freeShares: ReadonlyMap<string, FreeShare>,
): DocVariantSum {
  const qty = fixedQtyInBaseUnits(line.qty, line.unit_factor);
  return {
    kind,
    doc_id: docId,
    customer_id: customerId,
    variant_id: line.variant_id,
    product_id: line.product_id,
    product_name: applyTextDisplayFormat(line.product_name),
    sku: line.variant_sku,
    base_unit: blankToNull(line.base_unit) ?? 'pcs',
    qty: -qty,
    // A returned line gives back its sales without its tax, as profit and loss takes it back.
    revenue: -(line.total_cents - line.tax_cents),
    free: -returnedFreeQty(freeShares, docId, line),
  };
}

// ---- customer purchases

export interface CustomerVariant {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  base_unit: string;
  pos_qty: number;
  pos_revenue_cents: number;
  invoice_qty: number;
  invoice_revenue_cents: number;
  qty: number;
  revenue_cents: number;
  free_qty: number;
}

export interface CustomerPurchasesEntry {
  customer_id: string;
  customer_name: string;
  phone: string | null;
  region_id: string | null;
  region_name: string | null;
  variants: CustomerVariant[];
  variant_count: number;
  pos_order_count: number;
  invoice_count: number;
  pos_revenue_cents: number;
  invoice_revenue_cents: number;
  total_qty: number;
  total_revenue_cents: number;
  total_free_qty: number;
}

export interface CustomerPurchases {
  range: ReportDateRange;
  customers: CustomerPurchasesEntry[];
  total_customers: number;
  total_variants: number;
  total_orders: number;
  total_invoices: number;
  total_pos_revenue_cents: number;
  total_invoice_revenue_cents: number;
  total_revenue_cents: number;
  total_free_qty: number;
  generated_at: string;
}

/** What each customer bought on account in the range, by variant and channel, net of returns. */
export async function getCustomerPurchases(args: Partial<ReportArgs> = {}, now?: Clock): Promise<CustomerPurchases> {
  const { dateRange: range, regionId, customerId } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const out: CustomerPurchases = {
    range,
    customers: [],
    total_customers: 0,
    total_variants: 0,
    total_orders: 0,
    total_invoices: 0,
    total_pos_revenue_cents: 0,
    total_invoice_revenue_cents: 0,
    total_revenue_cents: 0,
    total_free_qty: 0,
    generated_at: getCurrentDateTime(now),
  };
  const listed = (await getCustomersByRegion(regionId)).filter((c) => !customerId || c.id === customerId);
  if (listed.length === 0) return out;
  const customers = new Map(listed.map((c) => [c.id, c]));
  const posWhere = sql`${counterSaleWhere('d', businessId, range)} AND d.customer_id IS NOT NULL`;
  const invoiceWhere = sql`${invoiceSaleWhere('d', businessId, range)} AND d.customer_id IS NOT NULL`;
  const restricted = Boolean(regionId ?? customerId);
  const read = <T>(select: (where: { pos: SQL; invoice: SQL }) => Promise<T[]>) =>
    restricted
      ? selectInChunks(listed.map((c) => c.id), (piece) => select({ pos: sql`${posWhere} AND d.customer_id IN (${inList(piece)})`, invoice: sql`${invoiceWhere} AND d.customer_id IN (${inList(piece)})` }))
      : select({ pos: posWhere, invoice: invoiceWhere });
  const [posDocs, invoiceDocs, posSums, invoiceSums] = await Promise.all([
    read((w) => docCustomers('orders', w.pos)),
    read((w) => docCustomers('sales_invoices', w.invoice)),
    read((w) => docVariantSums('pos', w.pos)),
    read((w) => docVariantSums('invoice', w.invoice)),
  ]);
  // Documents of customers not listed (deleted since, another region) are dropped.
  const keptPos = posDocs.filter((d) => customers.has(d.customer_id));
  const keptInvoices = invoiceDocs.filter((d) => customers.has(d.customer_id));
  if (keptPos.length + keptInvoices.length === 0) return out;
  const customerOf = new Map([...keptPos.map((d) => [`pos:${d.id}`, d.customer_id] as const), ...keptInvoices.map((d) => [`invoice:${d.id}`, d.customer_id] as const)]);

  const [posReturns, invoiceReturns] = await Promise.all([getPosReturnLines(keptPos.map((d) => d.id), range), getInvoiceReturnLines(keptInvoices.map((d) => d.id))]);
  const keptPosReturns = posReturns.filter((l) => l.original_order_id !== null && customerOf.has(`pos:${l.original_order_id}`));
  const keptInvoiceReturns = invoiceReturns.filter((l) => customerOf.has(`invoice:${l.original_invoice_id}`));
  const freeShares = await loadFreeShares(
    [...new Set(keptPosReturns.map((l) => l.original_order_id ?? ''))],
    [...new Set(keptInvoiceReturns.map((l) => l.original_invoice_id))],
  );
  const sums: DocVariantSum[] = [
    ...posSums.filter((s) => customers.has(s.customer_id)),
    ...invoiceSums.filter((s) => customers.has(s.customer_id)),
    ...keptPosReturns.map((l) => negated('pos', l, l.original_order_id ?? '', customerOf.get(`pos:${l.original_order_id ?? ''}`) ?? '', freeShares)),
    ...keptInvoiceReturns.map((l) => negated('invoice', l, l.original_invoice_id, customerOf.get(`invoice:${l.original_invoice_id}`) ?? '', freeShares)),
  ];

  const perCustomer = new Map<string, Map<string, CustomerVariant & { pos_units: number; invoice_units: number; free_units: number }>>();
  for (const s of sums) {
    const variants = perCustomer.get(s.customer_id) ?? new Map<string, CustomerVariant & { pos_units: number; invoice_units: number; free_units: number }>();
    perCustomer.set(s.customer_id, variants);
    const v = variants.get(s.variant_id) ?? {
      variant_id: s.variant_id,
      product_name: s.product_name,
      variant_sku: s.sku,
      base_unit: s.base_unit,
      pos_qty: 0,
      pos_revenue_cents: 0,
      invoice_qty: 0,
      invoice_revenue_cents: 0,
      qty: 0,
      revenue_cents: 0,
      free_qty: 0,
      pos_units: 0,
      invoice_units: 0,
      free_units: 0,
    };
    if (s.kind === 'pos') {
      v.pos_units += s.qty;
      v.pos_revenue_cents += s.revenue;
    } else {
      v.invoice_units += s.qty;
      v.invoice_revenue_cents += s.revenue;
    }
    v.free_units += s.free;
    variants.set(s.variant_id, v);
  }
  const docCount = (docs: { customer_id: string }[]) => {
    const counts = new Map<string, number>();
    for (const d of docs) counts.set(d.customer_id, (counts.get(d.customer_id) ?? 0) + 1);
    return counts;
  };
  const posCount = docCount(keptPos);
  const invoiceCount = docCount(keptInvoices);

  let freeUnits = 0;
  for (const c of listed) {
    const variants = [...(perCustomer.get(c.id)?.values() ?? [])]
      .map(({ pos_units, invoice_units, free_units, ...v }) => ({
        ...v,
        pos_qty: fromFixedQty(pos_units),
        invoice_qty: fromFixedQty(invoice_units),
        qty: fromFixedQty(pos_units + invoice_units),
        revenue_cents: v.pos_revenue_cents + v.invoice_revenue_cents,
        free_qty: fromFixedQty(free_units),
        free_units,
      }))
      .filter((v) => !isZero(v.qty, v.revenue_cents))
      .sort(byRevenue);
    if (variants.length === 0) continue;
    const customerFree = variants.reduce((s, v) => s + v.free_units, 0);
    freeUnits += customerFree;
    const entry: CustomerPurchasesEntry = {
      customer_id: c.id,
      customer_name: c.name,
      phone: c.phone,
      region_id: c.region_id,
      region_name: c.region_name,
      variants: variants.map(({ free_units: _free, ...v }) => v),
      variant_count: variants.length,
      pos_order_count: posCount.get(c.id) ?? 0,
      invoice_count: invoiceCount.get(c.id) ?? 0,
      pos_revenue_cents: variants.reduce((s, v) => s + v.pos_revenue_cents, 0),
      invoice_revenue_cents: variants.reduce((s, v) => s + v.invoice_revenue_cents, 0),
      total_qty: fromFixedQty(variants.reduce((s, v) => s + Math.round(v.qty * 10_000), 0)),
      total_revenue_cents: variants.reduce((s, v) => s + v.revenue_cents, 0),
      total_free_qty: fromFixedQty(customerFree),
    };
    out.customers.push(entry);
    out.total_variants += entry.variant_count;
    out.total_orders += entry.pos_order_count;
    out.total_invoices += entry.invoice_count;
    out.total_pos_revenue_cents += entry.pos_revenue_cents;
    out.total_invoice_revenue_cents += entry.invoice_revenue_cents;
    out.total_revenue_cents += entry.total_revenue_cents;
  }
  out.customers.sort((a, b) => b.total_revenue_cents - a.total_revenue_cents);
  out.total_customers = out.customers.length;
  out.total_free_qty = fromFixedQty(freeUnits);
  return out;
}

// ---- brand sales

export interface BrandProduct {
  variant_id: string;
  product_id: string;
  product_name: string;
  variant_sku: string | null;
  base_unit: string;
  qty: number;
  revenue_cents: number;
  free_qty: number;
}

export interface BrandCustomer {
  customer_id: string;
  customer_name: string;
  invoice_count: number;
  qty: number;
  revenue_cents: number;
  free_qty: number;
  products: BrandProduct[];
}

export interface BrandRegion {
  region_id: string;
  region_name: string;
  customer_count: number;
  qty: number;
  revenue_cents: number;
  free_qty: number;
  customers: BrandCustomer[];
}

export interface BrandSales {
  range: ReportDateRange;
  brand_id: string;
  brand_name: string;
  total_qty: number;
  total_revenue_cents: number;
  total_free_qty: number;
  product_count: number;
  customer_count: number;
  region_count: number;
  invoice_count: number;
  regions: BrandRegion[];
  generated_at: string;
}

interface Tally {
  units: number;
  revenue: number;
  free: number;
}
const tally = (): Tally => ({ units: 0, revenue: 0, free: 0 });
const addTo = (t: Tally, s: DocVariantSum) => {
  t.units += s.qty;
  t.revenue += s.revenue;
  t.free += s.free;
};
const tallyIsZero = (t: Tally) => t.revenue === 0 && t.units === 0;

/** How one brand sold on invoices in the range, by region, customer and product, net of credit notes. */
export async function getBrandSales(args: Partial<ReportArgs> = {}, now?: Clock): Promise<BrandSales> {
  const { dateRange: range, brandId, productIds, regionId, customerId } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const out: BrandSales = {
    range,
    brand_id: brandId ?? '',
    brand_name: '',
    total_qty: 0,
    total_revenue_cents: 0,
    total_free_qty: 0,
    product_count: 0,
    customer_count: 0,
    region_count: 0,
    invoice_count: 0,
    regions: [],
    generated_at: getCurrentDateTime(now),
  };
  if (!brandId) return out;
  const brand = await rowsOf<{ name: unknown }>(db, sql`SELECT name FROM brands WHERE id = ${brandId} AND business_id = ${businessId} AND deleted_at IS NULL LIMIT 1`, ['name']);
  if (brand.length === 0) return out;
  out.brand_name = applyTextDisplayFormat(str(brand[0]?.name));

  const listed = (await getCustomersByRegion(regionId)).filter((c) => !customerId || c.id === customerId);
  if (listed.length === 0) return out;
  const customers = new Map<string, RegionCustomer>(listed.map((c) => [c.id, c]));
  const lineFilter = sql` AND p.brand_id = ${brandId}${productIds?.length ? sql` AND p.id IN (${inList(productIds)})` : sql``}`;
  const invoiceWhere = (piece: readonly string[]) => sql`${invoiceSaleWhere('d', businessId, range)} AND d.customer_id IN (${inList(piece)})`;
  const [invoices, sums] = await Promise.all([
    selectInChunks(listed.map((c) => c.id), (piece) => docCustomers('sales_invoices', invoiceWhere(piece))),
    selectInChunks(listed.map((c) => c.id), (piece) => docVariantSums('invoice', invoiceWhere(piece), lineFilter)),
  ]);
  const customerOf = new Map(invoices.map((d) => [d.id, d.customer_id]));
  const returns = await getInvoiceReturnLines(invoices.map((d) => d.id), { brandId, ...(productIds?.length ? { productIds } : {}) });
  const freeShares = await loadFreeShares([], [...new Set(returns.map((l) => l.original_invoice_id))]);
  const all = [...sums, ...returns.map((l) => negated('invoice', l, l.original_invoice_id, customerOf.get(l.original_invoice_id) ?? '', freeShares))];

  interface ProductTally {
    tally: Tally;
    line: DocVariantSum;
  }
  interface CustomerTally {
    tally: Tally;
    invoices: Set<string>;
    products: Map<string, ProductTally>;
  }
  const regions = new Map<string, { tally: Tally; name: string; customers: Map<string, CustomerTally> }>();
  const brandInvoices = new Set<string>();
  for (const s of all) {
    const customer = customers.get(s.customer_id);
    if (!customer) continue;
    if (s.qty > 0 || s.revenue > 0) brandInvoices.add(s.doc_id);
    const key = customer.region_id ?? NO_REGION;
    const region = regions.get(key) ?? { tally: tally(), name: customer.region_name ?? '', customers: new Map<string, CustomerTally>() };
    regions.set(key, region);
    addTo(region.tally, s);
    const c = region.customers.get(s.customer_id) ?? { tally: tally(), invoices: new Set<string>(), products: new Map<string, ProductTally>() };
    region.customers.set(s.customer_id, c);
    addTo(c.tally, s);
    c.invoices.add(s.doc_id);
    const product = c.products.get(s.variant_id) ?? { tally: tally(), line: s };
    c.products.set(s.variant_id, product);
    addTo(product.tally, s);
  }

  const shownVariants = new Set<string>();
  const shownInvoices = new Set<string>();
  out.regions = [...regions.entries()]
    .map(([regionKey, r]) => {
      const customerList: BrandCustomer[] = [...r.customers.entries()]
        .map(([id, c]) => {
          const products = [...c.products.values()]
            .filter((p) => !tallyIsZero(p.tally))
            .map((p) => ({
              variant_id: p.line.variant_id,
              product_id: p.line.product_id,
              product_name: p.line.product_name,
              variant_sku: p.line.sku,
              base_unit: p.line.base_unit,
              qty: fromFixedQty(p.tally.units),
              revenue_cents: p.tally.revenue,
              free_qty: fromFixedQty(p.tally.free),
            }))
            .sort(byRevenue);
          return { id, c, products };
        })
        .filter(({ c, products }) => !tallyIsZero(c.tally) && products.length > 0)
        .map(({ id, c, products }) => {
          for (const p of products) shownVariants.add(p.variant_id);
          for (const inv of c.invoices) if (brandInvoices.has(inv)) shownInvoices.add(inv);
          return {
            customer_id: id,
            customer_name: customers.get(id)?.name ?? '',
            invoice_count: [...c.invoices].filter((inv) => brandInvoices.has(inv)).length,
            qty: fromFixedQty(c.tally.units),
            revenue_cents: c.tally.revenue,
            free_qty: fromFixedQty(c.tally.free),
            products,
          };
        })
        .sort(byRevenue);
      return {
        region_id: regionKey,
        region_name: r.name,
        customer_count: customerList.length,
        qty: fromFixedQty(r.tally.units),
        revenue_cents: r.tally.revenue,
        free_qty: fromFixedQty(r.tally.free),
        customers: customerList,
        units: r.tally,
      };
    })
    .filter((r) => !tallyIsZero(r.units) && r.customers.length > 0)
    .sort(byRevenue)
    .map(({ units, ...r }) => {
      out.total_revenue_cents += units.revenue;
      out.total_qty += units.units;
      out.total_free_qty += units.free;
      return r;
    });
  out.total_qty = fromFixedQty(out.total_qty);
  out.total_free_qty = fromFixedQty(out.total_free_qty);
  out.product_count = shownVariants.size;
  out.customer_count = out.regions.reduce((s, r) => s + r.customer_count, 0);
  out.region_count = out.regions.length;
  out.invoice_count = shownInvoices.size;
  return out;
}

// ---- walk-in buyers

export interface BuyerReceipt {
  order_id: string;
  order_no: string;
  ts: string;
  type: 'sale' | 'return';
  voided: boolean;
  items: number;
  total_cents: number;
  staff: string | null;
  customer_id: string | null;
  extra: Record<string, string> | null;
}

export interface BuyerEntry {
  key: string;
  name: string;
  phone: string | null;
  cnic: string | null;
  address: string | null;
  region_id: string | null;
  region_name: string | null;
  bills: number;
  returns: number;
  items: number;
  spent_cents: number;
  returned_cents: number;
  avg_bill_cents: number;
  first_at: string;
  last_at: string;
  receipts: BuyerReceipt[];
}

export interface BuyersReport {
  from: string;
  to: string;
  generated_at: string;
  buyers: BuyerEntry[];
  named_bills: number;
  unnamed_bills: number;
  total_spent_cents: number;
  total_returned_cents: number;
  repeat_buyers: number;
}

/** The identity keys of a named buyer: identity number (and phone), else phone, else the name. */
function identityKeys(b: { name: string; phone?: string | null; cnic?: string | null }): string[] {
  const cnic = (b.cnic ?? '').replace(/\D/g, '');
  const phone = b.phone ? nationalPart(b.phone) || b.phone.replace(/\D/g, '') : '';
  if (cnic) return phone ? [`c:${cnic}`, `p:${phone}`] : [`c:${cnic}`];
  if (phone) return [`p:${phone}`];
  const name = searchKey(b.name);
  return name ? [`n:${name}`] : [];
}

const ORDER_COLUMNS = [
  'id',
  'order_no',
  'created_at',
  'status',
  'type',
  'total_cents',
  'customer_id',
  'user_name',
  'lines',
  ...BUYER_COLUMNS,
] as const;

/** The walk-in buyers named on counter bills of the range (local dates of an already normalised range), merged by identity. */
export async function getBuyersReport(from: string, to: string, now?: Clock): Promise<BuyersReport> {
  const businessId = await currentBusinessId();
  const range = localRangeCondition(sql.raw('o.created_at'), from, to);
  const [bills, unnamed] = await Promise.all([
    rowsOf<Record<(typeof ORDER_COLUMNS)[number], unknown>>(
      db,
      sql`SELECT o.id, o.order_no, o.created_at, o.status, o.type, o.total_cents, o.customer_id,
            (SELECT u.name FROM users u WHERE u.id = o.user_id AND u.deleted_at IS NULL) AS user_name,
            (SELECT COUNT(*) FROM order_items i WHERE i.order_id = o.id AND i.deleted_at IS NULL) AS lines,
            ${buyerColumnsSql('o')}
          FROM orders o WHERE o.business_id = ${businessId} AND o.deleted_at IS NULL AND o.search_buyer IS NOT NULL AND ${range}
          ORDER BY o.created_at DESC, o.id DESC`,
      ORDER_COLUMNS,
    ),
    rowsOf<{ n: unknown }>(
      db,
      sql`SELECT COUNT(*) AS n FROM orders o WHERE o.business_id = ${businessId} AND o.deleted_at IS NULL AND o.search_buyer IS NULL
            AND o.status <> 'voided' AND ${SALE_ORDER_CONDITION} AND ${range}`,
      ['n'],
    ),
  ]);
  const regionIds = [...new Set(bills.flatMap((b) => (blankToNull(b.buyer_region_id) ? [str(b.buyer_region_id)] : [])))];
  const regionRows = await selectInChunks(regionIds, (piece) =>
    rowsOf<{ id: unknown; name: unknown }>(db, sql`SELECT id, name FROM regions WHERE deleted_at IS NULL AND id IN (${inList(piece)})`, ['id', 'name']),
  );
  const regionName = new Map(regionRows.map((r) => [str(r.id), applyTextDisplayFormat(str(r.name))]));

  const buyers: (BuyerEntry & { sold: boolean })[] = [];
  const registry = new Map<string, BuyerEntry & { sold: boolean }>();
  for (const bill of bills) {
    const details = buyerFromOrder(bill);
    if (!details) continue;
    const keys = identityKeys(details);
    if (keys.length === 0) continue;
    const nameKey = details.name ? `n:${searchKey(details.name)}` : null;
    let buyer = keys.map((k) => registry.get(k)).find((b) => b !== undefined);
    if (!buyer && nameKey) {
      const byName = registry.get(nameKey);
      if (byName && !byName.phone && !byName.cnic) buyer = byName;
    }
    const ts = str(bill.created_at);
    if (buyer) {
      buyer.name ||= details.name;
      buyer.phone ??= details.phone ?? null;
      buyer.cnic ??= details.cnic ?? null;
      buyer.address ??= details.address ?? null;
      if (!buyer.region_id && details.region_id) {
        buyer.region_id = details.region_id;
        buyer.region_name = regionName.get(details.region_id) ?? null;
      }
    } else {
      buyer = {
        key: keys[0] ?? '',
        name: details.name,
        phone: details.phone ?? null,
        cnic: details.cnic ?? null,
        address: details.address ?? null,
        region_id: details.region_id ?? null,
        region_name: details.region_id ? (regionName.get(details.region_id) ?? null) : null,
        bills: 0,
        returns: 0,
        items: 0,
        spent_cents: 0,
        returned_cents: 0,
        avg_bill_cents: 0,
        first_at: ts,
        last_at: ts,
        receipts: [],
        sold: false,
      };
      buyers.push(buyer);
    }
    for (const k of [...identityKeys(buyer), ...keys]) if (!registry.has(k)) registry.set(k, buyer);

    const voided = str(bill.status) === 'voided';
    const isReturn = str(bill.type) === 'return';
    const total = num(bill.total_cents);
    buyer.receipts.push({
      order_id: str(bill.id),
      order_no: str(bill.order_no),
      ts,
      type: isReturn ? 'return' : 'sale',
      voided,
      items: num(bill.lines),
      total_cents: total,
      staff: blankToNull(bill.user_name) === null ? null : applyTextDisplayFormat(str(bill.user_name)),
      customer_id: blankToNull(bill.customer_id),
      extra: details.extra ?? null,
    });
    // A voided bill is listed, but it neither sold nor returned anything.
    if (voided) continue;
    buyer.items += num(bill.lines);
    if (isReturn) {
      buyer.returns += 1;
      buyer.returned_cents += total;
    } else {
      buyer.bills += 1;
      buyer.spent_cents += total;
      if (!buyer.sold) buyer.last_at = ts;
      buyer.first_at = ts;
      buyer.sold = true;
    }
  }

  const out: BuyersReport = { from, to, generated_at: getCurrentDateTime(now), buyers: [], named_bills: 0, unnamed_bills: num(unnamed[0]?.n), total_spent_cents: 0, total_returned_cents: 0, repeat_buyers: 0 };
  out.buyers = buyers
    .map(({ sold: _sold, ...b }) => {
      const spent = b.spent_cents - b.returned_cents;
      return { ...b, spent_cents: spent, avg_bill_cents: b.bills > 0 ? roundHalfUp(spent / b.bills) : 0 };
    })
    .sort((a, b) => (a.last_at < b.last_at ? 1 : a.last_at > b.last_at ? -1 : 0));
  for (const b of out.buyers) {
    out.named_bills += b.bills;
    out.total_spent_cents += b.spent_cents;
    out.total_returned_cents += b.returned_cents;
    if (b.bills > 1) out.repeat_buyers += 1;
  }
  return out;
}
