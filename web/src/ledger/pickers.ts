/**
 * What the account pickers decide, apart from how they look: which
 * accounts they offer, which one they choose by themselves, and when a
 * payment out of an account warns that the account runs low. Pure: the
 * pickers and the counter's payment dialog share these rules.
 */
import { pickDefaultAccounts } from './defaults';
import { balanceInNature, PAYMENT_KINDS, type PaymentKind } from './direction';
import type { LedgerAccountRow } from './accounts';

type PickerAccount = Pick<LedgerAccountRow, 'id' | 'payment_kind' | 'is_default' | 'system_key' | 'sort_order' | 'created_at'>;

function kindRank(kind: string | null): number {
  const at = PAYMENT_KINDS.indexOf(kind as PaymentKind);
  return at < 0 ? PAYMENT_KINDS.length : at;
}

/** Payment accounts ordered by kind: cash, bank, wallet, other, then any other value; the list order within a kind. */
export function orderByKind<T extends Pick<LedgerAccountRow, 'payment_kind'>>(accounts: readonly T[]): T[] {
  return accounts
    .map((a, i) => ({ a, i }))
    .sort((x, y) => kindRank(x.a.payment_kind) - kindRank(y.a.payment_kind) || x.i - y.i)
    .map((x) => x.a);
}

/** What `AccountPicker` offers: the payment accounts, of the kind when one is given. */
export function accountPickerOptions<T extends PickerAccount>(paymentAccounts: readonly T[], kind?: PaymentKind | null): T[] {
  return kind ? paymentAccounts.filter((a) => a.payment_kind === kind) : [...paymentAccounts];
}

/**
 * The value `AccountPicker` moves to by itself, or `undefined` to leave the
 * value alone. An empty value, or a payment account of another kind, takes
 * the kind's default (the default cash account without a kind), else the
 * only option; with neither, a set value is cleared.
 */
export function accountPickerChoice(
  value: string | null | undefined,
  paymentAccounts: readonly PickerAccount[],
  kind?: PaymentKind | null,
): string | null | undefined {
  const options = accountPickerOptions(paymentAccounts, kind);
  const current = value ? paymentAccounts.find((a) => a.id === value) : undefined;
  const needsChoice = !value || Boolean(kind && current && current.payment_kind !== kind);
  if (!needsChoice) return undefined;
  const chosen = pickDefaultAccounts(paymentAccounts)[kind ?? 'cash'] ?? (options.length === 1 ? options[0]?.id : undefined);
  if (chosen) return chosen === value ? undefined : chosen;
  return value ? null : undefined;
}

/**
 * What `MoneyAccountPicker` chooses when nothing is chosen: with a
 * preferred kind its default, else its first account; otherwise the default
 * cash account, else any default, else the first option.
 */
export function moneyAccountChoice(options: readonly PickerAccount[], preferKind?: PaymentKind | null): string | null {
  if (!options.length) return null;
  const defaults = pickDefaultAccounts(options);
  if (preferKind) {
    const preferred = defaults[preferKind] ?? options.find((a) => a.payment_kind === preferKind)?.id;
    if (preferred) return preferred;
  }
  return defaults.cash ?? options.find((a) => a.is_default)?.id ?? options[0]?.id ?? null;
}

export type LowBalanceWarning =
  | { kind: 'nothing' }
  | { kind: 'nothingLeft'; afterCents: number }
  | { kind: 'low'; balanceCents: number; afterCents: number };

/**
 * The warning for taking `amountCents` out of an account holding
 * `balanceCents` in its nature: shown when the balance is below the larger
 * of the amount and 1. It never blocks saving.
 */
export function lowBalanceWarning(balanceCents: number, amountCents: number): LowBalanceWarning | null {
  if (balanceCents >= Math.max(amountCents, 1)) return null;
  if (amountCents <= 0) return { kind: 'nothing' };
  const afterCents = balanceCents - amountCents;
  if (balanceCents <= 0) return { kind: 'nothingLeft', afterCents };
  return { kind: 'low', balanceCents, afterCents };
}

/** An account's balance as its nature shows it. */
export function shownBalance(account: { balance_cents: number; nature: string }): number {
  return balanceInNature(account.balance_cents, account.nature);
}
