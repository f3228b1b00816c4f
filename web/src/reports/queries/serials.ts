/**
 * Serial units, one by one: every serialised device sold in the range and
 * every one still held, each described with where it came from (purchase
 * or exchange), where it went (counter sale, invoice or exchange), what it
 * earned and how long it stayed; a roll-up per product; and the lookup of
 * a typed serial or IMEI. Each list describes at most 5,000 units (one more
 * row is read only to see the cut). The typed term reaches SQL only as a
 * bound LIKE pattern. Read-only.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str } from '../../catalogue/context';
import { db } from '../../data/database';
import { chunks } from '../../lib/chunks';
import { dbTimeToMs, getCurrentDateTime, localDayEndUtc as localEnd, localDayStartUtc as localStart, type Clock } from '../../lib/dates';
import { buyerFromOrder, type BuyerRecord } from '../../catalogue/buyer';
import { applyTextDisplayFormat } from '../../settings/store';
import { hasSerialUnits } from '../catalog';
import { inList, localRangeCondition, percentOf, selectInChunks, type ReportDateRange } from '../query';
import { blankToNull, BUYER_COLUMNS } from './documents';
import { allocatedLines, saleLines } from './profit';

/** The most units one list describes. */
export const SERIAL_REPORT_LIMIT = 5_000;
export const SERIAL_LOOKUP_LIMIT = 25;
/** Units on the shelf or out for repair. */
export const HELD_SERIAL_STATUSES = ['in_stock', 'returned', 'rma'] as const;
/** Units per exchange look-up: each carries the unit ids and their variants. */
const EXCHANGE_LOOKUP_CHUNK = 450;

export interface SerialUnitReportRow {
  unit_id: string;
  serial_no: string;
  status: string;
  condition: string | null;
  note: string | null;
  variant_id: string;
  product_id: string;
  product_name: string;
  sku: string | null;
  brand_id: string | null;
  brand_name: string | null;
  received_at: string;
  intake_channel: 'purchase' | 'exchange' | null;
  intake_doc_id: string | null;
  intake_doc_no: string | null;
  intake_party_name: string | null;
  intake_party_type: 'customer' | 'supplier' | null;
  cost_cents: number;
  removed: boolean;
  sold_at: string | null;
  channel: 'pos' | 'invoice' | 'exchange' | null;
  doc_id: string | null;
  doc_no: string | null;
  doc_voided: boolean;
  customer_id: string | null;
  customer_name: string | null;
  customer_phone: string | null;
  sold_supplier_name: string | null;
  buyer: BuyerRecord | null;
  staff_name: string | null;
  sale_cents: number;
  tax_cents: number;
  discount_cents: number;
  costed: boolean;
  profit_cents: number | null;
  warranty_months: number | null;
  warranty_until: string | null;
  days_held: number;
  earning: boolean;
}

export interface SerialProductRollUp {
  variant_id: string;
  product_name: string;
  sku: string | null;
  brand_name: string | null;
  held: number;
  held_cost_cents: number;
  sold: number;
  uncosted: number;
  returned: number;
  revenue_cents: number;
  costed_revenue_cents: number;
  cogs_cents: number;
  profit_cents: number;
  margin_pct: number;
  avg_days_to_sell: number | null;
}

export interface SerialTotals {
  sold: number;
  uncosted: number;
  returned: number;
  revenue_cents: number;
  costed_revenue_cents: number;
  cogs_cents: number;
  profit_cents: number;
  margin_pct: number;
  held: number;
  held_cost_cents: number;
  avg_days_to_sell: number | null;
  received: number;
}

export interface SerialUnitsReport {
  from: string;
  to: string;
  generated_at: string;
  sold: SerialUnitReportRow[];
  held: SerialUnitReportRow[];
  products: SerialProductRollUp[];
  totals: SerialTotals;
  sold_truncated: boolean;
  held_truncated: boolean;
  empty: boolean;
}

const UNIT_COLUMNS = [
  'id',
  'variant_id',
  'serial_no',
  'status',
  'condition',
  'note',
  'cost_cents',
  'purchase_id',
  'sold_order_id',
  'sold_invoice_id',
  'sold_customer_id',
  'sold_at',
  'warranty_months',
  'warranty_until',
  'created_at',
  'deleted_at',
] as const;
type UnitRow = Record<(typeof UNIT_COLUMNS)[number], unknown>;
const UNIT_SELECT = sql.raw(`SELECT ${UNIT_COLUMNS.map((c) => `u.${c}`).join(', ')} FROM serial_units u`);

const byId = <T extends { id: unknown }>(rows: T[]) => new Map(rows.map((r) => [str(r.id), r]));

/** Rows of a table by id, all columns named; deleted rows too, since history keeps its names. */
async function rowsById<C extends string>(table: string, ids: readonly (string | null)[], columns: readonly C[]): Promise<Map<string, Record<C | 'id', unknown>>> {
  const list = [...new Set(ids.filter((id): id is string => Boolean(id)))];
  const rows = await selectInChunks(list, (piece) =>
    rowsOf<Record<C | 'id', unknown>>(db, sql`SELECT id, ${sql.raw(columns.join(', '))} FROM ${sql.raw(table)} WHERE id IN (${inList(piece)})`, ['id', ...columns]),
  );
  return byId(rows);
}

interface ExchangeLine {
  exchange_id: string;
  variant_id: string;
  batch_no: string;
  total_cents: number;
  cost_cents: number;
  exchange_no: string;
  status: string;
  created_at: string;
  party_type: string;
  customer_id: string | null;
  supplier_id: string | null;
  user_id: string | null;
}

/** Exchange lines of one direction that moved these units (their id is the line's batch), 450 units a query. */
async function exchangeLinesOf(units: readonly { id: string; variant_id: string }[], direction: 'in' | 'out', businessId: string): Promise<ExchangeLine[]> {
  const pieces = chunks(units, EXCHANGE_LOOKUP_CHUNK);
  const answers = await Promise.all(
    pieces.map((piece) =>
      rowsOf<Record<keyof ExchangeLine, unknown>>(
        db,
        sql`SELECT x.exchange_id, x.variant_id, x.batch_no, x.total_cents, x.cost_cents, e.exchange_no, e.status, e.created_at, e.party_type,
              e.customer_id, e.supplier_id, e.user_id
            FROM exchange_items x JOIN exchanges e ON e.id = x.exchange_id
            WHERE x.deleted_at IS NULL AND x.direction = ${direction} AND e.business_id = ${businessId}
              AND x.batch_no IN (${inList(piece.map((u) => u.id))}) AND x.variant_id IN (${inList([...new Set(piece.map((u) => u.variant_id))])})`,
        ['exchange_id', 'variant_id', 'batch_no', 'total_cents', 'cost_cents', 'exchange_no', 'status', 'created_at', 'party_type', 'customer_id', 'supplier_id', 'user_id'],
      ),
    ),
  );
  return answers.flat().map((r) => ({
    exchange_id: str(r.exchange_id),
    variant_id: str(r.variant_id),
    batch_no: str(r.batch_no),
    total_cents: num(r.total_cents),
    cost_cents: num(r.cost_cents),
    exchange_no: str(r.exchange_no),
    status: str(r.status),
    created_at: str(r.created_at),
    party_type: str(r.party_type),
    customer_id: blankToNull(r.customer_id),
    supplier_id: blankToNull(r.supplier_id),
    user_id: blankToNull(r.user_id),
  }));
}

/** Among the exchanges that gave a unit away: a completed one first, then the one made when the unit was sold, then the later. */
function pickSaleExchange(lines: readonly ExchangeLine[], soldAt: string): ExchangeLine | undefined {
  return [...lines].sort((a, b) => {
    const completed = Number(b.status === 'completed') - Number(a.status === 'completed');
    if (completed !== 0) return completed;
    const sameTime = Number(b.created_at === soldAt) - Number(a.created_at === soldAt);
    if (sameTime !== 0) return sameTime;
    return a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0;
  })[0];
}

/** The sale line of each unit sold through an order or invoice: revenue after its share of the header discount, tax, discount, cost. */
async function saleFigures(table: 'orders' | 'sales_invoices', docs: Map<string, Record<string, unknown>>): Promise<Map<string, { revenue: number; tax: number; discount: number; cost: number }>> {
  const ids = [...docs.keys()];
  const lines = await selectInChunks(ids, (piece) => saleLines(table, sql`d.id IN (${inList(piece)})`));
  const saleDocs = ids.map((id) => ({ id, discount_cents: num(docs.get(id)?.discount_cents), promo_discount_cents: 0, promotion_id: null }));
  const out = new Map<string, { revenue: number; tax: number; discount: number; cost: number }>();
  for (const line of allocatedLines('pos', saleDocs, lines)) {
    const key = `${line.doc_id}|${line.batch_no}`;
    if (!out.has(key)) out.set(key, { revenue: line.revenue_cents, tax: line.tax_cents, discount: line.discount_cents, cost: line.cost_cents });
  }
  return out;
}

const nameOrNull = (v: unknown): string | null => (blankToNull(v) === null ? null : applyTextDisplayFormat(str(v)));

/** Each unit with its product, intake, sale and earnings; units keep their order. */
export async function describeSerialUnits(units: readonly UnitRow[], now?: Clock): Promise<SerialUnitReportRow[]> {
  if (units.length === 0) return [];
  const businessId = await currentBusinessId();
  const plain = units.map((u) => ({ id: str(u.id), variant_id: str(u.variant_id), row: u }));
  const needIntake = plain.filter((u) => !blankToNull(u.row.purchase_id));
  const needExchangeSale = plain.filter((u) => blankToNull(u.row.sold_at) && !blankToNull(u.row.sold_order_id) && !blankToNull(u.row.sold_invoice_id));
  const [variants, purchases, orders, invoices, intakeLines, saleExchangeLines] = await Promise.all([
    rowsById('variants', plain.map((u) => u.variant_id), ['product_id', 'sku'] as const),
    rowsById('purchases', plain.map((u) => blankToNull(u.row.purchase_id)), ['invoice_no', 'supplier_id'] as const),
    rowsById('orders', plain.map((u) => blankToNull(u.row.sold_order_id)), ['order_no', 'status', 'customer_id', 'user_id', 'discount_cents', ...BUYER_COLUMNS] as const),
    rowsById('sales_invoices', plain.map((u) => blankToNull(u.row.sold_invoice_id)), ['invoice_no', 'status', 'customer_id', 'user_id', 'salesman_id', 'discount_cents'] as const),
    exchangeLinesOf(needIntake, 'in', businessId),
    exchangeLinesOf(needExchangeSale, 'out', businessId),
  ]);
  const products = await rowsById('products', [...variants.values()].map((v) => str(v.product_id)), ['name', 'brand_id'] as const);
  const lineKey = (unit: string, variant: string) => `${unit}|${variant}`;
  const intakeOf = new Map<string, ExchangeLine>();
  for (const l of intakeLines) if (!intakeOf.has(lineKey(l.batch_no, l.variant_id))) intakeOf.set(lineKey(l.batch_no, l.variant_id), l);
  const saleLinesOf = new Map<string, ExchangeLine[]>();
  for (const l of saleExchangeLines) saleLinesOf.set(lineKey(l.batch_no, l.variant_id), [...(saleLinesOf.get(lineKey(l.batch_no, l.variant_id)) ?? []), l]);

  const [brands, customers, suppliers, users, orderFigures, invoiceFigures] = await Promise.all([
    rowsById('brands', [...products.values()].map((p) => blankToNull(p.brand_id)), ['name'] as const),
    rowsById(
      'customers',
      [
        ...plain.map((u) => blankToNull(u.row.sold_customer_id)),
        ...[...orders.values(), ...invoices.values()].map((d) => blankToNull(d.customer_id)),
        ...[...intakeLines, ...saleExchangeLines].map((l) => l.customer_id),
      ],
      ['name', 'phone'] as const,
    ),
    rowsById('suppliers', [...[...purchases.values()].map((p) => blankToNull(p.supplier_id)), ...[...intakeLines, ...saleExchangeLines].map((l) => l.supplier_id)], ['name'] as const),
    rowsById('users', [...[...orders.values(), ...invoices.values()].flatMap((d) => [blankToNull(d.user_id), blankToNull((d as Record<string, unknown>).salesman_id)]), ...saleExchangeLines.map((l) => l.user_id)], ['name'] as const),
    saleFigures('orders', orders),
    saleFigures('sales_invoices', invoices),
  ]);
  const nowMs = now === undefined ? Date.now() : new Date(now).getTime();

  return plain.map(({ id, variant_id, row: u }) => {
    const variant = variants.get(variant_id);
    const product = products.get(str(variant?.product_id));
    const brandId = blankToNull(product?.brand_id);
    const soldAt = blankToNull(u.sold_at);
    const purchase = purchases.get(str(u.purchase_id));
    const intake = purchase ? undefined : intakeOf.get(lineKey(id, variant_id));
    const order = orders.get(str(u.sold_order_id));
    const invoice = order ? undefined : invoices.get(str(u.sold_invoice_id));
    const exchange = order || invoice || !soldAt ? undefined : pickSaleExchange(saleLinesOf.get(lineKey(id, variant_id)) ?? [], soldAt);

    let channel: SerialUnitReportRow['channel'] = null;
    let docId: string | null = null;
    let docNo: string | null = null;
    let voided = false;
    let docCustomer: string | null = null;
    let staff: string | null = null;
    let figures = { revenue: 0, tax: 0, discount: 0, cost: 0 };
    if (order) {
      channel = 'pos';
      docId = str(u.sold_order_id);
      docNo = blankToNull(order.order_no);
      voided = str(order.status) === 'voided';
      docCustomer = blankToNull(order.customer_id);
      staff = blankToNull(order.user_id);
      figures = orderFigures.get(`${docId}|${id}`) ?? figures;
    } else if (invoice) {
      channel = 'invoice';
      docId = str(u.sold_invoice_id);
      docNo = blankToNull(invoice.invoice_no);
      voided = str(invoice.status) === 'cancelled' || str(invoice.status) === 'draft';
      docCustomer = blankToNull(invoice.customer_id);
      staff = blankToNull(invoice.salesman_id) ?? blankToNull(invoice.user_id);
      figures = invoiceFigures.get(`${docId}|${id}`) ?? figures;
    } else if (exchange) {
      channel = 'exchange';
      docId = exchange.exchange_id;
      docNo = exchange.exchange_no;
      voided = exchange.status === 'cancelled';
      docCustomer = exchange.customer_id;
      staff = exchange.user_id;
      figures = { revenue: exchange.total_cents, tax: 0, discount: 0, cost: exchange.cost_cents };
    }
    const customerId = blankToNull(u.sold_customer_id) ?? docCustomer;
    const customer = customerId ? customers.get(customerId) : undefined;
    const earning = soldAt !== null && str(u.status) === 'sold' && !voided && channel !== null;
    const cost = num(u.cost_cents) > 0 ? num(u.cost_cents) : figures.cost;
    const costed = cost > 0;
    const sale = earning ? figures.revenue : 0;
    const start = dbTimeToMs(str(u.created_at));
    const end = soldAt ? dbTimeToMs(soldAt) : nowMs;
    const daysHeld = Number.isFinite(start) && Number.isFinite(end) && start > 0 && end > 0 ? Math.max(0, Math.floor((end - start) / 86_400_000)) : 0;
    const intakeSupplier = purchase ? blankToNull(purchase.supplier_id) : (intake?.supplier_id ?? null);
    const intakeCustomer = intake?.customer_id ?? null;
    return {
      unit_id: id,
      serial_no: str(u.serial_no),
      status: str(u.status),
      condition: blankToNull(u.condition),
      note: blankToNull(u.note),
      variant_id,
      product_id: str(variant?.product_id),
      product_name: applyTextDisplayFormat(str(product?.name)),
      sku: blankToNull(variant?.sku),
      brand_id: brandId,
      brand_name: brandId ? nameOrNull(brands.get(brandId)?.name) : null,
      received_at: str(u.created_at),
      intake_channel: purchase ? 'purchase' : intake ? 'exchange' : null,
      intake_doc_id: purchase ? str(u.purchase_id) : (intake?.exchange_id ?? null),
      intake_doc_no: purchase ? blankToNull(purchase.invoice_no) : (intake?.exchange_no ?? null),
      intake_party_name: intakeCustomer ? nameOrNull(customers.get(intakeCustomer)?.name) : intakeSupplier ? nameOrNull(suppliers.get(intakeSupplier)?.name) : null,
      intake_party_type: intakeCustomer ? 'customer' : intakeSupplier ? 'supplier' : null,
      cost_cents: cost,
      removed: blankToNull(u.deleted_at) !== null,
      sold_at: soldAt,
      channel,
      doc_id: docId,
      doc_no: docNo,
      doc_voided: voided,
      customer_id: customerId,
      customer_name: customer ? nameOrNull(customer.name) : null,
      customer_phone: customer ? blankToNull(customer.phone) : null,
      sold_supplier_name: exchange?.supplier_id ? nameOrNull(suppliers.get(exchange.supplier_id)?.name) : null,
      buyer: order ? buyerFromOrder(order) : null,
      staff_name: staff ? nameOrNull(users.get(staff)?.name) : null,
      sale_cents: sale,
      tax_cents: earning ? figures.tax : 0,
      discount_cents: earning ? figures.discount : 0,
      costed,
      profit_cents: earning && costed ? sale - cost : null,
      warranty_months: u.warranty_months === null || u.warranty_months === undefined ? null : num(u.warranty_months),
      warranty_until: blankToNull(u.warranty_until),
      days_held: daysHeld,
      earning,
    };
  });
}

export interface SerialReportArgs {
  /** An already normalised range. */
  dateRange: ReportDateRange;
  brandId?: string;
  productIds?: readonly string[];
  status?: string;
}

/** The variants a brand or product filter allows; null for no restriction, an empty list when nothing matches. */
async function restrictingVariants(businessId: string, brandId?: string, productIds?: readonly string[]): Promise<string[] | null> {
  if (!brandId && !productIds?.length) return null;
  const parts: SQL[] = [sql`p.business_id = ${businessId}`];
  if (brandId) parts.push(sql`p.brand_id = ${brandId}`);
  if (productIds?.length) parts.push(sql`p.id IN (${inList(productIds)})`);
  else parts.push(sql`p.deleted_at IS NULL`);
  const rows = await rowsOf<{ id: unknown }>(db, sql`SELECT v.id FROM variants v JOIN products p ON p.id = v.product_id WHERE ${sql.join(parts, sql` AND `)}`, ['id']);
  return rows.map((r) => str(r.id));
}

async function unitList(businessId: string, variants: string[] | null, condition: SQL, order: SQL): Promise<{ rows: UnitRow[]; truncated: boolean }> {
  const read = (extra: SQL) =>
    rowsOf<UnitRow>(
      db,
      sql`${UNIT_SELECT} WHERE u.business_id = ${businessId} AND u.deleted_at IS NULL AND ${condition}${extra} ORDER BY ${order} LIMIT ${SERIAL_REPORT_LIMIT + 1}`,
      UNIT_COLUMNS,
    );
  const rows = variants === null ? await read(sql``) : await selectInChunks(variants, (piece) => read(sql` AND u.variant_id IN (${inList(piece)})`));
  return { rows, truncated: rows.length > SERIAL_REPORT_LIMIT };
}

const newestFirst = (column: 'sold_at' | 'created_at') => (a: UnitRow, b: UnitRow) => (str(a[column]) < str(b[column]) ? 1 : str(a[column]) > str(b[column]) ? -1 : 0);

/** Every serialised unit sold in the range and every one held, each described, with a roll-up per product. */
export async function getSerialUnitsReport(args: SerialReportArgs, now?: Clock): Promise<SerialUnitsReport> {
  const { from, to } = args.dateRange;
  const businessId = await currentBusinessId();
  const emptyTotals: SerialTotals = { sold: 0, uncosted: 0, returned: 0, revenue_cents: 0, costed_revenue_cents: 0, cogs_cents: 0, profit_cents: 0, margin_pct: 0, held: 0, held_cost_cents: 0, avg_days_to_sell: null, received: 0 };
  const out: SerialUnitsReport = { from, to, generated_at: getCurrentDateTime(now), sold: [], held: [], products: [], totals: emptyTotals, sold_truncated: false, held_truncated: false, empty: false };
  const variants = await restrictingVariants(businessId, args.brandId, args.productIds);
  if (variants?.length === 0) return out;

  const heldCondition = args.status ? sql`u.status = ${args.status}` : sql`u.status IN (${inList(HELD_SERIAL_STATUSES)})`;
  const [soldList, heldList] = await Promise.all([
    unitList(businessId, variants, sql`u.sold_at IS NOT NULL AND ${localRangeCondition(sql.raw('u.sold_at'), from, to)}`, sql.raw('u.sold_at DESC')),
    unitList(businessId, variants, heldCondition, sql.raw('u.created_at DESC')),
  ]);
  const soldRows = soldList.rows.sort(newestFirst('sold_at'));
  const heldRows = heldList.rows.sort(newestFirst('created_at'));
  out.sold_truncated = soldRows.length > SERIAL_REPORT_LIMIT;
  out.held_truncated = heldRows.length > SERIAL_REPORT_LIMIT;
  const [sold, held] = await Promise.all([describeSerialUnits(soldRows.slice(0, SERIAL_REPORT_LIMIT), now), describeSerialUnits(heldRows.slice(0, SERIAL_REPORT_LIMIT), now)]);
  out.sold = sold;
  out.held = held;

  const products = new Map<string, SerialProductRollUp & { days: number[] }>();
  const productOf = (r: SerialUnitReportRow) => {
    const p = products.get(r.variant_id) ?? {
      variant_id: r.variant_id,
      product_name: r.product_name,
      sku: r.sku,
      brand_name: r.brand_name,
      held: 0,
      held_cost_cents: 0,
      sold: 0,
      uncosted: 0,
      returned: 0,
      revenue_cents: 0,
      costed_revenue_cents: 0,
      cogs_cents: 0,
      profit_cents: 0,
      margin_pct: 0,
      avg_days_to_sell: null,
      days: [],
    };
    products.set(r.variant_id, p);
    return p;
  };
  const allDays: number[] = [];
  for (const r of sold) {
    const p = productOf(r);
    if (r.earning) {
      p.sold += 1;
      p.revenue_cents += r.sale_cents;
      p.days.push(r.days_held);
      allDays.push(r.days_held);
      out.totals.sold += 1;
      out.totals.revenue_cents += r.sale_cents;
      if (r.costed) {
        p.costed_revenue_cents += r.sale_cents;
        p.cogs_cents += r.cost_cents;
        out.totals.costed_revenue_cents += r.sale_cents;
        out.totals.cogs_cents += r.cost_cents;
      } else {
        p.uncosted += 1;
        out.totals.uncosted += 1;
      }
    } else if (r.status === 'returned') {
      p.returned += 1;
      out.totals.returned += 1;
    }
  }
  for (const r of held) {
    const p = productOf(r);
    p.held += 1;
    p.held_cost_cents += r.cost_cents;
    out.totals.held += 1;
    out.totals.held_cost_cents += r.cost_cents;
  }
  const mean = (days: number[]) => (days.length ? Math.round(days.reduce((s, d) => s + d, 0) / days.length) : null);
  out.products = [...products.values()]
    .map(({ days, ...p }) => ({ ...p, profit_cents: p.costed_revenue_cents - p.cogs_cents, margin_pct: percentOf(p.costed_revenue_cents - p.cogs_cents, p.costed_revenue_cents), avg_days_to_sell: mean(days) }))
    .sort((a, b) => b.revenue_cents - a.revenue_cents || b.held - a.held);
  out.totals.profit_cents = out.totals.costed_revenue_cents - out.totals.cogs_cents;
  out.totals.margin_pct = percentOf(out.totals.profit_cents, out.totals.costed_revenue_cents);
  out.totals.avg_days_to_sell = mean(allDays);
  const startMs = dbTimeToMs(localStart(from));
  const endMs = dbTimeToMs(localEnd(to));
  out.totals.received = new Set([...sold, ...held].filter((r) => {
    const at = dbTimeToMs(r.received_at);
    return at >= startMs && at < endMs;
  }).map((r) => r.unit_id)).size;
  out.empty = sold.length === 0 && held.length === 0 && !(await hasSerialUnits());
  return out;
}

/** Serial units matching a typed serial or IMEI (three letters or digits at least), exact matches first. */
export async function lookupSerialUnits(term: string, limit = SERIAL_LOOKUP_LIMIT, now?: Clock): Promise<SerialUnitReportRow[]> {
  const reduced = term.toLowerCase().replace(/[^a-z0-9]/g, '');
  if (reduced.length < 3) return [];
  const businessId = await currentBusinessId();
  const pattern = `%${reduced}%`;
  const rows = await rowsOf<UnitRow>(
    db,
    sql`${UNIT_SELECT} WHERE u.business_id = ${businessId} AND (u.search_serial LIKE ${pattern} OR u.id LIKE ${pattern})
        ORDER BY u.created_at DESC LIMIT ${Math.max(0, Math.trunc(limit))}`,
    UNIT_COLUMNS,
  );
  const described = await describeSerialUnits(rows, now);
  const exact = (r: SerialUnitReportRow) => r.serial_no.toLowerCase().replace(/[^a-z0-9]/g, '') === reduced;
  return [...described.filter(exact), ...described.filter((r) => !exact(r))];
}

/** The products that have serial units, of a brand when given, by name. */
export async function getSerialReportProducts(brandId?: string): Promise<{ id: string; name: string }[]> {
  const businessId = await currentBusinessId();
  const brand = brandId ? sql` AND p.brand_id = ${brandId}` : sql``;
  const rows = await rowsOf<{ id: unknown; name: unknown }>(
    db,
    sql`SELECT DISTINCT p.id, p.name FROM products p JOIN variants v ON v.product_id = p.id
        WHERE p.deleted_at IS NULL AND p.business_id = ${businessId}${brand}
          AND v.id IN (SELECT u.variant_id FROM serial_units u WHERE u.business_id = ${businessId} AND u.deleted_at IS NULL)`,
    ['id', 'name'],
  );
  return rows.map((r) => ({ id: str(r.id), name: applyTextDisplayFormat(str(r.name)) })).sort((a, b) => a.name.localeCompare(b.name));
}
