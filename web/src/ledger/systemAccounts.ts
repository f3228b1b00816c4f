/**
 * The system accounts every business has. Their ids derive from the
 * business id, never at random: each device seeds them by itself and the
 * seed is not a sync event, so every device must arrive at the same rows.
 * System accounts may be renamed or deactivated, never deleted.
 */
import { and, eq, isNotNull } from 'drizzle-orm';
import { db, withCaptureSuppressed } from '../data/database';
import { getDeviceId } from '../data/identity';
import { ledger_accounts } from '../data/schema';
import { searchKey } from '../catalogue/textKeys';
import { ledgerNow } from './clock';
import type { AccountNature, PaymentKind } from './direction';
import { businessOrLocal } from './scope';
import { clearDefaultAccountCache } from './defaults';

export const SYSTEM_CASH = 'cash_in_hand';
export const SYSTEM_BANK = 'bank';
export const SYSTEM_WALLET = 'wallet';
export const SYSTEM_OTHER = 'other';
export const SYSTEM_OPENING_EQUITY = 'opening_balance_equity';
/** Money counted short of the books: a loss of the business. */
export const SYSTEM_CASH_SHORTAGE = 'cash_shortage';
/** Money counted over the books: a gain of the business. */
export const SYSTEM_CASH_SURPLUS = 'cash_surplus';

export type SystemKey =
  | typeof SYSTEM_CASH
  | typeof SYSTEM_BANK
  | typeof SYSTEM_WALLET
  | typeof SYSTEM_OTHER
  | typeof SYSTEM_OPENING_EQUITY
  | typeof SYSTEM_CASH_SHORTAGE
  | typeof SYSTEM_CASH_SURPLUS;

export interface SystemAccountDef {
  key: SystemKey;
  idPrefix: string;
  name: string;
  nature: AccountNature;
  paymentKind: PaymentKind | null;
  sortOrder: number;
  seededAsDefault: boolean;
}

export const SYSTEM_ACCOUNT_DEFS: readonly SystemAccountDef[] = [
  { key: SYSTEM_CASH, idPrefix: 'sysacct-cash-', name: 'Cash in Hand', nature: 'asset', paymentKind: 'cash', sortOrder: 0, seededAsDefault: true },
  { key: SYSTEM_BANK, idPrefix: 'sysacct-bank-', name: 'Bank', nature: 'asset', paymentKind: 'bank', sortOrder: 1, seededAsDefault: true },
  { key: SYSTEM_WALLET, idPrefix: 'sysacct-wallet-', name: 'E-Wallet', nature: 'asset', paymentKind: 'wallet', sortOrder: 2, seededAsDefault: true },
  { key: SYSTEM_OTHER, idPrefix: 'sysacct-other-', name: 'Other', nature: 'asset', paymentKind: 'other', sortOrder: 3, seededAsDefault: true },
  {
    key: SYSTEM_OPENING_EQUITY,
    idPrefix: 'sysacct-obe-',
    name: 'Opening Balance Equity',
    nature: 'equity',
    paymentKind: null,
    sortOrder: 900,
    seededAsDefault: false,
  },
  { key: SYSTEM_CASH_SHORTAGE, idPrefix: 'sysacct-short-', name: 'Cash Shortage', nature: 'expense', paymentKind: null, sortOrder: 910, seededAsDefault: false },
  { key: SYSTEM_CASH_SURPLUS, idPrefix: 'sysacct-over-', name: 'Cash Surplus', nature: 'income', paymentKind: null, sortOrder: 920, seededAsDefault: false },
];

export function systemAccountId(key: SystemKey, businessId: string): string {
  const def = SYSTEM_ACCOUNT_DEFS.find((d) => d.key === key);
  if (!def) throw new Error(`unknown system account ${key}`);
  return `${def.idPrefix}${businessId || 'local'}`;
}

/**
 * Inserts the system accounts of the current business that are missing
 * (deleted rows count as present: a key is never seeded twice). Answers
 * true when it inserted any. Rejects on a database error.
 */
export async function seedSystemAccounts(): Promise<boolean> {
  const businessId = await businessOrLocal();
  const present = await db
    .select({ key: ledger_accounts.system_key })
    .from(ledger_accounts)
    .where(and(eq(ledger_accounts.business_id, businessId), isNotNull(ledger_accounts.system_key)));
  const have = new Set(present.map((r) => r.key));
  const missing = SYSTEM_ACCOUNT_DEFS.filter((d) => !have.has(d.key));
  if (!missing.length) return false;
  const deviceId = await getDeviceId();
  const now = ledgerNow();
  const inserted = await withCaptureSuppressed((quiet) =>
    quiet
      .insert(ledger_accounts)
      .values(
        missing.map((d) => ({
          id: `${d.idPrefix}${businessId}`,
          business_id: businessId,
          device_id: deviceId,
          name: d.name,
          search_name: searchKey(d.name),
          nature: d.nature,
          payment_kind: d.paymentKind,
          system_key: d.key,
          active: true,
          is_default: d.seededAsDefault,
          sort_order: d.sortOrder,
          created_at: now,
        })),
      )
      .onConflictDoNothing()
      .returning({ id: ledger_accounts.id }),
  );
  if (!inserted.length) return false;
  clearDefaultAccountCache();
  return true;
}
