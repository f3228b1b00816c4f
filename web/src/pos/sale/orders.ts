/**
 * A counter sale stored as a receipt: stock, movements, the order, its
 * items, payments and the customer's credit, all in one transaction. Once
 * `createOrder` answers, the sale is committed; a caller that lost the
 * answer retries with the same order id and gets the stored sale back,
 * marked `alreadyStored` (see data/writeOnce), instead of a second one.
 */
import { and, eq, inArray, isNull } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import { auditInsert } from '../../access/audit';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { newId, num, refuseUnstorableMoney, serviceError, writeScope } from '../../catalogue/context';
import { fromFixedQty, roundQty, toFixedQty } from '../../catalogue/quantity';
import { markSerialUnitsSold, SELLABLE_STATUSES } from '../../catalogue/serials';
import { stockWrites as documentStockWrites } from '../../catalogue/stockWrites';
import { expiryOrderKey } from '../../catalogue/stock';
import { catalogueToday, isExpired } from '../../catalogue/stockLevels';
import { db, dbTransactionEndingWith, type Db } from '../../data/database';
import { getActiveLocationId } from '../../data/identity';
import { nextDocumentNumber, nextTransactionNumbers } from '../../data/numbers';
import { foundStored, type WriteOnceAnswer } from '../../data/writeOnce';
import { customers, order_items, orders, payments, serial_units, stocks, variants } from '../../data/schema';
import { getDefaultAccountIds, type DefaultAccountMap } from '../../ledger/defaults';
import { accountKindForMethod } from '../../ledger/direction';
import { drawPartyRows, getPartyBalance, partyRowInserts } from '../../ledger/partyLedger';
import { ledgerNow } from '../../ledger/clock';
import { errorTextWithCauses } from '../../lib/errorTexts';
import { roundHalfUp } from '../../lib/rounding';
import { buyerToOrderColumns, type BuyerRecord } from '../../catalogue/buyer';
import { checkedOnly } from '../../data/idLists';

export type TenderMethod = 'cash' | 'card' | 'e-wallet';
export type BatchFulfillmentMode = 'fefo' | 'fifo' | 'lifo' | 'manual';

export interface Tender {
  method: TenderMethod;
  amount_cents: number;
  account_id?: string | null;
}

export interface SaleLine {
  variant_id: string;
  /** A chosen batch, or the serial unit id of a serialized item. */
  batch_no?: string | null;
  price_cents: number;
  /** In the unit sold. */
  qty: number;
  /** The same quantity in base units, for alternate units. */
  qty_stock?: number;
  alt_unit?: string | null;
  alt_factor?: number | null;
  /** The whole line discount: percent part plus promotion part. */
  discount_cents?: number;
  tax_rate_bps?: number | null;
  tax_amount_cents?: number | null;
  promotion_id?: string | null;
  discount_type?: 'promo' | null;
  promo_discount_cents?: number | null;
}

export interface SaleRequest {
  /** Fixed by the caller before the first try, so a retry never stores the sale twice. */
  id?: string;
  /**
   * Settles once the id is kept where a restart finds it (see data/writeOnce):
   * the sale's reads go out meanwhile, its first write only after.
   */
  idKept?: PromiseLike<void>;
  items: SaleLine[];
  payment_type: TenderMethod;
  tenders?: Tender[];
  customer_id?: string | null;
  buyer?: BuyerRecord | null;
  discount_cents?: number;
  promotion_id?: string | null;
  promo_discount_cents?: number;
  tax_rate?: number;
  shift_id?: string | null;
  user_id?: string | null;
  note?: string | null;
  batchFulfillmentMode?: BatchFulfillmentMode;
}

export type StoredOrder = Omit<typeof orders.$inferSelect, `buyer_${string}` | 'search_buyer' | 'promotion_id' | 'promo_discount_cents'>;

export const ORDER_ATTEMPTS = 5;

const NO_DEFAULTS: DefaultAccountMap = {};

// The order record answered to the counter leaves the buyer and promotion columns out.
const STORED_ORDER_OMITS = ['buyer_name', 'buyer_phone', 'buyer_cnic', 'buyer_address', 'buyer_region_id', 'buyer_extra', 'search_buyer', 'promotion_id', 'promo_discount_cents'] as const;

export interface StockRow {
  variant_id: string;
  batch_no: string;
  qty: number;
  cost_cents: number;
  expiry_date: string | null;
  expiry_status: string | null;
  created_at: string;
}

export interface VariantRow {
  id: string;
  track_quantity: boolean;
  track_batches: boolean;
  is_serialized: boolean;
  cost_price_cents: number | null;
}

interface ItemPart {
  line: SaleLine;
  batch_no: string;
  /** In the unit sold. */
  qty: number;
  discount_cents: number;
  promo_discount_cents: number;
  cost_cents: number;
}

const isTaxed = (l: SaleLine): boolean => l.tax_rate_bps != null || l.tax_amount_cents != null;

/** Own taxes of a taxed line for a quantity. */
function ownTax(line: SaleLine, gross: number, qty: number): number {
  let tax = 0;
  if (line.tax_rate_bps != null) tax += roundHalfUp((gross * line.tax_rate_bps) / 10_000);
  if (line.tax_amount_cents != null) tax += roundHalfUp(line.tax_amount_cents * qty);
  return tax;
}

export interface SaleHeader {
  subtotal_cents: number;
  tax_cents: number;
  discount_cents: number;
  total_cents: number;
}

/** The order's totals from the request lines; order tax on the untaxed gross. */
export function saleHeaderTotals(request: Pick<SaleRequest, 'items' | 'discount_cents' | 'tax_rate'>): SaleHeader {
  let subtotal = 0;
  let lineDiscounts = 0;
  let lineTaxes = 0;
  let untaxedBase = 0;
  for (const line of request.items) {
    const gross = roundHalfUp(line.price_cents * line.qty);
    subtotal += gross;
    lineDiscounts += line.discount_cents ?? 0;
    if (isTaxed(line)) lineTaxes += ownTax(line, gross, line.qty);
    else untaxedBase += gross;
  }
  const tax = lineTaxes + roundHalfUp(untaxedBase * (request.tax_rate ?? 0));
  const bill = request.discount_cents ?? 0;
  return { subtotal_cents: subtotal, tax_cents: tax, discount_cents: bill, total_cents: subtotal - lineDiscounts + tax - bill };
}

/** The prices and the other amounts a sale would store: its lines' discounts and totals, and the order's. */
export function saleMoney(request: Pick<SaleRequest, 'items' | 'discount_cents' | 'promo_discount_cents'>, header: SaleHeader): { prices: number[]; amounts: unknown[] } {
  const amounts: unknown[] = [];
  for (const line of request.items) {
    const gross = roundHalfUp(line.price_cents * line.qty);
    amounts.push(line.discount_cents, line.promo_discount_cents, line.tax_amount_cents, gross, gross - (line.discount_cents ?? 0));
  }
  amounts.push(request.discount_cents, request.promo_discount_cents, header.subtotal_cents, header.tax_cents, header.total_cents);
  return { prices: request.items.map((l) => l.price_cents), amounts };
}

function candidateOrder(mode: BatchFulfillmentMode, rows: StockRow[]): StockRow[] {
  const byCreated = (a: StockRow, b: StockRow) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0);
  if (mode === 'lifo') return [...rows].sort((a, b) => byCreated(b, a));
  if (mode === 'fifo') return [...rows].sort(byCreated);
  return [...rows].sort((a, b) => {
    const ka = expiryOrderKey(a);
    const kb = expiryOrderKey(b);
    return ka !== kb ? (ka < kb ? -1 : 1) : byCreated(a, b);
  });
}

const notEnough = (availableFixed: number, requestedFixed: number) =>
  serviceError('serviceErrors.notEnoughStock', { available: roundQty(fromFixedQty(availableFixed)), requested: roundQty(fromFixedQty(requestedFixed)) });

interface StockPlan {
  parts: ItemPart[];
  /** Per "variant\u0000batch": the stock change, negative. */
  changes: Map<string, { variant_id: string; batch_no: string; delta: number }>;
  movements: { variant_id: string; batch_no: string; delta: number }[];
}

/** Which stock each line takes, from a fresh copy of the rows as read. */
export function planStock(
  lines: readonly SaleLine[],
  variantsById: ReadonlyMap<string, VariantRow>,
  stockRows: readonly StockRow[],
  mode: BatchFulfillmentMode,
  today: string,
): StockPlan {
  const working = new Map<string, StockRow[]>();
  for (const row of stockRows) {
    const copy = { ...row };
    const list = working.get(row.variant_id);
    if (list) list.push(copy);
    else working.set(row.variant_id, [copy]);
  }
  const plan: StockPlan = { parts: [], changes: new Map(), movements: [] };
  const take = (variantId: string, row: StockRow, fixed: number) => {
    row.qty -= fixed;
    const key = `${variantId}\u0000${row.batch_no}`;
    const change = plan.changes.get(key) ?? { variant_id: variantId, batch_no: row.batch_no, delta: 0 };
    change.delta -= fixed;
    plan.changes.set(key, change);
    plan.movements.push({ variant_id: variantId, batch_no: row.batch_no, delta: -fixed });
  };

  for (const line of lines) {
    const variant = variantsById.get(line.variant_id);
    if (!variant) throw serviceError('serviceErrors.productsGone');
    const rows = working.get(line.variant_id) ?? [];
    const mainCost = rows.find((r) => r.batch_no === 'MAIN')?.cost_cents ?? 0;
    const baseQty = line.qty_stock ?? line.qty;
    const R = toFixedQty(baseQty);
    const ratio = R > 0 ? line.qty / baseQty : 1;
    const discount = line.discount_cents ?? 0;
    const promo = line.promo_discount_cents ?? 0;

    if (!variant.track_quantity) {
      const cost = variant.track_batches ? mainCost : (variant.cost_price_cents ?? 0);
      plan.parts.push({ line, batch_no: 'MAIN', qty: line.qty, discount_cents: discount, promo_discount_cents: promo, cost_cents: cost });
      continue;
    }
    const costOf = (row: StockRow) => (row.cost_cents > 0 ? row.cost_cents : mainCost);
    const batch = (line.batch_no ?? '').trim();
    if (variant.is_serialized && !batch) throw serviceError('serviceErrors.pickSerialUnit');
    if (batch) {
      const row = rows.find((r) => r.batch_no === batch);
      if (!row || row.qty < R) throw notEnough(row?.qty ?? 0, R);
      take(line.variant_id, row, R);
      plan.parts.push({ line, batch_no: batch, qty: line.qty, discount_cents: discount, promo_discount_cents: promo, cost_cents: costOf(row) });
      continue;
    }
    const candidates = candidateOrder(
      mode,
      rows.filter((r) => r.qty > 0 && !isExpired(r.expiry_date, today)),
    );
    const available = candidates.reduce((sum, r) => sum + r.qty, 0);
    if (available < R) throw notEnough(available, R);
    let remaining = R;
    let discountLeft = discount;
    let promoLeft = promo;
    for (const row of candidates) {
      if (remaining <= 0) break;
      const part = Math.min(remaining, row.qty);
      remaining -= part;
      const last = remaining === 0;
      const partDiscount = last ? discountLeft : roundHalfUp((discount * part) / R);
      const partPromo = last ? promoLeft : roundHalfUp((promo * part) / R);
      discountLeft -= partDiscount;
      promoLeft -= partPromo;
      take(line.variant_id, row, part);
      plan.parts.push({
        line,
        batch_no: row.batch_no,
        qty: fromFixedQty(part) * ratio,
        discount_cents: partDiscount,
        promo_discount_cents: partPromo,
        cost_cents: costOf(row),
      });
    }
  }
  return plan;
}

function itemRow(part: ItemPart, taxRate: number) {
  const { line } = part;
  const gross = roundHalfUp(line.price_cents * part.qty);
  const tax = isTaxed(line) ? ownTax(line, gross, part.qty) : roundHalfUp((gross - part.discount_cents) * taxRate);
  return {
    variant_id: line.variant_id,
    batch_no: part.batch_no,
    qty: toFixedQty(part.qty),
    unit: line.alt_unit ?? null,
    unit_factor: toFixedQty(line.alt_unit ? (line.alt_factor ?? 1) : 1),
    price_cents: line.price_cents,
    discount_cents: part.discount_cents,
    tax_cents: tax,
    total_cents: gross - part.discount_cents + tax,
    cost_cents: part.cost_cents,
    promotion_id: line.promotion_id ?? null,
    discount_type: line.discount_type ?? null,
    promo_discount_cents: part.promo_discount_cents,
  };
}

const isOrderNoCollision = (err: unknown): boolean => {
  const text = errorTextWithCauses(err);
  return text.includes('UNIQUE constraint failed') && text.includes('order_no');
};

const orderRowQuery = (id: string, conn: Db) => conn.select().from(orders).where(eq(orders.id, id)).limit(1);

function toStoredOrder(row: typeof orders.$inferSelect | undefined): StoredOrder | null {
  if (!row) return null;
  const omitted = new Set<string>(STORED_ORDER_OMITS);
  return Object.fromEntries(Object.entries(row).filter(([column]) => !omitted.has(column))) as StoredOrder;
}

async function storedOrder(id: string, conn: Db = db): Promise<StoredOrder | null> {
  return toStoredOrder((await orderRowQuery(id, conn))[0]);
}

/** Whether the credit takes the customer past their limit (none: never). */
async function overCreditLimit(customerId: string, credit: number, conn: Db): Promise<boolean> {
  const [rows, balance] = await Promise.all([
    conn.select({ limit: customers.credit_limit_cents }).from(customers).where(eq(customers.id, customerId)).limit(1),
    getPartyBalance('customer', customerId, conn),
  ]);
  const limit = rows[0]?.limit;
  if (limit === null || limit === undefined) return false;
  return balance + credit > num(limit);
}

type Write = BatchItem<'sqlite'>;

/** Runs the writes in order as one call to the database. */
async function runWrites(tx: Db, writes: readonly Write[]): Promise<void> {
  const [first, ...rest] = writes;
  if (first) await tx.batch([first, ...rest]);
}

export async function createOrder(request: SaleRequest): Promise<WriteOnceAnswer<StoredOrder>> {
  const orderId = request.id ?? newId();
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const variantIds = [...new Set(request.items.map((l) => l.variant_id))];
  const customerId = request.customer_id ?? null;
  const header = saleHeaderTotals(request);
  const offered = request.tenders ?? [{ method: request.payment_type, amount_cents: header.total_cents }];
  const kept = offered.filter((t) => t.amount_cents > 0);
  const paid = kept.reduce((sum, t) => sum + t.amount_cents, 0);
  const credit = header.total_cents - paid;
  const methods = new Set(kept.map((t) => t.method));
  const paymentType = credit > 0 || methods.size > 1 ? 'mixed' : (kept[0]?.method ?? request.payment_type);
  // Any chosen batch may name a serial unit; which do is known once the
  // variants are read, so the units are read with everything else.
  const chosenBatches = [...new Set(request.items.map((l) => (l.batch_no ?? '').trim()).filter(Boolean))];
  const creditRow =
    customerId && credit > 0
      ? { customerId, row: { type: 'order' as const, amount_cents: credit, order_id: orderId, user_id: request.user_id ?? null, no_account: true } }
      : undefined;
  const mode = request.batchFulfillmentMode ?? 'fefo';
  const taxRate = request.tax_rate ?? 0;

  for (let attempt = 1; ; attempt++) {
    const today = catalogueToday();
    const now = ledgerNow();
    let orderNo = '';
    // Set inside the transaction when this id was sold before.
    const retried: { order: StoredOrder | null } = { order: null };
    let answers: unknown[];
    try {
      answers = await dbTransactionEndingWith(async (tx) => {
        // Everything the sale needs from the database, read together inside
        // its transaction: one call, and nothing can change underneath.
        const [existing, variantRows, stockRows, customerFound, defaults, drawnOrderNo, paymentNumbers, overLimit, unitRows, ledger] = await Promise.all([
          // A retry of a sale whose answer was lost: the stored sale is the answer.
          request.id ? storedOrder(orderId, tx) : null,
          variantIds.length
            ? tx
                .select({
                  id: variants.id,
                  track_quantity: variants.track_quantity,
                  track_batches: variants.track_batches,
                  is_serialized: variants.is_serialized,
                  cost_price_cents: variants.cost_price_cents,
                })
                .from(variants)
                .where(and(inArray(variants.id, variantIds), checkedOnly(variants.business_id, businessId), isNull(variants.deleted_at)))
            : [],
          variantIds.length
            ? tx
                .select({
                  variant_id: stocks.variant_id,
                  batch_no: stocks.batch_no,
                  qty: stocks.qty,
                  cost_cents: stocks.cost_cents,
                  expiry_date: stocks.expiry_date,
                  expiry_status: stocks.expiry_status,
                  created_at: stocks.created_at,
                })
                .from(stocks)
                .where(and(inArray(stocks.variant_id, variantIds), checkedOnly(stocks.business_id, businessId), eq(stocks.location_id, locationId)))
            : [],
          customerId
            ? tx
                .select({ id: customers.id })
                .from(customers)
                .where(and(eq(customers.id, customerId), eq(customers.business_id, businessId), isNull(customers.deleted_at)))
                .limit(1)
                .then((rows) => rows.length > 0)
            : true,
          kept.some((t) => !t.account_id) ? getDefaultAccountIds(tx) : NO_DEFAULTS,
          nextDocumentNumber('order', businessId, deviceId, tx),
          nextTransactionNumbers('pos_payment', kept.length, tx),
          creditRow ? overCreditLimit(creditRow.customerId, credit, tx) : false,
          chosenBatches.length
            ? tx
                .select({ id: serial_units.id, status: serial_units.status })
                .from(serial_units)
                .where(and(inArray(serial_units.id, chosenBatches), isNull(serial_units.deleted_at)))
            : [],
          creditRow ? drawPartyRows('customer', creditRow.customerId, [creditRow.row], tx, now) : undefined,
        ]);
        // Nothing is written under an id a restart would forget; by now its round trip has run beside the reads.
        await request.idKept;
        if (existing) {
          retried.order = existing;
          return [];
        }
        const variantsById = new Map<string, VariantRow>(variantRows.map((v) => [v.id, v]));
        const missing = variantIds.filter((id) => !variantsById.has(id));
        if (missing.length) {
          console.warn('[order] variants missing from the catalog:', missing);
          throw serviceError('serviceErrors.productsGone');
        }
        // Whatever screen (or none) the sale came through, it stores only amounts the money rule allows.
        refuseUnstorableMoney(saleMoney(request, header));
        if (!customerFound) throw new Error('CUSTOMER_NOT_FOUND');
        // The settlement is checked once the lines and the customer are known good.
        if (credit < 0) throw serviceError('serviceErrors.tenderExceedsTotal');
        if (credit > 0 && !customerId) throw new Error('CUSTOMER_REQUIRED_FOR_CREDIT');
        if (overLimit) throw new Error('CREDIT_LIMIT_EXCEEDED');
        const serialUnitIds = request.items.filter((l) => variantsById.get(l.variant_id)?.is_serialized && l.batch_no?.trim()).map((l) => (l.batch_no ?? '').trim());
        const serialMonths = serialUnitIds.length ? sellableSerialUnits(serialUnitIds, unitRows) : undefined;
        const plan = planStock(request.items, variantsById, stockRows, mode, today);
        const tenders = kept.map((t) => {
          const kind = accountKindForMethod(t.method);
          return { ...t, account_id: t.account_id ?? (kind ? (defaults[kind] ?? null) : null) };
        });

        let writes: Write[] = [...stockWrites(plan, { businessId, deviceId, locationId, orderId, now }, tx)];
        writes.push(
          tx.insert(orders).values({
            id: orderId,
            business_id: businessId,
            device_id: deviceId,
            order_no: drawnOrderNo,
            ...header,
            paid_cents: paid,
            payment_type: paymentType,
            customer_id: customerId,
            ...buyerToOrderColumns(request.buyer),
            status: 'paid',
            shift_id: request.shift_id ?? null,
            user_id: request.user_id ?? null,
            note: request.note ?? null,
            promotion_id: request.promotion_id ?? null,
            promo_discount_cents: request.promo_discount_cents ?? 0,
            location_id: locationId,
            created_at: now,
          }),
        );
        if (serialMonths !== undefined) {
          // After the order: the units name it as their sale.
          await runWrites(tx, writes);
          writes = [];
          await markSerialUnitsSold([...new Set(serialUnitIds)], { orderId, customerId, soldAt: now, warrantyMonths: serialMonths }, tx);
        }
        if (plan.parts.length) {
          writes.push(
            tx
              .insert(order_items)
              .values(plan.parts.map((p) => ({ id: newId(), business_id: businessId, device_id: deviceId, order_id: orderId, ...itemRow(p, taxRate), created_at: now }))),
          );
        }
        if (tenders.length) {
          writes.push(
            tx.insert(payments).values(
              tenders.map((t, i) => ({
                id: newId(),
                business_id: businessId,
                device_id: deviceId,
                order_id: orderId,
                method: t.method,
                amount_cents: t.amount_cents,
                reference: null,
                account_id: t.account_id,
                txn_no: paymentNumbers[i] ?? null,
                created_at: now,
              })),
            ),
          );
        }
        if (creditRow && ledger) {
          const row = { ...creditRow.row, reference: drawnOrderNo, note: `POS credit – ${drawnOrderNo}` };
          writes.push(...partyRowInserts('customer', creditRow.customerId, [row], ledger, tx).inserts);
        }
        // The audit entry commits with the sale it records.
        writes.push(
          auditInsert(
            {
              user_id: request.user_id ?? null,
              action: 'create_order',
              entity: 'order',
              entity_id: drawnOrderNo,
              payload: JSON.stringify({ total_cents: header.total_cents, paid_cents: paid, credit_cents: credit, payment_type: paymentType, customer_id: customerId, items: request.items.length }),
            },
            { businessId, deviceId },
            tx,
          ),
        );
        orderNo = drawnOrderNo;
        // The last writes and the stored order's read go with the commit.
        return [...writes, orderRowQuery(orderId, tx)];
      });
    } catch (err) {
      if (isOrderNoCollision(err)) {
        if (attempt >= ORDER_ATTEMPTS) throw serviceError('serviceErrors.orderNumberFailed');
        continue;
      }
      throw err;
    }
    if (retried.order) return foundStored(retried.order);
    const order = toStoredOrder((answers.at(-1) as Awaited<ReturnType<typeof orderRowQuery>> | undefined)?.[0]);
    if (!order) throw new Error(`order ${orderNo || orderId} was committed but cannot be read back`);
    return order;
  }
}

/**
 * Checks that every serial unit of the sale is still for sale, from the
 * units as read, and answers the warranty months they are sold with (null
 * for none).
 */
function sellableSerialUnits(ids: readonly string[], rows: readonly { id: string; status: string }[]): number | null {
  const unique = new Set(ids);
  const found = rows.filter((r) => unique.has(r.id));
  const sellable = new Set<string>(SELLABLE_STATUSES);
  if (unique.size !== ids.length || found.length !== unique.size || found.some((r) => !sellable.has(r.status))) {
    throw serviceError('pos.serialPicker.notFound');
  }
  const months = useBusinessSettingsStore.getState().features.serializedInventory.defaultWarrantyMonths;
  return months > 0 ? months : null;
}

/** The stock rows' update and the movements of a plan, as writes for the sale's batch. */
function stockWrites(plan: StockPlan, where: { businessId: string; deviceId: string; locationId: string; orderId: string; now: string }, tx: Db): Write[] {
  return documentStockWrites(
    plan.movements.map((m) => ({ ...m, type: 'sale' as const })),
    { businessId: where.businessId, deviceId: where.deviceId, locationId: where.locationId, refId: where.orderId, refType: 'order', userId: null, now: where.now },
    tx,
  );
}
