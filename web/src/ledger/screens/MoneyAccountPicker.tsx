/**
 * Picks the account money moved through, for payments, expenses and party
 * entries: the active payment accounts (and the chosen one when it is no
 * longer active), optionally "no account" for a change of balance that
 * moved no money. Users who may view accounts see balances and a warning
 * when a payment out would leave the account short; the warning never
 * blocks saving.
 */
import { StarIcon } from 'lucide-react';
import { useEffect, useId, useMemo } from 'react';
import { usePermission } from '../../access/hooks';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { mergeClassNames } from '../../lib/classNames';
import { Field, FieldDescription, FieldError, FieldLabel, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import type { PaymentKind } from '../direction';
import { lowBalanceWarning, moneyAccountChoice, shownBalance } from '../pickers';
import { AccountKindIcon } from './accountIcons';
import { useTenderAccounts } from './useTenderAccounts';

/** The select's value for "no account" (an account id is never this). */
const NONE = '__none__';

export interface MoneyAccountPickerProps {
  value: string | null | undefined;
  onChange: (accountId: string | null) => void;
  direction: 'in' | 'out';
  amountCents?: number;
  allowNone?: boolean;
  noneChosen?: boolean;
  onNoneChange?: (none: boolean) => void;
  /** The "no account" option's text, where a form names it for its own case. */
  noneLabel?: string;
  preferKind?: PaymentKind | null;
  label?: string;
  required?: boolean;
  error?: string | null;
  disabled?: boolean;
}

export function MoneyAccountPicker({
  value,
  onChange,
  direction,
  amountCents = 0,
  allowNone = false,
  noneChosen = false,
  onNoneChange,
  noneLabel,
  preferKind,
  label,
  required,
  error,
  disabled,
}: MoneyAccountPickerProps) {
  const { t } = useI18n();
  const id = useId();
  const seeBalances = usePermission('view_accounts');
  const { options, all } = useTenderAccounts();
  const balances = useMemo(() => new Map(all.map((a) => [a.id, shownBalance(a)])), [all]);
  const listed = useMemo(() => {
    if (!value || options.some((a) => a.id === value)) return options.map((a) => ({ account: a, inactive: false }));
    const held = all.find((a) => a.id === value);
    return [...options.map((a) => ({ account: a, inactive: false })), ...(held ? [{ account: held, inactive: true }] : [])];
  }, [options, all, value]);

  useEffect(() => {
    if (value || noneChosen || !options.length) return;
    const next = moneyAccountChoice(options, preferKind);
    if (next) onChange(next);
  }, [value, noneChosen, options, preferKind, onChange]);

  const chosenBalance = value ? balances.get(value) : undefined;
  const warning = direction === 'out' && value && seeBalances && chosenBalance !== undefined ? lowBalanceWarning(chosenBalance, amountCents) : null;
  const shownLabel = `${label ?? t(direction === 'in' ? 'accounts.picker.receivedInto' : 'accounts.picker.paidFrom')}${required ? ' *' : ''}`;
  const selectValue = noneChosen ? NONE : (value ?? undefined);

  const warningText = () => {
    if (!warning) return null;
    if (warning.kind === 'nothing') return t('accounts.picker.nothing');
    const after = formatMoney(warning.afterCents);
    if (warning.kind === 'nothingLeft') return t('accounts.picker.emptyWarning').replace('{after}', after);
    return t('accounts.picker.lowWarning').replace('{balance}', formatMoney(warning.balanceCents)).replace('{after}', after);
  };

  return (
    <Field data-invalid={error ? true : undefined} data-money-account-picker={direction}>
      <FieldLabel htmlFor={id}>{shownLabel}</FieldLabel>
      <Select
        value={selectValue}
        disabled={disabled}
        onValueChange={(next) => {
          if (next === NONE) {
            onChange(null);
            onNoneChange?.(true);
            return;
          }
          onNoneChange?.(false);
          onChange(next);
        }}
      >
        <SelectTrigger id={id} className="w-full" aria-invalid={error ? true : undefined}>
          <SelectValue placeholder={t('accounts.picker.placeholder')} />
        </SelectTrigger>
        <SelectContent>
          {listed.map(({ account, inactive }) => {
            const balance = balances.get(account.id);
            return (
              <SelectItem key={account.id} value={account.id}>
                <AccountKindIcon kind={account.payment_kind} />
                <span>{account.name}</span>
                {account.is_default && !inactive ? <StarIcon className="size-3 fill-current text-amber-500" aria-label={t('accounts.default')} /> : null}
                {inactive ? <span className="text-xs text-muted-foreground">({t('accounts.picker.inactive')})</span> : null}
                {seeBalances && balance !== undefined ? (
                  <span
                    className={mergeClassNames('ms-auto tabular-nums text-xs', balance < 0 ? 'text-destructive' : 'text-muted-foreground')}
                    title={`${t('accounts.picker.balanceLabel')}: ${formatMoney(balance)}`}
                  >
                    {formatMoney(balance)}
                  </span>
                ) : null}
              </SelectItem>
            );
          })}
          {allowNone ? <SelectItem value={NONE}>{noneLabel ?? t('accounts.picker.noneOption')}</SelectItem> : null}
        </SelectContent>
      </Select>
      {error ? (
        <FieldError>{error}</FieldError>
      ) : noneChosen ? (
        <FieldDescription>{t('accounts.picker.noneHint')}</FieldDescription>
      ) : (
        <>
          {seeBalances && chosenBalance !== undefined ? (
            <FieldDescription data-account-balance>
              {t('accounts.picker.inThisAccount')}{' '}
              <span className={mergeClassNames('tabular-nums', chosenBalance < 0 && 'text-destructive')}>{formatMoney(chosenBalance)}</span>
            </FieldDescription>
          ) : null}
          {warning ? (
            <p role="status" data-low-balance className="text-sm text-amber-700 dark:text-amber-400">
              {warningText()}
            </p>
          ) : null}
        </>
      )}
    </Field>
  );
}
