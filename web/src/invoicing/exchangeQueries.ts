/**
 * The read side of exchanges: the list of a range of local days, one
 * exchange with its party, people, account, items and the party's balance
 * before it, and the id behind a number. Every query is scoped to the
 * current business, leaves soft-deleted exchanges out and writes nothing;
 * missing data gives an empty list or null, and database failures reach
 * the caller.
 */
import { and, asc, desc, eq, gte, inArray, isNull, lt, sql } from 'drizzle-orm';
import { fromFixedQty } from '../catalogue/quantity';
import { db } from '../data/database';
import {
  customer_transactions,
  customers,
  exchange_items,
  exchanges,
  ledger_accounts,
  products,
  regions,
  serial_units,
  supplier_transactions,
  suppliers,
  users,
  variants,
} from '../data/schema';
import { partySignedAmountSql } from '../ledger/partyLedger';
import { businessOrLocal } from '../ledger/scope';
import { chunks } from '../lib/chunks';
import { localDayEndUtc, localDayStartUtc } from '../lib/dates';
import { EXCHANGES_PAGE_SIZE } from './exchangeRules';
import type { ExchangeItem, ExchangeRecord } from './exchanges';

type ExchangeRow = typeof exchanges.$inferSelect;

export interface ExchangeListRow extends ExchangeRow {
  party_name: string | null;
  items_count: number;
}

export interface ExchangeListQuery {
  /** Local dates "YYYY-MM-DD", each optional. */
  from?: string | null;
  to?: string | null;
  limit?: number;
  offset?: number;
}

const live = (businessId: string) => and(eq(exchanges.business_id, businessId), isNull(exchanges.deleted_at));

/** The business's exchanges created within the local days, newest first, with the party's name and the line count. */
export async function getExchanges(query: ExchangeListQuery = {}): Promise<ExchangeListRow[]> {
  const businessId = await businessOrLocal();
  const rows = await db
    .select()
    .from(exchanges)
    .where(
      and(
        live(businessId),
        query.from ? gte(exchanges.created_at, localDayStartUtc(query.from)) : undefined,
        query.to ? lt(exchanges.created_at, localDayEndUtc(query.to)) : undefined,
      ),
    )
    .orderBy(desc(exchanges.created_at), desc(exchanges.id))
    .limit(query.limit ?? EXCHANGES_PAGE_SIZE)
    .offset(query.offset ?? 0);
  if (!rows.length) return [];
  const ids = rows.map((r) => r.id);
  const customerIds = [...new Set(rows.map((r) => r.customer_id).filter((v): v is string => Boolean(v)))];
  const supplierIds = [...new Set(rows.map((r) => r.supplier_id).filter((v): v is string => Boolean(v)))];
  const [counts, customerNames, supplierNames] = await Promise.all([
    Promise.all(
      chunks(ids, 900).map((part) =>
        db
          .select({ id: exchange_items.exchange_id, n: sql<number>`COUNT(*)`.mapWith(Number) })
          .from(exchange_items)
          .where(inArray(exchange_items.exchange_id, part))
          .groupBy(exchange_items.exchange_id),
      ),
    ),
    Promise.all(chunks(customerIds, 900).map((part) => db.select({ id: customers.id, name: customers.name }).from(customers).where(inArray(customers.id, part)))),
    Promise.all(chunks(supplierIds, 900).map((part) => db.select({ id: suppliers.id, name: suppliers.name }).from(suppliers).where(inArray(suppliers.id, part)))),
  ]);
  const count = new Map(counts.flat().map((r) => [r.id, r.n]));
  const names = new Map([...customerNames.flat(), ...supplierNames.flat()].map((r) => [r.id, r.name]));
  return rows.map((r) => ({ ...r, party_name: names.get((r.party_type === 'customer' ? r.customer_id : r.supplier_id) ?? '') ?? null, items_count: count.get(r.id) ?? 0 }));
}

/** The live exchange with exactly that number. */
export async function getExchangeIdByNo(no: string): Promise<string | null> {
  const text = typeof no === 'string' ? no.trim() : '';
  if (!text) return null;
  const rows = await db
    .select({ id: exchanges.id })
    .from(exchanges)
    .where(and(live(await businessOrLocal()), eq(exchanges.exchange_no, text)))
    .limit(1);
  return rows[0]?.id ?? null;
}

/**
 * The party's balance before the exchange: its rows of this business, not
 * deleted, strictly before the exchange's first ledger row (else before
 * the exchange itself), each signed by the party's own rules.
 */
async function balanceBefore(x: ExchangeRow, businessId: string): Promise<number> {
  const partyId = x.party_type === 'customer' ? x.customer_id : x.supplier_id;
  if (!partyId) return 0;
  const t = x.party_type === 'customer' ? customer_transactions : supplier_transactions;
  const party = x.party_type === 'customer' ? customer_transactions.customer_id : supplier_transactions.supplier_id;
  const first = await db
    .select({ at: t.created_at })
    .from(t)
    .where(and(eq(t.exchange_id, x.id), eq(t.business_id, businessId)))
    .orderBy(asc(t.created_at))
    .limit(1);
  const cut = first[0]?.at ?? x.created_at;
  const rows = await db
    .select({ total: sql<number>`COALESCE(SUM(${partySignedAmountSql(x.party_type, t.type, t.amount_cents)}), 0)`.mapWith(Number) })
    .from(t)
    .where(and(eq(party, partyId), eq(t.business_id, businessId), isNull(t.deleted_at), lt(t.created_at, cut)));
  return rows[0]?.total ?? 0;
}

// Named apart from the party's own "name": rows come back keyed by column name.
const regionName = sql<string | null>`${regions.name}`.as('region_name');

async function partyOf(x: ExchangeRow) {
  if (x.party_type === 'customer' && x.customer_id) {
    const rows = await db
      .select({ name: customers.name, phone: customers.phone, email: customers.email, address: customers.address, region: regionName, tax: customers.tax_number, stax: customers.sales_tax_number })
      .from(customers)
      .leftJoin(regions, eq(regions.id, customers.region_id))
      .where(eq(customers.id, x.customer_id))
      .limit(1);
    return rows[0] ?? null;
  }
  if (x.supplier_id) {
    const rows = await db
      .select({ name: suppliers.name, phone: suppliers.phone, email: suppliers.email, address: suppliers.address, region: regionName })
      .from(suppliers)
      .leftJoin(regions, eq(regions.id, suppliers.region_id))
      .where(eq(suppliers.id, x.supplier_id))
      .limit(1);
    return rows[0] ? { ...rows[0], tax: null, stax: null } : null;
  }
  return null;
}

/** One exchange with everything its dialog and print show; null when there is none. */
export async function getExchangeById(id: string): Promise<ExchangeRecord | null> {
  const businessId = await businessOrLocal();
  const [headers, lines] = await Promise.all([
    db.select().from(exchanges).where(and(eq(exchanges.id, id), live(businessId))).limit(1),
    db
      .select({
        item: exchange_items,
        product_name: products.name,
        sku: variants.sku,
        serial_no: serial_units.serial_no,
      })
      .from(exchange_items)
      .leftJoin(variants, eq(variants.id, exchange_items.variant_id))
      .leftJoin(products, eq(products.id, variants.product_id))
      .leftJoin(serial_units, and(eq(serial_units.id, exchange_items.batch_no), eq(serial_units.variant_id, exchange_items.variant_id)))
      .where(eq(exchange_items.exchange_id, id))
      .orderBy(asc(exchange_items.created_at), sql`${exchange_items}.rowid`),
  ]);
  const x = headers[0];
  if (!x) return null;
  const [party, people, account, before] = await Promise.all([
    partyOf(x),
    x.user_id ? db.select({ name: users.name }).from(users).where(eq(users.id, x.user_id)).limit(1) : [],
    x.settle_account_id ? db.select({ name: ledger_accounts.name }).from(ledger_accounts).where(eq(ledger_accounts.id, x.settle_account_id)).limit(1) : [],
    balanceBefore(x, businessId),
  ]);
  const items: ExchangeItem[] = lines.map(({ item, product_name, sku, serial_no }) => ({
    id: item.id,
    exchange_id: item.exchange_id,
    direction: item.direction,
    variant_id: item.variant_id,
    batch_no: item.batch_no,
    expiry_date: item.expiry_date,
    expiry_status: item.expiry_status,
    qty: fromFixedQty(item.qty),
    unit: item.unit,
    unit_factor: fromFixedQty(item.unit_factor),
    price_cents: item.price_cents,
    cost_cents: item.cost_cents,
    total_cents: item.total_cents,
    created_at: item.created_at,
    product_name: product_name ?? '—',
    sku: sku ?? null,
    serial_no: serial_no ?? null,
  }));
  return {
    id: x.id,
    business_id: x.business_id,
    exchange_no: x.exchange_no,
    party_type: x.party_type,
    customer_id: x.customer_id,
    supplier_id: x.supplier_id,
    status: x.status,
    exchange_date: x.exchange_date,
    give_total_cents: x.give_total_cents,
    get_total_cents: x.get_total_cents,
    settled_cents: x.settled_cents,
    settle_account_id: x.settle_account_id,
    location_id: x.location_id,
    user_id: x.user_id,
    note: x.note,
    created_at: x.created_at,
    cancelled_at: x.cancelled_at,
    cancel_reason: x.cancel_reason,
    party_name: party?.name ?? null,
    party_phone: party?.phone ?? null,
    party_email: party?.email ?? null,
    party_address: party?.address ?? null,
    party_region: party?.region ?? null,
    party_tax_number: party?.tax ?? null,
    party_sales_tax_number: party?.stax ?? null,
    user_name: people[0]?.name ?? null,
    settle_account_name: account[0]?.name ?? null,
    party_balance_before_cents: before,
    items,
  };
}
