/**
 * The three line reports as they were summed before their sums moved into
 * SQL: every line of the range read through the bridge and summed in the
 * page. Kept only as the benchmark's baseline (nothing in the app imports
 * it); the figures are the same, as the reports' pinned test shows.
 */
import { sql } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str } from '../../web/src/catalogue/context';
import { fixedQtyInBaseUnits, QTY_SCALE } from '../../web/src/catalogue/quantity';
import { db } from '../../web/src/data/database';
import { getCurrentDateTime, type Clock } from '../../web/src/lib/dates';
import { reports as englishReports } from '../../web/src/messages/en/reports';
import { applyTextDisplayFormat } from '../../web/src/settings/store';
import {
  freeLineKey,
  getInvoiceReturnLines,
  getPosReturnLines,
  isFreeGoodsLine,
  loadCostContext,
  resolveLineCost,
  type UncostedReason,
} from '../../web/src/reports/lines';
import { inList, localRangeCondition, normalizeReportRange, percentOf, selectInChunks, type ReportArgs, type ReportDateRange } from '../../web/src/reports/query';
import { counterSaleIds, counterSaleWhere, invoiceSaleIds, invoiceSaleWhere } from '../../web/src/reports/queries/documents';
import {
  allocatedLines,
  emptyBlock,
  finish,
  PROFIT_TOP_PRODUCTS,
  saleDocs,
  saleLines,
  sumBlocks,
  variantNames,
  type MissingCost,
  type ProfitBlock,
  type ProfitLine,
  type ProfitLoss,
  type ProfitSource,
  type ProfitTopProduct,
  type PromoCost,
  type SaleLine,
} from '../../web/src/reports/queries/profit';

/** What a returned line needs of the line it gives back: the first factor and promotion of its key, the first cost above 0. */
interface LineMatch {
  unit_factor: number;
  promotion_id: string | null;
  cost_cents: number;
  has_free: boolean;
}

export function indexLines(lines: readonly SaleLine[], withUnit: boolean): Map<string, LineMatch> {
  const out = new Map<string, LineMatch>();
  for (const l of lines) {
    const key = withUnit ? `${l.doc_id}|${l.variant_id}|${l.batch_no}|${l.unit ?? ''}` : `${l.doc_id}|${l.variant_id}|${l.batch_no}`;
    const entry = out.get(key) ?? { unit_factor: l.unit_factor, promotion_id: l.promotion_id, cost_cents: 0, has_free: false };
    if (entry.cost_cents <= 0 && l.cost_cents > 0) entry.cost_cents = l.cost_cents;
    if (isFreeGoodsLine(l)) entry.has_free = true;
    out.set(key, entry);
  }
  return out;
}

/** The free lines' promotions of the given sale lines, keyed by document, variant and batch. */
function freePromotions(lines: readonly SaleLine[]): Map<string, string | null> {
  const out = new Map<string, string | null>();
  for (const l of lines) if (isFreeGoodsLine(l) && !out.has(freeLineKey(l.doc_id, l.variant_id, l.batch_no))) out.set(freeLineKey(l.doc_id, l.variant_id, l.batch_no), l.promotion_id);
  return out;
}

interface ExchangeItem {
  exchange_id: string;
  variant_id: string;
  batch_no: string;
  qty: number;
  cost_cents: number;
  total_cents: number;
}

async function givenExchangeItems(businessId: string, range: ReportDateRange): Promise<{ exchangeCount: number; items: ExchangeItem[] }> {
  const where = sql`e.business_id = ${businessId} AND e.deleted_at IS NULL AND e.status = 'completed'
    AND ${localRangeCondition(sql.raw('e.created_at'), range.from, range.to)}`;
  const [count, items] = await Promise.all([
    rowsOf<{ n: unknown }>(db, sql`SELECT COUNT(*) AS n FROM exchanges e WHERE ${where}`, ['n']),
    rowsOf<Record<keyof ExchangeItem, unknown>>(
      db,
      sql`SELECT x.exchange_id, x.variant_id, x.batch_no, x.qty, x.cost_cents, x.total_cents
          FROM exchanges e JOIN exchange_items x ON x.exchange_id = e.id
          WHERE ${where} AND x.deleted_at IS NULL AND x.direction = 'out' ORDER BY e.id, x.created_at, x.id`,
      ['exchange_id', 'variant_id', 'batch_no', 'qty', 'cost_cents', 'total_cents'],
    ),
  ]);
  return {
    exchangeCount: num(count[0]?.n),
    items: items.map((r) => ({
      exchange_id: str(r.exchange_id),
      variant_id: str(r.variant_id),
      batch_no: str(r.batch_no),
      qty: num(r.qty),
      cost_cents: num(r.cost_cents),
      total_cents: num(r.total_cents),
    })),
  };
}

interface VariantProfit {
  qty: number;
  revenue: number;
  cogs: number;
  costed: number;
  missingQty: number;
  missingRevenue: number;
  missingCount: number;
  reason: UncostedReason | null;
  sources: Set<ProfitSource>;
  freeQty: number;
  freeCost: number;
  scheme: number;
}

interface PromoFigures {
  free_qty_units: number;
  free_cost_cents: number;
  discount_cents: number;
  docs: Set<string>;
}

/** Revenue, cost of goods and gross profit of the range by channel, with uncosted sales and promotions listed. */
export async function getProfitLossRowByRow(args: Partial<ReportArgs> = {}, now?: Clock): Promise<ProfitLoss> {
  const { dateRange: range } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const saleWhere = counterSaleWhere('d', businessId, range);
  const invoiceWhere = invoiceSaleWhere('d', businessId, range);

  const [posDocs, invoiceDocs, posSaleLines, invoiceSaleLines, exchanges, posReturns, invoiceReturns] = await Promise.all([
    saleDocs('orders', saleWhere),
    saleDocs('sales_invoices', invoiceWhere),
    saleLines('orders', saleWhere),
    saleLines('sales_invoices', invoiceWhere),
    givenExchangeItems(businessId, range),
    getPosReturnLines(counterSaleIds(businessId, range), range),
    getInvoiceReturnLines(invoiceSaleIds(businessId, range)),
  ]);

  const lines: ProfitLine[] = [...allocatedLines('pos', posDocs, posSaleLines), ...allocatedLines('invoices', invoiceDocs, invoiceSaleLines)];

  // Credit notes take the cost, factor and promotion of the invoice line they give back.
  const withUnit = indexLines(invoiceSaleLines, true);
  const withoutUnit = indexLines(invoiceSaleLines, false);
  for (const r of invoiceReturns) {
    const match = withUnit.get(`${r.original_invoice_id}|${r.variant_id}|${r.batch_no}|${r.unit ?? ''}`) ?? withoutUnit.get(`${r.original_invoice_id}|${r.variant_id}|${r.batch_no}`);
    const free = r.price_cents === 0 && (withoutUnit.get(`${r.original_invoice_id}|${r.variant_id}|${r.batch_no}`)?.has_free ?? false);
    lines.push({
      source: 'invoices',
      doc_id: r.original_invoice_id,
      variant_id: r.variant_id,
      batch_no: r.batch_no,
      qty: -r.qty,
      unit_factor: r.unit ? r.unit_factor : (match?.unit_factor ?? r.unit_factor),
      revenue_cents: -(r.total_cents - r.tax_cents),
      tax_cents: -r.tax_cents,
      discount_cents: -r.discount_cents,
      cost_cents: match?.cost_cents ?? 0,
      promotion_id: match?.promotion_id ?? null,
      is_free: free,
      promo_discount_cents: 0,
      doc_promotion_id: null,
      doc_promo_discount_cents: 0,
    });
  }
  const posFree = freePromotions(posSaleLines);
  for (const r of posReturns) {
    const key = r.original_order_id ? freeLineKey(r.original_order_id, r.variant_id, r.batch_no) : '';
    const free = r.price_cents === 0 && posFree.has(key);
    lines.push({
      source: 'pos',
      doc_id: r.original_order_id ?? '',
      variant_id: r.variant_id,
      batch_no: r.batch_no,
      qty: -r.qty,
      unit_factor: r.unit_factor,
      revenue_cents: -(r.total_cents - r.tax_cents),
      tax_cents: -r.tax_cents,
      discount_cents: -r.discount_cents,
      cost_cents: r.cost_cents,
      promotion_id: free ? (posFree.get(key) ?? null) : null,
      is_free: free,
      promo_discount_cents: 0,
      doc_promotion_id: null,
      doc_promo_discount_cents: 0,
    });
  }
  for (const x of exchanges.items) {
    lines.push({
      source: 'exchanges',
      doc_id: x.exchange_id,
      variant_id: x.variant_id,
      batch_no: x.batch_no,
      qty: x.qty,
      unit_factor: QTY_SCALE,
      revenue_cents: x.total_cents,
      tax_cents: 0,
      discount_cents: 0,
      cost_cents: x.cost_cents,
      promotion_id: null,
      is_free: false,
      promo_discount_cents: 0,
      doc_promotion_id: null,
      doc_promo_discount_cents: 0,
    });
  }

  const blocks: Record<ProfitSource, ProfitBlock> = { pos: emptyBlock(), invoices: emptyBlock(), exchanges: emptyBlock() };
  blocks.pos.doc_count = posDocs.length;
  blocks.invoices.doc_count = invoiceDocs.length;
  blocks.exchanges.doc_count = exchanges.exchangeCount;

  const variantIds = [...new Set(lines.map((l) => l.variant_id))];
  const [costs, names] = await Promise.all([loadCostContext(variantIds), variantNames(variantIds)]);
  const variants = new Map<string, VariantProfit>();
  const promos = new Map<string, PromoFigures>();
  const promoOf = (id: string) => {
    const entry = promos.get(id) ?? { free_qty_units: 0, free_cost_cents: 0, discount_cents: 0, docs: new Set<string>() };
    promos.set(id, entry);
    return entry;
  };

  for (const line of lines) {
    const block = blocks[line.source];
    const cost = resolveLineCost(line, costs);
    const baseQty = fixedQtyInBaseUnits(line.qty, line.unit_factor);
    const scheme = line.promo_discount_cents + line.doc_promo_discount_cents;
    block.tax_cents += line.tax_cents;
    block.discount_cents += line.discount_cents;
    block.promo.scheme_discount_cents += scheme;
    if (line.is_free) {
      block.promo.free_qty_units += baseQty;
      block.promo.free_cost_cents += cost.cost_cents;
      block.promo.free_line_count += line.qty < 0 ? -1 : 1;
    }
    if (cost.uncosted) {
      block.uncosted_revenue_cents += line.revenue_cents;
      block.uncosted_line_count += 1;
    } else {
      block.revenue_cents += line.revenue_cents;
      block.cogs_cents += cost.cost_cents;
      block.line_count += 1;
    }

    if (line.promotion_id && (line.is_free || line.promo_discount_cents > 0)) {
      const p = promoOf(line.promotion_id);
      p.discount_cents += line.promo_discount_cents;
      if (line.is_free) {
        p.free_qty_units += baseQty;
        p.free_cost_cents += cost.cost_cents;
      }
      p.docs.add(line.doc_id);
    }
    if (line.doc_promotion_id && line.doc_promo_discount_cents > 0) {
      const p = promoOf(line.doc_promotion_id);
      p.discount_cents += line.doc_promo_discount_cents;
      p.docs.add(line.doc_id);
    }

    const v = variants.get(line.variant_id) ?? {
      qty: 0,
      revenue: 0,
      cogs: 0,
      costed: 0,
      missingQty: 0,
      missingRevenue: 0,
      missingCount: 0,
      reason: null,
      sources: new Set<ProfitSource>(),
      freeQty: 0,
      freeCost: 0,
      scheme: 0,
    };
    variants.set(line.variant_id, v);
    if (cost.uncosted) {
      v.missingQty += baseQty;
      v.missingRevenue += line.revenue_cents;
      v.missingCount += 1;
      v.reason = cost.uncosted;
      v.sources.add(line.source);
    } else {
      v.qty += baseQty;
      v.revenue += line.revenue_cents;
      v.cogs += cost.cost_cents;
      v.costed += 1;
    }
    v.scheme += scheme;
    if (line.is_free) {
      v.freeQty += baseQty;
      v.freeCost += cost.cost_cents;
    }
  }

  const pos = finish(blocks.pos);
  const invoices = finish(blocks.invoices);
  const exchangesBlock = finish(blocks.exchanges);
  const totals = sumBlocks([pos, invoices, exchangesBlock], [pos, invoices]);
  const nameOf = (id: string) => names.get(id) ?? { name: 'Unknown', sku: null };

  const top_products: ProfitTopProduct[] = [...variants.entries()]
    .filter(([, v]) => v.costed > 0)
    .map(([id, v]) => ({
      variant_id: id,
      product_name: nameOf(id).name,
      variant_sku: nameOf(id).sku,
      qty_sold_units: v.qty,
      revenue_cents: v.revenue,
      cogs_cents: v.cogs,
      gross_profit_cents: v.revenue - v.cogs,
      margin_pct: percentOf(v.revenue - v.cogs, v.revenue),
      free_qty_units: v.freeQty,
      free_cost_cents: v.freeCost,
      scheme_discount_cents: v.scheme,
    }))
    .sort((a, b) => b.gross_profit_cents - a.gross_profit_cents)
    .slice(0, PROFIT_TOP_PRODUCTS);

  const missing_cost: MissingCost[] = [...variants.entries()]
    .filter(([, v]) => v.missingCount > 0)
    .map(([id, v]) => ({
      variant_id: id,
      product_name: nameOf(id).name,
      variant_sku: nameOf(id).sku,
      qty_sold_units: v.missingQty,
      revenue_cents: v.missingRevenue,
      source: v.sources.size > 1 ? ('both' as const) : ([...v.sources][0] ?? 'pos'),
      reason: v.reason ?? 'no_variant_cost',
    }))
    .sort((a, b) => b.revenue_cents - a.revenue_cents);

  const promoRows = await selectInChunks([...promos.keys()], (piece) =>
    rowsOf<{ id: unknown; name: unknown; type: unknown }>(db, sql`SELECT id, name, type FROM promotions WHERE id IN (${inList(piece)})`, ['id', 'name', 'type']),
  );
  const promoInfo = new Map(promoRows.map((r) => [str(r.id), { name: applyTextDisplayFormat(str(r.name)), type: str(r.type) }]));
  const promosOut: PromoCost[] = [...promos.entries()]
    .map(([id, p]) => {
      const info = promoInfo.get(id) ?? { name: englishReports.profitLoss.deletedScheme, type: '' };
      const total = p.free_cost_cents + p.discount_cents;
      const base = totals.gross_profit_cents + total;
      return {
        promotion_id: id,
        promotion_name: info.name,
        promotion_type: info.type,
        free_qty_units: p.free_qty_units,
        free_cost_cents: p.free_cost_cents,
        discount_cents: p.discount_cents,
        total_cost_cents: total,
        doc_count: p.docs.size,
        profit_share_pct: base > 0 ? Math.round((total / base) * 10_000) / 100 : 0,
      };
    })
    .filter((p) => p.total_cost_cents !== 0 || p.free_qty_units !== 0)
    .sort((a, b) => b.total_cost_cents - a.total_cost_cents);

  return { range, totals, pos, invoices, exchanges: exchangesBlock, top_products, missing_cost, promos: promosOut, generated_at: getCurrentDateTime(now) };
}
