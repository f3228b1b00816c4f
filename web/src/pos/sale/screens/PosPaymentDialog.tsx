/**
 * The payment dialog of the counter: the payable split over cash, e-wallet
 * and card rows (each optionally booked to a ledger account), the rest on a
 * customer's account. It writes nothing of the sale itself; it hands the
 * tenders and the customer to the counter's checkout.
 */
import { PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useCapability } from '../../../access/hooks';
import { useAuthStore } from '../../../auth/store';
import { useI18n, type Translator } from '../../../i18n';
import { mergeClassNames } from '../../../lib/classNames';
import { formatMoney } from '../../../lib/money';
import { accountKindForMethod } from '../../../ledger/direction';
import { useLedgerAccountStore } from '../../../ledger/accountStore';
import type { LedgerAccountRow } from '../../../ledger/accounts';
import { accountPickerChoice } from '../../../ledger/pickers';
import { AccountPicker } from '../../../ledger/screens/AccountPicker';
import type { Customer } from '../../../parties/customers';
import { useCustomerStore } from '../../../parties/customerStore';
import { useRegionStore } from '../../../parties/regionStore';
import { readAmount } from '../../../parties/screens/formText';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldLabel, Input } from '../../../ui/form';
import { MoneyText } from '../../../ui/MoneyText';
import { isNewItem, SearchSelect, type SuggestionItem } from '../../../ui/search-select';
import type { Tender, TenderMethod } from '../orders';
import {
  creditPreview,
  effectiveTenders,
  exactAmount,
  matchedCustomer,
  newTenderRow,
  paymentErrorText,
  TENDER_METHODS,
  typedAmount,
  type TenderRow,
} from '../payment';

export interface PaymentConfirmation {
  tenders: Tender[];
  customerId: string | null;
  customerName: string | null;
}

export interface PosPaymentDialogProps {
  open: boolean;
  onClose: () => void;
  /** The payable of the cart, promotions and bill discount included. */
  totalCents: number;
  /** The counter's checkout; a throw keeps the dialog open with the message. */
  onConfirm: (payment: PaymentConfirmation) => Promise<void>;
}

const METHOD_LABELS = { cash: 'pos.cash', 'e-wallet': 'pos.ewallet', card: 'pos.card' } as const;
const FOCUS_DELAY_MS = 60;

/** The account a row books to until one is picked: the same choice its account picker makes. */
function bookedAccount(accounts: readonly LedgerAccountRow[], method: TenderMethod): string | null {
  const kind = accountKindForMethod(method);
  return kind ? (accountPickerChoice(null, accounts, kind) ?? null) : null;
}

function balanceTrailing(customer: Customer, t: Translator): Pick<SuggestionItem, 'trailing' | 'trailingTone'> {
  if (!customer.balance_cents) return {};
  if (customer.balance_cents > 0) return { trailing: formatMoney(customer.balance_cents), trailingTone: 'danger' };
  return { trailing: `${formatMoney(-customer.balance_cents)} ${t('customers.credit')}`, trailingTone: 'success' };
}

export function PosPaymentDialog(props: PosPaymentDialogProps) {
  // Mounted only while open: every opening starts with one empty cash row, no customer and no error.
  return props.open ? <PaymentDialogBody {...props} /> : null;
}

function PaymentDialogBody({ onClose, totalCents, onConfirm }: PosPaymentDialogProps) {
  const { t } = useI18n();
  const withAccounts = useCapability('accounts');
  const paymentAccounts = useLedgerAccountStore((s) => s.paymentAccounts);
  const customers = useCustomerStore((s) => s.customers);
  const regions = useRegionStore((s) => s.regions);
  const currentUser = useAuthStore((s) => s.currentUser);

  const [rows, setRows] = useState<TenderRow[]>(() => [newTenderRow()]);
  const [chosen, setChosen] = useState<Customer | null>(null);
  const [customerName, setCustomerName] = useState('');
  const [openingText, setOpeningText] = useState('');
  const [busy, setBusy] = useState(false);
  const [showCustomerMissing, setShowCustomerMissing] = useState(false);
  const [error, setError] = useState('');
  const amountRefs = useRef<(HTMLInputElement | null)[]>([]);
  const methodRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const customerBoxRef = useRef<HTMLDivElement>(null);
  const focusMethodOf = useRef<number | null>(null);

  useEffect(() => {
    void useCustomerStore.getState().fetchCustomers();
    void useRegionStore.getState().fetchRegions();
    const timer = setTimeout(() => amountRefs.current[0]?.focus(), FOCUS_DELAY_MS);
    return () => {
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    if (withAccounts) void useLedgerAccountStore.getState().fetchPaymentAccounts();
  }, [withAccounts]);

  // A new split row takes the focus on its first method button once drawn.
  useEffect(() => {
    const at = focusMethodOf.current;
    if (at === null) return;
    focusMethodOf.current = null;
    methodRefs.current[at * TENDER_METHODS.length]?.focus();
  }, [rows.length]);

  const accounts = useMemo(() => (withAccounts ? paymentAccounts : []), [withAccounts, paymentAccounts]);
  // A row without a choice of its own books to its kind's preselected account.
  const booked = useMemo(
    () => rows.map((row) => (row.accountId === undefined ? { ...row, accountId: bookedAccount(accounts, row.method) } : row)),
    [rows, accounts],
  );
  const { tenders, tenderedCents, creditCents } = effectiveTenders(booked, totalCents);
  const activeCustomers = useMemo(() => customers.filter((c) => c.active), [customers]);
  const regionNames = useMemo(() => new Map(regions.map((r) => [r.id, r.name])), [regions]);
  const matched = matchedCustomer(chosen, customerName, activeCustomers);
  const opening = readAmount(openingText).cents;
  const preview = creditPreview(matched, matched ? null : opening, creditCents);
  const typedNew = !matched && customerName.trim() !== '';
  const hasCustomer = matched !== null || typedNew;
  const showCustomer = creditCents > 0 || customerName.trim() !== '' || chosen !== null;
  const canConfirm = totalCents > 0 && !busy && !preview.overLimit;

  const toItem = (c: Customer): SuggestionItem => ({
    id: c.id,
    name: c.name,
    meta: c.region_id ? regionNames.get(c.region_id) : undefined,
    ...balanceTrailing(c, t),
  });

  const setRow = (index: number, change: Partial<TenderRow>) => {
    setRows((list) => list.map((row, i) => (i === index ? { ...row, ...change } : row)));
  };

  const chooseMethod = (index: number, method: TenderMethod) => {
    setRow(index, { method, accountId: undefined });
  };

  const addRow = () => {
    focusMethodOf.current = rows.length;
    setRows((list) => [...list, newTenderRow()]);
  };

  const confirm = async () => {
    if (!canConfirm) return;
    if (creditCents > 0 && !hasCustomer) {
      setShowCustomerMissing(true);
      customerBoxRef.current?.querySelector('input')?.focus();
      return;
    }
    setBusy(true);
    setError('');
    try {
      let customerId: string | null = null;
      let name: string | null = null;
      if (matched) {
        customerId = matched.id;
        name = matched.name;
      } else if (customerName.trim()) {
        name = customerName.trim();
        const store = useCustomerStore.getState();
        customerId = await store.findOrCreate(name);
        if (opening !== null && opening > 0) await store.addOpeningBalance(customerId, opening, currentUser?.id ?? null);
      }
      await onConfirm({ tenders, customerId, customerName: name });
      setBusy(false);
      onClose();
    } catch (err) {
      setError(paymentErrorText(err, t));
      setBusy(false);
    }
  };

  const onDialogKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Enter' || event.defaultPrevented) return;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      addRow();
      return;
    }
    if (event.target instanceof HTMLButtonElement) return;
    event.preventDefault();
    void confirm();
  };

  return (
    <Dialog
      open
      onOpenChange={(next) => {
        if (!next && !busy) onClose();
      }}
    >
      <DialogContent
        className="sm:max-w-lg"
        onKeyDown={onDialogKey}
        onEscapeKeyDown={(e) => {
          if (busy) e.preventDefault();
        }}
        onPointerDownOutside={(e) => {
          if (busy) e.preventDefault();
        }}
        data-payment-dialog
      >
        <DialogHeader>
          <DialogTitle>{t('pos.payment.title')}</DialogTitle>
          <DialogDescription>{t('pos.payment.subtitle')}</DialogDescription>
        </DialogHeader>

        <div className="flex min-h-0 flex-col gap-4 overflow-y-auto">
          <div className="flex items-baseline justify-between rounded-xl bg-muted/50 px-4 py-3">
            <span className="text-sm text-muted-foreground">{t('pos.total')}</span>
            <MoneyText value={totalCents} className="text-2xl font-semibold" data-payment-total />
          </div>

          <div className="flex flex-col gap-2">
            <span className="text-sm font-medium">{t('pos.payment.tenders')}</span>
            {booked.map((row, index) => {
              return (
                <div key={index} data-tender-row={index} className="flex flex-col gap-2 rounded-xl border p-2">
                  <div className="flex flex-wrap items-center gap-2">
                    <div className="flex gap-1" role="radiogroup">
                      {TENDER_METHODS.map((method, m) => (
                        <Button
                          key={method}
                          ref={(el) => {
                            methodRefs.current[index * TENDER_METHODS.length + m] = el;
                          }}
                          role="radio"
                          aria-checked={row.method === method}
                          size="sm"
                          variant={row.method === method ? 'default' : 'outline'}
                          onClick={() => { chooseMethod(index, method); }}
                          onKeyDown={(e) => {
                            if (e.key !== 'Enter' || e.ctrlKey || e.metaKey) return;
                            e.preventDefault();
                            chooseMethod(index, method);
                            amountRefs.current[index]?.focus();
                          }}
                        >
                          {t(METHOD_LABELS[method])}
                        </Button>
                      ))}
                    </div>
                    <Input
                      ref={(el) => {
                        amountRefs.current[index] = el;
                      }}
                      inputMode="decimal"
                      className="w-28 flex-1 text-end tabular-nums"
                      aria-label={`${t(METHOD_LABELS[row.method])} ${String(index + 1)}`}
                      data-tender-amount={index}
                      placeholder="0"
                      value={row.amount}
                      disabled={busy}
                      onChange={(e) => { setRow(index, { amount: typedAmount(rows, index, e.target.value, totalCents) }); }}
                    />
                    <Button size="sm" variant="ghost" onClick={() => { setRow(index, { amount: exactAmount(rows, index, totalCents) }); }}>
                      {t('pos.payment.exact')}
                    </Button>
                    {rows.length > 1 ? (
                      <Button
                        size="icon-sm"
                        variant="ghost"
                        aria-label={t('common.remove')}
                        title={t('common.remove')}
                        onClick={() => { setRows((list) => list.filter((_, i) => i !== index)); }}
                      >
                        <Trash2Icon />
                      </Button>
                    ) : null}
                  </div>
                  <AccountPicker
                    kind={accountKindForMethod(row.method)}
                    value={rows[index]?.accountId ?? null}
                    onChange={(id) => { setRow(index, { accountId: id }); }}
                    size="sm"
                    disabled={busy}
                  />
                </div>
              );
            })}
            <Button variant="outline" size="sm" className="self-start" onClick={addRow} title="Ctrl + Enter">
              <PlusIcon />
              {t('pos.payment.addTender')}
            </Button>
          </div>

          <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm">
            <dt className="text-muted-foreground">{t('pos.payment.tendered')}</dt>
            <dd className="text-end" data-payment-tendered>
              <MoneyText value={tenderedCents} />
            </dd>
            {creditCents > 0 ? (
              <>
                <dt className="text-amber-700 dark:text-amber-400">{t('pos.payment.onCredit')}</dt>
                <dd className="text-end text-amber-700 dark:text-amber-400" data-payment-credit>
                  <MoneyText value={creditCents} />
                </dd>
              </>
            ) : null}
          </dl>

          {showCustomer ? (
            <Field data-invalid={showCustomerMissing && !hasCustomer ? true : undefined}>
              <FieldLabel>
                {creditCents > 0 ? (
                  <>
                    {t('pos.payment.customerLabel')} <span className="text-destructive">*</span>
                  </>
                ) : (
                  t('sales.customerOptional')
                )}
              </FieldLabel>
              <div ref={customerBoxRef}>
                <SearchSelect
                  rawItems={activeCustomers}
                  toItem={toItem}
                  searchKeys={['name', 'phone']}
                  value={chosen ? toItem(chosen) : null}
                  inputValue={customerName}
                  onInputChange={(text) => {
                    setCustomerName(text);
                    if (chosen && text !== chosen.name) setChosen(null);
                    if (text.trim()) setShowCustomerMissing(false);
                  }}
                  onSelect={(item) => {
                    setChosen(item && !isNewItem(item) ? (activeCustomers.find((c) => c.id === item.id) ?? null) : null);
                    setShowCustomerMissing(false);
                  }}
                  creatable
                  createHint={t('sales.dialog.customerHint')}
                  error={showCustomerMissing && !hasCustomer}
                  disabled={busy}
                  aria-label={t('pos.payment.customerLabel')}
                />
              </div>
              {showCustomerMissing && !hasCustomer ? <FieldError>{t('pos.payment.customerRequiredError')}</FieldError> : null}
              {typedNew ? (
                <div className="flex flex-col gap-1">
                  <FieldLabel htmlFor="payment-opening">{t('customers.initialBalanceLabel')}</FieldLabel>
                  <Input
                    id="payment-opening"
                    inputMode="decimal"
                    placeholder={t('customers.initialBalancePlaceholder')}
                    value={openingText}
                    disabled={busy}
                    onChange={(e) => { setOpeningText(e.target.value); }}
                  />
                  <FieldDescription>{t('customers.initialBalanceHint')}</FieldDescription>
                </div>
              ) : null}
            </Field>
          ) : null}

          {creditCents > 0 && hasCustomer ? (
            <div
              data-payment-balance
              className={mergeClassNames('flex flex-col gap-1 rounded-xl border px-3 py-2 text-sm', preview.overLimit && 'border-destructive/50 bg-destructive/5')}
            >
              <div className="flex justify-between">
                <span>{t('pos.payment.newBalance')}</span>
                <MoneyText value={preview.newBalanceCents} data-new-balance />
              </div>
              {preview.limitCents !== null ? (
                <div className="flex justify-between text-muted-foreground">
                  <span>{t('pos.payment.creditLimit')}</span>
                  <MoneyText value={preview.limitCents} />
                </div>
              ) : null}
              {preview.overLimit ? <p className="text-destructive">{t('pos.payment.creditLimitError')}</p> : null}
            </div>
          ) : null}

          {error ? (
            <p role="alert" className="rounded-lg bg-destructive/10 px-3 py-2 text-sm text-destructive">
              {error}
            </p>
          ) : null}
        </div>

        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button disabled={!canConfirm} onClick={() => void confirm()} data-payment-confirm>
            {t(creditCents > 0 ? 'pos.payment.confirmCredit' : 'pos.payment.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
