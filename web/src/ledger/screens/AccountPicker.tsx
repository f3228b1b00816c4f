/**
 * Picks the account of one tender kind. Shown only while the business keeps
 * accounts; it chooses by itself (see `accountPickerChoice`) and hides when
 * there is nothing to choose between, still holding the account it chose.
 */
import { useEffect, useId, useMemo } from 'react';
import { useCapability } from '../../access/hooks';
import { useI18n } from '../../i18n';
import { Field, FieldLabel, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import { useLedgerAccountStore } from '../accountStore';
import type { PaymentKind } from '../direction';
import { accountPickerChoice, accountPickerOptions } from '../pickers';
import { AccountKindIcon } from './accountIcons';

export interface AccountPickerProps {
  value: string | null | undefined;
  onChange: (accountId: string | null) => void;
  label?: string;
  kind?: PaymentKind | null;
  hideWhenSingle?: boolean;
  disabled?: boolean;
  size?: 'default' | 'sm';
}

export function AccountPicker({ value, onChange, label, kind, hideWhenSingle = true, disabled, size = 'default' }: AccountPickerProps) {
  const withAccounts = useCapability('accounts');
  return withAccounts ? (
    <AccountPickerBody value={value} onChange={onChange} label={label} kind={kind} hideWhenSingle={hideWhenSingle} disabled={disabled} size={size} />
  ) : null;
}

function AccountPickerBody({ value, onChange, label, kind, hideWhenSingle, disabled, size }: AccountPickerProps) {
  const { t } = useI18n();
  const id = useId();
  const paymentAccounts = useLedgerAccountStore((s) => s.paymentAccounts);
  const loaded = useLedgerAccountStore((s) => s.lastPaymentFetchedAt > 0);
  useEffect(() => {
    void useLedgerAccountStore.getState().fetchPaymentAccounts();
  }, []);
  const options = useMemo(() => accountPickerOptions(paymentAccounts, kind), [paymentAccounts, kind]);

  useEffect(() => {
    const next = accountPickerChoice(value, paymentAccounts, kind);
    if (next !== undefined) onChange(next);
  }, [value, paymentAccounts, kind, onChange]);

  if (hideWhenSingle && options.length <= 1) return null;
  // Shown even when there is nothing to choose: say where accounts are added rather than offer an empty list.
  if (loaded && options.length === 0) {
    return (
      <Field data-account-picker={kind ?? 'any'}>
        {label ? <FieldLabel>{label}</FieldLabel> : null}
        <p className="text-sm text-muted-foreground" data-account-picker-empty>{t('accounts.picker.emptyNote')}</p>
      </Field>
    );
  }
  return (
    <Field data-account-picker={kind ?? 'any'}>
      {label ? <FieldLabel htmlFor={id}>{label}</FieldLabel> : null}
      <Select value={value ?? undefined} onValueChange={(next) => { onChange(next); }} disabled={disabled}>
        <SelectTrigger id={id} size={size} className="w-full" aria-label={label ?? t('accounts.picker.placeholder')}>
          <SelectValue placeholder={t('accounts.picker.placeholder')} />
        </SelectTrigger>
        <SelectContent>
          {options.map((a) => (
            <SelectItem key={a.id} value={a.id}>
              <AccountKindIcon kind={a.payment_kind} />
              {a.name}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </Field>
  );
}
