/**
 * One kind of party's service, built from the shared records and ledger:
 * the reads, the writes with their field checks, and the hand-posted
 * ledger rows. A kind differs only in its own fields (each with the check
 * that reads it from a form), how many names a search answers, and the key
 * its ledger rows carry the party's id under. The customer and supplier
 * modules export these under their own names.
 */
import { db, type Db } from '../data/database';
import { fixedDocumentId, type KeptId, type WriteOnceAnswer } from '../data/writeOnce';
import type { PartyKind } from '../ledger/partyLedger';
import {
  createParty,
  deleteParty,
  findPartyByName,
  partyById,
  partyNameChange,
  requiredPartyName,
  searchPartiesByName,
  selectParties,
  updateParty,
  type NewParty,
  type PartyInsert,
  type PartyWithBalance,
} from './partyRecords';
import {
  createPartyTransaction,
  postPartyTransactionOnce,
  getLatestTransactionPartyId,
  getPartyIdByTxnNo,
  getPartyTransactions,
  getRecentPartyTransactions,
  reversePartyTransaction,
  updatePartyTransaction,
  type CustomerTransactionInput,
  type PartyTransaction,
  type PartyTransactionChanges,
  type PartyTransactionInput,
  type SupplierTransactionInput,
} from './partyTransactions';

/** What a new party of any kind carries beside its own fields. */
export interface NewPartyInput {
  name: string;
  /** What is already owed; posted as a balance increase that moves no money. */
  initial_balance_cents?: number | null;
  user_id?: string | null;
}

/** What a change to a party of any kind may carry beside its own fields. */
export interface PartyChangeInput {
  name?: string;
  active?: boolean;
}

/** Reads one field from a form: the stored value, or a thrown party code. */
export type FieldRule = (value: unknown) => unknown;

type OwnField<C> = Exclude<keyof C, keyof PartyChangeInput>;

export interface PartyServiceOptions<C> {
  /**
   * Every field of the kind's own, with its rule, in the order they are
   * checked: the first refused field is the one the form hears. A field a
   * change leaves out is not written.
   */
  fields: Readonly<Record<OwnField<C>, FieldRule>>;
  /** Fields only a change sets; a new party leaves them to the table. */
  changeOnly?: readonly OwnField<C>[];
  /** How many parties a name search answers when the caller names no limit. */
  searchLimit: number;
}

/** The kind's records: the list with balances, the name lookups, and the audited writes. */
export interface PartyService<K extends PartyKind, I, C> {
  /** The parties not removed, newest first. */
  list: () => Promise<PartyWithBalance<K>[]>;
  byId: (id: string, conn?: Db) => Promise<PartyWithBalance<K> | null>;
  /** Active parties whose name contains the text; none for a text with nothing to search for. */
  search: (text: string, limit?: number) => Promise<PartyWithBalance<K>[]>;
  /** The party whose name is the same by the name rules (names.ts); none for an empty name. */
  find: (name: string, conn?: Db) => Promise<PartyWithBalance<K> | null>;
  /**
   * Adds a party and, in the same transaction, its opening balance: a
   * refused opening leaves no party. Answers the new id.
   */
  create: (input: I) => Promise<string>;
  /** The party of that name, else a new one with only the name. */
  findOrCreate: (name: string) => Promise<string>;
  /** Writes only the fields present; a rename may not take another party's name. */
  update: (id: string, changes: C, options?: { userId?: string | null }) => Promise<void>;
  /** Takes the party off every list; its ledger stays. */
  remove: (id: string, options?: { userId?: string | null }) => Promise<void>;
}

export function partyService<K extends PartyKind, I extends NewPartyInput, C extends PartyChangeInput>(
  kind: K,
  options: PartyServiceOptions<C>,
): PartyService<K, I, C> {
  const rules = Object.entries(options.fields) as [OwnField<C> & string, FieldRule][];
  const changeOnly: readonly unknown[] = options.changeOnly ?? [];
  const newFields = rules.filter(([key]) => !changeOnly.includes(key));

  const find = (name: string, conn: Db = db) => findPartyByName(kind, name, conn);

  const create = async (input: I): Promise<string> => {
    // The name is checked before the other fields, so an empty one is what the form hears first.
    const name = requiredPartyName(input.name);
    const given = input as unknown as Record<string, unknown>;
    const fields = Object.fromEntries(newFields.map(([key, rule]) => [key, rule(given[key])]));
    return await createParty(kind, {
      name,
      fields: fields as NewParty<K>['fields'],
      openingCents: input.initial_balance_cents,
      userId: input.user_id,
    });
  };

  return {
    list: () => selectParties(kind, db, undefined),
    byId: (id, conn = db) => partyById(kind, id, conn),
    search: (text, limit = options.searchLimit) => searchPartiesByName(kind, text, limit),
    find,
    create,
    findOrCreate: async (name) => {
      const found = await find(name);
      return found ? found.id : create({ name } as I);
    },
    update: async (id, changes, opts = {}) => {
      const set: Record<string, unknown> = partyNameChange(changes.name);
      const given = changes as unknown as Record<string, unknown>;
      for (const [key, rule] of rules) if (given[key] !== undefined) set[key] = rule(given[key]);
      if (changes.active !== undefined) set.active = changes.active;
      await updateParty(kind, id, set as Partial<PartyInsert<K>>, opts.userId);
    },
    remove: (id, opts = {}) => deleteParty(kind, id, opts.userId),
  };
}

type PartyIdKey = `${PartyKind}_id`;
type LedgerInput<K extends PartyKind> = K extends 'customer' ? CustomerTransactionInput : SupplierTransactionInput;

/** The kind's hand-posted ledger rows, the row's party id under `${kind}_id`. */
export function partyLedgerService<K extends PartyKind>(kind: K) {
  const idKey: PartyIdKey = `${kind}_id`;
  /** Writes one row to the party's ledger; answers its id. Joins `conn` when it is a transaction. */
  const post = (partyId: string, row: PartyTransactionInput, conn: Db = db): Promise<string> => createPartyTransaction(kind, partyId, row, conn);
  return {
    /** Every row of the party, newest first. */
    transactions: (partyId: string): Promise<PartyTransaction<K>[]> => getPartyTransactions(kind, partyId),
    recent: (limit = 50): Promise<PartyTransaction<K>[]> => getRecentPartyTransactions(kind, limit),
    partyIdByTxnNo: (txnNo: string): Promise<string | null> => getPartyIdByTxnNo(kind, txnNo),
    latestPartyId: (): Promise<string | null> => getLatestTransactionPartyId(kind),
    post,
    /** A payment, bill, return or balance correction posted by a user; answers the new row's id. */
    create: (input: LedgerInput<K>, conn: Db = db): Promise<string> => {
      const { [idKey]: partyId, ...row } = input as PartyTransactionInput & Record<PartyIdKey, string>;
      return post(partyId, row, conn);
    },
    /**
     * `create` under an id kept in `keptId` from the first attempt on (see
     * data/writeOnce): a row already stored under it is answered, marked.
     */
    createOnce: async (input: LedgerInput<K>, keptId: KeptId): Promise<WriteOnceAnswer<{ id: string }>> => {
      const { [idKey]: partyId, ...row } = input as PartyTransactionInput & Record<PartyIdKey, string>;
      return postPartyTransactionOnce(kind, partyId, { ...row, id: await fixedDocumentId(keptId) });
    },
    update: (id: string, changes: PartyTransactionChanges): Promise<void> => updatePartyTransaction(kind, id, changes),
    reverse: (id: string, userId?: string | null): Promise<string> => reversePartyTransaction(kind, id, userId),
  };
}
