/**
 * Goods that came in: the purchases summary (every delivery of the range,
 * what it cost, what was paid and is owed, the same run rolled up by item,
 * return notes deducted, freight kept apart) and the exchanges report
 * (goods swapped with customers and suppliers, how the difference was
 * settled, what is owed, what the given goods earned). Read-only.
 * Purchase and exchange line quantities are stored in base units. The item
 * roll-ups, line counts and return sums are summed in SQL with GROUP BY.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { fromFixedQty, roundHalfUp } from '../../catalogue/quantity';
import { db } from '../../data/database';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { loadCostContext, resolveLineCost } from '../lines';
import { inList, localRangeCondition, normalizeReportRange, percentOf, selectInChunks, type ReportArgs, type ReportDateRange } from '../query';
import { blankToNull } from './documents';
import { variantNames } from './profit';
import type { StatusTotals } from './sales';

// ---- purchases

export interface PurchaseReturnRef {
  id: string;
  doc_no: string;
  total_cents: number;
  created_at: string;
}

export interface PurchaseReportRow {
  id: string;
  invoice_no: string;
  supplier_id: string | null;
  supplier_name: string;
  status: string;
  created_at: string;
  purchase_date: string | null;
  total_cents: number;
  returns_total_cents: number;
  net_total_cents: number;
  paid_cents: number;
  outstanding_cents: number;
  discount_cents: number;
  tax_cents: number;
  freight_cents: number;
  line_count: number;
  returns: PurchaseReturnRef[];
}

export interface PurchasedItem {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  base_unit: string | null;
  qty: number;
  cost_cents: number;
  avg_unit_cost_cents: number;
  supplier_count: number;
  last_purchased_at: string;
}

export interface PurchasesReport {
  range: ReportDateRange;
  total_purchases: number;
  draft_count: number;
  draft_total_cents: number;
  cancelled_count: number;
  total_purchased_cents: number;
  total_returned_cents: number;
  total_paid_cents: number;
  total_outstanding_cents: number;
  total_discount_cents: number;
  total_tax_cents: number;
  total_freight_cents: number;
  total_items: number;
  total_qty: number;
  by_status: Record<string, StatusTotals>;
  purchases: PurchaseReportRow[];
  items: PurchasedItem[];
  generated_at: string;
}

const PURCHASE_COLUMNS = [
  'id',
  'invoice_no',
  'supplier_id',
  'status',
  'created_at',
  'purchase_date',
  'total_cents',
  'paid_cents',
  'advance_cents',
  'discount_cents',
  'tax_cents',
  'freight_cents',
] as const;

function emptyPurchases(range: ReportDateRange, now?: Clock): PurchasesReport {
  return {
    range,
    total_purchases: 0,
    draft_count: 0,
    draft_total_cents: 0,
    cancelled_count: 0,
    total_purchased_cents: 0,
    total_returned_cents: 0,
    total_paid_cents: 0,
    total_outstanding_cents: 0,
    total_discount_cents: 0,
    total_tax_cents: 0,
    total_freight_cents: 0,
    total_items: 0,
    total_qty: 0,
    by_status: {},
    purchases: [],
    items: [],
    generated_at: getCurrentDateTime(now),
  };
}

/**
 * The range's purchases with their return notes, payments and what is owed,
 * and the received goods rolled up by item. With status "cancelled" the
 * cancelled ones (deleted rows included, since cancelling deletes).
 */
export async function getPurchasesReport(args: Partial<ReportArgs> = {}, now?: Clock): Promise<PurchasesReport> {
  const { dateRange: range, status, supplierId } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const parts: SQL[] = [sql`pu.business_id = ${businessId}`, localRangeCondition(sql.raw('pu.created_at'), range.from, range.to), sql`pu.type = 'invoice'`];
  if (status === 'cancelled') parts.push(sql`pu.status = 'cancelled'`);
  else {
    parts.push(sql`pu.deleted_at IS NULL`);
    if (status) parts.push(sql`pu.status = ${status}`);
  }
  if (supplierId) parts.push(sql`pu.supplier_id = ${supplierId}`);
  const base = sql.join(parts, sql` AND `);
  const rows = await rowsOf<Record<(typeof PURCHASE_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT pu.id, pu.invoice_no, pu.supplier_id, pu.status, pu.created_at, pu.purchase_date, pu.total_cents, pu.paid_cents, pu.advance_cents,
          pu.discount_cents, pu.tax_cents, pu.freight_cents
        FROM purchases pu WHERE ${base} ORDER BY pu.created_at DESC, pu.id DESC`,
    PURCHASE_COLUMNS,
  );
  if (rows.length === 0) return emptyPurchases(range, now);
  const ids = rows.map((r) => str(r.id));
  const received = new Set(rows.filter((r) => str(r.status) === 'received').map((r) => str(r.id)));

  const [suppliers, notes, lineCounts, rollUp] = await Promise.all([
    selectInChunks([...new Set(rows.map((r) => str(r.supplier_id)).filter(Boolean))], (piece) =>
      rowsOf<{ id: unknown; name: unknown }>(db, sql`SELECT id, name FROM suppliers WHERE id IN (${inList(piece)})`, ['id', 'name']),
    ),
    selectInChunks(ids, (piece) =>
      rowsOf<{ id: unknown; invoice_no: unknown; ref: unknown; total: unknown; created_at: unknown }>(
        db,
        sql`SELECT id, invoice_no, ref_purchase_id, total_cents, created_at FROM purchases
            WHERE business_id = ${businessId} AND type = 'credit_note' AND deleted_at IS NULL AND ref_purchase_id IN (${inList(piece)})`,
        ['id', 'invoice_no', 'ref', 'total', 'created_at'],
      ),
    ),
    selectInChunks(ids, (piece) =>
      rowsOf<{ purchase_id: unknown; n: unknown }>(
        db,
        sql`SELECT purchase_id, COUNT(*) AS n FROM purchase_items WHERE deleted_at IS NULL AND purchase_id IN (${inList(piece)}) GROUP BY purchase_id`,
        ['purchase_id', 'n'],
      ),
    ),
    rowsOf<Record<'variant_id' | 'qty' | 'cost' | 'suppliers' | 'last_at' | 'product_name' | 'sku' | 'base_unit', unknown>>(
      db,
      sql`SELECT i.variant_id, COALESCE(SUM(i.qty), 0) AS qty, COALESCE(SUM(i.total_cents), 0) AS cost, COUNT(DISTINCT pu.supplier_id) AS suppliers,
            MAX(pu.created_at) AS last_at, p.name AS product_name, v.sku, v.base_unit
          FROM purchase_items i JOIN purchases pu ON pu.id = i.purchase_id JOIN variants v ON v.id = i.variant_id JOIN products p ON p.id = v.product_id
          WHERE ${base} AND pu.status = 'received' AND i.deleted_at IS NULL GROUP BY i.variant_id`,
      ['variant_id', 'qty', 'cost', 'suppliers', 'last_at', 'product_name', 'sku', 'base_unit'],
    ),
  ]);

  // Returned goods leave the roll-up only when they give back a received purchase of the list.
  const receivedNotes = notes.filter((n) => received.has(str(n.ref))).map((n) => str(n.id));
  const returned = await selectInChunks(receivedNotes, (piece) =>
    rowsOf<{ variant_id: unknown; qty: unknown; cost: unknown }>(
      db,
      sql`SELECT variant_id, COALESCE(SUM(qty), 0) AS qty, COALESCE(SUM(total_cents), 0) AS cost FROM purchase_items
          WHERE deleted_at IS NULL AND purchase_id IN (${inList(piece)}) GROUP BY variant_id`,
      ['variant_id', 'qty', 'cost'],
    ),
  );

  const supplierName = new Map(suppliers.map((s) => [str(s.id), applyTextDisplayFormat(str(s.name))]));
  const linesOf = new Map(lineCounts.map((l) => [str(l.purchase_id), num(l.n)]));
  const returnsOf = new Map<string, PurchaseReturnRef[]>();
  for (const n of [...notes].sort((a, b) => (str(a.created_at) < str(b.created_at) ? -1 : str(a.created_at) > str(b.created_at) ? 1 : 0))) {
    const list = returnsOf.get(str(n.ref)) ?? [];
    list.push({ id: str(n.id), doc_no: str(n.invoice_no), total_cents: num(n.total), created_at: str(n.created_at) });
    returnsOf.set(str(n.ref), list);
  }

  const out = emptyPurchases(range, now);
  for (const r of rows) {
    const id = str(r.id);
    const rowStatus = str(r.status);
    const isReceived = rowStatus === 'received';
    const returns = returnsOf.get(id) ?? [];
    const returnedTotal = returns.reduce((s, n) => s + n.total_cents, 0);
    const total = num(r.total_cents);
    const net = total - returnedTotal;
    const paid = isReceived ? num(r.paid_cents) + num(r.advance_cents) : 0;
    const supplier = blankToNull(r.supplier_id);
    const row: PurchaseReportRow = {
      id,
      invoice_no: applyTextDisplayFormat(str(r.invoice_no)),
      supplier_id: supplier,
      supplier_name: supplier ? (supplierName.get(supplier) ?? '') : '',
      status: rowStatus,
      created_at: str(r.created_at),
      purchase_date: blankToNull(r.purchase_date),
      total_cents: total,
      returns_total_cents: returnedTotal,
      net_total_cents: net,
      paid_cents: paid,
      outstanding_cents: isReceived ? Math.max(0, net - paid) : 0,
      discount_cents: num(r.discount_cents),
      tax_cents: num(r.tax_cents),
      freight_cents: num(r.freight_cents),
      line_count: linesOf.get(id) ?? 0,
      returns,
    };
    out.purchases.push(row);
    const bucket = (out.by_status[rowStatus] ??= { count: 0, total_cents: 0, paid_cents: 0 });
    bucket.count += 1;
    bucket.total_cents += net;
    bucket.paid_cents += paid;
    if (isReceived) {
      out.total_purchases += 1;
      out.total_purchased_cents += net;
      out.total_returned_cents += returnedTotal;
      out.total_paid_cents += paid;
      out.total_discount_cents += row.discount_cents;
      out.total_tax_cents += row.tax_cents;
      out.total_freight_cents += row.freight_cents;
    } else if (rowStatus === 'draft') {
      out.draft_count += 1;
      out.draft_total_cents += total;
    } else if (rowStatus === 'cancelled') out.cancelled_count += 1;
  }
  out.total_outstanding_cents = Math.max(0, out.total_purchased_cents - out.total_paid_cents);

  const back = new Map(returned.map((r) => [str(r.variant_id), { qty: num(r.qty), cost: num(r.cost) }]));
  let qtyUnits = 0;
  out.items = rollUp
    .map((r) => {
      const less = back.get(str(r.variant_id)) ?? { qty: 0, cost: 0 };
      const units = num(r.qty) - less.qty;
      const cost = num(r.cost) - less.cost;
      const qty = fromFixedQty(units);
      return {
        units,
        item: {
          variant_id: str(r.variant_id),
          product_name: applyTextDisplayFormat(str(r.product_name)),
          variant_sku: textOrNull(r.sku),
          base_unit: blankToNull(r.base_unit),
          qty,
          cost_cents: cost,
          avg_unit_cost_cents: qty > 0 ? roundHalfUp(cost / qty) : 0,
          supplier_count: num(r.suppliers),
          last_purchased_at: str(r.last_at),
        },
      };
    })
    .filter(({ units, item }) => units !== 0 || item.cost_cents !== 0)
    .sort((a, b) => b.item.cost_cents - a.item.cost_cents)
    .map(({ units, item }) => {
      qtyUnits += units;
      return item;
    });
  out.total_items = out.items.length;
  out.total_qty = fromFixedQty(qtyUnits);
  return out;
}

// ---- exchanges

export type PartyType = 'customer' | 'supplier';

export interface ExchangeReportRow {
  id: string;
  exchange_no: string;
  created_at: string;
  status: string;
  cancelled_at: string | null;
  cancel_reason: string | null;
  party_type: PartyType;
  party_id: string;
  party_name: string;
  give_total_cents: number;
  get_total_cents: number;
  difference_cents: number;
  settled_cents: number;
  unsettled_cents: number;
  given_item_count: number;
  received_item_count: number;
  costed_given_cents: number;
  cogs_cents: number;
  profit_cents: number | null;
  uncosted_given_cents: number;
  user_name: string | null;
  note: string | null;
}

export interface ExchangedItem {
  variant_id: string;
  product_name: string;
  variant_sku: string | null;
  base_unit: string;
  given_qty: number;
  given_value_cents: number;
  received_qty: number;
  received_value_cents: number;
  net_qty: number;
  exchange_count: number;
}

export interface ExchangeParty {
  party_type: PartyType;
  party_id: string;
  party_name: string;
  exchange_count: number;
  give_total_cents: number;
  get_total_cents: number;
  difference_cents: number;
  received_cents: number;
  paid_cents: number;
  left_on_balance_cents: number;
  profit_cents: number | null;
}

export interface ExchangeTotals {
  exchange_count: number;
  cancelled_count: number;
  party_count: number;
  item_count: number;
  give_total_cents: number;
  get_total_cents: number;
  received_cents: number;
  paid_cents: number;
  owed_to_you_cents: number;
  owed_by_you_cents: number;
  costed_given_cents: number;
  cogs_cents: number;
  profit_cents: number;
  margin_pct: number;
  uncosted_given_cents: number;
  uncosted_line_count: number;
}

export interface ExchangesReport {
  range: ReportDateRange;
  exchanges: ExchangeReportRow[];
  items: ExchangedItem[];
  parties: ExchangeParty[];
  totals: ExchangeTotals;
  generated_at: string;
}

const emptyExchangeTotals = (): ExchangeTotals => ({
  exchange_count: 0,
  cancelled_count: 0,
  party_count: 0,
  item_count: 0,
  give_total_cents: 0,
  get_total_cents: 0,
  received_cents: 0,
  paid_cents: 0,
  owed_to_you_cents: 0,
  owed_by_you_cents: 0,
  costed_given_cents: 0,
  cogs_cents: 0,
  profit_cents: 0,
  margin_pct: 0,
  uncosted_given_cents: 0,
  uncosted_line_count: 0,
});

const EXCHANGE_COLUMNS = [
  'id',
  'exchange_no',
  'created_at',
  'status',
  'cancelled_at',
  'cancel_reason',
  'party_type',
  'customer_id',
  'supplier_id',
  'customer_name',
  'supplier_name',
  'give_total_cents',
  'get_total_cents',
  'settled_cents',
  'user_name',
  'note',
] as const;

/** Goods swapped in the range: each exchange, the items given and got, the parties, and what the given goods earned. */
export async function getExchangesReport(args: Partial<ReportArgs> = {}, now?: Clock): Promise<ExchangesReport> {
  const { dateRange: range, partyType, partyId, status } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const parts: SQL[] = [sql`e.business_id = ${businessId}`, sql`e.deleted_at IS NULL`, localRangeCondition(sql.raw('e.created_at'), range.from, range.to)];
  if (partyType) parts.push(sql`e.party_type = ${partyType}`);
  if (partyId && partyType === 'supplier') parts.push(sql`e.supplier_id = ${partyId}`);
  else if (partyId && partyType === 'customer') parts.push(sql`e.customer_id = ${partyId}`);
  else if (partyId) parts.push(sql`(e.customer_id = ${partyId} OR e.supplier_id = ${partyId})`);
  if (status) parts.push(sql`e.status = ${status}`);
  const empty: ExchangesReport = { range, exchanges: [], items: [], parties: [], totals: emptyExchangeTotals(), generated_at: getCurrentDateTime(now) };
  const rows = await rowsOf<Record<(typeof EXCHANGE_COLUMNS)[number], unknown>>(
    db,
    sql`SELECT e.id, e.exchange_no, e.created_at, e.status, e.cancelled_at, e.cancel_reason, e.party_type, e.customer_id, e.supplier_id,
          (SELECT c.name FROM customers c WHERE c.id = e.customer_id) AS customer_name, (SELECT s.name FROM suppliers s WHERE s.id = e.supplier_id) AS supplier_name,
          e.give_total_cents, e.get_total_cents, e.settled_cents, (SELECT u.name FROM users u WHERE u.id = e.user_id) AS user_name, e.note
        FROM exchanges e WHERE ${sql.join(parts, sql` AND `)} ORDER BY e.created_at DESC, e.id DESC`,
    EXCHANGE_COLUMNS,
  );
  if (rows.length === 0) return empty;

  const items = await selectInChunks(
    rows.map((r) => str(r.id)),
    (piece) =>
      rowsOf<Record<'exchange_id' | 'direction' | 'variant_id' | 'batch_no' | 'qty' | 'cost_cents' | 'total_cents', unknown>>(
        db,
        sql`SELECT exchange_id, direction, variant_id, batch_no, qty, cost_cents, total_cents FROM exchange_items
            WHERE deleted_at IS NULL AND exchange_id IN (${inList(piece)}) ORDER BY exchange_id, created_at, id`,
        ['exchange_id', 'direction', 'variant_id', 'batch_no', 'qty', 'cost_cents', 'total_cents'],
      ),
  );
  const completed = new Set(rows.filter((r) => str(r.status) === 'completed').map((r) => str(r.id)));
  const variantIds = items.map((i) => str(i.variant_id));
  const [costs, names, units] = await Promise.all([
    loadCostContext(items.filter((i) => str(i.direction) === 'out' && completed.has(str(i.exchange_id))).map((i) => str(i.variant_id))),
    variantNames(variantIds),
    selectInChunks([...new Set(variantIds)], (piece) =>
      rowsOf<{ id: unknown; base_unit: unknown }>(db, sql`SELECT id, base_unit FROM variants WHERE id IN (${inList(piece)})`, ['id', 'base_unit']),
    ),
  ]);
  const baseUnit = new Map(units.map((u) => [str(u.id), str(u.base_unit) || 'pcs']));

  interface Figures {
    given: Set<string>;
    received: Set<string>;
    costed: number;
    cogs: number;
    uncosted: number;
    uncostedLines: number;
  }
  const figures = new Map<string, Figures>();
  const figuresOf = (id: string) => {
    const f = figures.get(id) ?? { given: new Set<string>(), received: new Set<string>(), costed: 0, cogs: 0, uncosted: 0, uncostedLines: 0 };
    figures.set(id, f);
    return f;
  };
  const perVariant = new Map<string, { given: number; givenValue: number; received: number; receivedValue: number; exchanges: Set<string> }>();
  for (const item of items) {
    const exchangeId = str(item.exchange_id);
    const variant = str(item.variant_id);
    const given = str(item.direction) === 'out';
    const f = figuresOf(exchangeId);
    (given ? f.given : f.received).add(variant);
    if (!completed.has(exchangeId)) continue;
    const qty = num(item.qty);
    const value = num(item.total_cents);
    const v = perVariant.get(variant) ?? { given: 0, givenValue: 0, received: 0, receivedValue: 0, exchanges: new Set<string>() };
    perVariant.set(variant, v);
    v.exchanges.add(exchangeId);
    if (!given) {
      v.received += qty;
      v.receivedValue += value;
      continue;
    }
    v.given += qty;
    v.givenValue += value;
    const cost = resolveLineCost({ variant_id: variant, batch_no: str(item.batch_no), qty, cost_cents: num(item.cost_cents) }, costs);
    if (cost.uncosted) {
      f.uncosted += value;
      f.uncostedLines += 1;
    } else {
      f.costed += value;
      f.cogs += cost.cost_cents;
    }
  }

  const totals = emptyExchangeTotals();
  const parties = new Map<string, ExchangeParty & { costed: number; cogs: number }>();
  const exchanges: ExchangeReportRow[] = rows.map((r) => {
    const id = str(r.id);
    const type = str(r.party_type) === 'supplier' ? 'supplier' : 'customer';
    const partyIdOf = type === 'supplier' ? str(r.supplier_id) : str(r.customer_id);
    const partyName = applyTextDisplayFormat(str(type === 'supplier' ? r.supplier_name : r.customer_name));
    const give = num(r.give_total_cents);
    const get = num(r.get_total_cents);
    const difference = give - get;
    const settled = num(r.settled_cents);
    const unsettled = Math.max(0, Math.abs(difference) - settled);
    const done = completed.has(id);
    const f = figuresOf(id);
    const costed = done ? f.costed : 0;
    const cogs = done ? f.cogs : 0;
    const row: ExchangeReportRow = {
      id,
      exchange_no: str(r.exchange_no),
      created_at: str(r.created_at),
      status: str(r.status),
      cancelled_at: blankToNull(r.cancelled_at),
      cancel_reason: blankToNull(r.cancel_reason),
      party_type: type,
      party_id: partyIdOf,
      party_name: partyName,
      give_total_cents: give,
      get_total_cents: get,
      difference_cents: difference,
      settled_cents: settled,
      unsettled_cents: unsettled,
      given_item_count: f.given.size,
      received_item_count: f.received.size,
      costed_given_cents: costed,
      cogs_cents: cogs,
      profit_cents: done && costed > 0 ? costed - cogs : null,
      uncosted_given_cents: done ? f.uncosted : 0,
      user_name: r.user_name === null || r.user_name === undefined ? null : applyTextDisplayFormat(str(r.user_name)),
      note: blankToNull(r.note),
    };
    if (!done) {
      totals.cancelled_count += 1;
      return row;
    }
    totals.exchange_count += 1;
    totals.give_total_cents += give;
    totals.get_total_cents += get;
    if (difference > 0) {
      totals.received_cents += settled;
      totals.owed_to_you_cents += unsettled;
    } else if (difference < 0) {
      totals.paid_cents += settled;
      totals.owed_by_you_cents += unsettled;
    }
    totals.costed_given_cents += costed;
    totals.cogs_cents += cogs;
    totals.uncosted_given_cents += f.uncosted;
    totals.uncosted_line_count += f.uncostedLines;
    if (partyIdOf) {
      const key = `${type}:${partyIdOf}`;
      const p = parties.get(key) ?? {
        party_type: type,
        party_id: partyIdOf,
        party_name: partyName,
        exchange_count: 0,
        give_total_cents: 0,
        get_total_cents: 0,
        difference_cents: 0,
        received_cents: 0,
        paid_cents: 0,
        left_on_balance_cents: 0,
        profit_cents: null,
        costed: 0,
        cogs: 0,
      };
      p.exchange_count += 1;
      p.give_total_cents += give;
      p.get_total_cents += get;
      p.difference_cents += difference;
      if (difference > 0) {
        p.received_cents += settled;
        p.left_on_balance_cents += unsettled;
      } else if (difference < 0) {
        p.paid_cents += settled;
        p.left_on_balance_cents -= unsettled;
      }
      p.costed += costed;
      p.cogs += cogs;
      parties.set(key, p);
    }
    return row;
  });
  totals.profit_cents = totals.costed_given_cents - totals.cogs_cents;
  totals.margin_pct = percentOf(totals.profit_cents, totals.costed_given_cents);

  const partyList: ExchangeParty[] = [...parties.values()]
    .map(({ costed, cogs, ...p }) => ({ ...p, profit_cents: costed > 0 ? costed - cogs : null }))
    .sort((a, b) => b.give_total_cents + b.get_total_cents - (a.give_total_cents + a.get_total_cents) || a.party_name.localeCompare(b.party_name));
  const itemList: ExchangedItem[] = [...perVariant.entries()]
    .map(([id, v]) => ({
      variant_id: id,
      product_name: names.get(id)?.name ?? '',
      variant_sku: names.get(id)?.sku ?? null,
      base_unit: baseUnit.get(id) ?? 'pcs',
      given_qty: fromFixedQty(v.given),
      given_value_cents: v.givenValue,
      received_qty: fromFixedQty(v.received),
      received_value_cents: v.receivedValue,
      net_qty: fromFixedQty(v.received - v.given),
      exchange_count: v.exchanges.size,
    }))
    .sort((a, b) => b.given_value_cents + b.received_value_cents - (a.given_value_cents + a.received_value_cents) || a.product_name.localeCompare(b.product_name));
  totals.party_count = partyList.length;
  totals.item_count = itemList.length;
  return { range, exchanges, items: itemList, parties: partyList, totals, generated_at: getCurrentDateTime(now) };
}

export interface ExchangePartyOption {
  key: string;
  party_type: PartyType;
  party_id: string;
  name: string;
}

/** The parties of every exchange of the business, for the party picker; parties without a name are left out. */
export async function getExchangeParties(): Promise<ExchangePartyOption[]> {
  const businessId = await currentBusinessId();
  const rows = await rowsOf<{ party_type: unknown; party_id: unknown; name: unknown }>(
    db,
    sql`SELECT DISTINCT e.party_type, CASE WHEN e.party_type = 'supplier' THEN e.supplier_id ELSE e.customer_id END AS party_id,
          CASE WHEN e.party_type = 'supplier' THEN (SELECT s.name FROM suppliers s WHERE s.id = e.supplier_id)
               ELSE (SELECT c.name FROM customers c WHERE c.id = e.customer_id) END AS name
        FROM exchanges e WHERE e.business_id = ${businessId} AND e.deleted_at IS NULL`,
    ['party_type', 'party_id', 'name'],
  );
  return rows
    .filter((r) => str(r.party_id) && str(r.name).trim())
    .map((r) => {
      const type: PartyType = str(r.party_type) === 'supplier' ? 'supplier' : 'customer';
      return { key: `${type}:${str(r.party_id)}`, party_type: type, party_id: str(r.party_id), name: applyTextDisplayFormat(str(r.name)) };
    })
    .sort((a, b) => a.name.localeCompare(b.name));
}
