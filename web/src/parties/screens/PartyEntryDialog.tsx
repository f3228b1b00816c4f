/**
 * "New entry" on a payment desk: a payment, bill, return or balance
 * correction for one party, with a preview of the balance after it. With
 * ledger accounts in use the money side is the account picker; a balance
 * correction starts on "No money moved" and moves money only when the user
 * picks an account. Otherwise a method and its account are chosen.
 * An entry that lowers the balance by more than is owed asks first.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { roleLabel } from '../../access/roleLabel';
import { useUserStore } from '../../access/userStore';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { accountKindForMethod, tenderForAccountKind } from '../../ledger/direction';
import { PARTY_ERRORS, errorMessage } from '../../ledger/errors';
import { PARTY_METHODS, type PartyMethod } from '../../ledger/partyLedger';
import { AccountPicker, MoneyAccountPicker, useTenderAccounts } from '../../ledger/screens';
import { formatMoney, typedMoneyProblemKey } from '../../lib/money';
import { AnswerLost, failureOfKind } from '../../lib/errorTexts';
import { useToastStore } from '../../ui/toasts';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { Field, FieldDescription, FieldError, FieldLabel, Input, Select, SelectContent, SelectGroup, SelectItem, SelectLabel, SelectTrigger, SelectValue } from '../../ui/form';
import { useCustomerStore } from '../customerStore';
import {
  ADJUSTMENT_REASONS,
  CORRECTION_KINDS,
  EVERYDAY_KINDS,
  adjustmentNote,
  balanceAfterEntry,
  entryCashDirection,
  exceedsCreditLimit,
  isAdjustmentKind,
  needsOverpayConfirm,
  type AdjustmentReason,
  type EntryKind,
} from '../ledgerView';
import type { PartyKind } from '../../ledger/partyLedger';
import { useSupplierStore } from '../supplierStore';
import { partyErrorText, readAmount } from './formText';
import { standingText, useParty } from './PartyStanding';

export const ENTRY_LABELS: Readonly<Record<PartyKind, Readonly<Record<EntryKind, MessageKey>>>> = {
  customer: {
    payment: 'payments.entry.customer.payment',
    invoice: 'payments.entry.customer.invoice',
    credit_note: 'payments.entry.customer.creditNote',
    debit_adjustment: 'payments.entry.customer.increase',
    credit_adjustment: 'payments.entry.customer.decrease',
  },
  supplier: {
    payment: 'payments.entry.supplier.payment',
    invoice: 'payments.entry.supplier.invoice',
    credit_note: 'payments.entry.supplier.creditNote',
    debit_adjustment: 'payments.entry.supplier.increase',
    credit_adjustment: 'payments.entry.supplier.decrease',
  },
};

/** What each kind does to the balance, under the kind's select. */
export const ENTRY_HELP: Readonly<Record<PartyKind, Readonly<Record<EntryKind, MessageKey>>>> = {
  customer: {
    payment: 'payments.entry.customer.paymentHelp',
    invoice: 'payments.entry.customer.invoiceHelp',
    credit_note: 'payments.entry.customer.creditNoteHelp',
    debit_adjustment: 'payments.entry.customer.increaseHelp',
    credit_adjustment: 'payments.entry.customer.decreaseHelp',
  },
  supplier: {
    payment: 'payments.entry.supplier.paymentHelp',
    invoice: 'payments.entry.supplier.invoiceHelp',
    credit_note: 'payments.entry.supplier.creditNoteHelp',
    debit_adjustment: 'payments.entry.supplier.increaseHelp',
    credit_adjustment: 'payments.entry.supplier.decreaseHelp',
  },
};

const REASON_LABELS: Readonly<Record<AdjustmentReason, MessageKey>> = {
  payment_correction: 'customers.reasonPaymentCorrection',
  write_off: 'customers.reasonWriteOff',
  opening_balance: 'customers.reasonOpeningBalance',
  discount: 'customers.reasonDiscount',
  other: 'customers.reasonOther',
};

export const METHOD_LABELS: Readonly<Record<PartyMethod, MessageKey>> = {
  cash: 'customers.methodCash',
  card: 'customers.methodCard',
  'e-wallet': 'customers.methodEwallet',
};

export interface PartyEntryDialogProps {
  kind: PartyKind;
  partyId: string;
  /** Called with true after a save, false when closed without one. */
  onClose: (saved: boolean) => void;
}

export function PartyEntryDialog({ kind, partyId, onClose }: PartyEntryDialogProps) {
  const { t } = useI18n();
  const party = useParty(kind, partyId);
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const users = useUserStore((s) => s.users);
  const tender = useTenderAccounts();
  const [type, setType] = useState<EntryKind>('payment');
  const [amountText, setAmountText] = useState('');
  const [accountId, setAccountId] = useState<string | null>(null);
  const [noAccount, setNoAccount] = useState(false);
  const [method, setMethod] = useState<PartyMethod | ''>('cash');
  const [reason, setReason] = useState<AdjustmentReason>('payment_correction');
  const [note, setNote] = useState('');
  const [handledBy, setHandledBy] = useState<SuggestionItem | null>(null);
  const [handledByText, setHandledByText] = useState('');
  const [errors, setErrors] = useState<Partial<Record<'amount' | 'account' | 'method' | 'reason' | 'note' | 'form', string>>>({});
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  // The entry's id, fixed at the first Save and kept while the dialog is open: a retry after a lost answer posts it once.
  const entryId = useRef<string | null>(null);

  useEffect(() => {
    void useUserStore.getState().fetchUsers().catch(() => undefined);
  }, []);

  const balance = party?.balance_cents ?? 0;
  const amount = readAmount(amountText);
  const cents = amount.cents ?? 0;
  // A typed amount the money rule refuses is answered as it is typed, as every money box does;
  // what Save found is said only of the amount it checked, and goes once the amount is typed again.
  const typedProblemKey = typedMoneyProblemKey(amountText);
  const amountError = typedProblemKey ? t(typedProblemKey) : errors.amount;
  const direction = entryCashDirection(kind, type);
  const isPayment = type === 'payment';
  const adjustment = isAdjustmentKind(type);
  const ns = kind === 'customer' ? 'customers' : 'suppliers';
  const activeUsers = useMemo(() => users.filter((u) => u.active), [users]);
  // Staff are found by name, job title or role; the picked name is what the row keeps.
  const staffItems = useMemo<SuggestionItem[]>(
    () =>
      activeUsers.map((u) => {
        const role = roleLabel(t, u.role);
        return { id: u.id, name: u.name, meta: [u.job_title, role].filter(Boolean).join(' · ') };
      }),
    [activeUsers, t],
  );

  const chooseType = (next: EntryKind) => {
    setType(next);
    setErrors({});
    // A payment moves money; every other kind starts on "No money moved" until an account is picked.
    setNoAccount(next !== 'payment');
    setAccountId(null);
  };

  const check = (): boolean => {
    const next: typeof errors = {};
    if (typedProblemKey) next.amount = t(typedProblemKey);
    else if (!amount.cents || amount.cents <= 0) next.amount = t('payments.amountRequired');
    if (direction && tender.manual && isPayment && !accountId) next.account = t('accounts.picker.required');
    if (direction && !tender.manual && isPayment && !method) next.method = t('payments.methodRequired');
    if (adjustment && reason === 'other' && !note.trim()) next.note = t('customers.adjustmentNoteRequired');
    if (kind === 'customer' && !next.amount) {
      const limit = party && 'credit_limit_cents' in party ? party.credit_limit_cents : null;
      if (exceedsCreditLimit(type, balance, cents, limit)) next.amount = t('customers.creditLimitExceeded');
    }
    setErrors(next);
    return Object.keys(next).length === 0;
  };

  const save = async () => {
    setBusy(true);
    setErrors({});
    const pickedAccount = tender.manual ? (noAccount ? null : accountId) : accountId;
    const pickedKind = pickedAccount ? tender.all.find((a) => a.id === pickedAccount)?.payment_kind : null;
    const storedNote = adjustment ? adjustmentNote(reason, t(REASON_LABELS[reason]), note) : note.trim() || null;
    const input = {
      type,
      amount_cents: cents,
      method: !direction ? null : tender.manual ? tenderForAccountKind(pickedKind) : method || null,
      account_id: direction ? pickedAccount : null,
      no_account: tender.manual && Boolean(direction) && noAccount,
      reference: handledBy?.name ?? null,
      note: storedNote?.trim() ? storedNote : null,
      user_id: userId,
    };
    try {
      const keptId = {
        read: () => entryId.current,
        keep: (id: string) => {
          entryId.current = id;
        },
      };
      const saved =
        kind === 'customer'
          ? await useCustomerStore.getState().addTransaction({ ...input, customer_id: partyId }, keptId)
          : await useSupplierStore.getState().addTransaction({ ...input, supplier_id: partyId }, keptId);
      if (saved.alreadyStored) useToastStore.getState().show(t('payments.entry.alreadySaved'), 'info');
      onClose(true);
    } catch (err) {
      setBusy(false);
      if (errorMessage(err) === PARTY_ERRORS.creditLimitExceeded) setErrors({ amount: t('customers.creditLimitExceeded') });
      else if (errorMessage(err) === PARTY_ERRORS.adjustmentReasonRequired) setErrors({ reason: partyErrorText(err, t, kind) });
      else setErrors({ form: failureOfKind(err, AnswerLost)?.message ?? t('common.somethingWentWrong') });
    }
  };

  const submit = () => {
    if (!check()) return;
    if (needsOverpayConfirm(type, balance, cents)) {
      setConfirming(true);
      return;
    }
    void save();
  };

  const after = amount.cents ? balanceAfterEntry(kind, type, balance, cents) : null;
  // An adjustment's note says why, and must for "other"; an everyday entry's note often carries a slip or cheque number.
  const notePlaceholder = !adjustment ? t('payments.referencePlaceholder') : reason === 'other' ? undefined : t(`${ns}.reasonPlaceholder`);
  const labels = ENTRY_LABELS[kind];

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(false); }}>
      <DialogContent className="sm:max-w-lg" data-entry-dialog={kind}>
        <DialogHeader>
          <DialogTitle>{t('payments.newEntry')}</DialogTitle>
          <DialogDescription>{party?.name ?? ''}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <Field>
            <FieldLabel htmlFor="entry-type">{t('payments.entry.label')}</FieldLabel>
            <Select value={type} onValueChange={(v) => { chooseType(v as EntryKind); }} disabled={busy}>
              <SelectTrigger id="entry-type" className="w-full" data-entry-type>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectGroup>
                  <SelectLabel>{t('payments.entry.groupEveryday')}</SelectLabel>
                  {EVERYDAY_KINDS.map((k) => (
                    <SelectItem key={k} value={k} data-entry-kind={k}>
                      {t(labels[k])}
                    </SelectItem>
                  ))}
                </SelectGroup>
                <SelectGroup>
                  <SelectLabel>{t('payments.entry.groupCorrections')}</SelectLabel>
                  {CORRECTION_KINDS.map((k) => (
                    <SelectItem key={k} value={k} data-entry-kind={k}>
                      {t(labels[k])}
                    </SelectItem>
                  ))}
                </SelectGroup>
              </SelectContent>
            </Select>
            <FieldDescription data-entry-help>{t(ENTRY_HELP[kind][type])}</FieldDescription>
          </Field>
          <Field data-invalid={amountError ? true : undefined}>
            <FieldLabel htmlFor="entry-amount">{t(`${ns}.amountLabel`)} *</FieldLabel>
            <Input
              id="entry-amount"
              inputMode="decimal"
              autoFocus
              value={amountText}
              disabled={busy}
              aria-invalid={amountError ? true : undefined}
              onChange={(e) => {
                setAmountText(e.target.value);
                setErrors((prev) => (prev.amount ? { ...prev, amount: undefined } : prev));
              }}
              onKeyDown={(e) => {
                // Enter after the amount goes on to the next field rather than saving half an entry.
                if (e.key !== 'Enter') return;
                e.preventDefault();
                const fields = [...(e.currentTarget.form?.elements ?? [])].filter(
                  (el): el is HTMLElement => el instanceof HTMLElement && !el.hasAttribute('disabled') && el.tabIndex >= 0,
                );
                fields[fields.indexOf(e.currentTarget) + 1]?.focus();
              }}
            />
            {amountError ? <FieldError data-amount-error>{amountError}</FieldError> : null}
          </Field>
          {direction && tender.manual ? (
            <MoneyAccountPicker
              value={accountId}
              onChange={setAccountId}
              direction={direction}
              amountCents={cents}
              allowNone={!isPayment}
              noneChosen={!isPayment && noAccount}
              onNoneChange={setNoAccount}
              noneLabel={t('payments.noMoneyMoved')}
              required={isPayment}
              error={errors.account ?? null}
              disabled={busy}
            />
          ) : null}
          {direction && !tender.manual ? (
            <>
              <Field data-invalid={errors.method ? true : undefined}>
                <FieldLabel htmlFor="entry-method">{isPayment ? t(`${ns}.methodLabel`) : t(`${ns}.methodOptional`)}</FieldLabel>
                <Select value={method || undefined} onValueChange={(v) => { setMethod(v as PartyMethod); }} disabled={busy}>
                  <SelectTrigger id="entry-method" className="w-full">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {PARTY_METHODS.map((m) => (
                      <SelectItem key={m} value={m}>
                        {t(METHOD_LABELS[m])}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
                {errors.method ? <FieldError>{errors.method}</FieldError> : null}
              </Field>
              <AccountPicker
                value={accountId}
                onChange={setAccountId}
                kind={accountKindForMethod(method || null)}
                label={t(direction === 'in' ? 'accounts.picker.receivedInto' : 'accounts.picker.paidFrom')}
              />
            </>
          ) : null}
          {adjustment ? (
            <Field data-invalid={errors.reason ? true : undefined}>
              <FieldLabel htmlFor="entry-reason">{t(`${ns}.reasonLabel`)} *</FieldLabel>
              <Select value={reason} onValueChange={(v) => { setReason(v as AdjustmentReason); }} disabled={busy}>
                <SelectTrigger id="entry-reason" className="w-full">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {ADJUSTMENT_REASONS.map((r) => (
                    <SelectItem key={r} value={r}>
                      {t(REASON_LABELS[r])}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              {errors.reason ? <FieldError>{errors.reason}</FieldError> : null}
            </Field>
          ) : null}
          <Field data-invalid={errors.note ? true : undefined}>
            <FieldLabel htmlFor="entry-note">{t(`${ns}.noteOptional`)}</FieldLabel>
            <Input id="entry-note" value={note} placeholder={notePlaceholder} disabled={busy} onChange={(e) => { setNote(e.target.value); }} data-entry-note />
            {errors.note ? <FieldError>{errors.note}</FieldError> : null}
          </Field>
          {activeUsers.length ? (
            <Field data-handled-by>
              <FieldLabel htmlFor="entry-handled-by">{t('payments.entry.handledBy')}</FieldLabel>
              <SearchSelect
                id="entry-handled-by"
                items={staffItems}
                value={handledBy}
                inputValue={handledByText}
                onInputChange={(text) => {
                  setHandledByText(text);
                  // Changing the text lets go of the picked person; only a picked name is stored.
                  if (handledBy && text !== handledBy.name) setHandledBy(null);
                }}
                onSelect={(item) => {
                  setHandledBy(item);
                  setHandledByText(item?.name ?? '');
                }}
                openOnEmpty
                placeholder={t('payments.entry.handledBySearch')}
                disabled={busy}
              />
            </Field>
          ) : null}
          <div className="grid grid-cols-2 gap-2 rounded-md border p-2 text-sm" data-entry-preview>
            <div>
              <div className="text-xs text-muted-foreground">{t('payments.preview.now')}</div>
              <div className="tabular-nums">{standingText(kind, balance, t)}</div>
            </div>
            <div>
              <div className="text-xs text-muted-foreground">{t('payments.preview.after')}</div>
              <div className="tabular-nums" data-preview-after>
                {after === null ? t('payments.preview.enterAmount') : standingText(kind, after, t)}
              </div>
            </div>
          </div>
          {errors.form ? (
            <p role="alert" className="text-sm text-destructive">
              {errors.form}
            </p>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={() => { onClose(false); }}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy} data-entry-save>
              {t('payments.entry.save')}
            </Button>
          </DialogFooter>
        </form>
        {confirming ? (
          <ConfirmDialog
            open
            onOpenChange={(open) => { if (!open) setConfirming(false); }}
            title={t('payments.overpayTitle')}
            description={t(kind === 'customer' ? 'payments.overpayDesc' : 'payments.overpaySupplierDesc')
              .replace('{amount}', formatMoney(cents))
              .replace('{balance}', formatMoney(balance))}
            confirmText={t('payments.overpayConfirm')}
            onConfirm={() => {
              setConfirming(false);
              void save();
            }}
          />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
