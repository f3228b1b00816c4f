/**
 * Printing and sharing a goods exchange through the shell's print functions
 * into the same container as invoices. The title is the number, then " — "
 * and the party's name when there is one.
 */
import type { BusinessInfo } from '../../access/businessSettings';
import { printDocument, safeDocumentTitle, shareDocument, type WhatsAppTarget } from '../../print';
import type { ExchangeRecord } from '../exchanges';
import { ExchangePrintView } from './ExchangePrintView';
import { INVOICE_PRINT_CONTAINER } from './printInvoice';

export const exchangePrintTitle = (x: Pick<ExchangeRecord, 'exchange_no' | 'party_name'>): string =>
  safeDocumentTitle(x.party_name?.trim() ? `${x.exchange_no} — ${x.party_name}` : x.exchange_no);

export function printExchange(exchange: ExchangeRecord, business: BusinessInfo | null): Promise<void> {
  return printDocument(<ExchangePrintView exchange={exchange} business={business} />, exchangePrintTitle(exchange), {
    containerId: INVOICE_PRINT_CONTAINER,
    brandBanner: true,
  });
}

/** Shares the print as a PDF; the share button names the messaging app and the party's number. */
export function shareExchange(exchange: ExchangeRecord, business: BusinessInfo | null, whatsapp?: WhatsAppTarget | null): Promise<void> {
  return shareDocument(<ExchangePrintView exchange={exchange} business={business} />, exchangePrintTitle(exchange), {
    containerId: INVOICE_PRINT_CONTAINER,
    brandBanner: true,
    whatsapp: whatsapp ?? null,
  });
}
