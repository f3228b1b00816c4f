/**
 * The controlled-items register: every movement of an item whose tags put
 * it on the register (counter sales and returns, purchases and their
 * returns, invoices and credit notes, exchanges), with the party, the named
 * buyer and a running balance. The opening balance is worked back from the
 * stock on hand today: current stock less every movement since `from`, so
 * a movement after `to` is not listed but still moves the opening. Lines
 * are read in SQL per source with the register items joined in. Read-only.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str } from '../../catalogue/context';
import { fromFixedQty, sqlBaseQty } from '../../catalogue/quantity';
import { REGISTER_TAGS } from '../../catalogue/tags';
import { db } from '../../data/database';
import { getCurrentDateTime, localDayStartUtc, type Clock } from '../../lib/dates';
import { buyerFromOrder, type BuyerRecord } from '../../catalogue/buyer';
import { applyTextDisplayFormat } from '../../settings/store';
import { blankToNull, BUYER_COLUMNS, buyerColumnsSql } from './documents';

export type RegisterSource = 'purchase' | 'purchase_return' | 'sale' | 'sale_return' | 'invoice' | 'credit_note' | 'exchange_out' | 'exchange_in';

export interface RegisterRow {
  variant_id: string;
  ts: string;
  source: RegisterSource;
  doc_no: string;
  doc_id: string;
  in_qty: number;
  out_qty: number;
  batch_no: string | null;
  party: string | null;
  buyer: BuyerRecord | null;
  balance: number;
}

export interface RegisterItem {
  variant_id: string;
  product_name: string;
  sku: string | null;
  base_unit: string;
  tags: string[];
  opening: number;
  closing: number;
  total_in: number;
  total_out: number;
  rows: RegisterRow[];
}

export interface ControlledRegister {
  from: string;
  to: string;
  generated_at: string;
  items: RegisterItem[];
  /** True only when no item carries a register tag. */
  empty: boolean;
}

const round4 = (n: number): number => Math.round(n * 10_000) / 10_000;

/** The SQL test that a variant (alias `v`) carries one of the register tags; tags are fenced in "|". */
function registerTagCondition(): SQL {
  return sql`(${sql.join(
    REGISTER_TAGS.map((t) => sql`v.tags LIKE ${`%|${t.key}|%`}`),
    sql` OR `,
  )})`;
}

interface Movement {
  variant_id: string;
  ts: string;
  local_ts: string;
  source: RegisterSource;
  doc_no: string;
  doc_id: string;
  qty: number;
  batch_no: string | null;
  party: string | null;
  buyer: BuyerRecord | null;
}

const MOVE_COLUMNS = ['variant_id', 'ts', 'local_ts', 'kind', 'doc_no', 'doc_id', 'qty', 'batch_no', 'party'] as const;
type MoveRow = Record<(typeof MOVE_COLUMNS)[number], unknown>;

/** Every register movement since `start` (UTC text), of the items in `items` (a subquery of variant ids). */
async function movementsSince(businessId: string, start: string, items: SQL): Promise<Movement[]> {
  const orderBase = sqlBaseQty(sql.raw('i.qty'), sql.raw('i.unit_factor'));
  const [orders, purchases, invoices, exchanges] = await Promise.all([
    rowsOf<MoveRow & Record<(typeof BUYER_COLUMNS)[number], unknown>>(
      db,
      sql`SELECT i.variant_id, d.created_at AS ts, datetime(d.created_at, 'localtime') AS local_ts, d.type AS kind, d.order_no AS doc_no, d.id AS doc_id,
            ${orderBase} AS qty, i.batch_no, (SELECT c.name FROM customers c WHERE c.id = d.customer_id) AS party,
            ${buyerColumnsSql('d')}
          FROM orders d JOIN order_items i ON i.order_id = d.id
          WHERE d.business_id = ${businessId} AND d.deleted_at IS NULL AND d.status <> 'voided' AND d.created_at >= ${start}
            AND i.deleted_at IS NULL AND i.qty > 0 AND i.variant_id IN (${items})`,
      [...MOVE_COLUMNS, ...BUYER_COLUMNS],
    ),
    rowsOf<MoveRow>(
      db,
      sql`SELECT i.variant_id, COALESCE(d.received_at, d.created_at) AS ts, datetime(COALESCE(d.received_at, d.created_at), 'localtime') AS local_ts,
            d.type AS kind, COALESCE(NULLIF(d.invoice_no, ''), 'PUR ' || substr(d.id, 1, 8)) AS doc_no, d.id AS doc_id, i.qty AS qty, i.batch_no,
            (SELECT s.name FROM suppliers s WHERE s.id = d.supplier_id) AS party
          FROM purchases d JOIN purchase_items i ON i.purchase_id = d.id
          WHERE d.business_id = ${businessId} AND d.deleted_at IS NULL AND d.status = 'received' AND COALESCE(d.received_at, d.created_at) >= ${start}
            AND i.deleted_at IS NULL AND i.qty > 0 AND i.variant_id IN (${items})`,
      MOVE_COLUMNS,
    ),
    rowsOf<MoveRow>(
      db,
      sql`SELECT i.variant_id, d.created_at AS ts, datetime(d.created_at, 'localtime') AS local_ts, d.type AS kind, d.invoice_no AS doc_no, d.id AS doc_id,
            ${orderBase} AS qty, i.batch_no, (SELECT c.name FROM customers c WHERE c.id = d.customer_id) AS party
          FROM sales_invoices d JOIN sales_invoice_items i ON i.invoice_id = d.id
          WHERE d.business_id = ${businessId} AND d.deleted_at IS NULL AND d.status NOT IN ('draft', 'cancelled') AND d.created_at >= ${start}
            AND i.deleted_at IS NULL AND i.qty > 0 AND i.variant_id IN (${items})`,
      MOVE_COLUMNS,
    ),
    rowsOf<MoveRow>(
      db,
      sql`SELECT i.variant_id, d.created_at AS ts, datetime(d.created_at, 'localtime') AS local_ts, i.direction AS kind, d.exchange_no AS doc_no,
            d.id AS doc_id, i.qty AS qty, i.batch_no,
            COALESCE((SELECT c.name FROM customers c WHERE c.id = d.customer_id), (SELECT s.name FROM suppliers s WHERE s.id = d.supplier_id)) AS party
          FROM exchanges d JOIN exchange_items i ON i.exchange_id = d.id
          WHERE d.business_id = ${businessId} AND d.deleted_at IS NULL AND d.status = 'completed' AND d.created_at >= ${start}
            AND i.deleted_at IS NULL AND i.qty > 0 AND i.variant_id IN (${items})`,
      MOVE_COLUMNS,
    ),
  ]);
  const move = (r: MoveRow, source: RegisterSource, buyer: BuyerRecord | null = null): Movement => ({
    variant_id: str(r.variant_id),
    ts: str(r.ts),
    local_ts: str(r.local_ts),
    source,
    doc_no: str(r.doc_no),
    doc_id: str(r.doc_id),
    qty: num(r.qty),
    batch_no: blankToNull(r.batch_no),
    party: blankToNull(r.party) === null ? null : applyTextDisplayFormat(str(r.party)),
    buyer,
  });
  return [
    ...orders.map((r) => move(r, str(r.kind) === 'return' ? 'sale_return' : 'sale', buyerFromOrder(r))),
    ...purchases.map((r) => move(r, str(r.kind) === 'credit_note' ? 'purchase_return' : 'purchase')),
    ...invoices.map((r) => move(r, str(r.kind) === 'credit_note' ? 'credit_note' : 'invoice')),
    ...exchanges.map((r) => move(r, str(r.kind) === 'in' ? 'exchange_in' : 'exchange_out')),
  ];
}

const INWARD = new Set<RegisterSource>(['purchase', 'sale_return', 'credit_note', 'exchange_in']);

/** The register from `from` to `to` (local dates of an already normalised range). */
export async function getControlledRegister(from: string, to: string, now?: Clock): Promise<ControlledRegister> {
  const businessId = await currentBusinessId();
  const out: ControlledRegister = { from, to, generated_at: getCurrentDateTime(now), items: [], empty: true };
  const itemWhere = sql`v.business_id = ${businessId} AND v.deleted_at IS NULL AND v.tags IS NOT NULL AND ${registerTagCondition()}`;
  const itemRows = await rowsOf<Record<'id' | 'product_name' | 'sku' | 'base_unit' | 'tags' | 'stock', unknown>>(
    db,
    sql`SELECT v.id, p.name AS product_name, v.sku, v.base_unit, v.tags,
          (SELECT COALESCE(SUM(s.qty), 0) FROM stocks s WHERE s.variant_id = v.id AND s.business_id = ${businessId} AND s.deleted_at IS NULL) AS stock
        FROM variants v JOIN products p ON p.id = v.product_id WHERE ${itemWhere} ORDER BY p.name, v.sku`,
    ['id', 'product_name', 'sku', 'base_unit', 'tags', 'stock'],
  );
  if (itemRows.length === 0) return out;
  out.empty = false;
  const start = localDayStartUtc(from);
  if (!start) throw new Error(`Invalid report start date: ${from}`);
  const movements = await movementsSince(businessId, start, sql`SELECT v.id FROM variants v WHERE ${itemWhere}`);
  const byItem = new Map<string, Movement[]>();
  for (const m of movements) byItem.set(m.variant_id, [...(byItem.get(m.variant_id) ?? []), m]);
  const lastShown = `${to} 23:59:59`;
  const registerKeys = new Set(REGISTER_TAGS.map((t) => t.key));

  out.items = itemRows.map((item) => {
    const id = str(item.id);
    const moves = (byItem.get(id) ?? []).sort((a, b) => (a.ts < b.ts ? -1 : a.ts > b.ts ? 1 : 0));
    const signed = (m: Movement) => (INWARD.has(m.source) ? m.qty : -m.qty);
    const opening = round4(fromFixedQty(num(item.stock)) - fromFixedQty(moves.reduce((s, m) => s + signed(m), 0)));
    let balance = opening;
    let totalIn = 0;
    let totalOut = 0;
    const rows: RegisterRow[] = [];
    for (const m of moves) {
      const qty = fromFixedQty(m.qty);
      const inward = INWARD.has(m.source);
      balance = round4(balance + (inward ? qty : -qty));
      if (m.local_ts > lastShown) continue;
      if (inward) totalIn += qty;
      else totalOut += qty;
      rows.push({
        variant_id: id,
        ts: m.ts,
        source: m.source,
        doc_no: m.doc_no,
        doc_id: m.doc_id,
        in_qty: inward ? qty : 0,
        out_qty: inward ? 0 : qty,
        batch_no: m.batch_no,
        party: m.party,
        buyer: m.buyer,
        balance,
      });
    }
    return {
      variant_id: id,
      product_name: applyTextDisplayFormat(str(item.product_name)),
      sku: blankToNull(item.sku),
      base_unit: blankToNull(item.base_unit) ?? 'pcs',
      tags: str(item.tags)
        .split('|')
        .filter((t) => registerKeys.has(t)),
      opening,
      closing: round4(opening + totalIn - totalOut),
      total_in: round4(totalIn),
      total_out: round4(totalOut),
      rows,
    };
  });
  return out;
}
