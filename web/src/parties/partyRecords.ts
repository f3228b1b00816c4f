/**
 * What customers and suppliers share as records: the list read with each
 * party's balance (the signed sum of its ledger rows, never stored), the
 * name rules, and adding, changing and removing a party with its audit.
 * The two services keep their own fields and names on top of this.
 */
import { and, desc, eq, getTableColumns, isNull, ne, sql } from 'drizzle-orm';
import { db, dbTransaction, type Db } from '../data/database';
import { customer_transactions, customers, supplier_transactions, suppliers } from '../data/schema';
import { auditDiff, logAuditAction } from '../access/audit';
import { ledgerNow } from '../ledger/clock';
import { PARTY_ERRORS, codeError } from '../ledger/errors';
import { OPENING_BALANCE_REFERENCE, partySignedAmountSql, type PartyKind } from '../ledger/partyLedger';
import { businessOrLocal, newId, writeScope } from '../ledger/scope';
import { nameContains, partySearchName, sameNameAs } from './names';
import { createPartyTransaction } from './partyTransactions';

type PartyTable<K extends PartyKind> = K extends 'customer' ? typeof customers : typeof suppliers;
/** A party row with its balance, as every read answers it. */
export type PartyWithBalance<K extends PartyKind> = PartyTable<K>['$inferSelect'] & { balance_cents: number };
/** A party row as written. */
export type PartyInsert<K extends PartyKind> = PartyTable<K>['$inferInsert'];
type Where = ReturnType<typeof and>;

// Both tables carry the columns used here under the same names; only the row types differ.
const TABLE = { customer: customers, supplier: suppliers } as const;
const NOT_FOUND = { customer: PARTY_ERRORS.customerNotFound, supplier: PARTY_ERRORS.supplierNotFound } as const;

function tableOf(kind: PartyKind): typeof customers {
  return TABLE[kind] as typeof customers;
}

function balancesOf(kind: PartyKind, conn: Db, businessId: string) {
  if (kind === 'customer') {
    const ct = customer_transactions;
    return conn
      .select({ party_id: ct.customer_id, balance: sql<number>`SUM(${partySignedAmountSql('customer', ct.type, ct.amount_cents)})`.as('balance') })
      .from(ct)
      .where(eq(ct.business_id, businessId))
      .groupBy(ct.customer_id)
      .as('balances');
  }
  const st = supplier_transactions;
  return conn
    .select({ party_id: st.supplier_id, balance: sql<number>`SUM(${partySignedAmountSql('supplier', st.type, st.amount_cents)})`.as('balance') })
    .from(st)
    .where(eq(st.business_id, businessId))
    .groupBy(st.supplier_id)
    .as('balances');
}

/** The business's parties that are not removed, newest first, with their balances. */
export async function selectParties<K extends PartyKind>(kind: K, conn: Db, where: Where, limit?: number): Promise<PartyWithBalance<K>[]> {
  const table = tableOf(kind);
  const businessId = await businessOrLocal();
  const balances = balancesOf(kind, conn, businessId);
  const query = conn
    .select({ ...getTableColumns(table), balance_cents: sql<number>`COALESCE(${balances.balance}, 0)`.mapWith(Number) })
    .from(table)
    .leftJoin(balances, eq(balances.party_id, table.id))
    .where(and(eq(table.business_id, businessId), isNull(table.deleted_at), where))
    .orderBy(desc(table.created_at), desc(table.id));
  return limit ? query.limit(limit) : query;
}

export async function partyById<K extends PartyKind>(kind: K, id: string, conn: Db = db): Promise<PartyWithBalance<K> | null> {
  const [row] = await selectParties(kind, conn, and(eq(tableOf(kind).id, id)), 1);
  return row ?? null;
}

/** Active parties whose name contains the text; none for a text with nothing to search for. */
export async function searchPartiesByName<K extends PartyKind>(kind: K, text: string, limit: number): Promise<PartyWithBalance<K>[]> {
  const table = tableOf(kind);
  const match = nameContains(table, text);
  if (!match) return [];
  return selectParties(kind, db, and(eq(table.active, true), match), limit);
}

export async function findPartyByName<K extends PartyKind>(kind: K, name: string, conn: Db = db): Promise<PartyWithBalance<K> | null> {
  if (!name.trim()) return null;
  const [row] = await selectParties(kind, conn, and(sameNameAs(tableOf(kind), name)), 1);
  return row ?? null;
}

export function requiredPartyName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text) throw codeError(PARTY_ERRORS.nameRequired);
  return text;
}

/** A name change with its search form; nothing when the name is not being changed. */
export function partyNameChange(name: unknown): { name: string; search_name: string } | Record<string, never> {
  if (name === undefined) return {};
  const text = requiredPartyName(name);
  return { name: text, search_name: partySearchName(text) };
}

async function assertNameFree(kind: PartyKind, conn: Db, name: string, exceptId?: string): Promise<void> {
  const table = tableOf(kind);
  const rows = await conn
    .select({ id: table.id })
    .from(table)
    .where(and(eq(table.business_id, await businessOrLocal()), isNull(table.deleted_at), sameNameAs(table, name), exceptId ? ne(table.id, exceptId) : undefined))
    .limit(1);
  if (rows.length) throw codeError(PARTY_ERRORS.duplicateName);
}

export interface NewParty<K extends PartyKind> {
  /** The party's own fields, checked by its service; the name, scope, id and dates are filled in here. */
  fields: Omit<PartyInsert<K>, 'id' | 'business_id' | 'device_id' | 'name' | 'search_name' | 'active' | 'created_at'>;
  name: unknown;
  /** The balance the party starts with; posted as a balance increase that moves no money. */
  openingCents?: number | null;
  userId?: string | null;
}

/**
 * Adds a party and, in the same transaction, its opening balance: a refused
 * opening leaves no party. Answers the new id.
 */
export async function createParty<K extends PartyKind>(kind: K, party: NewParty<K>): Promise<string> {
  const name = requiredPartyName(party.name);
  const opening = party.openingCents ?? 0;
  // A negative opening would be an advance; it is refused rather than guessed at.
  if (typeof opening !== 'number' || !Number.isSafeInteger(opening) || opening < 0) throw codeError(PARTY_ERRORS.invalidAmount);
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await dbTransaction(async (tx) => {
    await assertNameFree(kind, tx, name);
    await tx.insert(tableOf(kind)).values({
      ...(party.fields as PartyInsert<'customer'>),
      id,
      business_id: businessId,
      device_id: deviceId,
      name,
      search_name: partySearchName(name),
      active: true,
      created_at: ledgerNow(),
    });
    if (opening > 0) {
      await createPartyTransaction(
        kind,
        id,
        { type: 'debit_adjustment', amount_cents: opening, reference: OPENING_BALANCE_REFERENCE, no_account: true, user_id: party.userId },
        tx,
      );
    }
  });
  await logAuditAction(`create_${kind}`, kind, { userId: party.userId ?? undefined, entityId: id, payload: { name } });
  return id;
}

/** Writes only the fields in `set`; a rename may not take another party's name. */
export async function updateParty<K extends PartyKind>(kind: K, id: string, set: Partial<PartyInsert<K>>, userId?: string | null): Promise<void> {
  const table = tableOf(kind);
  const before = await dbTransaction(async (tx) => {
    const current = await partyById(kind, id, tx);
    if (!current) throw codeError(NOT_FOUND[kind]);
    if (set.name !== undefined) await assertNameFree(kind, tx, set.name, id);
    await tx
      .update(table)
      .set({ ...(set as Partial<PartyInsert<'customer'>>), updated_at: ledgerNow() })
      .where(eq(table.id, id));
    return current;
  });
  await logAuditAction(`update_${kind}`, kind, { userId: userId ?? undefined, entityId: id, payload: auditDiff(before, set) });
}

/** Takes the party off every list; its ledger stays. */
export async function deleteParty(kind: PartyKind, id: string, userId?: string | null): Promise<void> {
  const current = await partyById(kind, id);
  if (!current) throw codeError(NOT_FOUND[kind]);
  const table = tableOf(kind);
  const now = ledgerNow();
  await db.update(table).set({ deleted_at: now, updated_at: now }).where(eq(table.id, id));
  await logAuditAction(`delete_${kind}`, kind, {
    userId: userId ?? undefined,
    entityId: id,
    payload: { deleted: { name: current.name, phone: current.phone } },
  });
}
