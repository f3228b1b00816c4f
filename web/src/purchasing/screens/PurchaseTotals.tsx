/**
 * The purchase's totals and payment: subtotal, discount, total and bilty,
 * how it is paid (nothing, in full, in part, from the supplier's advance),
 * the account money paid now leaves from, and what is left owing.
 */
import type { Dispatch, SetStateAction } from 'react';
import { useI18n } from '../../i18n';
import { typedMoneyProblemKey } from '../../lib/money';
import { MoneyAccountPicker } from '../../ledger/screens/MoneyAccountPicker';
import { useTenderAccounts } from '../../ledger/screens/useTenderAccounts';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { Figure } from '../../ui/EditorParts';
import { Input } from '../../ui/form';
import type { FieldErrors, PurchaseForm, PurchasePaymentMode } from './editorForm';
import type { PurchaseFigures } from './editorFigures';

const MODES: readonly PurchasePaymentMode[] = ['unpaid', 'full', 'partial', 'advance'];
const MODE_LABEL: Record<PurchasePaymentMode, MessageKey> = {
  unpaid: 'purchases.unpaid',
  full: 'purchases.full',
  partial: 'purchases.partial',
  advance: 'purchases.advance',
};

export interface PurchaseTotalsProps {
  form: PurchaseForm;
  update: (next: (f: PurchaseForm) => PurchaseForm) => void;
  setForm: Dispatch<SetStateAction<PurchaseForm>>;
  setErrors: Dispatch<SetStateAction<FieldErrors>>;
  err: (k: string) => string | undefined;
  figures: PurchaseFigures;
  /** The advance the supplier holds. */
  allowance: number;
}

export function PurchaseTotals({ form, update, setForm, setErrors, err: savedErr, figures, allowance }: PurchaseTotalsProps) {
  const { t } = useI18n();
  // A money box says at once what the money rule refuses in it ("Rs. 20,000/-"), not first at Save.
  const typed: Record<string, string> = { discount: form.discount, bilty: form.bilty, paid: form.paid };
  const err = (k: string) => {
    const key = k in typed ? typedMoneyProblemKey(typed[k] ?? '') : null;
    return key ? t(key) : savedErr(k);
  };
  const tenders = useTenderAccounts();
  const { attachmentOnly, subtotal, total, bilty, advanceUsed, paidFromAccount, owed } = figures;
  return (
    <div className="grid gap-2 rounded-md border p-3 text-sm" data-totals>
      {!attachmentOnly ? (
        <>
          <Figure label={t('purchases.subtotal')} cents={subtotal} name="subtotal" />
          <label className="flex items-center justify-between gap-2">
            <span>{t('purchases.discount')}</span>
            <Input id="purchase-discount" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.discount} aria-invalid={Boolean(err('discount'))} onChange={(e) => { update((f) => ({ ...f, discount: e.target.value })); }} />
          </label>
          {err('discount') ? <p className="text-xs text-destructive">{err('discount')}</p> : null}
        </>
      ) : null}
      <Figure label={t('purchases.total')} cents={total} name="total" strong />
      {figures.returned > 0 ? <Figure label={t('purchases.returnsLabel')} cents={-figures.returned} name="returned" /> : null}
      {total === 0 && form.items.some((r) => r.variant_id) ? <p className="text-xs text-amber-700">{t('purchases.zeroTotalWarning')}</p> : null}
      <label className="flex items-center justify-between gap-2" title={t('purchases.biltyHint')}>
        <span>{t('purchases.bilty')}</span>
        <Input id="purchase-bilty" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.bilty} aria-invalid={Boolean(err('bilty'))} onChange={(e) => { update((f) => ({ ...f, bilty: e.target.value })); }} />
      </label>
      {err('bilty') ? <p className="text-xs text-destructive">{err('bilty')}</p> : null}
      {bilty > 0 ? <Figure label={t('purchases.totalWithBilty')} cents={figures.withBilty} name="total-with-bilty" /> : null}
      <div className="flex flex-wrap gap-1" role="radiogroup" aria-label={t('purchases.payment')}>
        {MODES.filter((m) => m !== 'advance' || allowance > 0 || form.mode === 'advance').map((m) => (
          <Button
            key={m}
            type="button"
            size="sm"
            role="radio"
            aria-checked={form.mode === m}
            variant={form.mode === m ? 'default' : 'outline'}
            onClick={() => { update((f) => ({ ...f, mode: m, paid: m === 'partial' || m === 'advance' ? f.paid : '' })); }}
          >
            {t(MODE_LABEL[m])}
          </Button>
        ))}
      </div>
      {form.mode === 'advance' ? (
        <>
          <Figure label={t('purchases.paidInAdvance')} cents={advanceUsed} name="advance" />
          {allowance - advanceUsed > 0 ? <Figure label={t('purchases.advanceLeft')} cents={allowance - advanceUsed} name="advance-left" /> : null}
        </>
      ) : null}
      {form.mode === 'partial' || form.mode === 'advance' ? (
        <label className="flex items-center justify-between gap-2">
          <span>{form.mode === 'advance' ? t('purchases.restPaidNow') : t('purchases.amountPaid')}</span>
          <Input id="purchase-paid" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.paid} aria-invalid={Boolean(err('paid'))} onChange={(e) => { update((f) => ({ ...f, paid: e.target.value })); }} />
        </label>
      ) : null}
      {err('paid') ? <p className="text-xs text-destructive" role="alert">{err('paid')}</p> : null}
      {paidFromAccount > 0 && tenders.manual ? (
        <div id="purchase-account" data-purchase-account>
          <MoneyAccountPicker
            value={form.accountId ?? null}
            onChange={(id) => {
              // The picker's own first choice (none was set) is not a change the leave guard asks about.
              (form.accountId ? update : setForm)((f) => ({ ...f, accountId: id }));
              setErrors(({ account: _gone, ...rest }) => rest);
            }}
            direction="out"
            amountCents={paidFromAccount}
            label={t('purchases.paidNow')}
            error={err('account')}
          />
          {err('account') ? <p className="text-xs text-destructive" role="alert">{err('account')}</p> : null}
        </div>
      ) : null}
      <Figure label={t('purchases.remaining')} cents={owed} name="owed" />
    </div>
  );
}
