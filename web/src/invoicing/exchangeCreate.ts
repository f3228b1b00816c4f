/**
 * `createExchange` records one goods-for-goods exchange with a customer or a
 * supplier, complete, in one transaction: the header, the taken goods
 * stocked (batches, expiry, serial units, tracking switched on), the given
 * goods allocated to batches and taken out of stock, the party's ledger
 * rows (goods given, goods received, money settled on the difference), the
 * given serial units sold, and the audit entry.
 *
 * As for an invoice, the caller may fix the exchange id before the first
 * attempt: a retry with that id answers the stored exchange. The "EXC"
 * number is drawn inside the transaction, and drawn again when another
 * device's exchange took it meanwhile; the batch tag of taken goods comes
 * from that number. Stock and the given serial units are checked inside the
 * transaction after the taken goods are stocked, so goods taken in the
 * same exchange count toward what may be given. Any failure rolls back
 * everything, the stock already added included; the ledger rows, the units
 * sold, the stock taken out and the audit entry go with the commit.
 *
 * Quantities arrive as decimal base units and are stored × 10,000; money is
 * in cents. Failures are the bare codes of `EXCHANGE_ERRORS`.
 */
import { and, eq, inArray, isNull } from 'drizzle-orm';
import { auditInsert } from '../access/audit';
import { getSerializedInventoryConfig } from '../access/businessSettings';
import { getSignedInUser } from '../access/currentUser';
import { existingUserId, refuseUnstorableMoney } from '../catalogue/context';
import { toFixedQty } from '../catalogue/quantity';
import { createSerialUnits, normalizeSerial, serialUnitWrites, SELLABLE_STATUSES, type SerialCondition } from '../catalogue/serials';
import { addStockLines } from '../catalogue/stockIntake';
import { stockWrites, type StockMovementPlan } from '../catalogue/stockWrites';
import { enableTrackQuantity, switchTracking } from '../catalogue/tracking';
import { dbTransactionEndingWith, type Db } from '../data/database';
import { foundStored, type WriteOnceAnswer } from '../data/writeOnce';
import { getActiveLocationId } from '../data/identity';
import { nextDocumentNumber } from '../data/numbers';
import { exchange_items, exchanges, serial_units, suppliers } from '../data/schema';
import { getDefaultAccountIds } from '../ledger/defaults';
import { accountKindForMethod } from '../ledger/direction';
import { drawPartyRows, getPartyBalance, partyRowInserts, type CustomerRowInput, type PartyMethod, type SupplierRowInput } from '../ledger/partyLedger';
import { newId, trimmedOrNull, writeScope } from '../ledger/scope';
import { chunks } from '../lib/chunks';
import { loadAllocationContext, resolveInvoiceLines, type BatchFulfillmentMode } from './allocation';
import { warrantyMonthsOf } from './create';
import { splitEvenly } from './editorLines';
import { EXCHANGE_ERRORS, invoiceError } from './errors';
import { exchangeDifference, type ExchangePartyType } from './exchanges';
import { exchangeBatchTag, exchangeLedgerRows, exchangeLineAmount, exchangeSettledAmount, splitByQuantity, type ExchangeLedgerRow } from './exchangeRules';
import { checkMode, checkTender, invoiceClock, readCustomer, withFreshNumber, type Write } from './shared';
import { checkedOnly } from '../data/idLists';

/** One line given to the party. */
export interface ExchangeGiveLine {
  variant_id: string;
  /** Decimal base units. */
  qty: number;
  /** Per base unit. */
  price_cents: number;
  total_cents?: number | null;
  batch_no?: string | null;
  /** How the line was entered, kept for display. */
  unit?: string | null;
  unit_factor?: number | null;
  /** The units given, for a serialized item: exactly `qty` of them. */
  serial_unit_ids?: string[] | null;
}

export interface ExchangeSerialIn {
  serial_no: string;
  condition?: SerialCondition | null;
  compliance_status?: string | null;
}

/** One line taken from the party. */
export interface ExchangeGetLine {
  variant_id: string;
  /** Decimal base units. */
  qty: number;
  /** Per base unit. */
  cost_cents: number;
  total_cents?: number | null;
  /** Blank: the exchange's own batch tag. */
  batch_no?: string | null;
  expiry_date?: string | null;
  expiry_status?: 'short' | 'long' | null;
  unit?: string | null;
  unit_factor?: number | null;
  /** The units taken, for a serialized item: exactly `qty` of them. */
  serials?: ExchangeSerialIn[] | null;
}

export interface ExchangeRequest {
  /** Fixed by the caller before the first try, so a retry never stores the exchange twice. */
  id?: string;
  party_type: ExchangePartyType;
  party_id: string;
  give: ExchangeGiveLine[];
  get: ExchangeGetLine[];
  settled_cents?: number | null;
  settle_method?: PartyMethod | null;
  settle_account_id?: string | null;
  exchange_date?: string | null;
  note?: string | null;
  batchFulfillmentMode?: BatchFulfillmentMode;
  /** Who records it; the signed-in user when absent. */
  user_id?: string | null;
}

export interface ExchangeResult {
  exchangeId: string;
  exchangeNo: string;
}

const fail = (code: string) => invoiceError(code);

const isPositiveQty = (q: unknown): q is number => typeof q === 'number' && Number.isFinite(q) && q > 0 && toFixedQty(q) > 0;

/** A stored factor: the decimal factor × 10,000; a missing or non-positive one is 1. */
const storedFactor = (f: number | null | undefined) => (typeof f === 'number' && Number.isFinite(f) && f > 0 ? toFixedQty(f) : toFixedQty(1));

/** The checks that need no database: sides, quantities and amounts. */
function checkRequest(request: ExchangeRequest) {
  const give = Array.isArray(request.give) ? request.give : [];
  const get = Array.isArray(request.get) ? request.get : [];
  if (!give.length && !get.length) throw fail(EXCHANGE_ERRORS.empty);
  if (!give.length || !get.length) throw fail(EXCHANGE_ERRORS.needsBothSides);
  // Lines arrive from a screen or an import: a missing one is refused like a bad quantity.
  for (const line of [...give, ...get] as (ExchangeGiveLine | ExchangeGetLine | null)[]) if (!line || !isPositiveQty(line.qty)) throw fail(EXCHANGE_ERRORS.badQty);
  for (const line of [...give, ...get]) if (typeof line.variant_id !== 'string' || !line.variant_id) throw fail(EXCHANGE_ERRORS.variantNotFound);
  const giveAmounts = give.map((l) => exchangeLineAmount(l.qty, l.price_cents, l.total_cents));
  const getAmounts = get.map((l) => exchangeLineAmount(l.qty, l.cost_cents, l.total_cents));
  if ([...giveAmounts, ...getAmounts].some((a) => !Number.isFinite(a))) throw fail(EXCHANGE_ERRORS.badAmount);
  // What a caller hands over keeps the money rule as it is sent, not only once rounded and floored at 0.
  refuseUnstorableMoney({
    prices: give.map((l) => l.price_cents),
    amounts: [...give.map((l) => l.total_cents), ...get.map((l) => l.cost_cents), ...get.map((l) => l.total_cents), request.settled_cents],
  });
  // Rates are stored in whole cents; a rate that is not a number was refused above.
  const rate = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(0, Math.round(v)) : 0);
  const giveTotal = giveAmounts.reduce((s, a) => s + a, 0);
  const getTotal = getAmounts.reduce((s, a) => s + a, 0);
  // Lines each within the money rule may still add up past the largest amount.
  refuseUnstorableMoney({ amounts: [...giveAmounts, ...getAmounts, giveTotal, getTotal] });
  const difference = exchangeDifference(giveTotal, getTotal);
  return {
    give: give.map((l, i) => ({ ...l, amount: giveAmounts[i] ?? 0, rate: rate(l.price_cents), ids: l.serial_unit_ids ?? [] })),
    get: get.map((l, i) => ({ ...l, amount: getAmounts[i] ?? 0, rate: rate(l.cost_cents), serials: l.serials ?? [] })),
    giveTotal,
    getTotal,
    difference,
    settled: exchangeSettledAmount(request.settled_cents, difference),
    method: checkTender(request.settle_method),
    mode: checkMode(request.batchFulfillmentMode),
  };
}

type Checked = ReturnType<typeof checkRequest>;

/** The serial rules of both sides, once the variants are known; each failure is a code. */
function checkSerials(c: Checked, serialized: (variantId: string) => boolean): void {
  const given = new Set<string>();
  for (const line of c.give) {
    if (!serialized(line.variant_id)) {
      if (line.ids.length) throw fail(EXCHANGE_ERRORS.serialNotSerialized);
      continue;
    }
    if (!line.ids.length || line.ids.length !== line.qty) throw fail(EXCHANGE_ERRORS.serialUnitsRequired);
    for (const id of line.ids) {
      if (given.has(id)) throw fail(EXCHANGE_ERRORS.serialDuplicate);
      given.add(id);
    }
  }
  const taken = new Set<string>();
  for (const line of c.get) {
    if (!serialized(line.variant_id)) {
      if (line.serials.length) throw fail(EXCHANGE_ERRORS.serialNotSerialized);
      continue;
    }
    if (!line.serials.length || line.serials.length !== line.qty) throw fail(EXCHANGE_ERRORS.serialUnitsRequired);
    for (const s of line.serials) {
      const n = normalizeSerial((s as ExchangeSerialIn | null)?.serial_no);
      if (!n) throw fail(EXCHANGE_ERRORS.serialUnitsRequired);
      if (taken.has(n)) throw fail(EXCHANGE_ERRORS.serialDuplicate);
      taken.add(n);
    }
  }
}

export interface ExchangePostingRequest {
  partyType: ExchangePartyType;
  partyId: string;
  exchangeId: string;
  exchangeNo: string;
  rows: readonly (Pick<ExchangeLedgerRow, 'type' | 'amount_cents' | 'note'> & { account_id: string | null; method: PartyMethod | null })[];
  userId: string | null;
  now: string;
}

/**
 * The party-ledger inserts of an exchange's rows, drawn in `tx` and not yet
 * run: the first row at the party's ledger slot, each next one second
 * later, each with its transaction number, the exchange and its number.
 * A row without an account moves no money.
 */
export async function postExchangeRows(tx: Db, p: ExchangePostingRequest): Promise<Write[]> {
  if (!p.rows.length) return [];
  const rows: (CustomerRowInput & SupplierRowInput)[] = p.rows.map((r) => ({
    type: r.type,
    amount_cents: r.amount_cents,
    method: r.method,
    ...(r.account_id ? { account_id: r.account_id } : { no_account: true }),
    reference: p.exchangeNo,
    note: r.note,
    exchange_id: p.exchangeId,
    user_id: p.userId,
  }));
  const draws = await drawPartyRows(p.partyType, p.partyId, rows, tx, p.now);
  return partyRowInserts(p.partyType, p.partyId, rows, draws, tx).inserts;
}

async function partyExists(tx: Db, type: ExchangePartyType, id: string, businessId: string): Promise<{ creditLimit: number | null } | null> {
  if (type === 'customer') {
    const c = await readCustomer(tx, id, businessId);
    return c ? { creditLimit: c.credit_limit_cents } : null;
  }
  const rows = await tx
    .select({ id: suppliers.id })
    .from(suppliers)
    .where(and(eq(suppliers.id, id), eq(suppliers.business_id, businessId), isNull(suppliers.deleted_at)))
    .limit(1);
  return rows[0] ? { creditLimit: null } : null;
}

export async function createExchange(request: ExchangeRequest): Promise<WriteOnceAnswer<ExchangeResult>> {
  const c = checkRequest(request);
  const partyType: ExchangePartyType = request.party_type === 'supplier' ? 'supplier' : 'customer';
  const partyId = typeof request.party_id === 'string' ? request.party_id : '';
  const exchangeId = request.id ?? newId();
  const askedUser = request.user_id !== undefined ? request.user_id : (getSignedInUser()?.id ?? null);
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const variantIds = [...new Set([...c.give, ...c.get].map((l) => l.variant_id))];
  const giveIds = [...new Set(c.give.flatMap((l) => l.ids))];
  const warranty = partyType === 'customer' && giveIds.length ? warrantyMonthsOf(await getSerializedInventoryConfig()) : null;

  return withFreshNumber(async () => {
    const { now, today } = invoiceClock();
    const retried: { result?: WriteOnceAnswer<ExchangeResult> } = {};
    const answers = await dbTransactionEndingWith(async (tx) => {
      const [stored, party, known, exchangeNo, defaults, userId] = await Promise.all([
        request.id ? tx.select({ exchange_no: exchanges.exchange_no }).from(exchanges).where(eq(exchanges.id, exchangeId)).limit(1) : [],
        partyId ? partyExists(tx, partyType, partyId, businessId) : null,
        loadAllocationContext(variantIds, businessId, tx),
        nextDocumentNumber('exchange', businessId, deviceId, tx),
        getDefaultAccountIds(tx),
        existingUserId(tx, askedUser),
      ]);
      if (stored[0]) {
        retried.result = foundStored({ exchangeId, exchangeNo: stored[0].exchange_no });
        return [];
      }
      if (!party) throw fail(partyType === 'customer' ? EXCHANGE_ERRORS.customerNotFound : EXCHANGE_ERRORS.supplierNotFound);
      if (variantIds.some((id) => !known.variantMap.has(id))) throw fail(EXCHANGE_ERRORS.variantNotFound);
      checkSerials(c, (id) => known.variantMap.get(id)?.is_serialized === true);
      if (party.creditLimit !== null && partyType === 'customer') {
        const unsettled = c.difference - c.settled;
        if (unsettled > 0 && (await getPartyBalance('customer', partyId, tx)) + unsettled > party.creditLimit) throw fail(EXCHANGE_ERRORS.creditLimitExceeded);
      }

      const tag = exchangeBatchTag(exchangeNo);
      const kind = accountKindForMethod(c.method);
      const settleAccount = c.settled > 0 ? (request.settle_account_id ?? (kind ? (defaults[kind] ?? null) : null)) : null;
      await tx.insert(exchanges).values({
        id: exchangeId,
        business_id: businessId,
        device_id: deviceId,
        exchange_no: exchangeNo,
        party_type: partyType,
        customer_id: partyType === 'customer' ? partyId : null,
        supplier_id: partyType === 'supplier' ? partyId : null,
        status: 'completed',
        exchange_date: trimmedOrNull(request.exchange_date),
        give_total_cents: c.giveTotal,
        get_total_cents: c.getTotal,
        settled_cents: c.settled,
        settle_account_id: settleAccount,
        location_id: locationId,
        user_id: userId,
        note: trimmedOrNull(request.note),
        created_at: now,
      });

      // The taken goods: serial units one by one, the rest by batch after the tracking switches.
      const row = (direction: 'out' | 'in', fields: Omit<typeof exchange_items.$inferInsert, 'id' | 'business_id' | 'device_id' | 'exchange_id' | 'direction' | 'created_at'>) => ({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        exchange_id: exchangeId,
        direction,
        created_at: now,
        ...fields,
      });
      const inRows: (typeof exchange_items.$inferInsert)[] = [];
      const plainIn: (typeof exchange_items.$inferInsert & { batch_no: string; typed: boolean })[] = [];
      for (const line of c.get) {
        if (known.variantMap.get(line.variant_id)?.is_serialized) {
          await enableTrackQuantity(tx, line.variant_id, businessId, deviceId, now);
          const shares = splitEvenly(line.amount, line.serials.length);
          const ids = await createSerialUnits(
            line.variant_id,
            line.serials.map((s, i) => ({ serial_no: s.serial_no, condition: s.condition ?? 'new', compliance_status: s.compliance_status ?? null, cost_cents: shares[i] ?? 0 })),
            { tx, ref: { id: exchangeId, type: 'exchange' }, userId },
          );
          ids.forEach((id, i) => {
            const share = shares[i] ?? 0;
            inRows.push(row('in', { variant_id: line.variant_id, batch_no: id, qty: toFixedQty(1), unit: null, unit_factor: toFixedQty(1), price_cents: share, cost_cents: share, total_cents: share }));
          });
          continue;
        }
        const typed = (line.batch_no ?? '').trim();
        const r = {
          ...row('in', {
            variant_id: line.variant_id,
            batch_no: typed || tag,
            expiry_date: trimmedOrNull(line.expiry_date),
            expiry_status: line.expiry_status === 'short' || line.expiry_status === 'long' ? line.expiry_status : null,
            qty: toFixedQty(line.qty),
            unit: trimmedOrNull(line.unit),
            unit_factor: storedFactor(line.unit_factor),
            price_cents: line.rate,
            cost_cents: line.rate,
            total_cents: line.amount,
          }),
          batch_no: typed || tag,
          typed: typed !== '',
        };
        plainIn.push(r);
        inRows.push(r);
      }
      const scope = { businessId, deviceId, now };
      await switchTracking(tx, plainIn.map((r) => ({ variant_id: r.variant_id, batch_no: r.batch_no, expiry_date: r.expiry_date ?? null, expiry_status: r.expiry_status ?? null })), (_r, i) => plainIn[i]?.typed === true, scope);
      await addStockLines(
        tx,
        plainIn.map((r) => ({ variantId: r.variant_id, batchNo: r.batch_no, expiryDate: r.expiry_date, expiryStatus: r.expiry_status, qty: r.qty, costCents: r.cost_cents ?? 0 })),
        { ...scope, refId: exchangeId, userId, refType: 'exchange' },
      );

      // The given goods, checked against the stock as it now stands.
      const giveVariants = [...new Set(c.give.map((l) => l.variant_id))];
      const [context, units] = await Promise.all([
        loadAllocationContext(giveVariants, businessId, tx),
        giveIds.length
          ? tx
              .select({ id: serial_units.id, variant_id: serial_units.variant_id, status: serial_units.status, deleted_at: serial_units.deleted_at })
              .from(serial_units)
              .where(and(inArray(serial_units.id, giveIds), checkedOnly(serial_units.business_id, businessId)))
          : [],
      ]);
      const asked = new Map<string, number>();
      for (const line of c.give) {
        const v = context.variantMap.get(line.variant_id);
        if (v?.track_quantity && !v.is_serialized) asked.set(line.variant_id, (asked.get(line.variant_id) ?? 0) + toFixedQty(line.qty));
      }
      for (const [variantId, wanted] of asked) {
        const held = (context.stockByVariant.get(variantId) ?? []).filter((s) => s.qty > 0 && !(s.expiry_date && s.expiry_date.slice(0, 10) <= today)).reduce((sum, s) => sum + s.qty, 0);
        if (wanted > held) throw fail(EXCHANGE_ERRORS.outOfStock);
      }
      const sellable = new Set<string>(SELLABLE_STATUSES);
      const unitById = new Map(units.map((u) => [u.id, u]));
      for (const line of c.give) {
        for (const id of line.ids) {
          const u = unitById.get(id);
          const stock = (context.stockByVariant.get(line.variant_id) ?? []).find((s) => s.batch_no === id);
          if (!u || u.deleted_at || u.variant_id !== line.variant_id || !sellable.has(u.status) || !stock || stock.qty < toFixedQty(1)) throw fail(EXCHANGE_ERRORS.serialUnavailable);
        }
      }

      const outRows: (typeof exchange_items.$inferInsert)[] = [];
      for (const line of c.give) {
        if (line.ids.length) {
          const shares = splitEvenly(line.amount, line.ids.length);
          const resolved = resolveInvoiceLines(line.ids.map((id) => ({ variant_id: line.variant_id, qty: 1, batch_no: id, price_cents: line.rate })), context.variantMap, context.stockByVariant, c.mode, today);
          resolved.forEach((r, i) =>
            outRows.push(row('out', { variant_id: r.variant_id, batch_no: r.batch_no, qty: r.qty, unit: null, unit_factor: toFixedQty(1), price_cents: line.rate, cost_cents: r.cost_cents, total_cents: shares[i] ?? 0 })),
          );
          continue;
        }
        const resolved = resolveInvoiceLines([{ variant_id: line.variant_id, qty: line.qty, batch_no: line.batch_no ?? null, price_cents: line.rate }], context.variantMap, context.stockByVariant, c.mode, today);
        const shares = splitByQuantity(line.amount, resolved.map((r) => r.qty));
        resolved.forEach((r, i) =>
          outRows.push(
            row('out', {
              variant_id: r.variant_id,
              batch_no: r.batch_no,
              qty: r.qty,
              unit: trimmedOrNull(line.unit),
              unit_factor: storedFactor(line.unit_factor),
              price_cents: line.rate,
              cost_cents: r.cost_cents,
              total_cents: shares[i] ?? 0,
            }),
          ),
        );
      }

      const ledger = exchangeLedgerRows(partyType, c.giveTotal, c.getTotal, c.settled, exchangeNo).map((r) => ({
        ...r,
        account_id: r.settles ? settleAccount : null,
        method: r.settles ? c.method : null,
      }));
      const posted = await postExchangeRows(tx, { partyType, partyId, exchangeId, exchangeNo, rows: ledger, userId, now });

      // The last writes go with the commit: item rows (given first), ledger rows, stock out, units sold, audit.
      const writes: Write[] = [];
      for (const part of chunks([...outRows, ...inRows], 50)) writes.push(tx.insert(exchange_items).values(part));
      writes.push(...posted);
      const movements: StockMovementPlan[] = outRows
        .filter((r) => context.variantMap.get(r.variant_id)?.track_quantity)
        .map((r) => ({ variant_id: r.variant_id, batch_no: r.batch_no ?? '', delta: -r.qty, type: 'sale' as const }));
      writes.push(...stockWrites(movements, { businessId, deviceId, locationId, refId: exchangeId, refType: 'exchange', userId, now }, tx));
      if (giveIds.length) {
        writes.push(...serialUnitWrites.sold(giveIds, { customerId: partyType === 'customer' ? partyId : null, soldAt: now, warrantyMonths: warranty }, businessId, tx));
      }
      writes.push(
        auditInsert(
          {
            user_id: userId,
            action: 'create_exchange',
            entity: 'exchange',
            entity_id: exchangeId,
            payload: JSON.stringify({ exchange_no: exchangeNo, party_type: partyType, party_id: partyId, give_total_cents: c.giveTotal, get_total_cents: c.getTotal, settled_cents: c.settled }),
          },
          { businessId, deviceId },
          tx,
        ),
      );
      return [...writes, tx.select({ exchange_no: exchanges.exchange_no }).from(exchanges).where(eq(exchanges.id, exchangeId)).limit(1)];
    });
    if (retried.result) return retried.result;
    const back = (answers.at(-1) as { exchange_no: string }[] | undefined)?.[0];
    if (!back) throw new Error(`exchange ${exchangeId} was committed but cannot be read back`);
    return { exchangeId, exchangeNo: back.exchange_no };
  }, 'exchange_no');
}

