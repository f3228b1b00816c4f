/**
 * The party ledger family: receivables per customer grouped by region (also
 * the dashboard's receivables card and the collection sheet) and payables
 * per supplier. Read-only, from the ledger tables alone, never the
 * documents. Each entry's sign comes from `partySignedAmountSql`, the same
 * rule the party screens' balances use, so a list balance and a ledger
 * report always agree; the charges are the entries that rule counts up. Balances are summed in SQL per party with GROUP BY,
 * one statement per piece of 900 party ids. An entry counts, whole, in the
 * period of its own local day; entries after `to` are outside the closing
 * balance but inside `outstanding_cents`.
 */
import { sql, type SQL } from 'drizzle-orm';
import { currentBusinessId, num, rowsOf, str, textOrNull } from '../../catalogue/context';
import { blankToNull } from './documents';
import { db } from '../../data/database';
import { translate } from '../../i18n';
import { partySignedAmountSql, type PartyKind } from '../../ledger/partyLedger';
import { getCurrentDateTime, type Clock } from '../../lib/dates';
import { applyTextDisplayFormat } from '../../settings/store';
import { inList, localDaySql, normalizeReportRange, regionFilterConditions, selectInChunks, type ReportArgs, type ReportDateRange } from '../query';

/** A party's figures over the range; names follow the customer report, `billed_cents` stands for invoiced on the supplier side. */
interface Balances {
  opening_balance_cents: number;
  invoiced_cents: number;
  paid_cents: number;
  credits_cents: number;
  net_change_cents: number;
  closing_balance_cents: number;
  outstanding_cents: number;
  transaction_count: number;
}

const LEDGER: Readonly<Record<PartyKind, { table: string; party: string }>> = {
  customer: { table: 'customer_transactions', party: 'customer_id' },
  supplier: { table: 'supplier_transactions', party: 'supplier_id' },
};

/** Per party of the list, its ledger summed over the range; parties without entries are missing from the map. */
async function ledgerBalances(kind: PartyKind, partyIds: readonly string[], range: ReportDateRange): Promise<Map<string, Balances>> {
  const businessId = await currentBusinessId();
  const { table, party } = LEDGER[kind];
  const day = localDaySql(sql.raw('created_at'));
  const signed = partySignedAmountSql(kind, sql.raw('type'), sql.raw('amount_cents'));
  const inPeriod = sql`${day} BETWEEN ${range.from} AND ${range.to}`;
  const sumWhen = (condition: SQL, value: SQL) => sql`COALESCE(SUM(CASE WHEN ${condition} THEN ${value} ELSE 0 END), 0)`;
  // A cancelled purchase was never billed: its bill, payment and their
  // reversals leave the figures when together they cancel out, so no
  // balance moves and "Total billed" holds only live bills.
  const live =
    kind === 'supplier'
      ? sql` AND (purchase_id IS NULL OR purchase_id NOT IN (
            SELECT t.purchase_id FROM supplier_transactions t JOIN purchases p ON p.id = t.purchase_id
             WHERE p.business_id = ${businessId} AND p.status = 'cancelled' AND t.deleted_at IS NULL
             GROUP BY t.purchase_id HAVING SUM(${partySignedAmountSql(kind, sql.raw('t.type'), sql.raw('t.amount_cents'))}) = 0))`
      : sql``;
  const rows = await selectInChunks(partyIds, (piece) =>
    rowsOf<Record<'party_id' | keyof Omit<Balances, 'closing_balance_cents'>, unknown>>(
      db,
      sql`SELECT ${sql.raw(party)},
            ${sumWhen(sql`${day} < ${range.from}`, signed)},
            ${sumWhen(sql`${inPeriod} AND ${signed} > 0`, sql.raw('amount_cents'))},
            ${sumWhen(sql`${inPeriod} AND type = 'payment'`, sql.raw('amount_cents'))},
            ${sumWhen(sql`${inPeriod} AND type IN ('credit_note', 'credit_adjustment')`, sql.raw('amount_cents'))},
            ${sumWhen(inPeriod, signed)},
            COALESCE(SUM(${signed}), 0),
            COALESCE(SUM(CASE WHEN ${inPeriod} THEN 1 ELSE 0 END), 0)
          FROM ${sql.raw(table)}
          WHERE business_id = ${businessId} AND deleted_at IS NULL AND ${sql.raw(party)} IN (${inList(piece)})${live}
          GROUP BY ${sql.raw(party)}`,
      ['party_id', 'opening_balance_cents', 'invoiced_cents', 'paid_cents', 'credits_cents', 'net_change_cents', 'outstanding_cents', 'transaction_count'],
    ),
  );
  const out = new Map<string, Balances>();
  for (const r of rows) {
    const opening = num(r.opening_balance_cents);
    const change = num(r.net_change_cents);
    out.set(str(r.party_id), {
      opening_balance_cents: opening,
      invoiced_cents: num(r.invoiced_cents),
      paid_cents: num(r.paid_cents),
      credits_cents: num(r.credits_cents),
      net_change_cents: change,
      closing_balance_cents: opening + change,
      outstanding_cents: num(r.outstanding_cents),
      transaction_count: num(r.transaction_count),
    });
  }
  return out;
}

const NO_BALANCES: Balances = {
  opening_balance_cents: 0,
  invoiced_cents: 0,
  paid_cents: 0,
  credits_cents: 0,
  net_change_cents: 0,
  closing_balance_cents: 0,
  outstanding_cents: 0,
  transaction_count: 0,
};

// ---- customers

export interface CustomerLedgerRow extends Balances {
  customer_id: string;
  customer_name: string;
  phone: string | null;
  region_id: string | null;
  region_name: string | null;
}

export interface CustomerLedgerRegion {
  region_id: string | null;
  region_name: string | null;
  customers: CustomerLedgerRow[];
  total_invoiced_cents: number;
  total_paid_cents: number;
  total_credits_cents: number;
  total_outstanding_cents: number;
}

export interface CustomerLedgerReport {
  range: ReportDateRange;
  regions: CustomerLedgerRegion[];
  total_invoiced_cents: number;
  total_paid_cents: number;
  total_credits_cents: number;
  total_outstanding_cents: number;
  generated_at: string;
}

/**
 * What each customer owed at the start, was charged, paid and credited in
 * the range and owes at its end, grouped by region. Customers of a deleted
 * region stay under it with its name; customers without a region form one
 * group named in the reader's language. No customer gives empty regions.
 */
export async function getCustomerLedgerReport(args: Partial<ReportArgs> = {}, now?: Clock): Promise<CustomerLedgerReport> {
  const { dateRange: range, regionIds, customerId } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const parts: SQL[] = [sql`c.business_id = ${businessId}`, sql`c.deleted_at IS NULL`];
  const regionCondition = regionFilterConditions(regionIds, sql.raw('c.region_id'));
  if (regionCondition) parts.push(regionCondition);
  if (customerId) parts.push(sql`c.id = ${customerId}`);
  const customers = await rowsOf<{ id: unknown; name: unknown; phone: unknown; region_id: unknown; region_name: unknown }>(
    db,
    sql`SELECT c.id, c.name, c.phone, c.region_id, r.name AS region_name FROM customers c LEFT JOIN regions r ON r.id = c.region_id
        WHERE ${sql.join(parts, sql` AND `)} ORDER BY c.name ASC, c.id ASC`,
    ['id', 'name', 'phone', 'region_id', 'region_name'],
  );
  const balances = await ledgerBalances(
    'customer',
    customers.map((c) => str(c.id)),
    range,
  );

  const groups = new Map<string, CustomerLedgerRegion>();
  for (const c of customers) {
    const regionId = blankToNull(c.region_id);
    const regionName = textOrNull(c.region_name) ? applyTextDisplayFormat(str(c.region_name)) : null;
    const row: CustomerLedgerRow = {
      customer_id: str(c.id),
      customer_name: applyTextDisplayFormat(str(c.name)),
      phone: blankToNull(c.phone),
      region_id: regionId,
      region_name: regionName,
      ...(balances.get(str(c.id)) ?? NO_BALANCES),
    };
    const key = regionId ?? '';
    let group = groups.get(key);
    if (!group) {
      group = {
        region_id: regionId,
        region_name: regionId ? regionName : translate('reports.filters.noRegion'),
        customers: [],
        total_invoiced_cents: 0,
        total_paid_cents: 0,
        total_credits_cents: 0,
        total_outstanding_cents: 0,
      };
      groups.set(key, group);
    }
    group.customers.push(row);
    group.total_invoiced_cents += row.invoiced_cents;
    group.total_paid_cents += row.paid_cents;
    group.total_credits_cents += row.credits_cents;
    group.total_outstanding_cents += row.closing_balance_cents;
  }
  const regions = [...groups.values()].sort((a, b) => (a.region_name ?? '').localeCompare(b.region_name ?? ''));
  return {
    range,
    regions,
    total_invoiced_cents: regions.reduce((s, g) => s + g.total_invoiced_cents, 0),
    total_paid_cents: regions.reduce((s, g) => s + g.total_paid_cents, 0),
    total_credits_cents: regions.reduce((s, g) => s + g.total_credits_cents, 0),
    total_outstanding_cents: regions.reduce((s, g) => s + g.total_outstanding_cents, 0),
    generated_at: getCurrentDateTime(now),
  };
}

// ---- suppliers

export interface SupplierLedgerRow extends Omit<Balances, 'invoiced_cents'> {
  supplier_id: string;
  supplier_name: string;
  phone: string | null;
  billed_cents: number;
}

export interface SupplierLedgerReport {
  range: ReportDateRange;
  suppliers: SupplierLedgerRow[];
  total_billed_cents: number;
  total_paid_cents: number;
  total_credits_cents: number;
  total_payable_cents: number;
  generated_at: string;
}

/** What the business owed each supplier at the start, was billed, paid and credited in the range, and owes at its end. */
export async function getSupplierLedgerReport(args: Partial<ReportArgs> = {}, now?: Clock): Promise<SupplierLedgerReport> {
  const { dateRange: range, supplierId } = normalizeReportRange(args, now);
  const businessId = await currentBusinessId();
  const only = supplierId ? sql` AND id = ${supplierId}` : sql``;
  const suppliers = await rowsOf<{ id: unknown; name: unknown; phone: unknown }>(
    db,
    sql`SELECT id, name, phone FROM suppliers WHERE business_id = ${businessId} AND deleted_at IS NULL${only} ORDER BY name ASC, id ASC`,
    ['id', 'name', 'phone'],
  );
  const balances = await ledgerBalances(
    'supplier',
    suppliers.map((s) => str(s.id)),
    range,
  );
  const rows: SupplierLedgerRow[] = suppliers.map((s) => {
    const { invoiced_cents, ...rest } = balances.get(str(s.id)) ?? NO_BALANCES;
    return {
      supplier_id: str(s.id),
      supplier_name: applyTextDisplayFormat(str(s.name)),
      phone: blankToNull(s.phone),
      billed_cents: invoiced_cents,
      ...rest,
    };
  });
  return {
    range,
    suppliers: rows,
    total_billed_cents: rows.reduce((s, r) => s + r.billed_cents, 0),
    total_paid_cents: rows.reduce((s, r) => s + r.paid_cents, 0),
    total_credits_cents: rows.reduce((s, r) => s + r.credits_cents, 0),
    total_payable_cents: rows.reduce((s, r) => s + r.closing_balance_cents, 0),
    generated_at: getCurrentDateTime(now),
  };
}
