/**
 * `InvoicePrintView`: a sales invoice or credit note as it shows in the
 * invoice dialog and on paper. Money sits in cells without a currency
 * symbol; notes and terms are shown as text in their own direction, never
 * as markup. The rows come from `printRows` (returns pooled, free lines as
 * bonus, serial units merged).
 */
import type { BusinessInfo } from '../../access/businessSettings';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { roleName as roleNameOf } from '../../access/roleLabel';
import { useRoleStore } from '../../access/roleStore';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { formatDisplayDateLong, formatDisplayDate } from '../../lib/dates';
import { getPaymentStatus } from '../../lib/paymentStatus';
import { formatPhone } from '../../phone/phone';
import type { PreviousPayment } from '../payments';
import { lineTaxLabel, type InvoiceReturnDetail, type PrintDocument } from '../queries';
import { Line, MMYY, money, orElse, PrintHeader, PrintText, qty, skuText, useTaxNumbersLine } from './printParts';
import { DASH, discPctCell, dueFigures, netRateCents, netUnitCents, printRows, returnsPerLine, totalQty, withGstCents } from '../printRows';

export interface InvoicePrintViewProps {
  invoice: PrintDocument;
  business: BusinessInfo | null;
  previousPayments?: readonly PreviousPayment[];
  previousBalance?: number;
  returns?: readonly InvoiceReturnDetail[];
}

export function InvoicePrintView({ invoice, business, previousPayments = [], previousBalance = 0, returns = [] }: InvoicePrintViewProps) {
  const { t } = useI18n();
  const settings = useBusinessSettingsStore();
  const roles = useRoleStore((s) => s.roles);
  const isCredit = invoice.type === 'credit_note';
  const withReturns = !isCredit && returns.length > 0;
  const credits = withReturns ? returns.flatMap((r) => r.items) : [];
  const back = withReturns ? returnsPerLine(invoice.items, credits) : [];
  const rows = printRows(invoice.items, back);
  const columns = settings.features.invoiceColumns;
  const batchLabel = (r: (typeof rows)[number]) => (r.serial_labels.length === 0 && r.item.batch_no && r.item.batch_no !== 'MAIN' ? r.item.batch_no : null);
  const showBatch = columns.batchNo && rows.some((r) => batchLabel(r));
  const showExpiry = columns.expiry && rows.some((r) => r.item.expiry_date);
  const showPerUnit = rows.some((r) => r.item.unit && r.item.unit_factor > 1);
  const showDisc = rows.some((r) => r.discount_cents > 0);
  const showGst = rows.some((r) => r.tax_cents > 0);
  const returnsTotal = returns.reduce((s, r) => s + r.total_cents, 0);
  const net = invoice.total_cents - returnsTotal;
  const status = getPaymentStatus(invoice.paid_cents + invoice.advance_cents, net);
  const dues = dueFigures(previousBalance, net, invoice.paid_cents, invoice.advance_cents);
  const itemDiscounts = rows.reduce((s, r) => s + r.discount_cents, 0);
  const invoiceDiscount = invoice.discount_cents;
  const statusKey: Record<string, MessageKey | undefined> = { draft: 'invoicePrint.statusDraft', confirmed: 'invoicePrint.statusConfirmed', delivered: 'invoicePrint.statusDelivered', cancelled: 'invoicePrint.statusCancelled' };
  const roleName = (key: string | null) => {
    const role = key ? roles.find((r) => r.key === key) : undefined;
    return role ? roleNameOf(t, role) : key;
  };
  const taxNumbers = useTaxNumbersLine();

  // Schemes: per promotion, the free quantity and the discount.
  const schemes = new Map<string, { name: string; free: number; discount: number }>();
  for (const l of invoice.items) {
    if (!l.promotion_id) continue;
    const s = schemes.get(l.promotion_id) ?? { name: l.promotion_name ?? t('sales.editor.scheme'), free: 0, discount: 0 };
    if (l.price_cents === 0) s.free += l.qty;
    else s.discount += l.promo_discount_cents;
    schemes.set(l.promotion_id, s);
  }
  if (invoice.promotion_id && invoice.promo_discount_cents > 0) {
    const s = schemes.get(invoice.promotion_id) ?? { name: invoice.promotion_name ?? t('sales.editor.scheme'), free: 0, discount: 0 };
    s.discount += invoice.promo_discount_cents;
    schemes.set(invoice.promotion_id, s);
  }

  return (
    <article className="invoice-print paper mx-auto max-w-4xl bg-white p-4 text-sm text-black" data-invoice-print={invoice.invoice_no}>
      <PrintHeader business={business} heading={isCredit ? t('invoicePrint.creditNoteHeading') : t('invoicePrint.saleInvoiceHeading')} withQr />

      <section className="flex flex-wrap justify-between gap-4 py-3">
        <div>
          <p className="text-xs font-semibold">{t('invoicePrint.billTo')}</p>
          <p className="font-medium"><bdi>{orElse(invoice.customer_name, DASH)}</bdi></p>
          {invoice.customer_phone ? <p dir="ltr">{formatPhone(invoice.customer_phone)}</p> : null}
          {invoice.customer_email ? <p dir="ltr">{invoice.customer_email}</p> : null}
          <p><bdi>{orElse(invoice.region_name, DASH)}</bdi></p>
          <p>{taxNumbers(invoice.customer_tax_number, invoice.customer_sales_tax_number)}</p>
          {invoice.salesman_name ? <p><bdi>{invoice.salesman_name}</bdi>{roleName(invoice.salesman_role) ? ` (${roleName(invoice.salesman_role)})` : ''}</p> : null}
        </div>
        <div className="text-end">
          <p className="font-mono font-semibold" dir="ltr"># {invoice.invoice_no}</p>
          <p>{formatDisplayDateLong(invoice.created_at)}</p>
          <p className="flex flex-wrap justify-end gap-1 text-xs">
            {invoice.edited_at ? <span className="rounded border px-1" data-badge="edited">{t('sales.editedBadge')}</span> : null}
            <span className="rounded border px-1" data-badge="status">{t(statusKey[invoice.status] ?? 'invoicePrint.statusConfirmed')}</span>
            {!isCredit ? <span className="rounded border px-1" data-badge="payment">{t(`invoicePrint.${status}` as const)}</span> : null}
          </p>
          {isCredit && invoice.ref_invoice_no ? <p>{t('invoicePrint.ref')}: <bdi dir="ltr">{invoice.ref_invoice_no}</bdi></p> : null}
          {invoice.due_date ? <p>{t('invoicePrint.due')}: {formatDisplayDate(invoice.due_date)}</p> : null}
        </div>
      </section>

      <table className="w-full border-collapse text-xs" data-print-rows>
        <thead>
          <tr className="border-y bg-gray-100">
            <th className="p-1 text-start">#</th>
            <th className="p-1 text-start">{t('invoicePrint.colProduct')}</th>
            {showBatch ? <th className="p-1">{t('invoicePrint.colBatchNo')}</th> : null}
            {showExpiry ? <th className="p-1">{t('invoicePrint.colExpiry')}</th> : null}
            {showPerUnit ? <th className="p-1 text-end">{t('invoicePrint.colPerUnit')}</th> : null}
            <th className="p-1 text-end">{t('invoicePrint.colQty')}</th>
            <th className="p-1 text-end">{t('invoicePrint.colRate')}</th>
            {showDisc ? <th className="p-1 text-end">{t('invoicePrint.colDiscPct')}</th> : null}
            <th className="p-1 text-end">{t('invoicePrint.colNet')}</th>
            {showGst ? <th className="p-1 text-end">{t('invoicePrint.colGst')}</th> : null}
            <th className="p-1 text-end">{t('invoicePrint.colAmount')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => {
            const netUnit = netUnitCents(r);
            const gst = withGstCents(r);
            const tag = r.tax_cents > 0 ? lineTaxLabel(r.item, money, `+${money(r.tax_cents)}`) : null;
            return (
              <tr key={`${r.item.id}-${i}`} className={`border-b ${r.struck ? 'line-through opacity-60' : ''}`} data-print-row={i + 1} data-struck={r.struck || undefined}>
                <td className="p-1">{i + 1}.</td>
                <td className="p-1">
                  <bdi>{r.item.product_name}</bdi>
                  {r.item.sku ? <span className="block text-[10px] text-gray-600" dir="ltr">{skuText(r.item.sku)}{r.item.unit && r.item.unit_factor !== 1 ? ` ×${qty(r.item.unit_factor)}` : ''}</span> : null}
                  {r.free ? <span className="ms-1 rounded bg-emerald-100 px-1 text-[10px]">{t('sales.editor.free')}</span> : null}
                  {r.serial_labels.map((s) => <span key={s} className="block text-[10px]" dir="ltr">• {s}</span>)}
                </td>
                {showBatch ? <td className="p-1 text-center" dir="ltr">{batchLabel(r) ?? DASH}</td> : null}
                {showExpiry ? <td className="p-1 text-center" dir="ltr">{r.item.expiry_date ? MMYY(r.item.expiry_date) : DASH}</td> : null}
                {showPerUnit ? <td className="p-1 text-end" dir="ltr">{r.item.unit && r.item.unit_factor > 1 && netUnit !== null ? money(Math.round(netUnit / r.item.unit_factor)) : DASH}</td> : null}
                <td className="p-1 text-end" dir="ltr">
                  {withReturns && r.returned_qty > 0 ? `${qty(r.qty)} → ${qty(Math.max(0, r.qty - r.returned_qty))}` : qty(r.qty)}
                  {r.bonus_qty > 0 ? <span className="block text-[10px]">+{qty(r.bonus_qty)}</span> : null}
                </td>
                <td className="p-1 text-end" dir="ltr">
                  {money(r.price_cents)}
                  {tag ? <span className="block text-[10px] text-gray-600">{tag.startsWith('+') ? tag : `+${tag}`}</span> : null}
                </td>
                {showDisc ? <td className="p-1 text-end" dir="ltr">{discPctCell(r)}</td> : null}
                <td className="p-1 text-end" dir="ltr">{netUnit === null ? DASH : money(netUnit)}</td>
                {showGst ? <td className="p-1 text-end" dir="ltr">{gst === null ? DASH : money(gst)}</td> : null}
                <td className="p-1 text-end" dir="ltr">
                  {money(r.total_cents)}
                  {withReturns && r.returned_qty > 0 ? <span className="block">{money(Math.max(0, r.total_cents - r.returned_amount))}</span> : null}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>

      <section className="mt-3 flex flex-wrap justify-between gap-4">
        <div className="grid content-start gap-1">
          {!isCredit && previousPayments.length > 0 ? (
            <div>
              <p className="font-semibold">{t('invoicePrint.previousPayments')}</p>
              {previousPayments.map((p) => <p key={p.id} dir="ltr">{formatDisplayDate(p.created_at)} · {money(p.amount_cents)}</p>)}
            </div>
          ) : null}
          <p>{t('invoicePrint.statTotalQty')}: <bdi dir="ltr" data-total-qty>{qty(totalQty(rows))}</bdi></p>
          {schemes.size > 0 ? (
            <div>
              <p className="font-semibold">{t('invoicePrint.schemesApplied')}</p>
              {[...schemes.values()].map((s) => (
                <p key={s.name}>
                  <bdi>{s.name}</bdi>:{' '}
                  {[s.free > 0 ? `${qty(s.free)} ${t('sales.editor.free')}` : null, s.discount > 0 ? `\u2212${money(s.discount)}` : null].filter(Boolean).join(' · ') || t('sales.editor.discountWord')}
                </p>
              ))}
            </div>
          ) : null}
        </div>
        <dl className="grid min-w-56 grid-cols-[1fr_auto] gap-x-4 gap-y-0.5" data-print-totals>
          {itemDiscounts > 0 ? <Line label={t('invoicePrint.itemDiscounts')} value={`-${money(itemDiscounts)}`} /> : null}
          {invoiceDiscount > 0 ? <Line label={t('invoicePrint.discount')} value={`-${money(invoiceDiscount)}`} /> : null}
          {invoice.tax_cents > 0 ? <Line label={t('invoicePrint.tax')} value={money(invoice.tax_cents)} /> : null}
          {invoice.extra_tax_cents > 0 ? (
            <Line label={`${orElse(invoice.extra_tax_label, 'Advance Tax')}${invoice.extra_tax_rate_bps ? ` (${invoice.extra_tax_rate_bps / 100}%)` : ''}`} value={money(invoice.extra_tax_cents)} />
          ) : null}
          {!isCredit ? <Line label={t('invoicePrint.paidLabel')} value={money(invoice.paid_cents)} /> : null}
          {invoice.advance_cents > 0 ? <Line label={t('invoicePrint.paidInAdvance')} value={money(invoice.advance_cents)} /> : null}
          {withReturns ? (
            <>
              <Line label={t('invoicePrint.grossTotal')} value={money(invoice.total_cents)} />
              <Line label={t('invoicePrint.returnsLabel')} value={`-${money(returnsTotal)}`} />
            </>
          ) : null}
          <Line label={isCredit ? t('invoicePrint.creditAmount') : withReturns ? t('invoicePrint.netTotal') : t('invoicePrint.total')} value={money(withReturns ? net : invoice.total_cents)} strong name="total" />
          {!isCredit ? (
            <>
              <Line label={t('invoicePrint.previousBalance')} value={money(dues.previousBalance)} name="previous-balance" />
              <Line label={t('invoicePrint.invoiceDue')} value={money(dues.invoiceDue)} />
              <Line label={t('invoicePrint.totalDue')} value={money(dues.totalDue)} strong danger={dues.totalDue > 0} name="total-due" />
            </>
          ) : null}
        </dl>
      </section>

      {invoice.note ? <PrintText caption={t('invoicePrint.notes')} text={invoice.note} /> : null}
      {!isCredit && settings.invoiceTerms.trim() ? <PrintText caption={t('invoicePrint.terms')} text={settings.invoiceTerms} /> : null}

      {withReturns ? (
        <section className="mt-4 border-t pt-2" data-returns-summary>
          <p className="font-semibold">
            {t('invoicePrint.returnsSummary')} ({returns.length} {returns.length === 1 ? t('invoicePrint.returnSingular') : t('invoicePrint.returnPlural')})
          </p>
          {returns.length > 1
            ? returns.map((r) => (
                <p key={r.id} dir="auto">
                  <bdi dir="ltr">{r.invoice_no}</bdi> · {formatDisplayDate(r.created_at)} · <bdi>{orElse(r.reason, DASH)}</bdi> · <bdi dir="ltr">-{money(r.total_cents)}</bdi>
                </p>
              ))
            : null}
          <table className="mt-1 w-full text-xs">
            <thead>
              <tr className="border-b">
                <th className="p-1 text-start">#</th>
                <th className="p-1 text-start">{t('invoicePrint.colProduct')}</th>
                <th className="p-1 text-end">{t('invoicePrint.colQty')}</th>
                <th className="p-1 text-end">{t('invoicePrint.colNetRate')}</th>
                <th className="p-1 text-end">{t('invoicePrint.tax')}</th>
                <th className="p-1 text-end">{t('invoicePrint.colAmount')}</th>
              </tr>
            </thead>
            <tbody>
              {credits.map((l, i) => (
                <tr key={l.id} className="border-b">
                  <td className="p-1">{i + 1}</td>
                  <td className="p-1">
                    <bdi>{l.product_name}</bdi> {l.sku ? <span dir="ltr" className="text-[10px]">{skuText(l.sku)}</span> : null}
                    {settings.batchFulfillmentMode === 'manual' && columns.batchNo && l.batch_no && l.batch_no !== 'MAIN' && !invoice.items.some((x) => x.batch_no === l.batch_no && x.serial_label) ? <span dir="ltr"> [{l.batch_no}]</span> : null}
                  </td>
                  <td className="p-1 text-end" dir="ltr">{qty(l.qty)}</td>
                  <td className="p-1 text-end" dir="ltr" data-net-rate>{money(netRateCents(l))}</td>
                  <td className="p-1 text-end" dir="ltr" data-return-tax>{money(l.tax_cents)}</td>
                  <td className="p-1 text-end" dir="ltr">-{money(l.total_cents)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <dl className="ms-auto mt-1 grid w-56 grid-cols-[1fr_auto] gap-x-4">
            <Line label={t('invoicePrint.grossTotal')} value={money(invoice.total_cents)} />
            <Line label={t('invoicePrint.returnsLabel')} value={`-${money(returnsTotal)}`} />
            <Line label={t('invoicePrint.netBill')} value={money(net)} strong />
          </dl>
        </section>
      ) : null}
    </article>
  );
}
