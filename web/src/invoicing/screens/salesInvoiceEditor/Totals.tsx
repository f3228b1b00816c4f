/**
 * The invoice's money: the credit panel of a customer with a limit, and the
 * totals (subtotal, discount, GST, extra tax, total) with how it is paid and
 * what is left owing.
 */
import type { Dispatch, SetStateAction } from 'react';
import { useI18n } from '../../../i18n';
import { formatMoney } from '../../../lib/money';
import type { Customer } from '../../../parties/customers';
import { Button } from '../../../ui/Button';
import { Figure } from '../../../ui/EditorParts';
import { Input } from '../../../ui/form';
import type { CreditPanel as CreditFigures, DiscountMode, EditorTotals, PaymentFigures, PaymentMode } from '../../editorLines';
import type { EditorExtra, FieldErrors, InvoiceForm } from './form';

export function CreditPanel({ credit }: { credit: CreditFigures | null }) {
  const { t } = useI18n();
  if (!credit) return null;
  return (
    <div className={`rounded-md border p-3 text-sm ${credit.exceeded ? 'border-destructive' : credit.near ? 'border-amber-400' : ''}`} data-credit-panel>
      <dl className="grid grid-cols-2 gap-1">
        <dt>{t('sales.creditLimitMax')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.limit)}</dd>
        <dt>{t('sales.creditLimitCurrentDebt')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.currentDebt)}</dd>
        <dt>{t('sales.creditLimitAfterInvoice')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.debtAfter)}</dd>
        <dt>{t('sales.creditLimitRemaining')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.remaining)}</dd>
        <dt>{t('sales.creditLimitUsage')}</dt><dd dir="ltr" className="text-end">{credit.usagePct}%</dd>
      </dl>
      {credit.exceeded ? <p className="mt-1 text-destructive" role="alert">{t('sales.creditLimitExceeded')}</p> : credit.near ? <p className="mt-1 text-amber-700">{t('sales.creditLimitNearWarning')}</p> : null}
    </div>
  );
}

export interface InvoiceTotalsProps {
  form: InvoiceForm;
  setForm: Dispatch<SetStateAction<InvoiceForm>>;
  extra: EditorExtra;
  setExtra: Dispatch<SetStateAction<EditorExtra>>;
  errors: FieldErrors;
  discountMode: DiscountMode;
  totals: EditorTotals;
  pay: PaymentFigures;
  /** The advance the customer holds: the advance mode is offered while there is one. */
  openAdvance: number;
  customer: Customer | undefined;
}

export function InvoiceTotals({ form, setForm, extra, setExtra, errors, discountMode, totals, pay, openAdvance, customer }: InvoiceTotalsProps) {
  const { t } = useI18n();
  const modes: PaymentMode[] = ['unpaid', 'partial', 'full', ...(openAdvance > 0 || extra.paymentMode === 'advance' ? (['advance'] as const) : [])];
  const modeLabel: Record<PaymentMode, string> = { unpaid: t('sales.dialog.unpaid'), partial: t('sales.dialog.partial'), full: t('sales.dialog.full'), advance: t('sales.dialog.advance') };
  return (
    <div className="grid gap-2 rounded-md border p-3 text-sm" data-totals>
      <Figure label={t('sales.dialog.subtotal')} cents={totals.subtotal} name="subtotal" />
      <label className="flex items-center justify-between gap-2">
        <span>{t('sales.dialog.discount')}{discountMode === 'percentage' ? ' %' : ''}</span>
        <Input id="invoice-discount" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.discount} aria-invalid={Boolean(errors.discount)} onChange={(e) => { setForm((f) => ({ ...f, discount: e.target.value })); }} />
      </label>
      {errors.discount ? <p className="text-xs text-destructive" role="alert">{errors.discount}</p> : null}
      {totals.invoiceDiscount > 0 ? <Figure label={t('sales.dialog.discount')} cents={-totals.invoiceDiscount} name="invoice-discount" /> : null}
      {totals.gst > 0 ? <Figure label={t('sales.dialog.gst')} cents={totals.gst} name="gst" /> : null}
      {totals.extra.extra_tax_cents > 0 ? (
        <Figure
          label={`${totals.extra.extra_tax_label ?? 'Advance Tax'} • ${customer && (customer.filer_status === 'filer' || customer.tax_number) ? t('taxation.filer') : t('taxation.nonFiler')} ${(totals.extra.extra_tax_rate_bps ?? 0) / 100}%`}
          cents={totals.extra.extra_tax_cents}
          name="extra-tax"
        />
      ) : null}
      <Figure label={t('sales.dialog.total')} cents={totals.total} name="total" strong />
      {totals.total === 0 && form.items.length > 0 ? <p className="text-xs text-amber-700">{t('sales.zeroTotalWarning')}</p> : null}
      <div className="flex flex-wrap gap-1" role="radiogroup" aria-label={t('sales.payment')}>
        {modes.map((m) => (
          <Button
            key={m}
            type="button"
            size="sm"
            role="radio"
            aria-checked={extra.paymentMode === m}
            variant={extra.paymentMode === m ? 'default' : 'outline'}
            onClick={() => { setExtra((x) => ({ ...x, paymentMode: m })); if (m === 'unpaid') setForm((f) => ({ ...f, paid: '' })); }}
          >
            {modeLabel[m]}
          </Button>
        ))}
      </div>
      {extra.paymentMode === 'advance' ? (
        <>
          <Figure label={t('sales.dialog.paidInAdvance')} cents={pay.appliedAdvance} name="advance" />
          {pay.advanceLeft > 0 ? <Figure label={t('sales.dialog.advanceLeft')} cents={pay.advanceLeft} name="advance-left" /> : null}
        </>
      ) : null}
      {extra.paymentMode === 'partial' || extra.paymentMode === 'advance' ? (
        <label className="flex items-center justify-between gap-2">
          <span>{extra.paymentMode === 'advance' ? t('sales.dialog.restPaidNow') : t('sales.dialog.amountPaid')}</span>
          <Input id="invoice-paid" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.paid} aria-invalid={Boolean(errors.paid)} onChange={(e) => { setForm((f) => ({ ...f, paid: e.target.value })); }} />
        </label>
      ) : null}
      {errors.paid ? <p className="text-xs text-destructive" role="alert">{errors.paid}</p> : null}
      <Figure label={t('sales.dialog.remaining')} cents={pay.debt} name="debt" />
    </div>
  );
}
