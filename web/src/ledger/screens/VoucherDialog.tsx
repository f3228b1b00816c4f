/**
 * A new voucher: money received into or paid from an account, moved
 * between two of the business's own accounts, or a journal between any two
 * active accounts. The first account is the money side; the lines follow
 * from the tab (see `voucherLines`).
 */
import { useEffect, useMemo, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { addDaysToYmd } from '../../lib/dates';
import { useShiftStore } from '../shifts/shiftStore';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldLabel, Input, SegmentedControl, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import { DateField } from '../../ui/DateField';
import { useLedgerAccountStore } from '../accountStore';
import { ledgerToday } from '../clock';
import { orderByKind } from '../pickers';
import type { VoucherLineInput } from '../vouchers';
import { readSignedAmount, voucherErrorText } from './ledgerText';

type Tab = 'receipt' | 'payment' | 'transfer' | 'journal';
const TABS: readonly Tab[] = ['receipt', 'payment', 'transfer', 'journal'];

const FIRST_LABEL = { receipt: 'accounts.voucher.receivedInto', payment: 'accounts.voucher.paidFrom', transfer: 'accounts.voucher.transferFrom', journal: 'accounts.voucher.debitSide' } as const;
const SECOND_LABEL = { receipt: 'accounts.voucher.receivedFrom', payment: 'accounts.voucher.paidTo', transfer: 'accounts.voucher.transferTo', journal: 'accounts.voucher.creditSide' } as const;

/** Received and Journal debit the first account; Paid and Transfer credit it. */
export function voucherLines(tab: Tab, first: string, second: string, amountCents: number): VoucherLineInput[] {
  const sign = tab === 'receipt' || tab === 'journal' ? 1 : -1;
  return [
    { account_id: first, amount_cents: sign * amountCents },
    { account_id: second, amount_cents: -sign * amountCents },
  ];
}

export function VoucherDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const accounts = useLedgerAccountStore((s) => s.accounts);
  const paymentAccounts = useLedgerAccountStore((s) => s.paymentAccounts);
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const shiftId = useShiftStore((s) => s.activeShift?.id ?? null);
  const [tab, setTab] = useState<Tab>('receipt');
  const [amount, setAmount] = useState('');
  const [date, setDate] = useState(() => ledgerToday());
  // Untouched (undefined), the money side is the first account its list offers.
  const [firstChoice, setFirst] = useState<string | null | undefined>(undefined);
  const [secondChoice, setSecond] = useState<string | null>(null);
  const [reference, setReference] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const store = useLedgerAccountStore.getState();
    void store.fetchAccounts();
    void store.fetchPaymentAccounts();
  }, []);

  const active = useMemo(() => accounts.filter((a) => a.active), [accounts]);
  const money = useMemo(() => orderByKind(paymentAccounts), [paymentAccounts]);
  const firstOptions = tab === 'journal' ? active : money;
  // A choice that drops out of its list counts as cleared.
  const first = firstChoice === undefined ? (firstOptions[0]?.id ?? null) : firstChoice && firstOptions.some((a) => a.id === firstChoice) ? firstChoice : null;
  const secondOptions = (tab === 'transfer' ? money : active).filter((a) => a.id !== first);
  const second = secondChoice && secondOptions.some((a) => a.id === secondChoice) ? secondChoice : null;

  const save = async () => {
    const cents = readSignedAmount(amount);
    if (cents === null || cents <= 0) {
      setError(t('accounts.voucher.amountInvalid'));
      return;
    }
    if (!first || !second) {
      setError(t('accounts.voucher.bothSidesRequired'));
      return;
    }
    if (first === second) {
      setError(t('accounts.voucher.sameAccount'));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await useLedgerAccountStore.getState().postVoucher({
        type: tab,
        entry_date: date || ledgerToday(),
        reference,
        note,
        user_id: userId,
        shift_id: shiftId,
        lines: voucherLines(tab, first, second, cents),
      });
      onClose();
    } catch (err) {
      setError(voucherErrorText(err, t));
      setBusy(false);
    }
  };

  const accountSelect = (id: string, label: string, value: string | null, options: typeof firstOptions, onChange: (v: string) => void) => (
    <Field>
      <FieldLabel htmlFor={id}>{label}</FieldLabel>
      <Select value={value ?? ''} onValueChange={onChange} disabled={busy}>
        <SelectTrigger id={id} className="w-full">
          <SelectValue placeholder={t('accounts.picker.placeholder')} />
        </SelectTrigger>
        <SelectContent>
          {options.map((a) => (
            <SelectItem key={a.id} value={a.id}>
              {a.name}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </Field>
  );

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-lg" data-voucher-dialog>
        <DialogHeader>
          <DialogTitle>{t('accounts.voucher.title')}</DialogTitle>
          <DialogDescription>{t('accounts.voucher.desc')}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <SegmentedControl
            value={tab}
            onChange={setTab}
            options={TABS.map((value) => ({ value, label: t(`accounts.voucher.${value}`) }))}
          />
          <Field>
            <FieldLabel htmlFor="voucher-amount">{t('accounts.voucher.amount')} *</FieldLabel>
            <Input id="voucher-amount" inputMode="decimal" value={amount} disabled={busy} onChange={(e) => { setAmount(e.target.value); }} autoFocus />
          </Field>
          <Field>
            <FieldLabel htmlFor="voucher-date">{t('accounts.voucher.date')}</FieldLabel>
            <div className="flex gap-2">
              <DateField id="voucher-date" value={date} max={addDaysToYmd(ledgerToday(), 5 * 366)} disabled={busy} onChange={setDate} />
              <Button type="button" variant="outline" size="sm" onClick={() => { setDate(ledgerToday()); }}>
                {t('accounts.voucher.today')}
              </Button>
              <Button type="button" variant="outline" size="sm" onClick={() => { setDate(addDaysToYmd(ledgerToday(), -1)); }}>
                {t('accounts.voucher.yesterday')}
              </Button>
            </div>
          </Field>
          {accountSelect('voucher-first', t(FIRST_LABEL[tab]), first, firstOptions, setFirst)}
          {accountSelect('voucher-second', t(SECOND_LABEL[tab]), second, secondOptions, setSecond)}
          <Field>
            <FieldLabel htmlFor="voucher-reference">{t('accounts.voucher.reference')}</FieldLabel>
            <Input id="voucher-reference" placeholder={t('accounts.voucher.referencePlaceholder')} value={reference} disabled={busy} onChange={(e) => { setReference(e.target.value); }} />
          </Field>
          <Field>
            <FieldLabel htmlFor="voucher-note">{t('accounts.voucher.note')}</FieldLabel>
            <Input id="voucher-note" placeholder={t('accounts.voucher.notePlaceholder')} value={note} disabled={busy} onChange={(e) => { setNote(e.target.value); }} />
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
            <Button type="submit" disabled={busy} data-voucher-post>
              {t('accounts.voucher.post')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
