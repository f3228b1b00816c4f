/**
 * `PurchasePrintView`: a purchase or a return to a supplier as it prints,
 * and as the detail dialog shows it on screen (the business header prints
 * only). Returns are netted into the purchase's lines (`netReturns`): a
 * line with something sent back shows its gross quantity and total struck
 * beside the net ones, a line sent back in full is struck through. Money
 * sits in cells without a currency symbol; the note is text in its own
 * direction, never markup.
 */
import { useI18n } from '../../i18n';
import { formatDisplayDate, formatDisplayDateLong, formatDisplayDateTime } from '../../lib/dates';
import { getPaymentStatus } from '../../lib/paymentStatus';
import { formatPhone } from '../../phone/phone';
import { DASH } from '../../invoicing/printRows';
import { Line, MMYY, money, orElse, PrintHeader, PrintText, qty, skuText } from '../../invoicing/screens/printParts';
import { lineUnitCost, lineUnitQty, netReturns, shownBatch } from '../printLines';
import type { BusinessInfo } from '../../access/businessSettings';
import type { Supplier } from '../../parties/suppliers';
import type { PurchasePrintLine } from '../printLines';
import type { DetailedPurchaseReturn, PurchaseReturnListRow } from '../queries';
import { billOwedCents, totalWithBiltyCents } from '../rules';

/** Everything the print of a purchase shows. */
export interface PurchasePrintData {
  purchase: PurchaseReturnListRow;
  business: BusinessInfo | null;
  supplier: Pick<Supplier, 'name' | 'phone' | 'email' | 'address'> | null;
  lines: PurchasePrintLine[];
  returns: DetailedPurchaseReturn[];
}

export function PurchasePrintView({ data }: { data: PurchasePrintData }) {
  const { t } = useI18n();
  const { purchase: p, business, supplier, lines, returns } = data;
  const isReturn = p.type === 'credit_note';
  const attachmentOnly = p.record_type === 'attachment_only';
  const withReturns = !isReturn && returns.length > 0;
  const returnedParts = withReturns ? returns.flatMap((r) => r.items) : [];
  const netted = netReturns(lines, returnedParts);
  const returnsTotal = returns.reduce((s, r) => s + r.total_cents, 0);
  const gross = p.total_cents;
  const net = withReturns ? gross - returnsTotal : gross;
  const pay = getPaymentStatus(p.paid_cents + p.advance_cents, net);
  const owed = billOwedCents({ total: gross, returned: withReturns ? returnsTotal : 0, paid: p.paid_cents, advance: p.advance_cents });
  const showBatch = lines.some((l) => shownBatch(l.batch_no, p.invoice_no) && !l.serials.length);
  const showExpiry = lines.some((l) => !!l.expiry_date || !!l.expiry_status);
  const showPerUnit = lines.some((l) => l.unit && l.unit_factor !== 1);
  const subtotal = lines.reduce((s, l) => s + l.total_cents, 0);
  const totalQty = netted.reduce((s, n, i) => s + (withReturns ? n.net_qty : (lines[i]?.qty ?? 0)), 0);
  const statusText = p.status === 'draft' ? t('purchases.statusDraft') : p.status === 'cancelled' ? t('purchases.statusCancelled') : t('purchases.statusReceived');
  const expiryText = (l: (typeof lines)[number]) =>
    l.expiry_date ? MMYY(l.expiry_date) : l.expiry_status === 'short' ? t('products.variant.shortExpiry') : l.expiry_status === 'long' ? t('products.variant.longExpiry') : DASH;
  const joined = (text: string | null | undefined, each: (v: string) => string = (v) => v) =>
    (text ?? '').split('|').map((v) => each(v.trim())).filter(Boolean).join(', ');

  return (
    <article className="invoice-print paper mx-auto max-w-4xl bg-white p-4 text-sm text-black" data-purchase-print={p.invoice_no ?? p.id}>
      <PrintHeader business={business} heading={isReturn ? t('purchases.return.printHeading') : t('purchases.printHeading')} withQr={false} />

      <section className="flex flex-wrap justify-between gap-4 py-3">
        <div>
          <p className="text-xs font-semibold">{t('purchases.printFrom')}</p>
          <p className="font-medium" data-print-supplier><bdi>{orElse(supplier?.name ?? p.supplier_name, DASH)}</bdi></p>
          {supplier?.phone ? <p dir="ltr">{joined(supplier.phone, formatPhone)}</p> : null}
          {supplier?.email ? <p dir="ltr">{joined(supplier.email)}</p> : null}
          {supplier?.address ? <p dir="auto">{supplier.address}</p> : null}
        </div>
        <div className="text-end">
          <p className="font-mono font-semibold" dir="ltr"># {orElse(p.invoice_no, DASH)}</p>
          {p.purchase_date ? <p>{formatDisplayDateLong(p.purchase_date)}</p> : null}
          <p>{t('purchases.receivedAt')}: <bdi>{formatDisplayDateTime(p.created_at)}</bdi></p>
          <p className="flex flex-wrap justify-end gap-1 text-xs">
            {p.edited_at ? <span className="rounded border px-1" data-badge="edited">{t('purchases.editedBadge')}</span> : null}
            <span className="rounded border px-1" data-badge="record-type">{attachmentOnly ? t('purchases.recordTypeAttachmentOnly') : t('purchases.recordTypeFull')}</span>
            <span className="rounded border px-1" data-badge="status">{statusText}</span>
            {!isReturn && p.status !== 'draft' ? <span className="rounded border px-1" data-badge="payment" data-payment={pay}>{t(`purchases.paymentStatus.${pay}` as const)}</span> : null}
          </p>
          {isReturn && p.ref_purchase_no ? <p>{t('purchases.return.refPurchaseNo')}: <bdi dir="ltr">{p.ref_purchase_no}</bdi></p> : null}
        </div>
      </section>

      {attachmentOnly ? (
        <p className="rounded border border-dashed p-3 text-center" data-attachment-only>{t('purchases.attachmentOnlyHint')}</p>
      ) : !lines.length ? (
        <p className="p-3 text-center">{t('purchases.noLineItems')}</p>
      ) : (
        <table className="w-full border-collapse text-xs" data-print-rows>
          <thead>
            <tr className="border-y bg-gray-100">
              <th className="p-1 text-start">#</th>
              <th className="p-1 text-start">{t('purchases.productHeader')}</th>
              {showBatch ? <th className="p-1">{t('invoicePrint.colBatchNo')}</th> : null}
              {showExpiry ? <th className="p-1">{t('purchases.expiryHeader')}</th> : null}
              {showPerUnit ? <th className="p-1 text-end">{t('purchases.perUnitHeader')}</th> : null}
              <th className="p-1 text-end">{t('purchases.qtyHeader')}</th>
              <th className="p-1 text-end">{t('purchases.costHeader')}</th>
              <th className="p-1 text-end">{t('purchases.totalHeader')}</th>
            </tr>
          </thead>
          <tbody>
            {lines.map((l, i) => {
              const n = netted[i];
              const part = withReturns && n && n.returned_qty > 0 && !n.struck;
              const factor = l.unit ? l.unit_factor : 1;
              const unitQty = lineUnitQty(l);
              return (
                <tr key={l.id} className={`border-b align-top ${n?.struck ? 'line-through opacity-60' : ''}`} data-print-row={i + 1} data-struck={n?.struck ? true : undefined}>
                  <td className="p-1">{i + 1}.</td>
                  <td className="p-1">
                    <bdi>{l.name}</bdi>
                    {l.sku ? <span className="block text-[10px] text-gray-600" dir="ltr">{skuText(l.sku)}</span> : null}
                    {l.unit && l.unit_factor !== 1 ? (
                      <span className="block text-[10px] text-gray-600" dir="ltr">{l.unit} ×{qty(l.unit_factor)} = {qty(l.qty)}</span>
                    ) : null}
                    {l.serials.map((s) => (
                      <span key={s.id} className="block text-[10px]" dir="ltr" data-serial={s.serial_no ?? ''}>
                        • {s.serial_no ?? DASH} · {t(`serial.condition.${s.condition === 'used' || s.condition === 'refurb' ? s.condition : 'new'}` as const)}
                        {s.cost_cents > 0 ? ` · ${money(s.cost_cents)}` : ''}
                        {s.compliance_status ? ` · ${s.compliance_status}` : ''}
                      </span>
                    ))}
                  </td>
                  {showBatch ? <td className="p-1 text-center" dir="ltr">{l.serials.length ? DASH : (shownBatch(l.batch_no, p.invoice_no) ?? DASH)}</td> : null}
                  {showExpiry ? <td className="p-1 text-center" dir="ltr">{expiryText(l)}</td> : null}
                  {showPerUnit ? <td className="p-1 text-end" dir="ltr">{l.unit && l.unit_factor !== 1 ? money(l.qty > 0 ? Math.round(l.total_cents / l.qty) : l.cost_cents) : DASH}</td> : null}
                  <td className="p-1 text-end" dir="ltr" data-qty>
                    {part ? <><s className="text-gray-500" data-gross-qty>{qty(unitQty)}</s> {qty(n.net_qty / factor)}</> : qty(unitQty)}
                  </td>
                  <td className="p-1 text-end" dir="ltr">{money(lineUnitCost(l))}</td>
                  <td className="p-1 text-end" dir="ltr" data-total>
                    {part ? <><s className="text-gray-500" data-gross-total>{money(l.total_cents)}</s> {money(n.net_cents)}</> : money(l.total_cents)}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}

      <section className="mt-3 flex flex-wrap justify-between gap-4">
        {!attachmentOnly && lines.length ? (
          <dl className="grid content-start grid-cols-[auto_auto] gap-x-4" data-print-summary>
            <Line label={t('purchases.items')} value={String(lines.length)} />
            <Line label={t('purchases.totalQty')} value={qty(totalQty)} name="total-qty" />
          </dl>
        ) : <span />}
        <dl className="grid min-w-56 grid-cols-[1fr_auto] gap-x-4 gap-y-0.5" data-print-totals>
          {p.discount_cents > 0 || p.tax_cents > 0 ? <Line label={t('purchases.subtotal')} value={money(subtotal)} /> : null}
          {p.discount_cents > 0 ? <Line label={t('purchases.discount')} value={`-${money(p.discount_cents)}`} /> : null}
          {p.tax_cents > 0 ? <Line label={t('purchases.tax')} value={`+${money(p.tax_cents)}`} /> : null}
          {withReturns ? (
            <>
              <Line label={t('purchases.grossTotal')} value={money(gross)} />
              <Line label={t('purchases.returnsLabel')} value={`-${money(returnsTotal)}`} />
              <Line label={t('purchases.netTotal')} value={money(net)} strong name="total" />
            </>
          ) : (
            <Line label={t('purchases.total')} value={money(gross)} strong name="total" />
          )}
          {p.freight_cents > 0 ? (
            <>
              <Line label={t('purchases.bilty')} value={`+${money(p.freight_cents)}`} />
              <Line label={t('purchases.totalWithBilty')} value={money(totalWithBiltyCents({ total: gross, returned: withReturns ? returnsTotal : 0, bilty: p.freight_cents }))} name="total-with-bilty" />
            </>
          ) : null}
          {!isReturn ? <Line label={t('purchases.paidLabel')} value={money(p.paid_cents)} name="paid" /> : null}
          {p.advance_cents > 0 ? <Line label={t('purchases.paidInAdvance')} value={money(p.advance_cents)} /> : null}
          {!isReturn ? <Line label={t('purchases.owedLabel')} value={money(owed)} strong={owed > 0} danger={owed > 0} name="owed" /> : null}
        </dl>
      </section>

      {p.note ? <PrintText caption={t('purchases.note')} text={p.note} /> : null}

      {withReturns ? (
        <section className="mt-4 border-t pt-2" data-returns-summary>
          <p className="font-semibold">
            {t('purchases.return.summaryTitle')} ({returns.length} {returns.length === 1 ? t('purchases.return.returnSingular') : t('purchases.return.returnPlural')})
          </p>
          {returns.map((r) => (
            <p key={r.id} dir="auto" data-return-entry>
              <bdi dir="ltr">{orElse(r.invoice_no, DASH)}</bdi> · {formatDisplayDate(r.created_at)} · <bdi>{orElse(r.reason, DASH)}</bdi>
              {returns.length > 1 ? <> · <bdi dir="ltr">-{money(r.total_cents)}</bdi></> : null}
            </p>
          ))}
          <table className="mt-1 w-full text-xs">
            <thead>
              <tr className="border-b">
                <th className="p-1 text-start">{t('purchases.productHeader')}</th>
                <th className="p-1 text-start">{t('purchases.skuHeader')}</th>
                <th className="p-1 text-end">{t('purchases.qtyHeader')}</th>
                <th className="p-1 text-end">{t('purchases.costHeader')}</th>
                <th className="p-1 text-end">{t('purchases.totalHeader')}</th>
              </tr>
            </thead>
            <tbody>
              {returnedParts.map((l) => {
                const batch = l.serial_no ?? shownBatch(l.batch_no, p.invoice_no);
                return (
                  <tr key={l.id} className="border-b" data-returned-line>
                    <td className="p-1">
                      <bdi>{l.product_name}</bdi>
                      {batch ? <span dir="ltr"> {l.serial_no ?? `(${batch})`}</span> : null}
                    </td>
                    <td className="p-1" dir="ltr">{skuText(l.sku)}</td>
                    <td className="p-1 text-end" dir="ltr">{qty(l.qty)}</td>
                    <td className="p-1 text-end" dir="ltr">{money(l.cost_cents)}</td>
                    <td className="p-1 text-end" dir="ltr">-{money(l.total_cents)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <dl className="ms-auto mt-1 grid w-56 grid-cols-[1fr_auto] gap-x-4">
            <Line label={t('purchases.grossTotal')} value={money(gross)} />
            <Line label={t('purchases.returnsLabel')} value={`-${money(returnsTotal)}`} />
            <Line label={t('purchases.netTotal')} value={money(net)} strong />
          </dl>
        </section>
      ) : null}
    </article>
  );
}
