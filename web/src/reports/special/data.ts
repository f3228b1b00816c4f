/**
 * The one data set every distributor export is built from: one brand's
 * invoice lines over a date range (optionally one region and one customer),
 * the customers that bought, and every stock row of the brand's active
 * variants (not limited by range, region or customer; zero rows kept).
 *
 * The sales lines are the brand's invoice lines as the distributor's files
 * list them: type "invoice", not cancelled, not deleted, and only their lines
 * that are not deleted, each net of its share of the invoice's discount.
 * Credit notes and exchanges stay out of them; they are kept apart as the
 * net-sales lines, which only the sale-and-stock workbook reads (its opening
 * is closing + net sales + bonus, and is true only when net sales take off
 * what came back and count what was exchanged). Quantities are whole ten-thousandths
 * of the base unit (`qty_units`) beside their decimal (`qty`); the stock
 * marker batch "MAIN" of items without batches reads as no batch (""), so the
 * files write their default batch for it. A database error propagates.
 * Read-only; every outside value reaches SQL as a bound parameter.
 */
import { sql } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { fixedQtyInBaseUnits, QTY_SCALE } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { dbTimeToLocalYmd, getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { completedExchangeWhere, exchangeLineSign, getInvoiceReturnLines } from '../lines';
import { allocateEvenly, DEFAULT_BATCH, valueShare, inList, localRangeCondition, normalizeReportRange, selectInChunks, type ReportDateRange } from '../query';

export interface SpecialCustomer {
  id: string;
  name: string;
  category: string | null;
  address: string | null;
  region_id: string | null;
  region_name: string | null;
}

export interface SpecialSalesLine {
  invoice_id: string;
  invoice_no: string;
  /** The invoice's local date, YYYY-MM-DD. */
  invoice_date: string;
  customer_id: string;
  customer_name: string;
  customer_category: string | null;
  region_id: string | null;
  region_name: string | null;
  product_id: string;
  product_name: string;
  variant_id: string;
  variant_sku: string | null;
  base_unit: string;
  batch_no: string;
  /** Base units, decimal. */
  qty: number;
  /** Base units in ten-thousandths. */
  qty_units: number;
  price_cents: number;
  total_cents: number;
  /** A free line: priced 0. */
  is_bonus: boolean;
}

export interface SpecialStockEntry {
  variant_id: string;
  product_id: string;
  product_name: string;
  variant_sku: string | null;
  base_unit: string;
  category_id: string | null;
  category_name: string;
  batch_no: string;
  qty: number;
  qty_units: number;
  cost_cents: number;
  price_cents: number;
  expiry_date: string | null;
  mfg_date: string | null;
}

export interface SpecialReportData {
  range: ReportDateRange;
  brand_id: string;
  brand_name: string;
  customers: SpecialCustomer[];
  salesLines: SpecialSalesLine[];
  /**
   * What changes the sales lines into net sales: the lines of the invoices'
   * credit notes (negative) and of the customers' completed exchanges
   * (`exchangeLineSign`: given positive, taken back negative), in the
   * lines' own form. The sale-and-stock workbook alone reads them.
   */
  netSalesAdjustments: SpecialSalesLine[];
  stock: SpecialStockEntry[];
  /** UTC, YYYY-MM-DD HH:MM:SS. */
  generated_at: string;
}

const UNCATEGORIZED = 'Uncategorized';

const blankToNull = (v: unknown): string | null => {
  const t = textOrNull(v);
  return t?.trim() ? t : null;
};
const batchOf = (v: unknown): string => {
  const b = str(v);
  return b === DEFAULT_BATCH ? '' : b;
};
const unitOf = (v: unknown): string => str(v).trim() || 'pcs';

/** Every stock row of the brand's active variants, in the order the database returns them. */
export async function getBrandStock(businessId: string, brandId: string): Promise<SpecialStockEntry[]> {
  const products = await rowsOf<{ id: unknown; name: unknown; category_id: unknown }>(
    db,
    sql`SELECT id, name, category_id FROM products WHERE business_id = ${businessId} AND brand_id = ${brandId} AND deleted_at IS NULL`,
    ['id', 'name', 'category_id'],
  );
  if (products.length === 0) return [];
  const categories = await rowsOf<{ id: unknown; name: unknown }>(
    db,
    sql`SELECT id, name FROM product_categories WHERE business_id = ${businessId} AND deleted_at IS NULL`,
    ['id', 'name'],
  );
  const categoryName = new Map(categories.map((c) => [str(c.id), applyTextDisplayFormat(str(c.name))]));
  const productById = new Map(products.map((p) => [str(p.id), p]));
  interface VariantRow { id: unknown; product_id: unknown; sku: unknown; base_unit: unknown; price_cents: unknown }
  const variants = await selectInChunks([...productById.keys()], (piece) =>
    rowsOf<VariantRow>(
      db,
      sql`SELECT id, product_id, sku, base_unit, price_cents FROM variants
          WHERE business_id = ${businessId} AND deleted_at IS NULL AND active = 1 AND product_id IN (${inList(piece)})`,
      ['id', 'product_id', 'sku', 'base_unit', 'price_cents'],
    ),
  );
  if (variants.length === 0) return [];
  const variantById = new Map(variants.map((v) => [str(v.id), v]));
  interface StockRow { variant_id: unknown; batch_no: unknown; qty: unknown; cost_cents: unknown; expiry_date: unknown; mfg_date: unknown }
  const rows = await selectInChunks([...variantById.keys()], (piece) =>
    rowsOf<StockRow>(
      db,
      sql`SELECT variant_id, batch_no, qty, cost_cents, expiry_date, mfg_date FROM stocks
          WHERE business_id = ${businessId} AND deleted_at IS NULL AND variant_id IN (${inList(piece)})`,
      ['variant_id', 'batch_no', 'qty', 'cost_cents', 'expiry_date', 'mfg_date'],
    ),
  );
  const out: SpecialStockEntry[] = [];
  for (const row of rows) {
    const variant = variantById.get(str(row.variant_id));
    const product = variant ? productById.get(str(variant.product_id)) : undefined;
    if (!variant || !product) continue;
    const categoryId = blankToNull(product.category_id);
    const qtyUnits = Math.trunc(num(row.qty));
    out.push({
      variant_id: str(variant.id),
      product_id: str(product.id),
      product_name: applyTextDisplayFormat(str(product.name)),
      variant_sku: blankToNull(variant.sku),
      base_unit: unitOf(variant.base_unit),
      category_id: categoryId,
      category_name: (categoryId ? categoryName.get(categoryId) : undefined) ?? UNCATEGORIZED,
      batch_no: batchOf(row.batch_no),
      qty: qtyUnits / QTY_SCALE,
      qty_units: qtyUnits,
      cost_cents: num(row.cost_cents),
      price_cents: num(variant.price_cents),
      expiry_date: blankToNull(row.expiry_date),
      mfg_date: blankToNull(row.mfg_date),
    });
  }
  return out;
}

/** The completed exchanges with customers created within the range. */
async function readCustomerExchanges(businessId: string, range: ReportDateRange) {
  return rowsOf<{ id: unknown; invoice_no: unknown; customer_id: unknown; created_at: unknown }>(
    db,
    sql`SELECT e.id, e.exchange_no, e.customer_id, e.created_at FROM exchanges e WHERE ${completedExchangeWhere(businessId, range)} AND e.party_type = 'customer'`,
    ['id', 'invoice_no', 'customer_id', 'created_at'],
  );
}

/** The columns a document's line is read with, its variant and product beside it. */
interface StoredLineRow {
  variant_id: unknown;
  batch_no: unknown;
  qty: unknown;
  unit_factor: unknown;
  price_cents: unknown;
  total_cents: unknown;
  sku: unknown;
  base_unit: unknown;
  product_id: unknown;
  product_name: unknown;
}

interface ExchangeLineRow extends StoredLineRow {
  exchange_id: unknown;
  direction: unknown;
}

/** The brand's goods given and taken in those exchanges, in their stored order. */
async function readExchangeLines(exchangeIds: readonly string[], brandId: string): Promise<ExchangeLineRow[]> {
  return selectInChunks(exchangeIds, (piece) =>
    rowsOf<ExchangeLineRow>(
      db,
      sql`SELECT x.exchange_id, x.direction, x.variant_id, x.batch_no, x.qty, x.unit_factor, x.price_cents, x.total_cents, v.sku, v.base_unit, p.id, p.name
            FROM exchange_items x JOIN variants v ON v.id = x.variant_id JOIN products p ON p.id = v.product_id
           WHERE x.deleted_at IS NULL AND p.brand_id = ${brandId} AND x.exchange_id IN (${inList(piece)})
           ORDER BY x.rowid`,
      ['exchange_id', 'direction', 'variant_id', 'batch_no', 'qty', 'unit_factor', 'price_cents', 'total_cents', 'sku', 'base_unit', 'product_id', 'product_name'],
    ),
  );
}

async function readBrand(businessId: string, brandId: string): Promise<{ name: string } | null> {
  if (!brandId) return null;
  const rows = await rowsOf<{ name: unknown }>(
    db,
    sql`SELECT name FROM brands WHERE id = ${brandId} AND business_id = ${businessId} AND deleted_at IS NULL LIMIT 1`,
    ['name'],
  );
  return rows[0] ? { name: applyTextDisplayFormat(str(rows[0].name)) } : null;
}

async function readCustomers(businessId: string, regionId?: string | null, customerId?: string | null): Promise<SpecialCustomer[]> {
  const byRegion = regionId ? sql` AND c.region_id = ${regionId}` : sql``;
  const byCustomer = customerId ? sql` AND c.id = ${customerId}` : sql``;
  const rows = await rowsOf<{ id: unknown; name: unknown; category: unknown; address: unknown; region_id: unknown; region_name: unknown }>(
    db,
    sql`SELECT c.id, c.name, c.category, c.address, c.region_id, r.name AS region_name
        FROM customers c LEFT JOIN regions r ON r.id = c.region_id
        WHERE c.business_id = ${businessId} AND c.deleted_at IS NULL${byRegion}${byCustomer}`,
    ['id', 'name', 'category', 'address', 'region_id', 'region_name'],
  );
  return rows.map((r) => {
    const region = blankToNull(r.region_id);
    return {
      id: str(r.id),
      name: applyTextDisplayFormat(str(r.name)),
      category: blankToNull(r.category),
      address: blankToNull(r.address),
      region_id: region,
      region_name: region && blankToNull(r.region_name) ? applyTextDisplayFormat(str(r.region_name)) : null,
    };
  });
}

/**
 * The data set of one brand over the range (normalised: a malformed side
 * takes its default, a reversed range is turned round). An unknown or empty
 * brand gives the empty data set with brand name "".
 */
export async function getSpecialReportData(
  range: Partial<ReportDateRange> | null | undefined,
  brandId: string,
  regionId?: string | null,
  customerId?: string | null,
  now?: Clock,
): Promise<SpecialReportData> {
  const { dateRange } = normalizeReportRange({ dateRange: range }, now);
  const businessId = await currentBusinessId();
  const data: SpecialReportData = {
    range: dateRange,
    brand_id: brandId,
    brand_name: '',
    customers: [],
    salesLines: [],
    netSalesAdjustments: [],
    stock: [],
    generated_at: getCurrentDateTime(now),
  };
  const brand = await readBrand(businessId, brandId);
  if (!brand) return data;
  data.brand_name = brand.name;
  data.stock = await getBrandStock(businessId, brandId);

  const customers = await readCustomers(businessId, regionId, customerId);
  if (customers.length === 0) return data;
  const customerById = new Map(customers.map((c) => [c.id, c]));

  const invoiceRows = await rowsOf<{ id: unknown; invoice_no: unknown; customer_id: unknown; created_at: unknown; discount_cents: unknown }>(
    db,
    sql`SELECT id, invoice_no, customer_id, created_at, discount_cents FROM sales_invoices
        WHERE business_id = ${businessId} AND type = 'invoice' AND status <> 'cancelled' AND deleted_at IS NULL
          AND ${localRangeCondition(sql.raw('created_at'), dateRange.from, dateRange.to)}`,
    ['id', 'invoice_no', 'customer_id', 'created_at', 'discount_cents'],
  );
  const invoices = new Map(invoiceRows.filter((i) => customerById.has(str(i.customer_id))).map((i) => [str(i.id), i]));
  const exchanges = new Map((await readCustomerExchanges(businessId, dateRange)).filter((x) => customerById.has(str(x.customer_id))).map((x) => [str(x.id), x]));
  if (invoices.size === 0 && exchanges.size === 0) return data;
  const documents = new Map<string, { invoice_no: unknown; customer_id: unknown; created_at: unknown }>([...invoices, ...exchanges]);

  interface LineRow extends StoredLineRow {
    invoice_id: unknown;
    brand_id: unknown;
    paid_lines: unknown;
    paid_index: unknown;
    line_order: unknown;
    share_value: unknown;
    value_upto: unknown;
    doc_value: unknown;
  }
  // The invoice's own discount is spread over its paid lines (of every
  // brand, in line order) by their value before tax, as profit and loss
  // spreads it, so the net amount of a line is what the customer was charged for it.
  const VALUE = sql.raw(`CASE WHEN i.price_cents = 0 THEN 0 ELSE MAX(0, COALESCE(i.total_cents, 0) - COALESCE(i.tax_cents, 0)) END`);
  const lineRows = await selectInChunks([...invoices.keys()], (piece) =>
    rowsOf<LineRow>(
      db,
      sql`SELECT * FROM (
            SELECT i.invoice_id, i.variant_id, i.batch_no, i.qty, i.unit_factor, i.price_cents, i.total_cents,
                   v.sku, v.base_unit, p.id, p.name, p.brand_id,
                   SUM(CASE WHEN i.price_cents = 0 THEN 0 ELSE 1 END) OVER (PARTITION BY i.invoice_id),
                   SUM(CASE WHEN i.price_cents = 0 THEN 0 ELSE 1 END) OVER (PARTITION BY i.invoice_id ORDER BY i.created_at, i.id ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING),
                   i.rowid AS line_order,
                   ${VALUE} AS share_value,
                   SUM(${VALUE}) OVER (PARTITION BY i.invoice_id ORDER BY i.created_at, i.id ROWS UNBOUNDED PRECEDING),
                   SUM(${VALUE}) OVER (PARTITION BY i.invoice_id)
            FROM sales_invoice_items i JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
            WHERE i.deleted_at IS NULL AND i.invoice_id IN (${inList(piece)})
          ) WHERE brand_id = ${brandId} ORDER BY line_order`,
      ['invoice_id', 'variant_id', 'batch_no', 'qty', 'unit_factor', 'price_cents', 'total_cents', 'sku', 'base_unit', 'product_id', 'product_name', 'brand_id', 'paid_lines', 'paid_index', 'line_order', 'share_value', 'value_upto', 'doc_value'],
    ),
  );
  // Goods that came back on a credit note are not sold: they net the invoice they return.
  const returned = invoices.size ? await getInvoiceReturnLines([...invoices.keys()], { brandId }) : [];
  const exchanged = await readExchangeLines([...exchanges.keys()], brandId);
  if (lineRows.length === 0 && returned.length === 0 && exchanged.length === 0) return data;

  const buyers = new Set<string>();
  type Into = 'salesLines' | 'netSalesAdjustments';
  const push = (into: Into, invoiceId: string, line: { variant_id: unknown; product_id: unknown; product_name: unknown; sku: unknown; base_unit: unknown; batch_no: unknown }, qtyUnits: number, price: number, total: number) => {
    const invoice = documents.get(invoiceId);
    const customer = customerById.get(str(invoice?.customer_id));
    if (!customer) return;
    if (into === 'salesLines') buyers.add(customer.id);
    data[into].push({
      invoice_id: invoiceId,
      invoice_no: str(invoice?.invoice_no),
      invoice_date: dbTimeToLocalYmd(str(invoice?.created_at)),
      customer_id: customer.id,
      customer_name: customer.name,
      customer_category: customer.category,
      region_id: customer.region_id,
      region_name: customer.region_name,
      product_id: str(line.product_id),
      product_name: applyTextDisplayFormat(str(line.product_name)),
      variant_id: str(line.variant_id),
      variant_sku: blankToNull(line.sku),
      base_unit: unitOf(line.base_unit),
      batch_no: batchOf(line.batch_no),
      qty: qtyUnits / QTY_SCALE,
      qty_units: qtyUnits,
      price_cents: price,
      total_cents: total,
      is_bonus: price === 0,
    });
  };
  for (const row of lineRows) {
    const invoiceId = str(row.invoice_id);
    const factor = row.unit_factor === null || row.unit_factor === undefined ? null : num(row.unit_factor);
    const price = num(row.price_cents);
    const discount = Math.max(0, Math.trunc(num(invoices.get(invoiceId)?.discount_cents)));
    const whole = num(row.doc_value);
    const share =
      price === 0 ? 0 : whole > 0 ? valueShare(discount, num(row.share_value), num(row.value_upto), whole) : allocateEvenly(discount, num(row.paid_lines), num(row.paid_index));
    push('salesLines', invoiceId, row, fixedQtyInBaseUnits(num(row.qty), factor), price, num(row.total_cents) - share);
  }
  for (const r of returned) {
    const line = { ...r, sku: r.variant_sku };
    push('netSalesAdjustments', r.original_invoice_id, line, -fixedQtyInBaseUnits(r.qty, r.unit_factor), r.price_cents, -r.total_cents);
  }
  for (const x of exchanged) {
    const sign = exchangeLineSign(x.direction);
    push('netSalesAdjustments', str(x.exchange_id), x, sign * num(x.qty), num(x.price_cents), sign * num(x.total_cents));
  }
  const byDateThenCustomer = (a: SpecialSalesLine, b: SpecialSalesLine) =>
    a.invoice_date < b.invoice_date ? -1 : a.invoice_date > b.invoice_date ? 1 : a.customer_name.localeCompare(b.customer_name);
  data.salesLines.sort(byDateThenCustomer);
  data.netSalesAdjustments.sort(byDateThenCustomer);
  data.customers = customers.filter((c) => buyers.has(c.id)).sort((a, b) => a.name.localeCompare(b.name));
  return data;
}
