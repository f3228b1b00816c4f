/**
 * What the invoice and the exchange prints share: the cell formats and the
 * header block (business, registration lines, heading, bank-account code).
 * The header shows on paper only; on screen the dialog's own title says it.
 */
import type { BusinessInfo } from '../../access/businessSettings';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { formatQtyNumber } from '../../catalogue/quantity';
import { useI18n } from '../../i18n';
import { formatMoneyPlain } from '../../lib/money';
import { formatPhone } from '../../phone/phone';
import { qrSvg } from '../../print/qr';
import { ProductMark } from '../../ui/ProductMark';

export const money = (c: number) => formatMoneyPlain(c);
export const qty = (q: number) => formatQtyNumber(Math.round(q * 10_000) / 10_000);
export const MMYY = (d: string) => `${d.slice(5, 7)}/${d.slice(2, 4)}`;
/** A text, or the fallback when it is missing or blank. */
export const orElse = (text: string | null | undefined, fallback: string) => (text?.trim() ? text : fallback);
export const skuText = (sku: string | null) => (sku ? sku.toUpperCase().replace(/-/g, ' • ') : '');

/** The IBAN's code at error correction H with a margin of 2 modules. */
const ibanQr = (iban: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(qrSvg(iban, 2))}`;

/** The party's tax numbers under the business's own labels, joined by " • ". */
export function useTaxNumbersLine(): (taxNumber: string | null | undefined, salesTaxNumber: string | null | undefined) => string {
  const taxLabels = useBusinessSettingsStore((s) => s.features.taxation);
  return (taxNumber, salesTaxNumber) =>
    [
      taxNumber ? `${taxLabels.taxNumberLabel || 'NTN'}: ${taxNumber}` : null,
      salesTaxNumber ? `${taxLabels.salesTaxNumberLabel || 'STRN'}: ${salesTaxNumber}` : null,
    ]
      .filter(Boolean)
      .join(' • ');
}

/** Every printed document's head: a business without a logo prints the product mark in its place, in grey on paper. */
export function PrintHeader({ business, heading, withQr }: { business: BusinessInfo | null; heading: string; withQr: boolean }) {
  const { t } = useI18n();
  const taxLabels = useBusinessSettingsStore((s) => s.features.taxation);
  const regLines = [
    [t('regNumbers.license'), business?.license_no],
    [t('regNumbers.narcotics'), business?.narcotics_license_no],
    [taxLabels.taxNumberLabel || 'NTN', business?.tax_number],
    [taxLabels.salesTaxNumberLabel || 'STRN', business?.sales_tax_number],
  ].filter(([label, value]) => label?.trim() && value?.trim());
  return (
    <header className="hidden items-start justify-between gap-4 border-b pb-3 print:flex" data-print-header>
      <div className="flex gap-3">
        {business?.logo_url ? (
          <img src={business.logo_url} alt="" className="h-14 w-14 object-contain" />
        ) : (
          <ProductMark className="h-14 w-14 print:grayscale" data-print-mark />
        )}
        <div>
          <p className="text-lg font-bold">{orElse(business?.name, t('invoicePrint.businessNameFallback'))}</p>
          {business?.address ? <p dir="auto">{business.address}</p> : null}
          {business?.phone ? <p dir="ltr">{business.phone.split('|').map((p) => formatPhone(p.trim())).filter(Boolean).join(', ')}</p> : null}
          {business?.email ? <p dir="ltr">{business.email.split('|').map((e) => e.trim()).filter(Boolean).join(', ')}</p> : null}
          {regLines.map(([label, value]) => <p key={label}>{label}: <bdi dir="ltr">{value}</bdi></p>)}
        </div>
      </div>
      <div className="text-end">
        <p className="text-2xl font-bold leading-tight">
          {heading.split(' ').map((w) => <span key={w} className="block">{w}</span>)}
        </p>
        {withQr && business?.iban ? (
          <figure className="mt-1 inline-block text-center">
            <img src={ibanQr(business.iban)} alt="" className="h-20 w-20" data-iban-qr />
            <figcaption className="text-xs">{t('invoicePrint.bankAccount')}</figcaption>
          </figure>
        ) : null}
      </div>
    </header>
  );
}

export function Line({ label, value, strong = false, danger = false, name }: { label: string; value: string; strong?: boolean; danger?: boolean; name?: string }) {
  return (
    <>
      <dt className={strong ? 'font-semibold' : ''}>{label}:</dt>
      <dd className={`text-end tabular-nums ${strong ? 'font-semibold' : ''} ${danger ? 'text-red-600' : ''}`} dir="ltr" data-line={name}>{value}</dd>
    </>
  );
}

/** A caption over a free text (a note, the terms), shown as text in its own direction, never as markup. */
export function PrintText({ caption, text }: { caption: string; text: string }) {
  return (
    <section className="mt-3">
      <p className="font-semibold">{caption}</p>
      <p dir="auto" className="whitespace-pre-wrap">{text}</p>
    </section>
  );
}
