/**
 * Adds or edits a ledger account. A system account keeps its type and
 * payment kind; the opening balance is offered only when adding and is
 * posted as its own voucher, so it shows in the statement.
 */
import { useEffect, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldDescription, FieldLabel, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from '../../ui/form';
import type { LedgerAccount } from '../accounts';
import { useLedgerAccountStore } from '../accountStore';
import { ACCOUNT_NATURES, PAYMENT_KINDS, type AccountNature, type PaymentKind } from '../direction';
import { LEDGER_ERRORS, errorMessage } from '../errors';
import { readSignedAmount } from './ledgerText';

const NO_KIND = 'none';

export function LedgerAccountFormDialog({ mode, accountId, onClose }: { mode: 'add' | 'edit'; accountId?: string | null; onClose: () => void }) {
  const account = useLedgerAccountStore((s) => (accountId ? s.accounts.find((a) => a.id === accountId) : undefined));
  useEffect(() => {
    void useLedgerAccountStore.getState().fetchAccounts();
  }, []);
  // The edit form opens once the account is in the store, filled from it.
  if (mode === 'edit' && !account) return null;
  return <AccountForm mode={mode} account={account} onClose={onClose} />;
}

function AccountForm({ mode, account, onClose }: { mode: 'add' | 'edit'; account: LedgerAccount | undefined; onClose: () => void }) {
  const { t } = useI18n();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const [name, setName] = useState(account?.name ?? '');
  const [nature, setNature] = useState<AccountNature>((account?.nature) ?? 'asset');
  const [kind, setKind] = useState<string>(account?.payment_kind ?? NO_KIND);
  const [isDefault, setIsDefault] = useState(account?.is_default ?? false);
  const [bankName, setBankName] = useState(account?.bank_name ?? '');
  const [accountNo, setAccountNo] = useState(account?.account_no ?? '');
  const [code, setCode] = useState(account?.code ?? '');
  const [opening, setOpening] = useState('');
  const [note, setNote] = useState(account?.note ?? '');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const locked = Boolean(account?.system_key);
  const paymentKind = kind === NO_KIND ? null : (kind as PaymentKind);

  const save = async () => {
    if (!name.trim()) {
      setError(t('accounts.nameRequired'));
      return;
    }
    setError(null);
    setBusy(true);
    const fields = {
      name,
      nature,
      payment_kind: paymentKind,
      code,
      bank_name: paymentKind === 'bank' ? bankName : null,
      account_no: paymentKind === 'bank' ? accountNo : null,
      note,
    };
    try {
      const store = useLedgerAccountStore.getState();
      if (mode === 'add') {
        const cents = readSignedAmount(opening);
        await store.addAccount({ ...fields, is_default: paymentKind ? isDefault : false, opening_balance_cents: cents === 0 ? null : cents, user_id: userId });
      } else if (account) {
        await store.editAccount(account.id, { ...fields, ...(paymentKind ? { is_default: isDefault } : {}) });
      }
      onClose();
    } catch (err) {
      const message = errorMessage(err);
      setError(message === LEDGER_ERRORS.accountNameRequired ? t('accounts.nameRequired') : (message ? message : t('accounts.saveFailed')));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-lg" data-account-form>
        <DialogHeader>
          <DialogTitle>{t(mode === 'add' ? 'accounts.addTitle' : 'accounts.editTitle')}</DialogTitle>
          <DialogDescription>{t(mode === 'add' ? 'accounts.addDesc' : 'accounts.editDesc')}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Field>
            <FieldLabel htmlFor="account-name">{t('accounts.name')} *</FieldLabel>
            <Input id="account-name" placeholder={t('accounts.namePlaceholder')} value={name} disabled={busy} autoFocus onChange={(e) => { setName(e.target.value); }} />
          </Field>
          <div className="grid grid-cols-2 gap-3">
            <Field>
              <FieldLabel htmlFor="account-nature">{t('accounts.nature.label')}</FieldLabel>
              <Select value={nature} onValueChange={(v) => { setNature(v as AccountNature); }} disabled={busy || locked}>
                <SelectTrigger id="account-nature" className="w-full">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {ACCOUNT_NATURES.map((n) => (
                    <SelectItem key={n} value={n}>
                      {t(`accounts.nature.${n}`)}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </Field>
            <Field>
              <FieldLabel htmlFor="account-kind">{t('accounts.paymentKind.label')}</FieldLabel>
              <Select value={kind} onValueChange={setKind} disabled={busy || locked}>
                <SelectTrigger id="account-kind" className="w-full">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value={NO_KIND}>{t('accounts.paymentKind.none')}</SelectItem>
                  {PAYMENT_KINDS.map((k) => (
                    <SelectItem key={k} value={k}>
                      {t(`accounts.paymentKind.${k}`)}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <FieldDescription data-payment-kind-hint>{t('accounts.paymentKindHint')}</FieldDescription>
            </Field>
          </div>
          {paymentKind ? (
            <Field orientation="horizontal">
              <Switch
                id="account-default"
                checked={isDefault}
                disabled={busy || Boolean(mode === 'edit' && account?.is_default)}
                onCheckedChange={setIsDefault}
              />
              <FieldLabel htmlFor="account-default">{t('accounts.makeDefault')}</FieldLabel>
              <FieldDescription>{t('accounts.makeDefaultHint')}</FieldDescription>
            </Field>
          ) : null}
          {paymentKind === 'bank' ? (
            <div className="grid grid-cols-2 gap-3">
              <Field>
                <FieldLabel htmlFor="account-bank">{t('accounts.bankName')}</FieldLabel>
                <Input id="account-bank" placeholder={t('accounts.bankNamePlaceholder')} value={bankName} disabled={busy} onChange={(e) => { setBankName(e.target.value); }} />
              </Field>
              <Field>
                <FieldLabel htmlFor="account-no">{t('accounts.accountNo')}</FieldLabel>
                <Input id="account-no" value={accountNo} disabled={busy} onChange={(e) => { setAccountNo(e.target.value); }} />
              </Field>
            </div>
          ) : null}
          <Field>
            <FieldLabel htmlFor="account-code">{t('accounts.code')}</FieldLabel>
            <Input id="account-code" placeholder={t('accounts.codePlaceholder')} value={code} disabled={busy} onChange={(e) => { setCode(e.target.value); }} />
          </Field>
          {mode === 'add' ? (
            <Field>
              <FieldLabel htmlFor="account-opening">{t('accounts.openingBalance')}</FieldLabel>
              <Input id="account-opening" inputMode="decimal" value={opening} disabled={busy} onChange={(e) => { setOpening(e.target.value); }} />
              <FieldDescription>{t('accounts.openingBalanceHint')}</FieldDescription>
            </Field>
          ) : null}
          <Field>
            <FieldLabel htmlFor="account-note">{t('accounts.note')}</FieldLabel>
            <Input id="account-note" value={note} disabled={busy} onChange={(e) => { setNote(e.target.value); }} />
          </Field>
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy}>
              {t('common.save')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
