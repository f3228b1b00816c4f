/**
 * Set actual balance: the user counts what is really in an account and the
 * difference to the recorded balance is posted as a correction. Figures
 * are shown in the account's nature (a liability owed is positive).
 */
import { useEffect, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldLabel, Input } from '../../ui/form';
import { MoneyText } from '../../ui/MoneyText';
import { useLedgerAccountStore } from '../accountStore';
import { errorMessage } from '../errors';
import { shownBalance } from '../pickers';
import { readSignedAmount } from './ledgerText';

export function AccountReconcileDialog({ accountId, onClose }: { accountId: string; onClose: () => void }) {
  const { t } = useI18n();
  const account = useLedgerAccountStore((s) => s.accounts.find((a) => a.id === accountId));
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const [text, setText] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void useLedgerAccountStore.getState().refreshAccount(accountId);
    void useLedgerAccountStore.getState().fetchAccounts();
  }, [accountId]);

  if (!account) return null;
  const recorded = shownBalance(account);
  const typed = readSignedAmount(text);
  const difference = typed !== null && typed !== recorded ? typed - recorded : null;

  const save = async () => {
    if (typed === null) {
      setError(t('accounts.reconcile.amountInvalid'));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await useLedgerAccountStore.getState().reconcile(accountId, typed, note, userId);
      onClose();
    } catch (err) {
      setError(errorMessage(err) || t('accounts.reconcile.failed'));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-md" data-reconcile-dialog>
        <DialogHeader>
          <DialogTitle>{t('accounts.reconcile.title')}</DialogTitle>
          <DialogDescription>
            {account.name} — {t('accounts.reconcile.desc')}
          </DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="flex justify-between rounded-lg bg-muted/50 px-3 py-2 text-sm">
            <span>{t('accounts.reconcile.recorded')}</span>
            <MoneyText value={recorded} className={recorded < 0 ? 'text-destructive' : undefined} data-recorded />
          </div>
          <Field>
            <FieldLabel htmlFor="reconcile-actual">{t('accounts.reconcile.actual')} *</FieldLabel>
            <Input
              id="reconcile-actual"
              inputMode="decimal"
              placeholder={formatMoney(recorded, false)}
              value={text}
              disabled={busy}
              autoFocus
              onChange={(e) => { setText(e.target.value); }}
            />
          </Field>
          {difference !== null ? (
            <div className="flex justify-between text-sm" data-difference>
              <span>{t('accounts.reconcile.willPost')}</span>
              <span className={difference < 0 ? 'text-destructive' : 'text-emerald-700'}>
                {difference > 0 ? '+' : '−'}
                {formatMoney(Math.abs(difference))}
              </span>
            </div>
          ) : null}
          <Field>
            <FieldLabel htmlFor="reconcile-note">{t('accounts.reconcile.note')}</FieldLabel>
            <Input id="reconcile-note" placeholder={t('accounts.reconcile.notePlaceholder')} value={note} disabled={busy} onChange={(e) => { setNote(e.target.value); }} />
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
            <Button type="submit" disabled={busy} data-reconcile-post>
              {t('accounts.reconcile.confirm')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
