/**
 * Creating, changing, making default and deleting ledger accounts. Apart
 * from the reads in ./accounts because an opening balance is posted as a
 * voucher, and vouchers read accounts.
 */
import { and, eq, ne } from 'drizzle-orm';
import { db, dbTransaction, type Db } from '../data/database';
import { getBusinessId, getDeviceId } from '../data/identity';
import { ledger_accounts } from '../data/schema';
import { auditDiff, logAuditAction } from '../access/audit';
import { searchKey } from '../catalogue/textKeys';
import { applyTextDisplayFormat } from '../settings/store';
import { ledgerNow } from './clock';
import { clearDefaultAccountCache } from './defaults';
import { ACCOUNT_NATURES, PAYMENT_KINDS, type AccountNature, type PaymentKind } from './direction';
import { LEDGER_ERRORS, codeError } from './errors';
import { SYSTEM_OPENING_EQUITY } from './systemAccounts';
import { businessOrLocal, newId, trimmedOrNull } from './scope';
import { createVoucher } from './vouchers';
import { getAccountById, getSystemAccountId, readAccount } from './accounts';

function displayName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  const formatted = applyTextDisplayFormat(text).trim();
  if (!formatted) throw codeError(LEDGER_ERRORS.accountNameRequired);
  return formatted;
}

function checkNature(nature: unknown): AccountNature {
  if (!ACCOUNT_NATURES.includes(nature as AccountNature)) throw codeError(LEDGER_ERRORS.accountInvalid);
  return nature as AccountNature;
}

function checkPaymentKind(kind: unknown): PaymentKind | null {
  if (kind === null || kind === undefined || kind === '') return null;
  if (!PAYMENT_KINDS.includes(kind as PaymentKind)) throw codeError(LEDGER_ERRORS.accountInvalid);
  return kind as PaymentKind;
}

export interface AccountInput {
  name: string;
  nature: AccountNature;
  code?: string | null;
  payment_kind?: PaymentKind | null;
  bank_name?: string | null;
  account_no?: string | null;
  note?: string | null;
  sort_order?: number | null;
  is_default?: boolean;
  /** Positive raises the account's debit balance. */
  opening_balance_cents?: number | null;
  /** Local date of the opening voucher; today when absent. */
  opening_date?: string | null;
  user_id?: string | null;
}

/**
 * Creates an account; answers its id. The row, its default flag and its
 * opening voucher commit together: a failed opening never leaves an
 * account behind that a retry would duplicate. Without an Opening Balance
 * Equity account the opening balance is not posted.
 */
export async function createAccount(input: AccountInput): Promise<string> {
  const name = displayName(input.name);
  const nature = checkNature(input.nature);
  const paymentKind = checkPaymentKind(input.payment_kind);
  // Unchanged on purpose: with no business yet the data layer refuses the row.
  const [businessId, deviceId] = await Promise.all([getBusinessId(), getDeviceId()]);
  const id = newId();
  const opening = Math.trunc(input.opening_balance_cents ?? 0) || 0;
  await dbTransaction(async (tx) => {
    await tx.insert(ledger_accounts).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      name,
      search_name: searchKey(name),
      code: trimmedOrNull(input.code),
      nature,
      payment_kind: paymentKind,
      bank_name: trimmedOrNull(input.bank_name),
      account_no: trimmedOrNull(input.account_no),
      note: trimmedOrNull(input.note),
      system_key: null,
      active: true,
      is_default: false,
      sort_order: Math.trunc(input.sort_order ?? 0) || 0,
      created_at: ledgerNow(),
    });
    if (input.is_default && paymentKind) await markDefault(tx, id, paymentKind);
    if (opening !== 0) {
      const equity = await getSystemAccountId(SYSTEM_OPENING_EQUITY, tx);
      if (equity) {
        await createVoucher(
          {
            type: 'opening',
            entry_date: input.opening_date,
            reference: name,
            note: `Opening balance – ${name}`,
            user_id: input.user_id ?? null,
            lines: [
              { account_id: id, amount_cents: opening },
              { account_id: equity, amount_cents: -opening },
            ],
          },
          tx,
        );
      }
    }
  });
  clearDefaultAccountCache();
  await logAuditAction('create_ledger_account', 'ledger_account', {
    userId: input.user_id ?? undefined,
    entityId: id,
    payload: { name, nature, payment_kind: paymentKind },
  });
  if (input.is_default && paymentKind) {
    await logAuditAction('set_default_ledger_account', 'ledger_account', {
      userId: input.user_id ?? undefined,
      entityId: id,
      payload: { name, payment_kind: paymentKind },
    });
  }
  return id;
}

export interface AccountChanges {
  name?: string;
  nature?: AccountNature;
  payment_kind?: PaymentKind | null;
  code?: string | null;
  bank_name?: string | null;
  account_no?: string | null;
  note?: string | null;
  sort_order?: number;
  active?: boolean;
  is_default?: boolean;
}

const OPTIONAL_TEXTS = ['code', 'bank_name', 'account_no', 'note'] as const;

/** Writes the given fields; a field left out is not touched. */
export async function updateAccount(id: string, changes: AccountChanges, options: { userId?: string | null } = {}): Promise<void> {
  const before = await readAccount(id);
  if (!before) throw codeError(LEDGER_ERRORS.accountNotFound);
  const set: Partial<typeof ledger_accounts.$inferInsert> = {};
  if (changes.name !== undefined) {
    set.name = displayName(changes.name);
    set.search_name = searchKey(set.name);
  }
  if (changes.nature !== undefined) set.nature = checkNature(changes.nature);
  if (changes.payment_kind !== undefined) set.payment_kind = checkPaymentKind(changes.payment_kind);
  for (const key of OPTIONAL_TEXTS) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.sort_order !== undefined) set.sort_order = Math.trunc(changes.sort_order) || 0;
  if (changes.active !== undefined) set.active = changes.active;
  if (changes.is_default !== undefined) set.is_default = changes.is_default;
  if (changes.active === false && before.active && before.is_default) throw codeError(LEDGER_ERRORS.accountIsDefault);
  // A default must be active and hold money: checked before anything is written.
  const kind = 'payment_kind' in set ? set.payment_kind : before.payment_kind;
  const active = set.active ?? before.active;
  if (set.is_default && !kind) throw codeError(LEDGER_ERRORS.accountNotATender);
  if (set.is_default && !active) throw codeError(LEDGER_ERRORS.accountInactive);
  await dbTransaction(async (tx) => {
    // Raising the flag goes through markDefault, which lowers the others' first.
    const { is_default: flag, ...rest } = set;
    await tx
      .update(ledger_accounts)
      .set({ ...rest, ...(flag === false ? { is_default: false } : {}), updated_at: ledgerNow() })
      .where(eq(ledger_accounts.id, id));
    if (flag && kind) await markDefault(tx, id, kind);
  });
  clearDefaultAccountCache();
  const diff = auditDiff(before, set);
  await logAuditAction('update_ledger_account', 'ledger_account', { userId: options.userId ?? undefined, entityId: id, payload: diff });
}

/** Flags the account default of its kind and clears the flag of the others of that kind. */
async function markDefault(tx: Db, id: string, kind: PaymentKind): Promise<void> {
  const businessId = await businessOrLocal();
  const now = ledgerNow();
  await tx
    .update(ledger_accounts)
    .set({ is_default: false, updated_at: now })
    .where(
      and(
        eq(ledger_accounts.business_id, businessId),
        eq(ledger_accounts.payment_kind, kind),
        eq(ledger_accounts.is_default, true),
        ne(ledger_accounts.id, id),
      ),
    );
  await tx.update(ledger_accounts).set({ is_default: true, updated_at: now }).where(eq(ledger_accounts.id, id));
}

export async function setDefaultAccount(id: string, options: { userId?: string | null } = {}): Promise<void> {
  const account = await readAccount(id);
  if (!account || account.deleted_at) throw codeError(LEDGER_ERRORS.accountNotFound);
  if (!account.payment_kind) throw codeError(LEDGER_ERRORS.accountNotATender);
  if (!account.active) throw codeError(LEDGER_ERRORS.accountInactive);
  const kind = account.payment_kind;
  await dbTransaction((tx) => markDefault(tx, id, kind));
  clearDefaultAccountCache();
  await logAuditAction('set_default_ledger_account', 'ledger_account', {
    userId: options.userId ?? undefined,
    entityId: id,
    payload: { name: account.name, payment_kind: kind },
  });
}

/**
 * Deletes an account softly. Only an account whose rows net to zero can
 * go; its rows keep pointing at it.
 */
export async function deleteAccount(id: string, options: { userId?: string | null } = {}): Promise<void> {
  const account = await getAccountById(id);
  if (!account) throw codeError(LEDGER_ERRORS.accountNotFound);
  if (account.system_key) throw codeError(LEDGER_ERRORS.accountIsSystem);
  if (account.is_default) throw codeError(LEDGER_ERRORS.accountIsDefault);
  if (account.balance_cents !== 0) throw codeError(LEDGER_ERRORS.accountHasBalance);
  const now = ledgerNow();
  await db.update(ledger_accounts).set({ deleted_at: now, updated_at: now }).where(eq(ledger_accounts.id, id));
  clearDefaultAccountCache();
  await logAuditAction('delete_ledger_account', 'ledger_account', { userId: options.userId ?? undefined, entityId: id, payload: { name: account.name } });
}
