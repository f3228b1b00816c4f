/**
 * Which way money goes. A row that moved money names the account it moved
 * through, and its type says the direction; amounts of party, payment and
 * expense rows are positive in storage. Every rule has a twin SQL
 * expression that gives the same value inside a query, so balances and
 * statements can never disagree with the code that reads one row.
 *
 * Signs: an account balance is debits minus credits, so money coming into
 * an account is positive.
 */
import { sql, type SQL } from 'drizzle-orm';

export type AccountNature = 'asset' | 'liability' | 'income' | 'expense' | 'equity';
export type PaymentKind = 'cash' | 'bank' | 'wallet' | 'other';

export const ACCOUNT_NATURES: readonly AccountNature[] = ['asset', 'liability', 'income', 'expense', 'equity'];
export const PAYMENT_KINDS: readonly PaymentKind[] = ['cash', 'bank', 'wallet', 'other'];

export type CustomerTxnType = 'invoice' | 'debit_adjustment' | 'order' | 'payment' | 'credit_note' | 'credit_adjustment';
export type SupplierTxnType = 'invoice' | 'debit_adjustment' | 'payment' | 'credit_note' | 'credit_adjustment';

// ---- account effect of one row (positive = money into its account)

/** A counter payment: money in, out for a return order. */
export function paymentDirection(amountCents: number, orderType: string | null | undefined): number {
  return orderType === 'return' ? -amountCents : amountCents;
}

export function customerTxnDirection(type: string, amountCents: number): number {
  if (type === 'payment' || type === 'credit_adjustment') return amountCents;
  if (type === 'debit_adjustment') return -amountCents;
  return 0;
}

export function supplierTxnDirection(type: string, amountCents: number): number {
  if (type === 'debit_adjustment') return amountCents;
  if (type === 'payment' || type === 'credit_adjustment') return -amountCents;
  return 0;
}

export function expenseDirection(amountCents: number): number {
  return -amountCents;
}

/** A journal line carries its signed amount. */
export function journalLineDirection(amountCents: number): number {
  return amountCents;
}

// ---- the SQL twins; the arguments are the columns of the query at hand

export function paymentDirectionSql(amount: unknown, orderType: unknown): SQL {
  return sql`(CASE WHEN ${orderType} = 'return' THEN -${amount} ELSE ${amount} END)`;
}

export function customerTxnDirectionSql(type: unknown, amount: unknown): SQL {
  return sql`(CASE WHEN ${type} IN ('payment', 'credit_adjustment') THEN ${amount} WHEN ${type} = 'debit_adjustment' THEN -${amount} ELSE 0 END)`;
}

export function supplierTxnDirectionSql(type: unknown, amount: unknown): SQL {
  return sql`(CASE WHEN ${type} = 'debit_adjustment' THEN ${amount} WHEN ${type} IN ('payment', 'credit_adjustment') THEN -${amount} ELSE 0 END)`;
}

export function expenseDirectionSql(amount: unknown): SQL {
  return sql`(-${amount})`;
}

// ---- natures

/** Assets and expenses carry debit balances; the other natures credit balances. */
export function isDebitNature(nature: string | null | undefined): boolean {
  return nature === 'asset' || nature === 'expense';
}

/** A balance as its own nature shows it: a liability's normal credit balance is positive. */
export function balanceInNature(balanceCents: number, nature: string | null | undefined): number {
  return isDebitNature(nature) ? balanceCents : -balanceCents;
}

// ---- tenders and account kinds

/**
 * The account kind a tender method's money lands in. An absent or unknown
 * method has none: "other" is money through an unnamed channel, which is
 * not the same as no money moving at all.
 */
export function accountKindForMethod(method: string | null | undefined): PaymentKind | null {
  switch (method) {
    case 'cash':
      return 'cash';
    case 'card':
    case 'bank_transfer':
      return 'bank';
    case 'e-wallet':
      return 'wallet';
    case 'other':
      return 'other';
    default:
      return null;
  }
}

/** The expense payment method of an account kind. */
export function methodForAccountKind(kind: string | null | undefined): 'cash' | 'bank_transfer' | 'e-wallet' | 'other' {
  switch (kind) {
    case 'bank':
      return 'bank_transfer';
    case 'wallet':
      return 'e-wallet';
    case 'other':
      return 'other';
    default:
      return 'cash';
  }
}

/** The counter and party tender of an account kind; none for "other" and headings. */
export function tenderForAccountKind(kind: string | null | undefined): 'cash' | 'card' | 'e-wallet' | null {
  switch (kind) {
    case 'cash':
      return 'cash';
    case 'bank':
      return 'card';
    case 'wallet':
      return 'e-wallet';
    default:
      return null;
  }
}
