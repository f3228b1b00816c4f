/**
 * The counter receipt: roll paper of 58 to 112 mm, or A4. The same view is
 * printed and shown in the order detail and after a sale, the shop's name
 * and the sale's date heading it on screen as on paper. Amounts carry no
 * currency symbol; numbers keep left-to-right order inside right-to-left text.
 */
import type { ReactNode } from 'react';
import type { BusinessInfo } from '../../../access/businessSettings';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { ITEM_TAGS, buyerRequirementForTags } from '../../../catalogue/tags';
import { formatQtyNumber } from '../../../catalogue/quantity';
import { formatQtyWithUnit, unitLabel } from '../../../catalogue/units';
import { useI18n, type Translator } from '../../../i18n';
import { formatDisplayDate, formatDisplayTime } from '../../../lib/dates';
import { effectivePaymentType, formatMoney, paymentMethodLabelKey } from '../../../lib/money';
import type { MessageKey } from '../../../messages';
import { formatPhone } from '../../../phone';
import { QR_MARK, qrInlineSvg } from '../../../print/qr';
import { ProductMark } from '../../../ui/ProductMark';
import { buyerContactLine } from '../../../catalogue/buyer';
import {
  amountOwed,
  lineDiscountPct,
  mergeFreeLines,
  receiptPaperWidth,
  receiptTotals,
  tagKeysOf,
  type ReceiptData,
  type ReceiptLine,
} from '../receipt';

export interface ReceiptViewProps {
  data: ReceiptData;
  footer?: string | null;
  business?: BusinessInfo | null;
  /** The paper; the business's receipt width when not given. */
  width?: string | null;
}

const EXTRA_LABELS: Readonly<Record<string, MessageKey>> = {
  doctor: 'buyer.extras.doctor',
  rx_date: 'buyer.extras.rxDate',
};

/** Type size per paper: a 58 mm roll holds about 32 characters a line. */
const FONT_PX: Readonly<Record<number, number>> = { 58: 10, 76: 11, 80: 11, 112: 12, 210: 13 };

const money = (cents: number) => formatMoney(cents, false);
const minus = (cents: number) => `-${money(cents)}`;
const pct = (value: number) => `${formatQtyNumber(value, 2)}%`;

/** Free text typed by the shop (names, addresses): laid out by its own first letters, whatever the receipt's direction. */
function Txt({ children }: { children: ReactNode }) {
  return <bdi>{children}</bdi>;
}

/** A number run that keeps its order inside right-to-left text. */
function Num({ children, className }: { children: ReactNode; className?: string }) {
  return <bdi dir="ltr" className={className}>{children}</bdi>;
}

function paymentLabel(t: Translator, method: string): string {
  const key = paymentMethodLabelKey(method);
  return key ? t(key) : method;
}

function qtyText(line: ReceiptLine, qty: number): string {
  return line.by_measure ? formatQtyWithUnit(qty, line.base_unit) : formatQtyNumber(qty);
}

function phonesOf(business: BusinessInfo): string {
  return (business.phone ?? '')
    .split('|')
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => formatPhone(p, business.country))
    .join(', ');
}

function shownExtraValue(value: string): string {
  return /^\d{4}-\d{2}-\d{2}$/.test(value) ? formatDisplayDate(value) : value;
}

function Header({ data, business, page }: { data: ReceiptData; business: BusinessInfo | null; page: boolean }) {
  const { t } = useI18n();
  const taxation = useBusinessSettingsStore((s) => s.features.taxation);
  const regRows: [string, string | null | undefined][] = [
    [t('regNumbers.license'), business?.license_no],
    [t('regNumbers.narcotics'), business?.narcotics_license_no],
    [taxation.taxNumberLabel, business?.tax_number],
    [taxation.salesTaxNumberLabel, business?.sales_tax_number],
  ];
  const phones = business ? phonesOf(business) : '';
  return (
    <header className={`flex ${page ? 'flex-row items-start justify-between gap-4' : 'flex-col items-center text-center'}`} data-receipt-header>
      <div className={`flex ${page ? 'items-start gap-3' : 'flex-col items-center gap-1'}`} data-receipt-business>
        {business?.logo_url ? (
          <img src={business.logo_url} alt="" className="receipt-logo size-14 object-contain print:grayscale" data-receipt-logo />
        ) : (
          <ProductMark className="receipt-logo size-12 print:grayscale" />
        )}
        <div className={page ? '' : 'text-center'}>
          <div className="text-[1.4em] font-bold leading-tight"><Txt>{business?.name?.trim() ? business.name : t('receipt.appName')}</Txt></div>
          {phones && <div dir="ltr" data-receipt-phones>{phones}</div>}
          {business?.address && <div><Txt>{business.address}</Txt></div>}
          {regRows.map(([label, value]) =>
            label.trim() && value?.trim() ? (
              <div key={label} data-receipt-reg>
                <Txt>{label}</Txt>: <Num>{value}</Num>
              </div>
            ) : null,
          )}
        </div>
      </div>
      <div className={page ? 'text-end' : 'mt-1 text-center'} data-receipt-when>
        <div>
          <Num>{formatDisplayDate(data.timestamp)}</Num> <Num>{formatDisplayTime(data.timestamp)}</Num>
        </div>
        <div className="font-semibold">
          {t('receipt.orderLabel')} <Num>#{data.order_no}</Num>
        </div>
      </div>
    </header>
  );
}

function SideLabel({ page, children }: { page: boolean; children: ReactNode }) {
  if (!page) return null;
  return <div className="w-20 shrink-0 text-[0.8em] font-semibold tracking-wide uppercase">{children}</div>;
}

function CustomerBlock({ data, page }: { data: ReceiptData; page: boolean }) {
  const { t } = useI18n();
  if (!data.customer_name) return null;
  const place = [data.customer_region, data.customer_address].filter((x) => x?.trim()).join(' - ');
  const owed = amountOwed(data);
  return (
    <section className="receipt-block mt-1.5 flex gap-2" data-receipt-customer>
      <SideLabel page={page}>{t('invoicePrint.billTo')}</SideLabel>
      <div className="min-w-0 flex-1">
        <div className={page ? 'flex flex-wrap gap-x-2' : 'flex flex-col'}>
          <span className="font-semibold"><Txt>{data.customer_name}</Txt></span>
          {place && <span data-receipt-place><Txt>{place}</Txt></span>}
        </div>
        {owed > 0 && (
          <div className="flex justify-between font-semibold" data-receipt-owed>
            <span>{t('receipt.creditLabel')}</span>
            <Num>{money(owed)}</Num>
          </div>
        )}
      </div>
    </section>
  );
}

function BuyerBlock({ data, merged, page }: { data: ReceiptData; merged: readonly ReceiptLine[]; page: boolean }) {
  const { t } = useI18n();
  const buyer = data.buyer;
  if (!buyer) return null;
  const tagKeys = [...new Set(merged.flatMap((l) => tagKeysOf(l.tags)))];
  const need = buyerRequirementForTags(tagKeys);
  const details: ReactNode[] = [];
  const contact = buyerContactLine(buyer, data.mask_buyer_id === true);
  if (contact) details.push(<Num key="contact">{contact}</Num>);
  const place = [data.buyer_region, buyer.address].filter((x) => x?.trim()).join(' - ');
  if (place) details.push(<Txt key="place">{place}</Txt>);
  for (const key of [...need.extras, ...need.optionalExtras]) {
    const value = buyer.extra?.[key]?.trim();
    if (!value) continue;
    const label = EXTRA_LABELS[key] ? t(EXTRA_LABELS[key]) : key;
    details.push(
      <span key={key} data-receipt-extra={key}>
        {label}: <Txt>{shownExtraValue(value)}</Txt>
      </span>,
    );
  }
  const inline = page && details.length <= 1;
  return (
    <section className="receipt-block mt-1.5 flex gap-2" data-receipt-buyer>
      <SideLabel page={page}>{t('buyer.column')}</SideLabel>
      <div className="min-w-0 flex-1">
        <div className={inline ? 'flex flex-wrap gap-x-2' : ''}>
          <span className="font-semibold"><Txt>{buyer.name}</Txt></span>
          {inline && details.map((d, i) => <span key={i} data-receipt-buyer-detail>· {d}</span>)}
        </div>
        {!inline && details.map((d, i) => <div key={i} data-receipt-buyer-detail>{d}</div>)}
      </div>
    </section>
  );
}

function LineDetails({ line }: { line: ReceiptLine }) {
  const { t } = useI18n();
  const rows: ReactNode[] = [];
  if (line.serial_no) rows.push(<div key="serial" data-line-serial>• <Num>{line.serial_no}</Num></div>);
  if (line.unit) {
    const factor = line.unit_factor && line.base_unit ? ` • x${formatQtyWithUnit(line.unit_factor, line.base_unit)}` : '';
    // One left-to-right run: on a right-to-left receipt the label and its factor keep their order ("BOX • x12 PCS").
    rows.push(<div key="unit" data-line-unit><Num>{unitLabel(line.unit)}{factor}</Num></div>);
  }
  const discount = line.discount_cents ?? 0;
  if (discount > 0) {
    const p = lineDiscountPct(line);
    rows.push(
      <div key="disc" data-line-discount>
        {t('receipt.lineDiscountLabel')} <Num>{p !== null ? `${pct(p)} • ` : ''}{minus(discount)}</Num>
      </div>,
    );
  }
  const freeQty = line.is_free ? line.qty : line.free_qty ?? 0;
  if (freeQty > 0) {
    rows.push(
      <div key="free" data-line-free>
        <Num>{qtyText(line, freeQty)}</Num> {t('catalog.promotions.freeLabel')}
        {line.free_scheme ? <> • <Txt>{line.free_scheme}</Txt></> : null}
      </div>,
    );
  }
  const tax = line.tax_cents ?? 0;
  if (tax > 0) {
    rows.push(
      <div key="tax" data-line-tax>
        {t('receipt.lineTaxLabel')} <Num>{line.tax_pct ? `${pct(line.tax_pct)} · ` : ''}+{money(tax)}</Num>
      </div>,
    );
  }
  return rows.length ? <div className="text-[0.85em] leading-snug">{rows}</div> : null;
}

function QtyCell({ line }: { line: ReceiptLine }) {
  const returned = line.returned_qty ?? 0;
  const free = line.is_free ? 0 : (line.free_qty ?? 0);
  const freeBack = Math.min(free, line.free_returned_qty ?? 0);
  const withFree = (paid: number, given: number) => `${qtyText(line, paid)}${given > 0 ? `+${qtyText(line, given)}` : ''}`;
  // What went back is struck whole, free goods with it; what is kept follows, none kept reading 0.
  if (returned > 0 || freeBack > 0) {
    return (
      <Num>
        <s>{withFree(line.qty, free)}</s> <span data-kept-qty>{withFree(line.qty - returned, free - freeBack)}</span>
      </Num>
    );
  }
  return <Num>{withFree(line.qty, free)}</Num>;
}

function TotalCell({ line }: { line: ReceiptLine }) {
  const discount = line.discount_cents ?? 0;
  const returned = line.returned_cents ?? 0;
  return (
    <div className="flex flex-col items-end">
      {discount > 0 && <s className="text-[0.85em]" data-line-gross><Num>{money(line.total_cents + discount)}</Num></s>}
      {returned > 0 ? (
        <Num>
          <s>{money(line.total_cents)}</s> {money(line.total_cents - returned)}
        </Num>
      ) : (
        <Num>{money(line.total_cents)}</Num>
      )}
    </div>
  );
}

function ItemsTable({ lines, page }: { lines: readonly ReceiptLine[]; page: boolean }) {
  const { t } = useI18n();
  const head = page
    ? [t('receipt.itemHeader'), t('receipt.priceHeader'), t('receipt.qtyHeader'), t('receipt.totalHeader')]
    : [t('receipt.itemHeader'), t('receipt.priceHeader'), t('receipt.totalHeader')];
  return (
    <table className="receipt-items w-full border-collapse" data-receipt-items>
      <thead>
        <tr className="border-y border-black">
          {head.map((h, i) => (
            <th key={i} className={`py-0.5 font-semibold ${i === 0 ? 'text-start' : 'text-end'}`}>
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {lines.map((line, i) => (
          <tr key={i} className="border-b border-dashed border-black/40 align-top" data-receipt-line>
            <td className="py-0.5 pe-1">
              {/* The number and the name are two boxes side by side, never one run of text: a name that ends in a
                  code ("… BISC-1") would otherwise take the number as its own on a right-to-left receipt. The point
                  stays outside the number run, so read from the right it is "1", its point, then the name. */}
              <div className="flex gap-2">
                <span className="min-w-[1.25em] shrink-0 tabular-nums" data-line-no>
                  <Num>{i + 1}</Num>.
                </span>
                <span className="min-w-0" data-line-name>
                  <Txt>{line.name}</Txt>
                  {tagKeysOf(line.tags).map((key) => {
                    const tag = ITEM_TAGS.find((x) => x.key === key);
                    return tag ? <span key={key} data-line-tag> [{t(tag.label as MessageKey)}]</span> : null;
                  })}
                </span>
              </div>
              <LineDetails line={line} />
            </td>
            {page ? (
              <>
                <td className="py-0.5 text-end whitespace-nowrap" data-cell="price"><Num>{money(line.price_cents)}</Num></td>
                <td className="py-0.5 text-end whitespace-nowrap" data-cell="qty"><QtyCell line={line} /></td>
              </>
            ) : (
              <td className="py-0.5 text-end whitespace-nowrap" data-cell="price-qty">
                <Num>
                  {money(line.price_cents)} × <QtyCell line={line} />
                </Num>
              </td>
            )}
            <td className="py-0.5 ps-1 text-end whitespace-nowrap" data-cell="total"><TotalCell line={line} /></td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Row({ label, children, strong, name }: { label: string; children: ReactNode; strong?: boolean; name: string }) {
  return (
    <div className={`flex justify-between gap-2 ${strong ? 'text-[1.15em] font-bold' : ''}`} data-total={name}>
      <span>{label}</span>
      <Num>{children}</Num>
    </div>
  );
}

function Totals({ data, merged }: { data: ReceiptData; merged: readonly ReceiptLine[] }) {
  const { t } = useI18n();
  const sums = receiptTotals(data, merged);
  return (
    <section className="receipt-block mt-1.5" data-receipt-totals>
      <Row name="subtotal" label={t('receipt.subtotalLabel')}>{money(sums.subtotal)}</Row>
      {sums.itemDiscounts > 0 && <Row name="itemDiscounts" label={t('receipt.itemDiscountsLabel')}>{minus(sums.itemDiscounts)}</Row>}
      <Row name="tax" label={t('receipt.taxLabel')}>{money(sums.tax)}</Row>
      {sums.billDiscount > 0 && <Row name="discount" label={t('receipt.discountLabel')}>{minus(sums.billDiscount)}</Row>}
      <div className="mt-0.5 border-t border-black pt-0.5">
        <Row name="total" strong label={t('receipt.totalHeader')}>
          {sums.returned > 0 ? <s>{money(sums.total)}</s> : money(sums.total)}
        </Row>
        {sums.returned > 0 && (
          <>
            <Row name="returned" label={t('receipt.returnedLabel')}>{minus(sums.returned)}</Row>
            <Row name="net" strong label={t('receipt.netAfterReturnsLabel')}>{money(sums.net)}</Row>
          </>
        )}
      </div>
      {sums.balanceDue !== null && (
        <div className="mt-0.5 border-t border-dashed border-black/50 pt-0.5" data-receipt-settlement>
          {(data.tenders ?? [])
            .filter((x) => x.amount_cents > 0)
            .map((x, i) => (
              <Row key={i} name="tender" label={paymentLabelUpper(t, x.method)}>{money(x.amount_cents)}</Row>
            ))}
          <Row name="paid" label={t('receipt.paidLabel')}>{money(data.paid_cents ?? 0)}</Row>
          <Row name="balanceDue" strong label={t('receipt.balanceDueLabel')}>{money(sums.balanceDue)}</Row>
        </div>
      )}
    </section>
  );
}

const splitTenders = (data: ReceiptData) => (data.tenders ?? []).filter((x) => x.amount_cents > 0);
const sumsBalanceDue = (data: ReceiptData) => receiptTotals(data, mergeFreeLines(data.items)).balanceDue;

function paymentLabelUpper(t: Translator, method: string): string {
  return paymentLabel(t, method).toUpperCase();
}

function Schemes({ data }: { data: ReceiptData }) {
  const { t } = useI18n();
  const schemes = data.schemes ?? [];
  if (!schemes.length) return null;
  return (
    <section className="receipt-block mt-1.5" data-receipt-schemes>
      <div className="font-semibold tracking-wide">{t('receipt.schemesAppliedLabel')}</div>
      {schemes.map((s, i) => {
        const parts: ReactNode[] = [];
        if ((s.free_qty ?? 0) > 0) parts.push(<span key="f"><Num>{formatQtyNumber(s.free_qty)}</Num> {t('catalog.promotions.freeLabel')}</span>);
        if ((s.discount_cents ?? 0) > 0) parts.push(<Num key="d">{minus(s.discount_cents ?? 0)}</Num>);
        return (
          <div key={i} className="flex justify-between gap-2" data-receipt-scheme>
            <Txt>{s.name}</Txt>
            <span>{parts.flatMap((p, j) => (j ? [' • ', p] : [p]))}</span>
          </div>
        );
      })}
    </section>
  );
}

function QrCode({ text }: { text: string }) {
  if (!text) return null;
  const { viewBox, full, path, mark } = qrInlineSvg(text);
  return (
    <svg viewBox={viewBox} shapeRendering="crispEdges" aria-hidden className="receipt-qr shrink-0" style={{ width: '15mm', height: '15mm' }} data-receipt-qr>
      <rect width={full} height={full} fill="#fff" />
      <path d={path} fill="#000" />
      <rect x={mark.at - 0.5} y={mark.at - 0.5} width={mark.tile + 1} height={mark.tile + 1} fill="#fff" />
      <g transform={`translate(${String(mark.at)} ${String(mark.at)}) scale(${String(mark.scale)})`}>
        <rect {...QR_MARK.tile} fill="#000" />
        <path d={QR_MARK.stroke} fill="#fff" />
        <circle {...QR_MARK.dot} fill="#fff" />
      </g>
    </svg>
  );
}

function Footer({ data, page }: { data: ReceiptData; page: boolean }) {
  const { t } = useI18n();
  const type = effectivePaymentType(data.payment_type, data.paid_cents, data.total_cents);
  return (
    <section className="receipt-block mt-1.5 flex items-center justify-between gap-2" data-receipt-footer>
      <div className="min-w-0">
        {!page && <div className="text-[0.75em]" data-receipt-powered>{t('receipt.poweredBy')}</div>}
        <div data-receipt-payment>
          {t('receipt.paymentLabel')} <span className="font-semibold">{paymentLabel(t, type)}</span>
        </div>
        {/* A bill paid in more than one way says how much went each way, even when nothing is left to pay. */}
        {splitTenders(data).length > 1 && sumsBalanceDue(data) === null ? (
          <div data-receipt-tenders>
            {splitTenders(data).map((x, i) => (
              <div key={i} className="flex justify-between gap-2" data-receipt-tender={x.method}>
                <span>{paymentLabel(t, x.method)}</span>
                <Num>{money(x.amount_cents)}</Num>
              </div>
            ))}
          </div>
        ) : null}
        <div className="font-bold tracking-wide">{t('receipt.thankYou')}</div>
      </div>
      <QrCode text={data.order_no} />
    </section>
  );
}

function BusinessNote({ footer }: { footer?: string | null }) {
  if (!footer?.trim()) return null;
  return (
    <div className="receipt-block mt-1.5 border border-black p-1 text-center whitespace-pre-line" data-print-border data-receipt-note>
      {footer}
    </div>
  );
}

export function ReceiptView({ data, footer, business, width }: ReceiptViewProps) {
  const { dir } = useI18n();
  const receiptWidth = useBusinessSettingsStore((s) => s.receiptWidth);
  const { page, mm } = receiptPaperWidth(width ?? receiptWidth);
  const merged = mergeFreeLines(data.items);
  return (
    <article
      className="receipt paper mx-auto bg-white text-black"
      dir={dir}
      data-receipt
      data-paper={page ? 'page' : 'roll'}
      data-width={`${mm}mm`}
      style={{ maxWidth: `${mm}mm`, fontSize: `${FONT_PX[mm] ?? 11}px` }}
    >
      <Header data={data} business={business ?? null} page={page} />
      <CustomerBlock data={data} page={page} />
      <BuyerBlock data={data} merged={merged} page={page} />
      <ItemsTable lines={merged} page={page} />
      {page ? (
        <div className="receipt-page-bottom mt-1.5 grid gap-4 print:grid-cols-2" data-receipt-bottom>
          <div>
            <Schemes data={data} />
            <Footer data={data} page />
          </div>
          <Totals data={data} merged={merged} />
        </div>
      ) : (
        <>
          <Totals data={data} merged={merged} />
          <Schemes data={data} />
          <BusinessNote footer={footer} />
          <Footer data={data} page={false} />
        </>
      )}
      {page && <BusinessNote footer={footer} />}
    </article>
  );
}
